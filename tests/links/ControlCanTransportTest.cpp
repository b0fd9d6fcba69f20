// The ControlCAN link against a stand-in driver that records every call: the open sequence for plain and
// reference-word device types, bit rates outside the table, cleanup after a failed open, the frame cap,
// missing functions, and what a read passes on.
#include "ControlCanTransport.h"
#include "DebugLines.h"
#include "DriverStandin.h"
#include "RecordingSink.h"

#include <QDir>
#include <QtTest>

namespace {

void useStandin(ControlCanTransport &can)
{
    DriverStandin::use(can, DriverStandin::Library::ControlCan);
}

// The link side's open on the stand-in: device type listIndex + 1 at 250 kbit/s.
bool openLink(ControlCanTransport &can, int listIndex)
{
    useStandin(can);
    LinkSettings settings;
    settings.deviceIndex = listIndex;
    settings.canBitRate = 250000;
    return can.open(settings);
}

// The init line the stand-in writes: acceptance code 0, mask 0xFFFFFFFF, options 0, the two timing bytes.
QString initLine(int type, const QString &timing0, const QString &timing1)
{
    return QStringLiteral("VCI_InitCAN %1 0 0 code=0x00000000 mask=0xFFFFFFFF option0=0 timing0=%2 timing1=%3 "
                          "option1=0 -> 1")
        .arg(type)
        .arg(timing0, timing1);
}

} // namespace

class ControlCanTransportTest : public QObject
{
    Q_OBJECT

private slots:
    void openSequence_data()
    {
        QTest::addColumn<int>("listIndex");
        QTest::addColumn<int>("bitRate");
        QTest::addColumn<QString>("referenceWord");  // empty: the type takes no reference words
        QTest::addColumn<QString>("timing0");
        QTest::addColumn<QString>("timing1");
        QTest::newRow("type 4 (the page's default) at 250k") << 3 << 250000 << "" << "0x01" << "0x1C";
        QTest::newRow("type 1 at 1M") << 0 << 1000000 << "" << "0x00" << "0x14";
        // Types 19 to 22 take the timing as a reference word first, then reference 3 without data.
        QTest::newRow("type 19 at 125k") << 18 << 125000 << "0x001C0011" << "0x03" << "0x1C";
        QTest::newRow("type 20 at 1M") << 19 << 1000000 << "0x00001400" << "0x00" << "0x14";
        QTest::newRow("type 21 at 250k") << 20 << 250000 << "0x001C0008" << "0x01" << "0x1C";
        QTest::newRow("type 22 at 500k") << 21 << 500000 << "0x00060007" << "0x00" << "0x1C";
        // Type 23 sits just past the reference-word range, so its sequence goes straight from the
        // open to the init.
        QTest::newRow("type 23 takes no reference words") << 22 << 500000 << "" << "0x00" << "0x1C";
        // A rate outside the table opens at 250 kbit/s, reference word included.
        QTest::newRow("800k on type 21: 250k") << 20 << 800000 << "0x001C0008" << "0x01" << "0x1C";
        // A small typed value is handled like any other rate outside the table: it gets the 250
        // kbit/s timing bytes and one warning line.
        QTest::newRow("typed 480 on type 4: 250k") << 3 << 480 << "" << "0x01" << "0x1C";
    }

    void openSequence()
    {
        QFETCH(int, listIndex);
        QFETCH(int, bitRate);
        QFETCH(QString, referenceWord);
        QFETCH(QString, timing0);
        QFETCH(QString, timing1);
        // The device type is one above the list index, and each expected line names it as its
        // first argument; so row 3 opens type 4.
        const int type = listIndex + 1;
        // The expected order is open, then the two reference calls if the row has a word, then
        // init, reset and start. The whole list is compared, so any extra or reordered call fails
        // the row.
        QStringList expected{QStringLiteral("VCI_OpenDevice %1 0 0 -> 1").arg(type)};
        if (!referenceWord.isEmpty())
            expected << QStringLiteral("VCI_SetReference %1 0 0 0 %2 -> 1").arg(type).arg(referenceWord)
                     << QStringLiteral("VCI_SetReference %1 0 0 3 null -> 1").arg(type);
        expected << initLine(type, timing0, timing1)
                 << QStringLiteral("VCI_ResetCAN %1 0 0 -> 1").arg(type)
                 << QStringLiteral("VCI_StartCAN %1 0 0 -> 1").arg(type);

        DriverStandin driver;
        ControlCanTransport can;
        useStandin(can);
        DebugLines debug;
        // controlCanOpen returns 1 when the sequence succeeds and 0 when it fails. deviceType()
        // must then report the type that was opened.
        QCOMPARE(can.controlCanOpen(listIndex, bitRate), 1);
        QCOMPARE(can.deviceType(), type);
        QCOMPARE(driver.calls(), expected);
        // Only the four table rates open without a 'ControlCAN bit rate' line; the 800000 and 480
        // rows must each log exactly one.
        const bool known = bitRate == 125000 || bitRate == 250000 || bitRate == 500000 || bitRate == 1000000;
        QCOMPARE(debug.startingWith(QStringLiteral("ControlCAN bit rate")).size(), known ? 0 : 1);
    }

    void failedStepClosesTheOpenedDevice_data()
    {
        QTest::addColumn<int>("listIndex");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("lastCall");
        QTest::newRow("reference word refused") << 20 << "result VCI_SetReference 0" << "pSetReference 0 fail"
                                                << "VCI_SetReference 21 0 0 0 0x001C0008 -> 0";
        QTest::newRow("init refused") << 3 << "result VCI_InitCAN 0" << "Init CAN0 fail" << "VCI_InitCAN";
        QTest::newRow("start refused") << 3 << "result VCI_StartCAN 0" << "CAN0 Start fail" << "VCI_StartCAN 4 0 0 -> 0";
    }

    void failedStepClosesTheOpenedDevice()
    {
        QFETCH(int, listIndex);
        QFETCH(QString, script);
        QFETCH(QString, line);
        QFETCH(QString, lastCall);
        DriverStandin driver;
        driver.setScript({script});
        ControlCanTransport can;
        useStandin(can);
        DebugLines debug;
        QCOMPARE(can.controlCanOpen(listIndex, 250000), 0);
        QVERIFY(debug.contains(line));
        const QStringList calls = driver.calls();
        // The recording needs at least the open, the refused call and the close. The refused call
        // must be second to last, so nothing ran between the failure and the close.
        QVERIFY(calls.size() >= 3);
        // The device opened at the start is released before the open reports failure.
        QVERIFY2(calls.at(calls.size() - 2).startsWith(lastCall), qPrintable(calls.join('\n')));
        // The close names the same device type that was opened, listIndex + 1.
        QCOMPARE(calls.last(), QStringLiteral("VCI_CloseDevice %1 0 -> 1").arg(listIndex + 1));
        QVERIFY(debug.contains(QStringLiteral("device close ok")));
    }

    void deviceThatDoesNotOpenIsNotClosed()
    {
        DriverStandin driver;
        driver.setScript({QStringLiteral("result VCI_OpenDevice 0")});
        ControlCanTransport can;
        DebugLines debug;
        QVERIFY(!openLink(can, 3));
        QVERIFY(debug.contains(QStringLiteral("device open fail")));
        // Only the refused open is recorded; no CloseDevice follows a device that never opened.
        QCOMPARE(driver.calls(), QStringList{QStringLiteral("VCI_OpenDevice 4 0 0 -> 0")});
        can.close();  // the link never opened: nothing to release
        QCOMPARE(driver.calls().size(), 1);
    }

    void resetFailureDuringOpenIsOnlyLogged()
    {
        DriverStandin driver;
        driver.setScript({QStringLiteral("result VCI_ResetCAN 0")});
        ControlCanTransport can;
        useStandin(can);
        DebugLines debug;
        // A refused ResetCAN during the open still yields 1. By contrast, a refused init or start
        // closes the device and returns 0.
        QCOMPARE(can.controlCanOpen(3, 500000), 1);
        QVERIFY(debug.contains(QStringLiteral("ResetCAN fail")));
    }

    void incompleteOrMissingDriverIsRefused()
    {
        DriverStandin driver;
        ControlCanTransport can;
        DebugLines debug;
        // Although the link never calls VCI_ClearBuffer, a driver without it is not taken.
        DriverStandin::use(can, DriverStandin::Library::ControlCanWithoutClearBuffer);
        // A missing function fails the open before any driver call, which is why the recording
        // below stays empty.
        QCOMPARE(can.controlCanOpen(3, 250000), 0);
        QVERIFY(debug.contains(QStringLiteral("pClearBuffer fail")));
        QVERIFY(driver.calls().isEmpty());

        // A library path that does not exist makes loading fail. The log must then hold exactly
        // one line starting 'ControlCAN.dll', the load failure.
        can.setLibraryName(QDir::temp().filePath(QStringLiteral("tarnwick-no-such-controlcan.so")));
        QCOMPARE(can.controlCanOpen(3, 250000), 0);
        QCOMPARE(debug.startingWith(QStringLiteral("ControlCAN.dll")), QStringList{"ControlCAN.dll load Fail"});

        // The complete driver opens afterwards, with every function resolved from it.
        useStandin(can);
        // Only one StartCAN is recorded, which shows that the two failed opens above never reached
        // the driver.
        QCOMPARE(can.controlCanOpen(3, 250000), 1);
        QCOMPARE(driver.calls(QStringLiteral("VCI_StartCAN")).size(), 1);
    }

    void closeBeforeAnyOpenCallsNothing()
    {
        DriverStandin driver;
        ControlCanTransport can;
        useStandin(can);
        // With no open, close, read and write all return without touching the driver. The write
        // returns 0 frames and rxCount stays 0.
        can.controlCanClose();
        can.controlCanRead();
        QCOMPARE(can.rxCount(), 0);
        QCOMPARE(can.controlCanWrite(reinterpret_cast<const uint8_t *>("abc"), 3), 0);
        QVERIFY(driver.calls().isEmpty());
    }

    void writeHandsAllFramesToOneTransmit_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("frames");
        // Each frame carries up to 8 bytes, so a length maps to length / 8 frames rounded up; 20
        // bytes make frames of 8, 8 and 4.
        QTest::newRow("20 bytes: 8, 8, 4") << 20 << 3;
        QTest::newRow("1600 bytes") << 1600 << 200;
        // 1600 bytes fill the 200-frame cap exactly. The 1601st byte would need a 201st frame, so
        // it is not sent and the count stays 200.
        QTest::newRow("1601 bytes: the rest is dropped") << 1601 << 200;
    }

    void writeHandsAllFramesToOneTransmit()
    {
        QFETCH(int, length);
        QFETCH(int, frames);
        DriverStandin driver;
        ControlCanTransport can;
        useStandin(can);
        QCOMPARE(can.controlCanOpen(3, 250000), 1);
        driver.clearCalls();
        QByteArray request;
        for (int i = 0; i < length; ++i)
            request.append(char(0xA0 + i % 16));
        QCOMPARE(can.controlCanWrite(bytesOf(request), request.size()), frames);
        const QStringList calls = driver.calls();
        QCOMPARE(calls.size(), 1);
        // A single Transmit call carries all the frames: its fourth argument and its logged result
        // both equal the frame count.
        QVERIFY2(calls.first().startsWith(QStringLiteral("VCI_Transmit 4 0 0 %1 ->%1 ").arg(frames)),
                 qPrintable(calls.first()));
        // The fields from the seventh onward, split on spaces, are one record per frame, each in
        // canId/reservedC/remote/extended/length/data form.
        const QStringList records = calls.first().section(QLatin1Char(' '), 6).split(QLatin1Char(' '));
        QCOMPARE(records.size(), frames);
        // canId 0x602, reservedC 0, remote 0, extended 0, then length and data.
        QCOMPARE(records.first(), QStringLiteral("0x602/0/0/0/8/a0a1a2a3a4a5a6a7"));
        if (length == 20)
            QCOMPARE(records.last(), QStringLiteral("0x602/0/0/0/4/a0a1a2a3"));
    }

    void writeCountsBuiltFramesWhateverTheDriverSays()
    {
        DriverStandin driver;
        ControlCanTransport can;
        useStandin(can);
        QCOMPARE(can.controlCanOpen(3, 250000), 1);
        driver.setScript({QStringLiteral("write-fail 1")});
        DebugLines debug;
        const QByteArray request = QByteArray(12, '\x11');
        QCOMPARE(can.controlCanWrite(bytesOf(request), request.size()), 2);
        QCOMPARE(debug.startingWith(QStringLiteral("pTransmit len: 12  i: 2 l: 0")).size(), 1);
    }

    void readDropsRemoteFramesAndKeepsTheRest()
    {
        DriverStandin driver;
        ControlCanTransport can;
        QVERIFY(openLink(can, 3));
        // Four frames are queued: a standard one with data, a remote one, an extended one, and one
        // whose length field claims 15.
        driver.setScript({
            QStringLiteral("frame 6D2 010302"),
            QStringLiteral("frame 6D2 - remote"),
            QStringLiteral("frame 1ABCDEF0 0102 ext"),
            QStringLiteral("frame 87 0005070900000000 len=15"),
        });
        RecordingSink sink;
        can.poll(sink);
        // rxCount counts every frame received, the remote one included; only the sink sees the
        // remote frame filtered out.
        QCOMPARE(can.rxCount(), 4);
        QCOMPARE(sink.frames.size(), 3);
        QCOMPARE(sink.frames[0].id, 0x6D2u);
        QCOMPARE(sink.frames[0].length, uint8_t(3));
        QCOMPARE(sink.frames[1].id, 0x1ABCDEF0u);
        QCOMPARE(sink.frames[1].extended, uint8_t(1));
        QCOMPARE(sink.frames[2].length, uint8_t(8));  // a claim past 8 is read as the 8 bytes there are
        for (const CanMsg &msg : sink.frames)
            QCOMPARE(msg.remote, uint8_t(0));
        // The link asks Receive for at most 100 frames with a wait of 0. That 100 is the bound the
        // clamp test below relies on.
        QCOMPARE(driver.calls(QStringLiteral("VCI_Receive")).last(), QStringLiteral("VCI_Receive 4 0 0 100 0 -> 4"));
    }

    void receiveCountOutsideTheArrayIsClamped_data()
    {
        QTest::addColumn<qint64>("claimed");
        QTest::addColumn<int>("passed");
        // Counts above 100 are cut to 100. Counts below zero, such as -1 or 0x80000000, pass
        // nothing to the sink and leave rxCount at 0.
        QTest::newRow("150 frames claimed") << qint64(150) << 100;
        QTest::newRow("101") << qint64(101) << 100;
        QTest::newRow("100") << qint64(100) << 100;
        QTest::newRow("-1 (error)") << qint64(-1) << 0;
        QTest::newRow("0x80000000") << qint64(0x80000000LL) << 0;
    }

    void receiveCountOutsideTheArrayIsClamped()
    {
        QFETCH(qint64, claimed);
        QFETCH(int, passed);
        DriverStandin driver;
        ControlCanTransport can;
        QVERIFY(openLink(can, 3));
        driver.setScript({QStringLiteral("receive-result %1").arg(claimed)});
        RecordingSink sink;
        can.poll(sink);
        QCOMPARE(can.rxCount(), passed);
        QCOMPARE(sink.frames.size(), passed);
        if (passed)
            QCOMPARE(sink.frames.last().id, 0x700u + passed - 1);
    }

    void linkClosesTheDeviceTypeItOpened()
    {
        DriverStandin driver;
        ControlCanTransport can;
        // List index 20 opens type 21, and the close must reset and close that same type.
        QVERIFY(openLink(can, 20));
        driver.clearCalls();
        can.close();
        // The second close adds no calls, so the recording holds exactly one reset and one close.
        can.close();
        QCOMPARE(driver.calls(), (QStringList{QStringLiteral("VCI_ResetCAN 21 0 0 -> 1"),
                                              QStringLiteral("VCI_CloseDevice 21 0 -> 1")}));
    }
};

// QTEST_GUILESS_MAIN runs each private slot under a QCoreApplication, with each _data slot feeding
// its rows to the slot of the same name.
QTEST_GUILESS_MAIN(ControlCanTransportTest)
#include "ControlCanTransportTest.moc"
