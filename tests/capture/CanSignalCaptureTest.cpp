// The capture core: live messages from the link object, decoding into the store, the mode switch, the
// refresh announcement and the process-wide instance pointer.

#include "BackEnd.h"
#include "CaptureFixture.h"
#include "Com2Can.h"
#include "LinkKind.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <cstring>

using captureFixture::Rig;

namespace {

void setMotorMessage(Com2Can &link, quint16 speedRaw)
{
    link.rxMsg = CanMsg();
    link.rxMsg.id = 0x100;
    link.rxMsg.length = 8;
    link.rxMsg.data[0] = quint8(speedRaw & 0xFF);
    link.rxMsg.data[1] = quint8(speedRaw >> 8);
}

qint64 samples(const Rig &rig, const QString &key)
{
    const WaveSeries *s = rig.series(key);
    return s ? s->size() : 0;
}

} // namespace

class CanSignalCaptureTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { linkKind = LinkNone; }

    void liveMessagesAreStoredOnceWhileRunning()
    {
        Rig rig;
        Com2Can link;
        rig.capture.setCanSource(&link);
        rig.capture.setRealtimeMode(false);
        rig.capture.setRealtimeMode(true);
        rig.capture.setRealtimeMode(true); // already live: still one connection

        setMotorMessage(link, 200);
        emit link.canMsgRcved();
        QCOMPARE(samples(rig, "Motor.Speed"), qint64(0)); // not running: dropped, not queued

        rig.capture.setRunning(true);
        emit link.canMsgRcved();
        QCOMPARE(samples(rig, "Motor.Speed"), qint64(1));
        QCOMPARE(rig.series("Motor.Speed")->at(0).value, 100.0);
        QCOMPARE(rig.series("Motor.Temp")->at(0).value, -40.0);

        link.rxMsg.remote = 1;
        emit link.canMsgRcved();
        QCOMPARE(samples(rig, "Motor.Speed"), qint64(1));

        link.rxMsg.remote = 0;
        rig.capture.setRealtimeMode(false);
        emit link.canMsgRcved();
        rig.capture.setRealtimeMode(true); // coming back clears the data
        QCOMPARE(samples(rig, "Motor.Speed"), qint64(0));
        emit link.canMsgRcved();
        QCOMPARE(samples(rig, "Motor.Speed"), qint64(1));
    }

    void aSourceGivenWhileLiveIsConnectedOnce()
    {
        Rig rig; // live from construction
        Com2Can link;
        rig.capture.setCanSource(&link);
        rig.capture.setCanSource(&link);
        rig.capture.setRunning(true);
        setMotorMessage(link, 2);
        emit link.canMsgRcved();
        QCOMPARE(samples(rig, "Motor.Speed"), qint64(1));
    }

    void byteStreamLinksAreNotCaptured_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("captured");
        QTest::newRow("1 transparent CAN box") << 1 << false;
        QTest::newRow("2 framed CAN box") << 2 << true;
        QTest::newRow("3 Bluetooth LE") << 3 << false;
        QTest::newRow("4 plain serial port") << 4 << false;
        QTest::newRow("5 other framed box") << 5 << true;
        QTest::newRow("6 ControlCAN") << 6 << true;
        QTest::newRow("7 PCAN") << 7 << true;
    }

    void byteStreamLinksAreNotCaptured()
    {
        QFETCH(int, kind);
        QFETCH(bool, captured);
        Rig rig;
        Com2Can link;
        rig.capture.setCanSource(&link);
        rig.capture.setRunning(true);
        setMotorMessage(link, 2);
        linkKind = kind;
        // On a byte link the signal comes per chunk of bytes while the message keeps old content.
        emit link.canMsgRcved();
        emit link.canMsgRcved();
        QCOMPARE(samples(rig, "Motor.Speed"), qint64(captured ? 2 : 0));
    }

    void anOverlongDataLengthIsReadAsEight()
    {
        Rig rig;
        Com2Can link;
        rig.capture.setCanSource(&link);
        rig.capture.setRunning(true);
        setMotorMessage(link, 10);
        link.rxMsg.length = 15;
        emit link.canMsgRcved();
        QCOMPARE(samples(rig, "Motor.Speed"), qint64(1));
    }

    void liveMessagesAreStampedWithTheBackEndClock()
    {
        Rig rig;
        BackEnd backEnd;
        rig.capture.setCanSource(&backEnd.link());
        rig.capture.setBackEnd(&backEnd);
        rig.capture.setRunning(true);
        setMotorMessage(backEnd.link(), 1);
        QTest::qWait(5);
        const qint64 before = backEnd.runClockMs();
        emit backEnd.link().canMsgRcved();
        const qint64 stamped = rig.series("Motor.Speed")->at(0).timeMs;
        QVERIFY(stamped >= before && before > 0);
        QVERIFY(stamped <= backEnd.runClockMs());
    }

    void nonFiniteValuesAreSkippedAndTheRestOfTheFrameKept()
    {
        Rig rig;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        quint8 data[8] = {};
        std::memcpy(data, &nan, 4);
        data[4] = 9;
        rig.capture.processFrame(0x200, false, data, 8, 100);
        QCOMPARE(samples(rig, "Flt.F"), qint64(0));
        QCOMPARE(rig.series("Flt.N")->at(0).value, 9.0);
    }

    void aFrameWithoutSignalsLeavesEverythingAlone()
    {
        Rig rig;
        QSignalSpy data(&rig.capture, &CanSignalCapture::dataReceived);
        const quint8 bytes[8] = {};
        rig.capture.processFrame(0x300, false, bytes, 8, 100);      // unknown
        rig.capture.processFrame(0x100, false, bytes, 7, 5000);     // wrong length
        rig.capture.processFrame(0x20000100, true, bytes, 8, 9000); // beyond 29 bits
        QCOMPARE(rig.capture.database().seriesCount(), 0);
        QVERIFY(rig.capture.database().gaps().empty());
        rig.capture.refreshTick();
        QCOMPARE(data.count(), 0);
    }

    void aRefreshAnnouncesNewDataOnce()
    {
        Rig rig;
        QSignalSpy data(&rig.capture, &CanSignalCapture::dataReceived);
        QSignalSpy window(&rig.capture, &CanSignalCapture::windowChanged);
        rig.motor(1000, 1);
        rig.motor(30000, 2);
        rig.capture.refreshTick();
        QCOMPARE(data.count(), 1);
        QCOMPARE(window.count(), 1);
        // Following: the newest sample at the right edge, the window never before the first sample.
        QCOMPARE(rig.capture.viewT1(), 30000);
        QCOMPARE(rig.capture.viewT0(), 10000);
        rig.capture.refreshTick();
        QCOMPARE(data.count(), 1);

        // A followed 20 s window that moved by less than 20 ms since the last announcement stays quiet.
        rig.motor(30015, 3);
        rig.capture.refreshTick();
        QCOMPARE(data.count(), 1);
        rig.motor(30025, 4);
        rig.capture.refreshTick();
        QCOMPARE(data.count(), 2);
    }

    // Through the real 100 ms timer: frames every 10 ms for a second announce about ten times, and already
    // while they keep coming (a timer that every frame restarted would never fire during a steady stream;
    // one started per frame without the throttle would announce a hundred times). After the stream the
    // last frames are announced once more.
    void aSteadyStreamRefreshesEveryHundredMilliseconds()
    {
        Rig rig;
        QElapsedTimer clock;
        qint64 firstRefreshMs = -1;
        int refreshes = 0;
        connect(&rig.capture, &CanSignalCapture::dataReceived, this, [&] {
            if (firstRefreshMs < 0)
                firstRefreshMs = clock.elapsed();
            ++refreshes;
        });
        qint64 lastFrameMs = 0;
        QTimer frames;
        frames.setTimerType(Qt::PreciseTimer);
        connect(&frames, &QTimer::timeout, this, [&] {
            lastFrameMs = clock.elapsed() + 1; // frame times on the capture clock, which started with the stream
            rig.motor(lastFrameMs, quint16(lastFrameMs));
        });
        clock.start();
        frames.start(10);
        QTest::qWait(1000);
        frames.stop();
        const int duringStream = refreshes;
        QVERIFY2(duringStream >= 5 && duringStream <= 15, qPrintable(QString::number(duringStream)));
        QVERIFY2(firstRefreshMs >= 0 && firstRefreshMs < 500, qPrintable(QString::number(firstRefreshMs)));

        QTRY_COMPARE_WITH_TIMEOUT(rig.capture.viewT1(), lastFrameMs, 2000);
        QVERIFY(refreshes <= duringStream + 1);
    }

    // Every decoded frame checks the cap: the store never grows past it, the oldest data go first, and a
    // signal heard only at the start is emptied rather than kept for ever.
    void theSampleCapHoldsWhileFramesArrive()
    {
        Rig rig;
        rig.capture.database().setSampleCap(100);
        const quint8 once[8] = {};
        rig.capture.processFrame(0x200, false, once, 8, 0); // Flt.F and Flt.N, never again
        for (int i = 1; i <= 1000; ++i) {
            rig.motor(i * 10, quint16(i)); // Speed and Temp
            QVERIFY2(rig.capture.database().sampleCount() <= 100, qPrintable(QString::number(i)));
        }
        QCOMPARE(rig.series("Flt.N")->size(), qint64(0));
        const WaveSeries *speed = rig.series("Motor.Speed");
        QCOMPARE(speed->at(speed->size() - 1).timeMs, qint64(10000));
        QVERIFY(speed->size() >= 30);
    }

    void realTimeModeOnLimitsTheWidthAndClears_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("after");
        QTest::newRow("1500 s becomes 20 s") << 1500 << 20;
        QTest::newRow("1200 s stays") << 1200 << 1200;
    }

    void realTimeModeOnLimitsTheWidthAndClears()
    {
        QFETCH(int, seconds);
        QFETCH(int, after);
        Rig rig;
        rig.capture.setRealtimeMode(false);
        rig.capture.setDisplaySeconds(seconds);
        rig.motor(0, 1);
        QSignalSpy mode(&rig.capture, &CanSignalCapture::modeChanged);
        rig.capture.setRealtimeMode(true);
        QCOMPARE(rig.capture.displaySeconds(), after);
        QCOMPARE(rig.capture.database().seriesCount(), 0);
        QVERIFY(rig.capture.followLatest());
        QCOMPARE(mode.count(), 1);
        rig.capture.setRealtimeMode(true);
        QCOMPARE(mode.count(), 1);
    }

    void clearingKeepsModeAndRunningAndResetsTheView()
    {
        Rig rig;
        rig.capture.setRunning(true);
        rig.motor(50000, 1);
        rig.capture.refreshTick();
        rig.capture.setCursor1Active(true);
        rig.capture.clearAllData();
        QVERIFY(rig.capture.running());
        QVERIFY(rig.capture.realtimeMode());
        QCOMPARE(rig.capture.viewT0(), 0);
        QCOMPARE(rig.capture.viewT1(), 20000);
        QCOMPARE(rig.capture.cursor1T(), -1);
        QVERIFY(!rig.capture.cursor1Active());
        QCOMPARE(rig.capture.database().seriesCount(), 0);
    }

    void theInstanceIsTheLastCaptureAndGoesWithIt()
    {
        auto first = std::make_unique<CanSignalCapture>();
        QCOMPARE(CanSignalCapture::instance(), first.get());
        {
            CanSignalCapture second;
            QCOMPARE(CanSignalCapture::instance(), &second);
        }
        QCOMPARE(CanSignalCapture::instance(), nullptr); // not left pointing at the destroyed one
        first.reset();
        QCOMPARE(CanSignalCapture::instance(), nullptr);
    }
};

QTEST_MAIN(CanSignalCaptureTest)
#include "CanSignalCaptureTest.moc"
