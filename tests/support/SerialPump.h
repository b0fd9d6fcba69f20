#pragma once

class QSerialPort;

// Lets a tick's worth of serial traffic happen with the event loop stopped: queued bytes go out and arriving
// bytes (or a hang-up) come in, waiting on the port itself, so no timer of the object under test fires
// behind the test's back. Timeouts of the wait are taken back from the port: the program, which never waits,
// cannot meet them, and only real line errors may reach its link-error check.
void pumpSerial(QSerialPort &port, int ms = 16);
