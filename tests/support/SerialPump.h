#pragma once

class QSerialPort;

// One cable end's worth of waiting without an event loop, so that no timer of the object under test fires
// behind a test's back: writes what is queued and takes in what arrives (or a hang-up) for `ms`
// milliseconds. A wait that merely runs out is not left behind as a line error.
void pumpSerial(QSerialPort &port, int ms);
