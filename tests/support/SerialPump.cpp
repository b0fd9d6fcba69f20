#include "SerialPump.h"

#include <QElapsedTimer>
#include <QSerialPort>

void pumpSerial(QSerialPort &port, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (port.isOpen()) {
        port.flush();
        // Worked out after the flush, which takes time of its own, and once: a wait given a negative time
        // would never end.
        const qint64 leftMs = ms - clock.elapsed();
        if (leftMs <= 0)
            return;
        if (port.waitForReadyRead(int(leftMs)))
            continue;
        if (port.error() == QSerialPort::TimeoutError)
            port.clearError();
        else if (port.error() != QSerialPort::NoError)
            return;
    }
}
