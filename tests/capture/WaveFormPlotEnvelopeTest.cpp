// A dense trace of the plot item (more samples than pixel columns) against the plain outline drawn by
// QPainter: each column's maximum from left to right, then each column's minimum from right to left, joined
// into one polyline. Whatever the item leaves out or merges, its picture has to be that one, pixel for pixel.

#include "CaptureFixture.h"
#include "WaveFormPlot.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

using captureFixture::Rig;

namespace {

constexpr int kHeight = 100;
const QColor kSlot0Colour(0x00, 0x00, 0x00);

// One value a millisecond from 0 ms; NaN leaves the millisecond out (a stretch without data).
using Values = std::vector<double>;

// A view of w columns over [0, w * msPerColumn] ms with a power of two of milliseconds to a column: the
// plot's column of a time is then exact, the same for a sample and for the store's bucket it falls in.
struct View
{
    int w = 0;
    qint64 msPerColumn = 0;
    qint64 t1() const { return qint64(w) * msPerColumn; }
};

// The plot's rules, restated: column of a time, and height of a value in a band mid +- amp, which fills the
// rows from 4 to kHeight - 7 (inside the frame and two rows of background) and holds a value beyond it on
// its edge row.
int columnOf(qint64 t, const View &view)
{
    const double pxPerMs = double(view.w) / double(view.t1());
    return int(std::clamp(std::trunc(double(t) * pxPerMs), 0.0, double(view.w - 1)));
}

double yOf(double v, double mid, double amp)
{
    const double hi = mid + amp;
    const double lo = mid - amp;
    const double top = 4.0;
    const double bottom = kHeight - 7.0;
    return std::clamp(bottom - (v - lo) * (bottom - top) / (hi - lo), top, bottom);
}

std::vector<QPointF> plainOutline(const Values &values, const View &view, double mid, double amp)
{
    std::vector<double> max(size_t(view.w), -INFINITY);
    std::vector<double> min(size_t(view.w), INFINITY);
    for (size_t t = 0; t < values.size(); ++t) {
        if (std::isnan(values[t]))
            continue;
        const size_t c = size_t(columnOf(qint64(t), view));
        max[c] = std::max(max[c], values[t]);
        min[c] = std::min(min[c], values[t]);
    }
    std::vector<QPointF> outline;
    for (int c = 0; c < view.w; ++c) {
        if (max[size_t(c)] >= min[size_t(c)])
            outline.emplace_back(c + 0.5, yOf(max[size_t(c)], mid, amp));
    }
    for (int c = view.w - 1; c >= 0; --c) {
        if (max[size_t(c)] >= min[size_t(c)])
            outline.emplace_back(c + 0.5, yOf(min[size_t(c)], mid, amp));
    }
    return outline;
}

QImage paintPlot(WaveFormPlot &plot, int w)
{
    plot.setSize(QSizeF(w, kHeight));
    QImage image(w, kHeight, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    plot.paint(&painter);
    painter.end();
    return image.convertToFormat(QImage::Format_RGB32);
}

// Empty when the plot item's picture of the series is the plain outline's; otherwise what differs.
QString compareWithPlainOutline(const Values &values, const View &view, double mid, double amp)
{
    Rig rig;
    const int index = rig.capture.database().seriesIndex(QStringLiteral("A.a"));
    for (size_t t = 0; t < values.size(); ++t) {
        if (!std::isnan(values[t]))
            rig.capture.database().addSample(index, qint64(t), values[t]);
    }
    // The window [0, t1], whatever the series covers.
    rig.capture.database().addSample(QStringLiteral("Edge.Marks"), 0, 0.0);
    rig.capture.database().addSample(QStringLiteral("Edge.Marks"), view.t1(), 0.0);
    rig.capture.setAutoScaleY(false);
    rig.capture.fitAllData();
    if (rig.capture.viewT0() != 0 || rig.capture.viewT1() != view.t1())
        return QStringLiteral("the window is not [0, %1]").arg(view.t1());
    const auto [from, to] = rig.capture.database().indexRange(QStringLiteral("A.a"), 0, view.t1());
    if (to - from <= view.w)
        return QStringLiteral("not more samples than columns");

    WaveFormPlot plot;
    QImage expected = paintPlot(plot, view.w); // background, grid and frame
    {
        const std::vector<QPointF> outline = plainOutline(values, view, mid, amp);
        QPainter painter(&expected);
        painter.setPen(QPen(kSlot0Colour, 1.0));
        painter.drawPolyline(outline.data(), int(outline.size()));
    }
    rig.capture.setPlotSignal(0, 0, QStringLiteral("A.a"));
    rig.capture.setPlotMid(0, 0, mid);
    rig.capture.setPlotAmp(0, 0, amp);
    const QImage actual = paintPlot(plot, view.w);
    if (plot.pointsPending())
        return QStringLiteral("drawn as a sparse trace");

    int differing = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < view.w; ++x) {
            if (actual.pixel(x, y) != expected.pixel(x, y)) {
                if (differing++ == 0)
                    first = QPoint(x, y);
            }
        }
    }
    if (differing == 0)
        return QString();
    return QStringLiteral("%1 pixels differ, the first at (%2, %3)").arg(differing).arg(first.x()).arg(first.y());
}

// How many of the w columns show the trace colour anywhere, over all the data; the outermost ones.
int tracedColumns(const Values &values, int w, int *leftmost, int *rightmost)
{
    Rig rig;
    const int index = rig.capture.database().seriesIndex(QStringLiteral("A.a"));
    for (size_t t = 0; t < values.size(); ++t)
        rig.capture.database().addSample(index, qint64(t), values[t]);
    rig.capture.setAutoScaleY(false);
    rig.capture.setPlotSignal(0, 0, QStringLiteral("A.a"));
    rig.capture.setPlotMid(0, 0, 0.0);
    rig.capture.setPlotAmp(0, 0, 10.0);
    rig.capture.fitAllData();
    WaveFormPlot plot;
    const QImage image = paintPlot(plot, w);
    int traced = 0;
    for (int x = 0; x < w; ++x) {
        bool ink = false;
        for (int y = 0; y < kHeight && !ink; ++y)
            ink = image.pixel(x, y) == kSlot0Colour.rgb();
        if (ink) {
            if (traced++ == 0)
                *leftmost = x;
            *rightmost = x;
        }
    }
    return traced;
}

Values make(qint64 count, const std::function<double(qint64)> &value)
{
    Values v(static_cast<size_t>(count));
    for (qint64 t = 0; t < count; ++t)
        v[size_t(t)] = value(t);
    return v;
}

} // namespace

Q_DECLARE_METATYPE(Values)

class WaveFormPlotEnvelopeTest : public QObject
{
    Q_OBJECT

private slots:
    // The cases where a flat stretch meets the turn from the maxima back to the minima, or an edge.
    void outlineIsThePlainOutline_data()
    {
        QTest::addColumn<Values>("values");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("msPerColumn");
        // 400 columns of 8 ms: 3201 milliseconds from 0 to 3200 ms. The band is 0 +- 10.
        const qint64 n = 3201;
        QTest::newRow("constant") << make(n, [](qint64) { return 2.5; }) << 400 << 8;
        QTest::newRow("constant on a pixel boundary") << make(n, [](qint64) { return 5.0; }) << 400 << 8;
        QTest::newRow("spike, then a flat run") << make(n, [](qint64 t) { return t == 2080 ? 9.0 : 1.0; }) << 400 << 8;
        QTest::newRow("flat run, then a spike at the end")
            << make(n, [](qint64 t) { return t >= 3195 ? -7.0 : 1.0; }) << 400 << 8;
        QTest::newRow("steps") << make(n, [](qint64 t) { return double((t / 400) % 5) * 3.0 - 6.0; }) << 400 << 8;
        QTest::newRow("pinned at the top edge") << make(n, [](qint64 t) { return t < 1000 ? 3.0 : 50.0; }) << 400 << 8;
        QTest::newRow("pinned at the bottom edge")
            << make(n, [](qint64 t) { return t < 2000 ? -50.0 : 3.0; }) << 400 << 8;
        // At y = 44.6 and 45.3: the turn between them is too short to move the line, which goes on from 44.6.
        QTest::newRow("the last column's values less than a pixel apart")
            << make(n, [](qint64 t) { return t == 3200 ? 1.08 : 0.94; }) << 400 << 8;
        QTest::newRow("the first column's values less than a pixel apart")
            << make(n, [](qint64 t) { return t == 0 ? 1.12 : 1.0; }) << 400 << 8;
        QTest::newRow("gaps in a held value")
            << make(n, [](qint64 t) { return (t / 300) % 3 == 1 ? NAN : 4.0; }) << 400 << 8;
        QTest::newRow("data only in the left half")
            << make(n, [](qint64 t) { return t < 1600 ? -3.0 : NAN; }) << 400 << 8;
        QTest::newRow("noise") << make(n, [](qint64 t) { return std::sin(double(t) * 0.37) * 6.0; }) << 400 << 8;
        // The first report of this: a constant signal of 100,000 samples in 992 columns drew nothing.
        QTest::newRow("100,000 samples held") << make(126977, [](qint64) { return 0.0; }) << 992 << 128;
    }

    void outlineIsThePlainOutline()
    {
        QFETCH(Values, values);
        QFETCH(int, width);
        QFETCH(int, msPerColumn);
        const QString difference = compareWithPlainOutline(values, View{width, msPerColumn}, 0.0, 10.0);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // Series of every kind mixed: random walks, held values, steps, spikes, edges and holes, at many widths.
    void outlineIsThePlainOutlineForRandomSeries()
    {
        std::mt19937 rng(20240611);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int round = 0; round < 150; ++round) {
            const int w = 20 + int(rng() % 500);
            const qint64 msPerColumn = qint64(4) << (rng() % 4);
            const qint64 count = qint64(w) * msPerColumn + 1 - qint64(rng() % 2) * qint64(rng() % (w * msPerColumn / 2));
            double v = 0.0;
            const double walk = unit(rng) < 0.5 ? 0.0 : unit(rng) * 3.0; // 0: held values and steps only
            Values values(static_cast<size_t>(count));
            for (qint64 t = 0; t < count; ++t) {
                if (rng() % 400 == 0)
                    v = std::round(unit(rng) * 30.0 - 15.0); // a step, now and then beyond the band
                v += (unit(rng) - 0.5) * walk;
                values[size_t(t)] = rng() % 3000 == 0 ? v + 40.0 : v; // spikes
            }
            if (rng() % 3 == 0) {
                const qint64 from = qint64(rng() % quint32(count));
                const qint64 to = std::min(count, from + qint64(rng() % quint32(count / 3 + 1)));
                for (qint64 t = from; t < to; ++t)
                    values[size_t(t)] = NAN;
            }
            const double amp = 5.0 + unit(rng) * 10.0;
            const QString difference = compareWithPlainOutline(values, View{w, msPerColumn}, 0.0, amp);
            QVERIFY2(difference.isEmpty(),
                     qPrintable(QStringLiteral("round %1, %2 columns: %3").arg(round).arg(w).arg(difference)));
        }
    }

    // The two pictures the fault gave, measured the way it was found: a held value drew nothing, and a spike
    // cut off everything to its right.
    void heldValueShowsToTheLastColumnWithData_data()
    {
        QTest::addColumn<Values>("values");
        QTest::newRow("100,000 samples of one value") << make(100000, [](qint64) { return 0.0; });
        QTest::newRow("1,000,000 samples, a spike at 65 %")
            << make(1000000, [](qint64 t) { return t == 650000 ? 8.0 : 0.0; });
        // The band is 0 +- 10: a value resting on its bottom, or held there from below, stays on its bottom
        // edge row.
        QTest::newRow("100,000 samples on the bottom of the band") << make(100000, [](qint64) { return -10.0; });
        QTest::newRow("100,000 samples below the band") << make(100000, [](qint64) { return -50.0; });
    }

    void heldValueShowsToTheLastColumnWithData()
    {
        QFETCH(Values, values);
        int leftmost = -1;
        int rightmost = -1;
        QCOMPARE(tracedColumns(values, 1000, &leftmost, &rightmost), 999);
        // A polyline that ends where it began is drawn closed, without caps: from column 1 on.
        QCOMPARE(leftmost, 1);
        QCOMPARE(rightmost, 999);
    }
};

QTEST_MAIN(WaveFormPlotEnvelopeTest)

#include "WaveFormPlotEnvelopeTest.moc"
