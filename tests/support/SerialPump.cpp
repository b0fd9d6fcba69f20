#include "SerialPump.h"

#include <QElapsedTimer>
#include <QSerialPort>

void pumpSerialPort(QSerialPort &port, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (port.isOpen() && clock.elapsed() < ms) {
        port.flush();
        if (port.waitForReadyRead(int(ms - clock.elapsed())))
            continue;
        // A wait that runs out marks the port with TimeoutError, which the program itself, never waiting,
        // cannot meet: take it back so that only real line errors reach the link-error check.
        if (port.error() == QSerialPort::TimeoutError)
            port.clearError();
        else if (port.error() != QSerialPort::NoError)
            return;
    }
}
