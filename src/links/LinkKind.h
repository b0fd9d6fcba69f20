#pragma once

// The one process-wide number that selects the active link. It is set only by LinkSwitch (its opening and
// closing operations and its link-error check); Com2Can and BackEnd::msgRcvProc read it.
enum LinkKind : int {
    LinkNone = 0,
    LinkPort1 = 1,  // serial port to the CAN box in transparent mode, bytes as they are
    LinkPort = 2,   // serial port to the Bluetooth CAN box in framed CAN mode
    LinkBlue = 3,   // Bluetooth LE
    LinkPort2 = 4,  // plain serial port
    LinkPort3 = 5,  // serial port to another make's CAN box in framed CAN mode
    LinkZlgCan = 6, // ControlCAN adapter
    LinkPcan = 7,   // PCAN adapter
};

extern int linkKind;

// Kinds 2, 5, 6 and 7 carry CAN messages; 1, 3 and 4 carry plain bytes.
inline bool isCanLink(int kind)
{
    return kind == LinkPort || kind == LinkPort3 || kind == LinkZlgCan || kind == LinkPcan;
}

// The links that deliver a stream of bytes (Modbus replies and console text) rather than CAN frames.
inline bool isByteStreamLink(int kind)
{
    return kind == LinkPort1 || kind == LinkBlue || kind == LinkPort2;
}

inline bool isSerialLink(int kind)
{
    return kind == LinkPort1 || kind == LinkPort || kind == LinkPort2 || kind == LinkPort3;
}
