#pragma once

#include <QByteArray>

// The two commands that switch a serial CAN box (and the Bluetooth LE box) between transparent mode, where
// Modbus bytes pass as they are, and framed CAN mode. Both are 28 bytes on the wire: the transparent-mode
// frame is 27 bytes and is followed by one 0x00 byte.
QByteArray transparentModeCommand();
QByteArray framedModeCommand();
