// The two mode commands are the first bytes every CAN box sees (and the Bluetooth LE box gets the first one
// once its service is ready), so they are checked byte for byte against bytes worked out by hand.
#include "BoxModeCommand.h"
#include "WireReference.h"

#include <QtTest>

class BoxModeCommandTest : public QObject
{
    Q_OBJECT

private slots:
    void commandsAreTheFramesWorkedOutByHand_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QByteArray>("payload");
        // Payload: id 0x11223344 little-endian, data a5 5a 55 aa aa 55 55 xx, length 8, cmd, extended 1,
        // remote 0. Every a5, 55 and aa inside the frame is preceded by a5; the sum is of the payload.
        QTest::newRow("transparent mode: cmd 0x0D, sum 0xBD, then one 0x00")
            << transparentModeCommand()
            << hex("aa aa 44 33 22 11 a5 a5 5a a5 55 a5 aa a5 aa a5 55 a5 55 ab 08 0d 01 00 bd 55 55 00")
            << hex("44 33 22 11 a5 5a 55 aa aa 55 55 ab 08 0d 01 00");
        QTest::newRow("framed CAN mode: cmd 0x0C, sum 0xBB")
            << framedModeCommand()
            << hex("aa aa 44 33 22 11 a5 a5 5a a5 55 a5 aa a5 aa a5 55 a5 55 a5 aa 08 0c 01 00 bb 55 55")
            << hex("44 33 22 11 a5 5a 55 aa aa 55 55 aa 08 0c 01 00");
    }

    void commandsAreTheFramesWorkedOutByHand()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, expected);
        QFETCH(QByteArray, payload);
        QCOMPARE(command.size(), 28);
        QCOMPARE(command.toHex(' '), expected.toHex(' '));
        // The same frame from the tests' own encoder.
        QVERIFY(command.startsWith(boxFrame(payload)));
    }
};

QTEST_GUILESS_MAIN(BoxModeCommandTest)
#include "BoxModeCommandTest.moc"
