#include "SerialPump.h"

#include <QElapsedTimer>
#include <QSerialPort>

#include <algorithm>

void pumpSerialPort(QSerialPort &port, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (port.isOpen() && clock.elapsed() < ms) {
        port.flush();
        // The flush takes time of its own: the time left may already be below 0, which Qt reads as "forever".
        if (port.waitForReadyRead(int(std::max<qint64>(0, ms - clock.elapsed()))))
            continue;
        // A wait that runs out marks the port with TimeoutError, which the program itself, never waiting,
        // cannot meet: take it back so that only real line errors reach the link-error check.
        if (port.error() == QSerialPort::TimeoutError)
            port.clearError();
        else if (port.error() != QSerialPort::NoError)
            return;
    }
}
