#pragma once

class QSerialPort;

// One tick's worth of waiting on an open serial port: lets queued bytes go out and arriving bytes (or a
// hang-up) come in, without running the event loop, so no timer of the object under test fires meanwhile.
void pumpSerialPort(QSerialPort &port, int ms);
