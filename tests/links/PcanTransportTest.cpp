// The PCAN link against a stand-in driver that records every call: the exact call sequences, the frame
// cap, the transmit retries, refused channels, missing functions and what a read passes on.
#include "DebugLines.h"
#include "DriverStandin.h"
#include "PcanTransport.h"
#include "RecordingSink.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

namespace {

// Builds `size` bytes counting up from 0 and wrapping after 0xFF, so each byte shows its offset
// modulo 256. For example, offset 1592 is 6 × 256 + 56, so it holds 0x38.
QByteArray counting(int size)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char(i & 0xFF));
    return bytes;
}

// Points the transport at the stand-in driver and, for a channel, opens it and forgets the opening calls.
void useStandin(PcanTransport &pcan, DriverStandin &driver, int openChannel = -1)
{
    // With the default channel of -1, the transport is only pointed at the recording library.
    // Given a channel, the helper opens it at 250000 and then clears the record, so the test sees
    // only the driver calls made after the open.
    DriverStandin::use(pcan, DriverStandin::Library::Pcan);
    if (openChannel < 0)
        return;
    // A failing QVERIFY returns from this helper only. The failure is still recorded, but the
    // calling test keeps running.
    QVERIFY(pcan.pcanOpen(250000, openChannel) == 1);
    driver.clearCalls();
}

// The link side's open on the stand-in, on a channel at 250 kbit/s.
bool openLink(PcanTransport &pcan, int channel)
{
    // Opens through the link-level LinkSettings path, unlike pcanOpen, which takes the rate and
    // channel as arguments. Later polls and close() act on the channel given here.
    DriverStandin::use(pcan, DriverStandin::Library::Pcan);
    LinkSettings settings;
    settings.canBitRate = 250000;
    settings.channel = channel;
    return pcan.open(settings);
}

} // namespace

// Each slot creates its own DriverStandin and PcanTransport, so no recorded calls or script carry
// over from one test to the next.
class PcanTransportTest : public QObject
{
    Q_OBJECT

private slots:
    // Channels 0, 1 and 2 map to handles 0x51, 0x52 and 0x53. A rate that has no code of its own,
    // such as 800000 or a typed 480, gets the same code as 250000.
    void openReleasesInitialisesAndSwitchesOnBusOffReset_data()
    {
        QTest::addColumn<int>("bitRate");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("handle");
        QTest::addColumn<QString>("code");
        QTest::newRow("125k on channel 1") << 125000 << 0 << "0x51" << "0x031C";
        QTest::newRow("250k on channel 2") << 250000 << 1 << "0x52" << "0x011C";
        QTest::newRow("500k on channel 3") << 500000 << 2 << "0x53" << "0x001C";
        QTest::newRow("1M") << 1000000 << 0 << "0x51" << "0x0014";
        QTest::newRow("800k is not a rate: 250k") << 800000 << 0 << "0x51" << "0x011C";
        QTest::newRow("typed 480: 250k") << 480 << 2 << "0x53" << "0x011C";
    }

    void openReleasesInitialisesAndSwitchesOnBusOffReset()
    {
        QFETCH(int, bitRate);
        QFETCH(int, channel);
        QFETCH(QString, handle);
        QFETCH(QString, code);
        DriverStandin driver;
        PcanTransport pcan;
        useStandin(pcan, driver);

        // pcanOpen returns 1 on success. The expected list is the whole record, so any extra or
        // reordered driver call fails the compare.
        QCOMPARE(pcan.pcanOpen(bitRate, channel), 1);
        // Release first (its result does not matter), initialise with the rate code and no hardware
        // arguments, then bus-off auto-reset (parameter 7) on with a 4-byte value of 1.
        QCOMPARE(driver.calls(), (QStringList{
                                     QStringLiteral("CAN_Uninitialize %1 -> 0x0").arg(handle),
                                     QStringLiteral("CAN_Initialize %1 %2 0 0 0 -> 0x0").arg(handle, code),
                                     QStringLiteral("CAN_SetValue %1 7 1 4 -> 0x0").arg(handle),
                                 }));
    }

    // A script line of the form "result <function> <status>" makes the named driver call return
    // that status. setValueCalls shows whether the open got past initialise.
    void initialiseStatusDecidesTheOpen_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("setValueCalls");
        QTest::addColumn<QString>("line");
        QTest::newRow("already initialised: caution, still open")
            << QStringList{QStringLiteral("result CAN_Initialize 0x02000000")} << 1 << 1
            << "PCAN init caution (channel was already initialized), ch: 0";
        // Status 0x4 from initialise makes pcanOpen return 0 before CAN_SetValue is called. The
        // status is logged in decimal, as 4.
        QTest::newRow("any other status fails")
            << QStringList{QStringLiteral("result CAN_Initialize 0x4")} << 0 << 0 << "PCAN init err: 4";
        // A refused auto-reset still leaves the channel open. The status 0x8000 is logged in
        // decimal, as 32768.
        QTest::newRow("auto-reset refused: still open")
            << QStringList{QStringLiteral("result CAN_SetValue 0x8000")} << 1 << 1
            << "PCAN busoff autoreset set fail, ch: 0 status: 32768";
        // Releasing a channel that was not initialised fails, and that must not matter.
        QTest::newRow("release refused: still open")
            << QStringList{QStringLiteral("result CAN_Uninitialize 0x4000000")} << 1 << 1 << "";
    }

    void initialiseStatusDecidesTheOpen()
    {
        QFETCH(QStringList, script);
        QFETCH(int, result);
        QFETCH(int, setValueCalls);
        QFETCH(QString, line);
        DriverStandin driver;
        driver.setScript(script);
        PcanTransport pcan;
        useStandin(pcan, driver);
        // DebugLines is created after useStandin and before the open, so it captures exactly the
        // lines the open logs. An empty expected line skips the log check.
        DebugLines debug;

        QCOMPARE(pcan.pcanOpen(250000, 0), result);
        // calls(name) filters the record down to one driver function, so this counts only the
        // SetValue attempts.
        QCOMPARE(driver.calls(QStringLiteral("CAN_SetValue")).size(), setValueCalls);
        if (!line.isEmpty())
            QVERIFY2(debug.contains(line), qPrintable(debug.lines().join('\n')));
    }

    // DriverStandin::use is never called here. The library name points at a file that does not
    // exist, so loading fails and every later call must refuse without touching the driver.
    void driverThatCannotBeLoadedFailsTheOpen()
    {
        DriverStandin driver;
        PcanTransport pcan;
        // Closing before any open returns 1, and no driver call is recorded for it.
        QCOMPARE(pcan.pcanClose(0), 1);  // before any open: nothing to release, nothing called
        pcan.setLibraryName(QDir::temp().filePath(QStringLiteral("tarnwick-no-such-driver.so")));
        DebugLines debug;
        QCOMPARE(pcan.pcanOpen(250000, 0), 0);
        // The failure line starts with "PCANBasic.dll" even though the path set above names
        // another file.
        QCOMPARE(debug.startingWith(QStringLiteral("PCANBasic.dll")), QStringList{"PCANBasic.dll load Fail"});
        QVERIFY(!pcan.open(LinkSettings()));
        QCOMPARE(pcan.pcanReset(0), 0);
        // A write with no loaded library sends nothing and reports 0 frames.
        QCOMPARE(pcan.pcanWrite(0, bytesOf(counting(8)), 8), 0);
        QVERIFY(driver.calls().isEmpty());
    }

    void driverWithoutAFunctionIsRefusedEveryTime()
    {
        DriverStandin driver;
        PcanTransport pcan;
        // This library lacks a function, so the load is refused. Each open tries again and logs
        // one "pCANReset fail" line, which is why two opens give two lines.
        DriverStandin::use(pcan, DriverStandin::Library::PcanWithoutReset);
        DebugLines debug;
        QCOMPARE(pcan.pcanOpen(250000, 0), 0);
        QCOMPARE(pcan.pcanOpen(250000, 0), 0);
        QCOMPARE(debug.startingWith(QStringLiteral("pCANReset fail")).size(), 2);
        QVERIFY(driver.calls().isEmpty());  // nothing is called on a driver that is not complete
        QCOMPARE(pcan.pcanReset(0), 0);
    }

    // Only channels 0 to 2 have handles. Each row tests one value outside that range.
    void channelOutsideTheThreeIsRefusedByEveryCall_data()
    {
        QTest::addColumn<int>("channel");
        QTest::newRow("-1") << -1;
        QTest::newRow("3 (the page's fourth item typed in)") << 3;
        QTest::newRow("255") << 255;
    }

    void channelOutsideTheThreeIsRefusedByEveryCall()
    {
        QFETCH(int, channel);
        DriverStandin driver;
        // A frame is scripted so that a read reaching the driver on a bad channel would have
        // something to return and be recorded.
        driver.setScript({QStringLiteral("frame 6D2 0102")});
        PcanTransport pcan;
        useStandin(pcan, driver);
        // This open on channel 0 proves the library is loaded and complete, so every refusal below
        // comes from the channel check alone.
        QCOMPARE(pcan.pcanOpen(250000, 0), 1);  // the driver is loaded and complete
        driver.clearCalls();

        QCOMPARE(pcan.pcanOpen(250000, channel), 0);
        QCOMPARE(pcan.pcanWrite(channel, bytesOf(counting(8)), 8), 0);
        pcan.pcanRead(channel);
        // rxCount on a refused channel stays 0 after the read.
        QCOMPARE(pcan.rxCount(channel), 0);
        QCOMPARE(pcan.pcanReset(channel), 0);
        QCOMPARE(pcan.pcanClose(channel), 0);
        LinkSettings settings;
        settings.channel = channel;
        settings.canBitRate = 250000;
        QVERIFY(!pcan.open(settings));
        // No handle outside 0x51..0x53 ever reached the driver.
        QVERIFY2(driver.calls().isEmpty(), qPrintable(driver.calls().join('\n')));
    }

    // Twenty bytes go out as pieces of 8, 8 and 4 on identifier 0x602 as standard frames (flag 0).
    // pcanWrite returns the number of frames sent, so a length of 0 or a negative length returns 0
    // and adds no call.
    void writeSendsEightBytePiecesAs602StandardFrames()
    {
        DriverStandin driver;
        PcanTransport pcan;
        useStandin(pcan, driver, 1);

        const QByteArray request = QByteArray::fromHex("a0a1a2a3a4a5a6a7b0b1b2b3b4b5b6b7c0c1c2c3");
        QCOMPARE(pcan.pcanWrite(1, bytesOf(request), request.size()), 3);
        QCOMPARE(driver.calls(), (QStringList{
                                     QStringLiteral("CAN_Write 0x52 0x602 0 8 a0a1a2a3a4a5a6a7 -> 0x0"),
                                     QStringLiteral("CAN_Write 0x52 0x602 0 8 b0b1b2b3b4b5b6b7 -> 0x0"),
                                     QStringLiteral("CAN_Write 0x52 0x602 0 4 c0c1c2c3 -> 0x0"),
                                 }));
        QCOMPARE(pcan.pcanWrite(1, bytesOf(request), 0), 0);
        QCOMPARE(pcan.pcanWrite(1, bytesOf(request), -5), 0);
        QCOMPARE(driver.calls().size(), 3);
    }

    // Each frame carries 8 bytes, so 1600 bytes fill exactly 200 frames. With 1601 bytes, the last
    // byte would need a 201st frame, and that frame is not sent.
    void writeStopsAt200Frames_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("frames");
        QTest::newRow("1600 bytes") << 1600 << 200;
        QTest::newRow("1601 bytes: the last one is dropped") << 1601 << 200;
        QTest::newRow("4000 bytes") << 4000 << 200;
    }

    void writeStopsAt200Frames()
    {
        QFETCH(int, length);
        QFETCH(int, frames);
        DriverStandin driver;
        PcanTransport pcan;
        useStandin(pcan, driver, 0);
        const QByteArray request = counting(length);
        QCOMPARE(pcan.pcanWrite(0, bytesOf(request), request.size()), frames);
        // All 200 writes happen within this one pcanWrite call, with nothing left waiting for
        // later polls.
        const QStringList writes = driver.calls(QStringLiteral("CAN_Write"));
        QCOMPARE(writes.size(), frames);
        // The 200th frame carries bytes 1592..1599.
        QCOMPARE(writes.last(), QStringLiteral("CAN_Write 0x51 0x602 0 8 38393a3b3c3d3e3f -> 0x0"));
    }

    // A frame gets one try plus up to 50 retries. With 3 refusals, the three frames of 20 bytes
    // take 3 + 3 writes. With 50 refusals, the last retry succeeds, giving 53 writes. With 51
    // refusals, the first frame is dropped after 51 writes, and the other two frames are never
    // tried.
    void refusedFrameIsRetriedFiftyTimesWithoutHoldingATick_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("writeCalls");
        QTest::newRow("three refusals") << 3 << 3 << 3 + 3;
        QTest::newRow("the fiftieth retry gets through") << 50 << 3 << 50 + 3;
        // The first frame never goes out: the request ends there and the rest is not sent.
        QTest::newRow("refused for good") << 51 << 0 << 51;
    }

    // The write and the polls after it are what the 16 ms ticks run; a refused write is followed by at most a
    // 1 ms sleep, so the refusals within one of them bound the milliseconds it slept.
    void refusedFrameIsRetriedFiftyTimesWithoutHoldingATick()
    {
        QFETCH(int, failures);
        QFETCH(int, sent);
        QFETCH(int, writeCalls);
        DriverStandin driver;
        PcanTransport pcan;
        QVERIFY(openLink(pcan, 0));
        // "write-fail N" makes the next N CAN_Write calls return 0x1. It is set after the open and
        // the record is cleared, so only this request's writes are counted.
        driver.setScript({QStringLiteral("write-fail %1").arg(failures)});
        driver.clearCalls();
        // writes counts every CAN_Write record, while refusals counts only those that ended in
        // status 0x1.
        const auto writes = [&driver] { return int(driver.calls(QStringLiteral("CAN_Write")).size()); };
        const auto refusals = [&driver] {
            return int(driver.calls(QStringLiteral("CAN_Write")).filter(QStringLiteral(" -> 0x1")).size());
        };

        const QByteArray request = counting(20);
        QElapsedTimer clock;
        clock.start();
        const int sentAtOnce = pcan.pcanWrite(0, bytesOf(request), request.size());
        const qint64 writeMs = clock.elapsed();
        // most starts with the refusals made during pcanWrite itself. Because each refusal costs
        // about a millisecond of sleep, writeMs must reach that count, less 2 ms for timer
        // granularity.
        int most = refusals();
        // Each retry waits about 1 ms, so the refusals cost time and the retries are not a busy loop.
        QVERIFY(writeMs >= most - 2);

        RecordingSink sink;
        // Polls send the frames left waiting. At most 100 polls are run, so a queue that never
        // drains fails the compare below instead of looping forever. most keeps the highest number
        // of refusals seen in a single poll.
        for (int polls = 0; pcan.waitingFrames() > 0 && polls < 100; ++polls) {
            const int before = refusals();
            pcan.poll(sink);
            most = qMax(most, refusals() - before);
        }
        QCOMPARE(pcan.waitingFrames(), 0);
        QVERIFY2(most <= 16, qPrintable(QStringLiteral("%1 refusals within one tick").arg(most)));
        // Frames sent at once plus frames the sink was told went out later must add up to the
        // expected count.
        QCOMPARE(sentAtOnce + int(sink.framesSentLaterCount), sent);
        QCOMPARE(writes(), writeCalls);
    }

    void readPassesOnDataFramesOnly()
    {
        DriverStandin driver;
        PcanTransport pcan;
        // The link opens channel 2, so every read below must use handle 0x53.
        QVERIFY(openLink(pcan, 2));
        driver.setScript({
            QStringLiteral("frame 6D2 01030400 type=0"),
            QStringLiteral("frame 6D2 - type=1"),                 // remote frame
            QStringLiteral("frame 18FF0001 0102030405060708 type=2"),
            QStringLiteral("frame 0 00 type=3"),                  // status frame
            QStringLiteral("frame 6D2 aabb type=6"),              // extended remote
            QStringLiteral("frame 87 0005070900000000 type=0 len=12"), // claims more than 8
        });
        driver.clearCalls();

        RecordingSink sink;
        pcan.poll(sink);
        // rxCount counts every frame read, including the remote and status frames that are
        // filtered out. Of the six frames, only the standard and extended data frames (types 0 and
        // 2) reach the sink.
        QCOMPARE(pcan.rxCount(2), 6);
        QCOMPARE(sink.frames.size(), 3);
        QCOMPARE(sink.frames[0].id, 0x6D2u);
        QCOMPARE(sink.frames[0].length, uint8_t(4));
        QCOMPARE(sink.frames[0].extended, uint8_t(0));
        QCOMPARE(sink.frames[1].id, 0x18FF0001u);
        QCOMPARE(sink.frames[1].extended, uint8_t(1));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(sink.frames[1].data), 8).toHex(),
                 QByteArray("0102030405060708"));
        // The frame that claims a length of 12 is passed on with its length cut to 8.
        QCOMPARE(sink.frames[2].length, uint8_t(8));
        for (const CanMsg &msg : sink.frames)
            QCOMPARE(msg.remote, uint8_t(0));
        // The read runs on the channel the link opened, until the driver says the queue is empty.
        const QStringList reads = driver.calls(QStringLiteral("CAN_Read"));
        // There is one read per frame plus a final read that returns 0x20, which ends the loop.
        QCOMPARE(reads.size(), 7);
        QCOMPARE(reads.last(), QStringLiteral("CAN_Read 0x53 -> 0x20"));
    }

    void readTakesAtMost100AndLeavesTheRest()
    {
        DriverStandin driver;
        QStringList script;
        // The identifiers run from 0x100 to 0x181, written in hex without a prefix.
        for (int i = 0; i < 130; ++i)
            script << QStringLiteral("frame %1 01").arg(0x100 + i, 0, 16);
        driver.setScript(script);
        PcanTransport pcan;
        useStandin(pcan, driver);
        QCOMPARE(pcan.pcanOpen(250000, 0), 1);

        pcan.pcanRead(0);
        // One read takes at most 100 frames, so the hundredth frame is 0x100 + 99 = 0x163. rxCount
        // reports only the latest read, not a running total.
        QCOMPARE(pcan.rxCount(0), 100);
        QCOMPARE(pcan.rxMsg(0, 99).id, 0x163u);
        pcan.pcanRead(0);
        // The 30 frames left behind are taken by the next read, starting at 0x164.
        QCOMPARE(pcan.rxCount(0), 30);
        QCOMPARE(pcan.rxMsg(0, 0).id, 0x164u);
        pcan.pcanRead(0);
        QCOMPARE(pcan.rxCount(0), 0);
    }

    // "empty-status" sets the status the driver returns once its queue is empty. Only the plain
    // empty-queue status 0x20 goes unlogged; the others are logged in hex without a prefix. The
    // 0x28 row shows that the empty-queue bit alongside another bit is still logged.
    void busErrorStatusIsLoggedAnEmptyQueueIsNot_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("line");
        QTest::newRow("empty queue") << "0x20" << "";
        QTest::newRow("bus-off") << "0x10" << "PCAN bus error, ch: 1 status: 10";
        QTest::newRow("bus-heavy with empty queue") << "0x28" << "PCAN bus error, ch: 1 status: 28";
        QTest::newRow("bus-passive") << "0x40000" << "PCAN bus error, ch: 1 status: 40000";
    }

    void busErrorStatusIsLoggedAnEmptyQueueIsNot()
    {
        QFETCH(QString, status);
        QFETCH(QString, line);
        DriverStandin driver;
        driver.setScript({QStringLiteral("empty-status ") + status});
        PcanTransport pcan;
        useStandin(pcan, driver);
        // Channel 1 uses handle 0x52, while the log line names the channel number.
        QCOMPARE(pcan.pcanOpen(250000, 1), 1);
        DebugLines debug;
        pcan.pcanRead(1);
        QCOMPARE(pcan.rxCount(1), 0);
        const QStringList errors = debug.startingWith(QStringLiteral("PCAN bus error"));
        QCOMPARE(errors, line.isEmpty() ? QStringList() : QStringList{line});
    }

    // Reset and close on channel 2 both reach the driver with handle 0x53 and return 1 on success.
    // A status of 0x1 makes each return 0 and log an error naming the channel.
    void resetAndCloseUseTheChannelHandle()
    {
        DriverStandin driver;
        PcanTransport pcan;
        useStandin(pcan, driver, 2);
        QCOMPARE(pcan.pcanReset(2), 1);
        QCOMPARE(pcan.pcanClose(2), 1);
        QCOMPARE(driver.calls(), (QStringList{QStringLiteral("CAN_Reset 0x53 -> 0x0"),
                                              QStringLiteral("CAN_Uninitialize 0x53 -> 0x0")}));
        driver.setScript({QStringLiteral("result CAN_Reset 0x1"), QStringLiteral("result CAN_Uninitialize 0x1")});
        DebugLines debug;
        QCOMPARE(pcan.pcanReset(2), 0);
        QCOMPARE(pcan.pcanClose(2), 0);
        QVERIFY(debug.contains(QStringLiteral("PCAN reset err, ch: 2")));
        QVERIFY(debug.contains(QStringLiteral("PCAN uninit err, ch: 2")));
    }

    // close() releases only the channel the link opened, and it does so once. The second close
    // finds nothing open and makes no driver call.
    void linkClosesTheChannelItOpened()
    {
        DriverStandin driver;
        PcanTransport pcan;
        QVERIFY(openLink(pcan, 1));
        QVERIFY(pcan.isOpen());
        driver.clearCalls();
        pcan.close();
        pcan.close();  // a second close finds nothing open
        QVERIFY(!pcan.isOpen());
        QCOMPARE(driver.calls(), QStringList{QStringLiteral("CAN_Uninitialize 0x52 -> 0x0")});
    }
};

// Runs the tests without a GUI application. The .moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(PcanTransportTest)
#include "PcanTransportTest.moc"
