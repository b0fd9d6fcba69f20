// What the waveform window shows: plot rows, the view window with zoom, pan and fit, the cursors, the
// vertical fits and automatic scaling, and gap compression.

#include "CaptureFixture.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

using captureFixture::Rig;
using captureFixture::slotOf;

namespace {

// Adds each sample straight to the capture's database under the key, in list order. Samples that
// share a time are passed on as given; the empty-window zoom test relies on this.
void addSeries(CanSignalCapture &capture, const QString &key, const QList<QPair<qint64, double>> &samples)
{
    for (const auto &s : samples)
        capture.database().addSample(key, s.first, s.second);
}

} // namespace

// Each private slot is a Qt Test case. A slot ending in _data supplies the rows that the slot of
// the same name fetches with QFETCH and runs once per row.
class CaptureViewTest : public QObject
{
    Q_OBJECT

private slots:
    // Row counts are held to 1..12. The spy counts 2 because both clamped calls change the value,
    // while repeating 12 emits nothing. Heights below 100 are raised to 100. Rows outside 0..11
    // give an empty config, and the last row still holds four slots.
    void plotRowsAndHeightsStayInRange()
    {
        Rig rig;
        QSignalSpy rows(&rig.capture, &CanSignalCapture::plotRowCountChanged);
        rig.capture.setPlotRowCount(0);
        QCOMPARE(rig.capture.plotRowCount(), 1);
        rig.capture.setPlotRowCount(20);
        QCOMPARE(rig.capture.plotRowCount(), 12);
        rig.capture.setPlotRowCount(12);
        QCOMPARE(rows.count(), 2);
        rig.capture.setPlotHeight(50);
        QCOMPARE(rig.capture.plotHeight(), 100);
        QVERIFY(rig.capture.plotConfig(12).isEmpty());
        QVERIFY(rig.capture.plotConfig(-1).isEmpty());
        QCOMPARE(rig.capture.plotConfig(11).value("slots").toList().size(), 4);
    }

    // An amp of 0 is raised to the floor 0.001, and a very negative mid is kept as given. Slot 4,
    // row 12 and a NaN amp are all ignored, so only the first two setters emit plotsChanged.
    // Toggling visibility does nothing until the slot has a signal.
    void plotSlotSetters()
    {
        Rig rig;
        QSignalSpy plots(&rig.capture, &CanSignalCapture::plotsChanged);
        rig.capture.setPlotAmp(0, 0, 0.0);
        QCOMPARE(slotOf(rig.capture, 0, 0).value("amp").toDouble(), 0.001);
        rig.capture.setPlotMid(0, 0, -1e9);
        QCOMPARE(slotOf(rig.capture, 0, 0).value("mid").toDouble(), -1e9);
        rig.capture.setPlotMid(0, 4, 1.0);
        rig.capture.setPlotMid(12, 0, 1.0);
        rig.capture.setPlotAmp(0, 0, qQNaN());
        QCOMPARE(plots.count(), 2);
        rig.capture.toggleSlotVisible(0, 0); // no signal: nothing
        QVERIFY(slotOf(rig.capture, 0, 0).value("visible").toBool());
        rig.capture.setPlotSignal(0, 0, "Motor.Speed");
        rig.capture.toggleSlotVisible(0, 0);
        QVERIFY(!slotOf(rig.capture, 0, 0).value("visible").toBool());
    }

    void displaySeconds_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("stored");
        QTest::addColumn<qint64>("t0");
        QTest::addColumn<qint64>("t1");
        // Not following, from the window [5000, 25000].
        QTest::newRow("0 is 1") << 0 << 1 << qint64(24000) << qint64(25000);
        // A 30 s window ending at 25000 would start at -5000; the start is held at 0, so the
        // window is only 25 s wide while 30 is stored.
        QTest::newRow("the start stays at or after 0") << 30 << 30 << qint64(0) << qint64(25000);
        // The largest int is stored as the 999999 s cap, and the start is held at 0 again.
        QTest::newRow("at most 999999 s") << std::numeric_limits<int>::max() << 999999 << qint64(0) << qint64(25000);
    }

    // Panning 5000 moves the default [0, 20000] window to [5000, 25000] and stops following. Each
    // row then checks that a new width keeps the right edge at 25000.
    void displaySeconds()
    {
        QFETCH(int, seconds);
        QFETCH(int, stored);
        QFETCH(qint64, t0);
        QFETCH(qint64, t1);
        Rig rig;
        rig.capture.panWindow(5000);
        QVERIFY(!rig.capture.followLatest());
        rig.capture.setDisplaySeconds(seconds);
        QCOMPARE(rig.capture.displaySeconds(), stored);
        QCOMPARE(rig.capture.viewT0(), t0);
        QCOMPARE(rig.capture.viewT1(), t1);
    }

    // Whatever the pans before it, a width gives a window that runs forwards: one whose right edge lies at or
    // before 0 becomes [0, width]; otherwise the right edge stays and the start is not allowed below 0. A
    // cursor switched on then lands inside it.
    void widthAfterPansGivesAForwardWindow_data()
    {
        QTest::addColumn<qlonglong>("pan"); // from the window [0, 20000]
        QTest::addColumn<int>("seconds");
        QTest::addColumn<qint64>("t0");
        QTest::addColumn<qint64>("t1");
        // Right edge 20000 - 30000 = -10000 is at or below 0, so the window becomes [0, 30000].
        QTest::newRow("right edge below 0") << qlonglong(-30000) << 30 << qint64(0) << qint64(30000);
        QTest::newRow("right edge at 0") << qlonglong(-20000) << 5 << qint64(0) << qint64(5000);
        // The right edge is 1, and 1 - 5000 is held at 0, giving the one-millisecond window [0,
        // 1].
        QTest::newRow("right edge just past 0") << qlonglong(-19999) << 5 << qint64(0) << qint64(1);
        QTest::newRow("start past 0: cut to 0") << qlonglong(5000) << 30 << qint64(0) << qint64(25000);
        // The right edge 20000 + 1000000 = 1020000 stays, and the start is 30 s earlier at 990000.
        QTest::newRow("right edge far on") << qlonglong(1000000) << 30 << qint64(990000) << qint64(1020000);
        // Panning by the smallest qlonglong drives the right edge far below 0, yet the window
        // still becomes [0, 1000].
        QTest::newRow("as far back as time goes") << std::numeric_limits<qlonglong>::min() << 1 << qint64(0)
                                                  << qint64(1000);
    }

    void widthAfterPansGivesAForwardWindow()
    {
        QFETCH(qlonglong, pan);
        QFETCH(int, seconds);
        QFETCH(qint64, t0);
        QFETCH(qint64, t1);
        Rig rig;
        // pan / 2 plus pan - pan / 2 always adds up to pan exactly, for odd pans and for the
        // smallest qlonglong alike, so no row overflows in the split.
        rig.capture.panWindow(pan / 2); // in two steps, as the pan buttons go
        rig.capture.panWindow(pan - pan / 2);
        rig.capture.setDisplaySeconds(seconds);
        QCOMPARE(rig.capture.viewT0(), t0);
        QCOMPARE(rig.capture.viewT1(), t1);
        // Cursors are switched on only after the width is set; each must then fall inside [t0, t1]
        // from the row.
        rig.capture.setCursor1Active(true);
        rig.capture.setCursor2Active(true);
        for (const qint64 cursor : {rig.capture.cursor1T(), rig.capture.cursor2T()})
            QVERIFY2(cursor >= t0 && cursor <= t1, qPrintable(QString::number(cursor)));
    }

    void zoomAtCenter_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<double>("factor");
        QTest::addColumn<bool>("live");
        QTest::addColumn<int>("after");
        // 1 s times 1.25 is 1.25 s, which becomes 2 s, so a zoom out always grows the stored
        // width.
        QTest::newRow("out of a 1 s window: 2 s") << 1 << 1.25 << false << 2;
        // 1 s times 0.8 would go below the 1 s floor, so the width stays 1 s.
        QTest::newRow("into a 1 s window: stays 1 s") << 1 << 0.8 << false << 1;
        QTest::newRow("into a 10 s window: 8 s") << 10 << 0.8 << false << 8;
        // While running and following, the zoom is held to 1200 s; without running, 1100 times
        // 1.25 gives the full 1375 s.
        QTest::newRow("live and followed: at most 1200 s") << 1100 << 1.25 << true << 1200;
        QTest::newRow("not live: beyond 1200 s") << 1100 << 1.25 << false << 1375;
        QTest::newRow("huge factor: at most 999999 s") << 10 << 1e300 << false << 999999;
    }

    // Panning 100000 lifts the window start well above 0, so the anchor check at the end applies.
    // In the live row, two samples one width apart and a refresh tick put the view back under
    // following before the zoom.
    void zoomAtCenter()
    {
        QFETCH(int, seconds);
        QFETCH(double, factor);
        QFETCH(bool, live);
        QFETCH(int, after);
        Rig rig;
        rig.capture.setFollowLatest(false);
        rig.capture.setDisplaySeconds(seconds);
        rig.capture.panWindow(100000);
        if (live) {
            rig.capture.setRunning(true);
            rig.motor(0, 1);
            rig.motor(seconds * 1000, 1);
            rig.capture.refreshTick();
        }
        // The anchor keeps its place: a quarter into the window.
        const qint64 anchor = rig.capture.viewT0() + (rig.capture.viewT1() - rig.capture.viewT0()) / 4;
        QSignalSpy following(&rig.capture, &CanSignalCapture::followLatestChanged);
        rig.capture.zoomAtCenter(factor, anchor);
        QCOMPARE(rig.capture.displaySeconds(), after);
        // The test expects every zoom about an anchor to leave following off and to emit
        // followLatestChanged exactly once.
        QVERIFY(!rig.capture.followLatest());
        QCOMPARE(following.count(), 1);
        QCOMPARE(rig.capture.viewT1() - rig.capture.viewT0(), qint64(after) * 1000);
        // The anchor is checked only when the start is above 0, because holding the start at 0
        // would move the anchor off its quarter.
        if (rig.capture.viewT0() > 0)
            QCOMPARE(rig.capture.viewT0() + (rig.capture.viewT1() - rig.capture.viewT0()) / 4, anchor);
    }

    // A followed window over a single instant has nothing to zoom about: the zoom only sets its width, as
    // setDisplaySeconds does, and following goes on without a word about it.
    void zoomOnAnEmptyWindowOnlySetsTheWidth_data()
    {
        QTest::addColumn<double>("factor");
        QTest::addColumn<int>("after");
        // The default width is 20 s, so 1.25 gives 25 s and 0.8 gives 16 s.
        QTest::newRow("out: 20 s to 25 s") << 1.25 << 25;
        QTest::newRow("in: 20 s to 16 s") << 0.8 << 16;
    }

    void zoomOnAnEmptyWindowOnlySetsTheWidth()
    {
        QFETCH(double, factor);
        QFETCH(int, after);
        Rig rig;
        // Two samples at the same time 5000 make the followed window [5000, 5000], a single
        // instant.
        addSeries(rig.capture, "s", {{5000, 1.0}, {5000, 2.0}});
        rig.capture.setRunning(true);
        QCOMPARE(rig.capture.viewT0(), 5000);
        QCOMPARE(rig.capture.viewT1(), 5000);
        QSignalSpy following(&rig.capture, &CanSignalCapture::followLatestChanged);
        QSignalSpy seconds(&rig.capture, &CanSignalCapture::displaySecondsChanged);
        QSignalSpy window(&rig.capture, &CanSignalCapture::windowChanged);
        rig.capture.zoomAtCenter(factor, 5000);
        QCOMPARE(rig.capture.displaySeconds(), after);
        QVERIFY(rig.capture.followLatest());
        // The zoom emits the width and window signals once each and leaves following untouched.
        QCOMPARE(following.count(), 0);
        QCOMPARE(seconds.count(), 1);
        QCOMPARE(window.count(), 1);
        QCOMPARE(rig.capture.viewT0(), 5000);
        QCOMPARE(rig.capture.viewT1(), 5000);
    }

    void unusableZoomAndPanRequestsCannotBreakTheWindow()
    {
        Rig rig;
        QSignalSpy window(&rig.capture, &CanSignalCapture::windowChanged);
        // A NaN factor and an infinite factor are both ignored: no windowChanged is emitted, and
        // the width stays at the default 20 s.
        rig.capture.zoomAtCenter(qQNaN(), 0);
        rig.capture.zoomWindow(std::numeric_limits<double>::infinity());
        QCOMPARE(window.count(), 0);
        QCOMPARE(rig.capture.displaySeconds(), 20);
        // A finite but huge factor is accepted and capped at 999999 s.
        rig.capture.zoomWindow(1e12);
        QCOMPARE(rig.capture.displaySeconds(), 999999);
        // Two maximal pans in a row must not overflow into a window whose end lies before its
        // start.
        rig.capture.panWindow(std::numeric_limits<qlonglong>::max());
        rig.capture.panWindow(std::numeric_limits<qlonglong>::max());
        QVERIFY(rig.capture.viewT1() >= rig.capture.viewT0());
        // An anchor at the smallest qlonglong still leaves a window exactly displaySeconds * 1000
        // wide.
        rig.capture.zoomAtCenter(2.0, std::numeric_limits<qlonglong>::min());
        QVERIFY(rig.capture.viewT1() - rig.capture.viewT0() == qint64(rig.capture.displaySeconds()) * 1000);
    }

    // Samples at 3000 and 64500 give an exact window over 61.5 s of data, while the stored width
    // is the whole number 61.
    void fittingAllDataShowsEverySample()
    {
        Rig rig;
        rig.motor(3000, 1);
        rig.motor(64500, 2);
        rig.capture.fitAllData();
        QVERIFY(!rig.capture.followLatest());
        QCOMPARE(rig.capture.viewT0(), 3000);
        QCOMPARE(rig.capture.viewT1(), 64500);
        QCOMPARE(rig.capture.displaySeconds(), 61);
    }

    // In the window [0, 20000], switching the cursors on places them at a quarter (5000) and three
    // quarters (15000) of the window.
    void cursors()
    {
        Rig rig;
        rig.capture.setFollowLatest(false);
        QSignalSpy cursor(&rig.capture, &CanSignalCapture::cursorChanged);
        rig.capture.setCursor1Active(true);
        rig.capture.setCursor2Active(true);
        QCOMPARE(rig.capture.cursor1T(), 5000);
        QCOMPARE(rig.capture.cursor2T(), 15000);
        rig.capture.panWindow(1000);
        // Panning 1000 gives [1000, 21000]; a 1 s width keeps the right edge, giving [20000,
        // 21000].
        rig.capture.setDisplaySeconds(1); // window [20000, 21000]
        // Cursor times are clamped into the window: -500 goes to 20000 and 2^30 goes to 21000.
        rig.capture.setCursor(0, -500);
        QCOMPARE(rig.capture.cursor1T(), 20000);
        rig.capture.setCursor(1, 1 << 30);
        QCOMPARE(rig.capture.cursor2T(), 21000);
        const int before = cursor.count();
        // Index 2 names no cursor, so the call changes nothing and emits nothing.
        rig.capture.setCursor(2, 20500);
        QCOMPARE(cursor.count(), before);
        QVERIFY(rig.capture.cursorTick() >= 4);

        // resetToLatest turns both cursors off, and an inactive cursor reports -1 as its time.
        rig.capture.resetToLatest();
        QVERIFY(!rig.capture.cursor1Active());
        QCOMPARE(rig.capture.cursor2T(), -1);
    }

    // A read-out takes the nearest sample; at an equal distance it takes the later one. Times
    // before the first sample or after the last one take the end sample. A negative time, a cursor
    // that is off, a cursor index out of range and an unknown key all read 0.0.
    void cursorValuesTakeTheNearestSample()
    {
        Rig rig;
        addSeries(rig.capture, "s", {{100, 1.0}, {200, 2.0}});
        rig.capture.setFollowLatest(false);
        rig.capture.setCursor(0, 150); // equally far: the later sample
        QCOMPARE(rig.capture.cursorValue("s", 0), 2.0);
        QCOMPARE(rig.capture.valueAt("s", 149), 1.0);
        QCOMPARE(rig.capture.valueAt("s", 50), 1.0);
        QCOMPARE(rig.capture.valueAt("s", 500), 2.0);
        QCOMPARE(rig.capture.valueAt("s", -1), 0.0);
        QCOMPARE(rig.capture.cursorValue("s", 1), 0.0); // cursor 2 is off
        QCOMPARE(rig.capture.cursorValue("s", 2), 0.0);
        QCOMPARE(rig.capture.valueAt("unknown", 150), 0.0);
    }

    void roundedFits_data()
    {
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("mid");
        QTest::addColumn<double>("amp");
        // The half-range 5 plus 10 % head-room gives amp 5.5.
        QTest::newRow("0 to 10") << 0.0 << 10.0 << 5.0 << 5.5;
        // The middle 1235 rounds to 1240: the band must still reach down to 1233 with its head-room.
        QTest::newRow("1233 to 1237") << 1233.0 << 1237.0 << 1240.0 << 7.7;
        // The half-range 50 plus 10 % gives 55, around the middle 150.
        QTest::newRow("100 to 200") << 100.0 << 200.0 << 150.0 << 55.0;
        QTest::newRow("flat 10") << 10.0 << 10.0 << 10.0 << 1.1;
        // The half-range 0.125 plus 10 % is 0.1375, stored as 0.138.
        QTest::newRow("negative") << -0.5 << -0.25 << -0.375 << 0.138;
    }

    // Automatic scaling is switched off first, so the fit from recalcMidAmp on row 3, slot 2 is
    // the one that is read back.
    void roundedFits()
    {
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(double, mid);
        QFETCH(double, amp);
        Rig rig;
        addSeries(rig.capture, "s", {{1000, low}, {2000, high}});
        rig.capture.setAutoScaleY(false);
        rig.capture.setPlotSignal(3, 2, "s");
        rig.capture.recalcMidAmp(3, 2);
        QCOMPARE(slotOf(rig.capture, 3, 2).value("mid").toDouble(), mid);
        QCOMPARE(slotOf(rig.capture, 3, 2).value("amp").toDouble(), amp);
    }

    // The fixed seed 7 makes the 2000 random ranges the same on every run. Each range must lie
    // wholly inside mid ± amp after the rounded fit.
    void aRoundedFitAlwaysHoldsTheData()
    {
        QRandomGenerator rng(7);
        Rig rig;
        rig.capture.setPlotSignal(0, 0, "s");
        for (int i = 0; i < 2000; ++i) {
            // bounded(12) yields 0..11, so scales run from 10^-6 to 10^5.
            const double scale = std::pow(10.0, rng.bounded(12) - 6);
            const double a = (rng.generateDouble() - 0.5) * scale;
            // In about half the cases the spread is shrunk a thousandfold, which tests narrow
            // bands around large values.
            const double b = a + rng.generateDouble() * scale * (rng.bounded(2) ? 1.0 : 0.001);
            rig.capture.clearAllData();
            addSeries(rig.capture, "s", {{0, a}, {1, b}});
            rig.capture.recalcMidAmp(0, 0);
            const QVariantMap slot = slotOf(rig.capture, 0, 0);
            const double mid = slot.value("mid").toDouble();
            const double amp = slot.value("amp").toDouble();
            QVERIFY2(mid - amp <= std::min(a, b) && mid + amp >= std::max(a, b),
                     qPrintable(QStringLiteral("%1..%2 gave %3 +- %4").arg(a, 0, 'g', 17).arg(b, 0, 'g', 17).arg(mid).arg(amp)));
        }
    }

    // With automatic scaling on, assigning a signal leaves amp at 0 until the next scaling tick.
    // That tick fits 2..6 exactly as mid 4, amp 2, with no head-room.
    void plainFitAndAutomaticScaling()
    {
        Rig rig;
        addSeries(rig.capture, "s", {{1000, 2.0}, {2000, 6.0}});
        rig.capture.setPlotSignal(0, 0, "s");
        QCOMPARE(slotOf(rig.capture, 0, 0).value("amp").toDouble(), 0.0); // unfitted until the next scaling
        rig.capture.autoScaleTick();
        QCOMPARE(slotOf(rig.capture, 0, 0).value("mid").toDouble(), 4.0);
        QCOMPARE(slotOf(rig.capture, 0, 0).value("amp").toDouble(), 2.0);

        // Values inside the band keep the scale; a new maximum widens it, and it never shrinks.
        QSignalSpy plots(&rig.capture, &CanSignalCapture::plotsChanged);
        // The value 5 lies inside the band [2, 6], so the tick emits no plotsChanged.
        addSeries(rig.capture, "s", {{3000, 5.0}});
        rig.capture.autoScaleTick();
        QCOMPARE(plots.count(), 0);
        // The value 10 widens the band to [2, 10], giving mid 6 and amp 4.
        addSeries(rig.capture, "s", {{4000, 10.0}});
        rig.capture.autoScaleTick();
        QCOMPARE(slotOf(rig.capture, 0, 0).value("mid").toDouble(), 6.0);
        QCOMPARE(slotOf(rig.capture, 0, 0).value("amp").toDouble(), 4.0);

        rig.capture.setAutoScaleY(false);
        rig.capture.autoScaleTick();
        rig.capture.setFollowLatest(false);
        // With scaling off and following off, fitting the bounds of the view gives the same [2,
        // 10] band.
        rig.capture.autoFitBounds(); // window [0, 20000]: 2 to 10, no head-room
        QCOMPARE(slotOf(rig.capture, 0, 0).value("mid").toDouble(), 6.0);
        QCOMPARE(slotOf(rig.capture, 0, 0).value("amp").toDouble(), 4.0);
        // Switching automatic scaling back on resets amp to 0, marking the slot unfitted again.
        rig.capture.setAutoScaleY(true);
        QCOMPARE(slotOf(rig.capture, 0, 0).value("amp").toDouble(), 0.0);
    }

    // With gap compression the window is on the compressed axis; fits and read-outs look at the samples of
    // the real times behind it.
    void compressedWindowsMapToRealTimes()
    {
        // Samples at 1000 and 100000 leave one gap. Compression removes that gap, so the four
        // samples span the compressed axis [0, 2000].
        Rig rig;
        rig.motor(0, 2);       // Speed 1
        rig.motor(1000, 4);    // Speed 2
        rig.motor(100000, 40); // Speed 20, after a gap of 99 s
        rig.motor(101000, 60); // Speed 30
        QCOMPARE(rig.capture.database().gaps().size(), size_t(1));
        rig.capture.setFollowLatest(false);
        rig.capture.setCompressGaps(true); // fits all data: compressed [0, 2000]
        QCOMPARE(rig.capture.viewT0(), 0);
        QCOMPARE(rig.capture.viewT1(), 2000);
        rig.capture.setDisplaySeconds(1); // compressed [1000, 2000]: real [100000, 101000]
        QCOMPARE(rig.capture.viewT0(), 1000);

        rig.capture.setAutoScaleY(false);
        rig.capture.setPlotSignal(0, 0, "Motor.Speed");
        // The fit covers only the real samples in [100000, 101000], speeds 20 to 30, giving mid 25
        // and amp 5 with no head-room.
        QCOMPARE(slotOf(rig.capture, 0, 0).value("mid").toDouble(), 25.0);
        QCOMPARE(slotOf(rig.capture, 0, 0).value("amp").toDouble(), 5.0);
        // Compressed time 1000 maps to real time 100000, where the speed reads 20.
        rig.capture.setCursor(0, 1000);
        QCOMPARE(rig.capture.cursorValue("Motor.Speed", 0), 20.0);
    }
};

// QTEST_MAIN builds the main function that runs every test slot. The moc include is needed because
// this Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(CaptureViewTest)
#include "CaptureViewTest.moc"
