// The painted plot item: where samples, envelopes, dots, gap cuts and cursors land in its picture, and how
// mouse, wheel and keys over it change the capture's view and cursors.

#include "CaptureFixture.h"
#include "WaveFormPlot.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QtTest>

#include <cmath>
#include <memory>

using captureFixture::Rig;
using captureFixture::slotOf;

namespace {

// Colours restated from the plot's look.
const QRgb kSlot0 = qRgb(0x00, 0x00, 0x00);
const QRgb kSlot1 = qRgb(0x8B, 0x45, 0x13);
const QRgb kSlot2 = qRgb(0x00, 0x00, 0xFF);
const QRgb kCursor1 = qRgb(0x00, 0xCE, 0xD1);
const QRgb kGrid = qRgb(0xE0, 0xE0, 0xE0);
const QRgb kFrame = qRgb(0x88, 0x88, 0x88);
const QRgb kWhite = qRgb(0xFF, 0xFF, 0xFF);

QImage paintPlot(WaveFormPlot &plot, int w, int h)
{
    plot.setSize(QSizeF(w, h));
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    plot.paint(&painter);
    return image;
}

QRgb rgb(const QImage &image, int x, int y)
{
    return image.pixel(x, y) | 0xFF000000;
}

bool hasColourNear(const QImage &image, double x, double y, QRgb colour, int reach = 1)
{
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            const QPoint p(int(std::floor(x)) + dx, int(std::floor(y)) + dy);
            if (image.rect().contains(p) && rgb(image, p.x(), p.y()) == colour)
                return true;
        }
    }
    return false;
}

// Height of a value in a band [lo, hi] over a plot h pixels high, restated: the band fills the rows from 4
// to h - 7, inside the frame (rows 0 and 1, and the last four) and two rows of background, and a value beyond
// it is held on its edge row.
double bandY(double v, double lo, double hi, int h)
{
    const double top = 4.0;
    const double bottom = h - 7.0;
    if (hi == lo)
        return (top + bottom) / 2;
    return std::clamp(bottom - (v - lo) * (bottom - top) / (hi - lo), top, bottom);
}

int countColour(const QImage &image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            n += rgb(image, x, y) == colour;
    }
    return n;
}

// A series of samples straight into the store (no frames, so no gaps).
void addSeries(Rig &rig, const QString &key, const QVector<QPointF> &samples)
{
    const int index = rig.capture.database().seriesIndex(key);
    for (const QPointF &s : samples)
        rig.capture.database().addSample(index, qint64(s.x()), s.y());
}

void showSlot(Rig &rig, int plot, int slot, const QString &key, double mid, double amp)
{
    rig.capture.setAutoScaleY(false);
    rig.capture.setPlotSignal(plot, slot, key);
    rig.capture.setPlotMid(plot, slot, mid);
    rig.capture.setPlotAmp(plot, slot, amp);
}

// A view window [t0, t1] made the way the window makes one: data from t0 to t1, then "全局".
void fitTo(Rig &rig, qint64 t0, qint64 t1)
{
    addSeries(rig, QStringLiteral("Edge.Marks"), {QPointF(t0, 0), QPointF(t1, 0)});
    rig.capture.fitAllData();
    QCOMPARE(rig.capture.viewT0(), t0);
    QCOMPARE(rig.capture.viewT1(), t1);
}

void sendWheel(QQuickWindow &window, QPointF pos, int deltaY)
{
    QWheelEvent event(pos, window.mapToGlobal(pos), QPoint(), QPoint(0, deltaY), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QGuiApplication::sendEvent(&window, &event);
}

// An offscreen window holding one plot item of 400 x 100 pixels at its top left corner.
struct PlotWindow
{
    QQuickWindow window;
    WaveFormPlot *plot = nullptr;

    PlotWindow()
    {
        window.resize(420, 120);
        plot = new WaveFormPlot(window.contentItem());
        plot->setSize(QSizeF(400, 100));
        window.show();
    }
};

} // namespace

class WaveFormPlotTest : public QObject
{
    Q_OBJECT

private slots:
    void withoutCaptureNothingIsDrawn()
    {
        QVERIFY(!CanSignalCapture::instance());
        WaveFormPlot plot;
        const QImage image = paintPlot(plot, 100, 50);
        QCOMPARE(image.pixel(50, 25), qRgba(0, 0, 0, 0));
    }

    void plotIndexOutsideTheRowsDrawsOnlyGridAndFrame_data()
    {
        QTest::addColumn<int>("plotIndex");
        QTest::newRow("below") << -1;
        QTest::newRow("past the twelve rows") << 12;
    }

    void plotIndexOutsideTheRowsDrawsOnlyGridAndFrame()
    {
        QFETCH(int, plotIndex);
        Rig rig;
        addSeries(rig, QStringLiteral("A.a"), {QPointF(0, 0), QPointF(1000, 1)});
        showSlot(rig, 0, 0, QStringLiteral("A.a"), 0.5, 1.0);
        rig.capture.fitAllData();
        rig.capture.setCursor1Active(true);
        WaveFormPlot plot;
        plot.setPlotIndex(plotIndex);
        const QImage image = paintPlot(plot, 400, 100);
        QCOMPARE(countColour(image, kSlot0), 0);
        QCOMPARE(countColour(image, kCursor1), 0);
        // Nine vertical grid lines at k * w / 10 and three horizontal ones on the band's quarters, and the
        // frame.
        QCOMPARE(rgb(image, 200, 10), kGrid);
        QCOMPARE(rgb(image, 360, 10), kGrid);
        QCOMPARE(rgb(image, 50, 70), kGrid);
        QCOMPARE(rgb(image, 50, 10), kWhite);
        QCOMPARE(rgb(image, 0, 50), kFrame);
        QCOMPARE(rgb(image, 397, 50), kFrame);
    }

    // The three horizontal grid lines mark the quarters of the band: a level at a quarter value of its band
    // is drawn on a grid line (within a pixel), at any height of a plot. The levels run over the left half
    // of the window; the grid shows in the right half.
    void gridRowsLieOnTheBandsQuarterValues_data()
    {
        QTest::addColumn<int>("h");
        QTest::newRow("the lowest plot, 100") << 100;
        QTest::newRow("150") << 150;
        QTest::newRow("333") << 333;
        QTest::newRow("800") << 800;
    }

    void gridRowsLieOnTheBandsQuarterValues()
    {
        QFETCH(int, h);
        constexpr int kW = 400;
        const QRgb levelColours[3] = {kSlot0, kSlot1, kSlot2};
        Rig rig;
        fitTo(rig, 0, 10000);
        for (int k = 1; k <= 3; ++k) {
            // The band 10..30: quarters at 15, 20 and 25.
            const QString key = QStringLiteral("Level.Q%1").arg(k);
            addSeries(rig, key, {QPointF(0, 10.0 + 5.0 * k), QPointF(5000, 10.0 + 5.0 * k)});
            showSlot(rig, 0, k - 1, key, 20.0, 10.0);
        }
        WaveFormPlot plot;
        const QImage image = paintPlot(plot, kW, h);

        // The rows of each level in the left half, and of the horizontal grid lines in the right half (away
        // from the vertical lines and the frame).
        const auto rowsOf = [&image, h](int x, QRgb colour) {
            QVector<int> rows;
            for (int y = 0; y < h; ++y) {
                if (rgb(image, x, y) == colour)
                    rows.append(y);
            }
            return rows;
        };
        const QVector<int> gridRows = rowsOf(3 * kW / 4 + 5, kGrid);
        QCOMPARE(gridRows.size(), 3);
        for (int k = 1; k <= 3; ++k) {
            const QVector<int> levelRows = rowsOf(kW / 4 + 5, levelColours[k - 1]);
            QCOMPARE(levelRows.size(), 1);
            const int gridRow = gridRows.at(3 - k); // the higher the value, the higher the row
            QVERIFY2(std::abs(levelRows.first() - gridRow) <= 1,
                     qPrintable(QStringLiteral("quarter %1: level on row %2, grid line on row %3 (band y %4)")
                                    .arg(k).arg(levelRows.first()).arg(gridRow).arg(bandY(10.0 + 5.0 * k, 10.0, 30.0, h))));
        }
    }

    void slotsWithoutSomethingToShowDrawNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("visible");
        QTest::newRow("empty signal name") << QString() << true;
        QTest::newRow("hidden") << QStringLiteral("A.a") << false;
        QTest::newRow("no samples in the window") << QStringLiteral("A.late") << true;
        QTest::newRow("no series at all") << QStringLiteral("No.Such") << true;
    }

    void slotsWithoutSomethingToShowDrawNothing()
    {
        QFETCH(QString, name);
        QFETCH(bool, visible);
        Rig rig;
        addSeries(rig, QStringLiteral("A.a"), {QPointF(0, 0), QPointF(500, 0.5), QPointF(1000, 1)});
        rig.capture.fitAllData();
        addSeries(rig, QStringLiteral("A.late"), {QPointF(5000, 0.5)}); // after the window [0, 1000]
        showSlot(rig, 0, 1, QStringLiteral("A.a"), 0.5, 1.0); // the control: slot 1 is drawn
        showSlot(rig, 0, 0, name, 0.5, 1.0);
        if (!visible)
            rig.capture.toggleSlotVisible(0, 0);
        WaveFormPlot plot;
        const QImage image = paintPlot(plot, 400, 100);
        QVERIFY(countColour(image, kSlot1) > 0);
        QCOMPARE(countColour(image, kSlot0), 0);
    }

    void sampleLandsAtItsTimeAndValue_data()
    {
        QTest::addColumn<double>("mid");
        QTest::addColumn<double>("amp");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("expectedY"); // of a 100-pixel high plot
        // The band fills rows 4 to 93: the frame covers rows 0, 1 and 96 to 99, and two rows of background
        // stay on either side, so a sample on an edge of its band shows clear of the frame.
        QTest::newRow("inside the band") << 0.0 << 10.0 << 5.0 << 26.25;
        QTest::newRow("at the top of the band: top edge row") << 0.0 << 10.0 << 10.0 << 4.0;
        QTest::newRow("above the band: top edge row") << 0.0 << 10.0 << 50.0 << 4.0;
        QTest::newRow("at the bottom of the band: bottom edge row") << 0.5 << 0.5 << 0.0 << 93.0;
        QTest::newRow("below the band: bottom edge row") << 0.0 << 10.0 << -50.0 << 93.0;
        QTest::newRow("zero amp counts as 0.001") << 3.0 << 0.0 << 3.0005 << 26.25;
        QTest::newRow("negative amp counts as 0.001") << 3.0 << -5.0 << 2.9995 << 70.75;
        QTest::newRow("band too thin for doubles: middle") << 1e20 << 0.001 << -7.0 << 48.5;
    }

    void sampleLandsAtItsTimeAndValue()
    {
        QFETCH(double, mid);
        QFETCH(double, amp);
        QFETCH(double, value);
        QFETCH(double, expectedY);
        Rig rig;
        // A lone sample is a sparse trace: it shows as a dot.
        addSeries(rig, QStringLiteral("A.a"), {QPointF(3000, value)});
        showSlot(rig, 0, 0, QStringLiteral("A.a"), mid, amp);
        fitTo(rig, 1000, 9000);
        WaveFormPlot plot;
        const QImage image = paintPlot(plot, 400, 100);
        QVERIFY(plot.pointsPending());
        QVERIFY2(hasColourNear(image, 100.0, expectedY, kSlot0), qPrintable(QString::number(countColour(image, kSlot0))));
        QVERIFY(countColour(image, kSlot0) <= 9);
    }

    // A 1-bit flag that rests at 0 with one pulse to 1, painted 1000 x 150: each level lies on an edge of its
    // band, yet in every column that shows it a row of background parts it from the frame, whether the
    // band is automatic, set by hand to the flag's range, or set narrower so both levels are held on its
    // edges; with the samples bucketed, joined or drawn as dots.
    void edgeLevelsStandClearOfTheFrame_data()
    {
        QTest::addColumn<int>("stepMs"); // one sample every stepMs over 10 s
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<double>("mid");
        QTest::addColumn<double>("amp");
        QTest::newRow("automatic band, bucketed") << 1 << true << 0.0 << 0.0;
        QTest::newRow("automatic band, joined") << 20 << true << 0.0 << 0.0;
        QTest::newRow("automatic band, dots") << 50 << true << 0.0 << 0.0;
        QTest::newRow("band 0..1 by hand, bucketed") << 1 << false << 0.5 << 0.5;
        QTest::newRow("band 0..1 by hand, dots") << 50 << false << 0.5 << 0.5;
        QTest::newRow("band 0.2..0.8 by hand: both levels held on its edges") << 20 << false << 0.5 << 0.3;
    }

    void edgeLevelsStandClearOfTheFrame()
    {
        QFETCH(int, stepMs);
        QFETCH(bool, automatic);
        QFETCH(double, mid);
        QFETCH(double, amp);
        constexpr int kW = 1000;
        constexpr int kH = 150;
        Rig rig;
        QVector<QPointF> flag;
        for (int t = 0; t <= 10000; t += stepMs)
            flag.append(QPointF(t, t >= 6000 && t < 8000 ? 1.0 : 0.0));
        addSeries(rig, QStringLiteral("Flag.On"), flag);
        rig.capture.fitAllData();
        if (automatic) {
            QVERIFY(rig.capture.autoScaleY());
            rig.capture.setPlotSignal(0, 0, QStringLiteral("Flag.On"));
            rig.capture.autoScaleTick();
            QCOMPARE(slotOf(rig.capture, 0, 0).value("mid").toDouble(), 0.5); // the band is exactly 0..1
            QCOMPARE(slotOf(rig.capture, 0, 0).value("amp").toDouble(), 0.5);
        } else {
            showSlot(rig, 0, 0, QStringLiteral("Flag.On"), mid, amp);
        }
        WaveFormPlot plot;
        const QImage image = paintPlot(plot, kW, kH);
        QCOMPARE(plot.pointsPending(), 4 * flag.size() < kW);

        // Per column inside the frame's sides: the trace pixel nearest to the top and to the bottom edge, and
        // what lies between it and the frame. The resting level is the lowest ink of a column, the pulse
        // the highest.
        const auto isBackground = [](QRgb c) { return c == kWhite || c == kGrid; };
        int levelColumns[2] = {0, 0}; // 0: resting, 1: pulse
        int clearColumns[2] = {0, 0};
        for (int x = 2; x < kW - 4; ++x) {
            int top = -1;
            int bottom = -1;
            for (int y = 0; y < kH; ++y) {
                if (rgb(image, x, y) == kSlot0) {
                    if (top < 0)
                        top = y;
                    bottom = y;
                }
            }
            if (top < 0)
                continue;
            int y = kH - 1;
            while (y > 0 && rgb(image, x, y) == kFrame)
                --y;
            if (bottom > kH / 2) {
                ++levelColumns[0];
                clearColumns[0] += y > bottom && isBackground(rgb(image, x, y));
            }
            y = 0;
            while (y < kH - 1 && rgb(image, x, y) == kFrame)
                ++y;
            if (top < kH / 2) {
                ++levelColumns[1];
                clearColumns[1] += y < top && isBackground(rgb(image, x, y));
            }
        }
        const QString figures = QStringLiteral("resting level clear of the frame in %1 of %2 columns, pulse in %3 of %4")
                                    .arg(clearColumns[0]).arg(levelColumns[0]).arg(clearColumns[1]).arg(levelColumns[1]);
        // Both levels show across their stretches: 8 s and 2 s of the 10 s.
        QVERIFY2(levelColumns[0] >= 750 && levelColumns[1] >= 180, qPrintable(figures));
        QVERIFY2(clearColumns[0] == levelColumns[0] && clearColumns[1] == levelColumns[1], qPrintable(figures));
    }

    void scaledTargetIsPaintedAtItsFullResolution()
    {
        Rig rig;
        addSeries(rig, QStringLiteral("A.a"), {QPointF(3000, 8.5), QPointF(7000, 8.5)});
        showSlot(rig, 0, 0, QStringLiteral("A.a"), 0.0, 44.5); // 8.5 at y = 40
        fitTo(rig, 1000, 9000);
        WaveFormPlot plot;
        plot.setSize(QSizeF(400, 100));
        // A screen of two device pixels a point: the painter scales.
        QImage image(800, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.scale(2.0, 2.0);
            plot.paint(&painter);
        }
        // The flat line from x = 100 to 300 at y = 40 lands at twice that.
        QCOMPARE(rgb(image, 300, 80), kSlot0);
        QCOMPARE(rgb(image, 300, 83), kWhite);
        QCOMPARE(rgb(image, 300, 77), kWhite);
        QCOMPARE(rgb(image, 700, 80), kWhite);
        QCOMPARE(rgb(image, 799, 100), kFrame);
    }

    void sparseTracesGetDotsWhileTheFollowedViewRests_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<bool>("showPoints");
        QTest::addColumn<bool>("dots");
        QTest::newRow("99 samples in 400 px: dots") << 99 << true << true;
        QTest::newRow("100 samples in 400 px: no dots") << 100 << true << false;
        QTest::newRow("dots switched off") << 99 << false << false;
    }

    void sparseTracesGetDotsWhileTheFollowedViewRests()
    {
        QFETCH(int, samples);
        QFETCH(bool, showPoints);
        QFETCH(bool, dots);
        Rig rig;
        QVector<QPointF> flat;
        for (int i = 0; i < samples; ++i)
            flat.append(QPointF(i * 100, 1.0));
        addSeries(rig, QStringLiteral("A.a"), flat);
        showSlot(rig, 0, 0, QStringLiteral("A.a"), 1.0, 1.0); // a flat line along the middle of the band
        const int row = int(bandY(1.0, 0.0, 2.0, 100));
        rig.capture.setShowPoints(showPoints);
        rig.capture.setRunning(true); // live and following: the window ends at the newest sample
        const double pxPerMs = 400.0 / double(rig.capture.viewT1() - rig.capture.viewT0());
        const int dotX = int(50 * 100 * pxPerMs);

        WaveFormPlot plot;
        QImage image = paintPlot(plot, 400, 100);
        // The first paint sees the window move: no dots yet, and a repaint comes once it rests.
        QCOMPARE(rgb(image, dotX, row + 1), kWhite);
        QCOMPARE(plot.pointsPending(), samples * 4 < 400);
        QCOMPARE(plot.repaintScheduled(), true);

        image = paintPlot(plot, 400, 100);
        QCOMPARE(rgb(image, dotX, row), kSlot0);
        QCOMPARE(rgb(image, dotX, row - 1) == kSlot0 || rgb(image, dotX, row + 1) == kSlot0, dots);

        // New data moves the followed window again: the dots go until it rests.
        rig.motor(samples * 100, 0);
        rig.capture.refreshTick();
        image = paintPlot(plot, 400, 100);
        QVERIFY(countColour(image, kSlot0) > 300);
        for (int x = 0; x < 400; ++x)
            QVERIFY(rgb(image, x, row + 1) != kSlot0);
    }

    void denseTraceIsTheEnvelopeOfEachPixelColumn()
    {
        Rig rig;
        // 2001 samples over 200 columns, ten per column, so every column's minimum and maximum are known.
        constexpr int kWidth = 200;
        constexpr int kPerColumn = 10;
        QVector<QPointF> samples;
        quint32 noise = 7;
        for (int t = 0; t <= kWidth * kPerColumn; ++t) {
            noise = noise * 1103515245u + 12345u;
            double v = double((noise >> 16) % 1000) / 1000.0 * 40.0 - 20.0;
            if (t == 1234)
                v = 95.0; // one spike among them
            samples.append(QPointF(t, v));
        }
        addSeries(rig, QStringLiteral("A.a"), samples);
        showSlot(rig, 0, 0, QStringLiteral("A.a"), 0.0, 100.0);
        rig.capture.fitAllData();
        WaveFormPlot plot;
        const QImage image = paintPlot(plot, kWidth, 100);
        QVERIFY(!plot.pointsPending());

        const auto yOf = [](double v) { return bandY(v, -100.0, 100.0, 100); };
        QVector<double> maxOf(kWidth, -1e9);
        QVector<double> minOf(kWidth, 1e9);
        for (const QPointF &s : samples) {
            const int c = std::min(int(s.x()) / kPerColumn, kWidth - 1);
            maxOf[c] = std::max(maxOf[c], s.y());
            minOf[c] = std::min(minOf[c], s.y());
        }
        for (int c = 2; c < kWidth - 2; ++c) {
            QVERIFY2(hasColourNear(image, c + 0.5, yOf(maxOf[c]), kSlot0), qPrintable(QString::number(c)));
            QVERIFY2(hasColourNear(image, c + 0.5, yOf(minOf[c]), kSlot0), qPrintable(QString::number(c)));
            // Nothing above the highest neighbouring maximum, nothing below the lowest minimum.
            const double top = yOf(std::max({maxOf[c - 1], maxOf[c], maxOf[c + 1]}));
            const double bottom = yOf(std::min({minOf[c - 1], minOf[c], minOf[c + 1]}));
            for (int y = 3; y < 97; ++y) {
                if (y < top - 1.0 || y > bottom + 1.0)
                    QVERIFY2(rgb(image, c, y) != kSlot0, qPrintable(QStringLiteral("%1,%2").arg(c).arg(y)));
            }
        }
        QVERIFY(hasColourNear(image, 123.5, yOf(95.0), kSlot0));
    }

    // Up to one sample per pixel column the trace joins every sample; one more and it becomes the outline of
    // the per-column min/max envelope. A signal toggling between 0 and 1 every millisecond, ten samples to a
    // column, shows the difference: joined, the zigzag fills the band; as an envelope, only its edges show.
    void traceIsBucketedOnlyAboveOneSamplePerColumn_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<bool>("bandFilled");
        QTest::newRow("as many samples as columns: joined") << 400 << true;
        QTest::newRow("one more: envelope") << 401 << false;
    }

    void traceIsBucketedOnlyAboveOneSamplePerColumn()
    {
        QFETCH(int, samples);
        QFETCH(bool, bandFilled);
        Rig rig;
        QVector<QPointF> toggling;
        for (int t = 0; t < samples; ++t)
            toggling.append(QPointF(t, t % 2));
        addSeries(rig, QStringLiteral("A.a"), toggling);
        showSlot(rig, 0, 0, QStringLiteral("A.a"), 0.5, 1.0);
        const double y1 = bandY(1.0, -0.5, 1.5, 100); // 26.25
        const double y0 = bandY(0.0, -0.5, 1.5, 100); // 70.75
        fitTo(rig, 0, 4000); // 400 px over 4 s: the samples sit in columns 0 to 40
        WaveFormPlot plot;
        const QImage image = paintPlot(plot, 400, 100);
        QVERIFY(!plot.pointsPending());
        for (int x = 10; x <= 30; x += 10) {
            QVERIFY2(hasColourNear(image, x, y1, kSlot0), qPrintable(QString::number(x)));
            QVERIFY2(hasColourNear(image, x, y0, kSlot0), qPrintable(QString::number(x)));
            for (int y = 35; y <= 65; y += 15)
                QCOMPARE(rgb(image, x + 5, y) == kSlot0, bandFilled);
        }
        // Nothing past the last sample.
        QCOMPARE(rgb(image, 60, 40), kWhite);
    }

    void emptyViewWindowPutsTracesAndCursorsAtTheLeftEdge()
    {
        Rig rig;
        addSeries(rig, QStringLiteral("A.a"), {QPointF(5000, 0.5), QPointF(5000, 0.5)});
        showSlot(rig, 0, 0, QStringLiteral("A.a"), 0.0, 1.0);
        rig.capture.setRunning(true); // follows: the window shrinks to the one time there is
        QCOMPARE(rig.capture.viewT0(), qint64(5000));
        QCOMPARE(rig.capture.viewT1(), qint64(5000));

        WaveFormPlot plot;
        paintPlot(plot, 400, 100);
        QImage image = paintPlot(plot, 400, 100); // the view rests: dots
        const int row = int(bandY(0.5, -1.0, 1.0, 100));
        int traceRight = -1;
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 400; ++x) {
                if (rgb(image, x, y) == kSlot0) {
                    traceRight = std::max(traceRight, x);
                    QVERIFY(std::abs(y - row) <= 1);
                }
            }
        }
        QVERIFY(traceRight >= 0 && traceRight <= 1);

        rig.capture.setCursor(0, 9000);
        QCOMPARE(rig.capture.cursor1T(), qint64(5000));
        image = paintPlot(plot, 400, 100);
        QCOMPARE(countColour(image, kCursor1), 100); // the whole of column 0
        QCOMPARE(rgb(image, 0, 50), kCursor1);
    }

    void gapCutsShowOnlyWhileCompressed_data()
    {
        QTest::addColumn<bool>("compress");
        QTest::newRow("compressed: one strip per cut") << true;
        QTest::newRow("not compressed: none") << false;
    }

    void gapCutsShowOnlyWhileCompressed()
    {
        QFETCH(bool, compress);
        Rig rig;
        // Frames every 100 ms in three bursts with pauses of 6 s: gaps [2000, 8000] and [10000, 16000].
        for (int burst = 0; burst < 3; ++burst) {
            for (int t = 0; t <= 2000; t += 100)
                rig.motor(burst * 8000 + t, 200); // Speed 100
        }
        QCOMPARE(rig.capture.database().gaps().size(), size_t(2));
        showSlot(rig, 0, 0, QStringLiteral("Motor.Speed"), 100.0, 1.0);
        rig.capture.setFollowLatest(false);
        rig.capture.setCompressGaps(compress);
        rig.capture.fitAllData();
        QCOMPARE(rig.capture.viewT1(), compress ? qint64(6000) : qint64(18000));

        WaveFormPlot plot;
        const QImage image = paintPlot(plot, 400, 100);
        // Columns of the row y = 12 that are neither background nor grid: the cut strips.
        QVector<int> marked;
        for (int x = 3; x < 396; ++x) {
            const QRgb c = rgb(image, x, 12);
            if (c != kWhite && c != kGrid)
                marked.append(x);
        }
        if (!compress) {
            QVERIFY(marked.isEmpty());
            QVERIFY(hasColourNear(image, 9000 * 400.0 / 18000, bandY(100.0, 99.0, 101.0, 100), kSlot0));
            return;
        }
        QVERIFY(!marked.isEmpty());
        const double cut1 = 2000 * 400.0 / 6000;
        const double cut2 = 4000 * 400.0 / 6000;
        for (int x : marked)
            QVERIFY2((x >= cut1 - 1 && x <= cut1 + 3) || (x >= cut2 - 1 && x <= cut2 + 3), qPrintable(QString::number(x)));
        QVERIFY(std::any_of(marked.begin(), marked.end(), [&](int x) { return x < cut1 + 4; }));
        QVERIFY(std::any_of(marked.begin(), marked.end(), [&](int x) { return x > cut2 - 2; }));
        // The sample at real time 9000 is at compressed time 3000.
        QVERIFY(hasColourNear(image, 3000 * 400.0 / 6000, bandY(100.0, 99.0, 101.0, 100), kSlot0));
    }

    void cursorHitTest_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<qint64>("t0");
        QTest::addColumn<qint64>("t1");
        QTest::addColumn<qint64>("cursor1T");
        QTest::addColumn<qint64>("cursor2T");
        QTest::addColumn<int>("hit");
        // 400 px over [0, 4000]: cursor at 1000 ms stands at x = 100.
        QTest::newRow("on cursor 1") << 103.0 << qint64(0) << qint64(4000) << qint64(1000) << qint64(-1) << 0;
        QTest::newRow("5 px away is off") << 105.0 << qint64(0) << qint64(4000) << qint64(1000) << qint64(-1) << -1;
        QTest::newRow("both near: cursor 1 first") << 102.0 << qint64(0) << qint64(4000) << qint64(1000) << qint64(1030) << 0;
        QTest::newRow("cursor 1 off: cursor 2") << 100.0 << qint64(0) << qint64(4000) << qint64(-1) << qint64(1000) << 1;
        QTest::newRow("empty window: at the left edge") << 2.0 << qint64(5000) << qint64(5000) << qint64(5000) << qint64(-1) << 0;
        QTest::newRow("empty window: not elsewhere") << 20.0 << qint64(5000) << qint64(5000) << qint64(5000) << qint64(-1) << -1;
        QTest::newRow("reversed window: at the left edge") << 4.0 << qint64(6000) << qint64(5000) << qint64(-1) << qint64(5500) << 1;
    }

    void cursorHitTest()
    {
        QFETCH(double, x);
        QFETCH(qint64, t0);
        QFETCH(qint64, t1);
        QFETCH(qint64, cursor1T);
        QFETCH(qint64, cursor2T);
        QFETCH(int, hit);
        QCOMPARE(WaveFormPlot::cursorAt(x, 400.0, t0, t1, cursor1T, cursor2T), hit);
    }

    void draggingACursorOverAnEmptyWindowKeepsItInTheWindow()
    {
        Rig rig;
        addSeries(rig, QStringLiteral("A.a"), {QPointF(5000, 1.0)});
        rig.capture.setRunning(true);
        rig.capture.setCursor(0, 5000);
        PlotWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        const int tick = rig.capture.cursorTick();
        QTest::mousePress(&w.window, Qt::LeftButton, {}, QPoint(3, 50));
        QTest::mouseMove(&w.window, QPoint(300, 50));
        QTest::mouseRelease(&w.window, Qt::LeftButton, {}, QPoint(300, 50));
        QVERIFY(rig.capture.cursorTick() > tick); // grabbed and moved
        QCOMPARE(rig.capture.cursor1T(), qint64(5000));
    }

    void pressNearACursorDragsIt()
    {
        Rig rig;
        fitTo(rig, 100000, 140000); // 400 px over 40 s: 100 ms a pixel
        rig.capture.setCursor(0, 110000); // x = 100
        rig.capture.setCursor(1, 110300); // x = 103
        PlotWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));

        QTest::mouseMove(&w.window, QPoint(50, 50));
        QCOMPARE(w.plot->cursor().shape(), Qt::ArrowCursor);
        QTest::mouseMove(&w.window, QPoint(101, 50));
        QCOMPARE(w.plot->cursor().shape(), Qt::SizeHorCursor);

        QTest::mousePress(&w.window, Qt::LeftButton, {}, QPoint(102, 50));
        QVERIFY(w.plot->hasActiveFocus());
        QTest::mouseMove(&w.window, QPoint(300, 50));
        QCOMPARE(rig.capture.cursor1T(), qint64(130000));
        QCOMPARE(rig.capture.cursor2T(), qint64(110300));
        QTest::mouseRelease(&w.window, Qt::LeftButton, {}, QPoint(300, 50));
        QTest::mouseMove(&w.window, QPoint(350, 50));
        QCOMPARE(rig.capture.cursor1T(), qint64(130000));

        // A press away from both cursors moves nothing.
        QTest::mousePress(&w.window, Qt::LeftButton, {}, QPoint(200, 50));
        QTest::mouseMove(&w.window, QPoint(250, 50));
        QTest::mouseRelease(&w.window, Qt::LeftButton, {}, QPoint(250, 50));
        QCOMPARE(rig.capture.cursor1T(), qint64(130000));
        QCOMPARE(rig.capture.cursor2T(), qint64(110300));
    }

    void wheelZoomsAboutThePointerAndKeysPan_data()
    {
        QTest::addColumn<int>("wheel"); // vertical angle delta; 0: a key instead
        QTest::addColumn<int>("key");
        QTest::addColumn<qint64>("t0");
        QTest::addColumn<qint64>("t1");
        // The window [100000, 140000] (40 s), pointer at x = 100 of 400: anchor 110000, a quarter in.
        QTest::newRow("wheel towards the user: 50 s") << -120 << 0 << qint64(97500) << qint64(147500);
        QTest::newRow("wheel away: 32 s") << 120 << 0 << qint64(102000) << qint64(134000);
        QTest::newRow("horizontal wheel only: nothing") << 0 << 0 << qint64(100000) << qint64(140000);
        QTest::newRow("right arrow: a tenth on") << 0 << int(Qt::Key_Right) << qint64(104000) << qint64(144000);
        QTest::newRow("left arrow: a tenth back") << 0 << int(Qt::Key_Left) << qint64(96000) << qint64(136000);
        QTest::newRow("other key: nothing") << 0 << int(Qt::Key_Up) << qint64(100000) << qint64(140000);
    }

    void wheelZoomsAboutThePointerAndKeysPan()
    {
        QFETCH(int, wheel);
        QFETCH(int, key);
        QFETCH(qint64, t0);
        QFETCH(qint64, t1);
        Rig rig;
        fitTo(rig, 100000, 140000);
        PlotWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QTest::mousePress(&w.window, Qt::LeftButton, {}, QPoint(100, 50)); // takes the key focus
        QTest::mouseRelease(&w.window, Qt::LeftButton, {}, QPoint(100, 50));
        QVERIFY(w.plot->hasActiveFocus());
        if (key != 0)
            QTest::keyClick(&w.window, Qt::Key(key));
        else
            sendWheel(w.window, QPointF(100, 50), wheel);
        QCOMPARE(rig.capture.viewT0(), t0);
        QCOMPARE(rig.capture.viewT1(), t1);
    }

    void withoutCaptureInputOnlyTakesTheFocus()
    {
        QVERIFY(!CanSignalCapture::instance());
        PlotWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QTest::mousePress(&w.window, Qt::LeftButton, {}, QPoint(3, 50));
        QVERIFY(w.plot->hasActiveFocus());
        QTest::mouseMove(&w.window, QPoint(100, 50));
        QTest::mouseRelease(&w.window, Qt::LeftButton, {}, QPoint(100, 50));
        sendWheel(w.window, QPointF(100, 50), -120);
        QTest::keyClick(&w.window, Qt::Key_Left);
        QCOMPARE(w.plot->cursor().shape(), Qt::ArrowCursor);
    }
};

QTEST_MAIN(WaveFormPlotTest)

#include "WaveFormPlotTest.moc"
