// The plot's own line drawing against QPainter's aliased lines: the same pixels, lines cut at the image's
// edges included, and every painter state it cannot write pixels for left to QPainter.

#include "PolylineRaster.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QtTest>

#include <random>
#include <vector>

namespace {

constexpr int kW = 300;
constexpr int kH = 120;
const QRgb kInk = qRgb(0x8B, 0x45, 0x13);

QImage blank(int w = kW, int h = kH)
{
    // An RGB32 image filled white; the format-state test shows that an 8-bit grayscale image is
    // instead left to QPainter.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Empty when both draw the same pixels; otherwise how many differ and where the first one is.
QString compareWithQPainter(const std::vector<QPointF> &points, int w = kW, int h = kH)
{
    // Our drawing goes into one white image and QPainter's into another of the same size, so any
    // pixel that differs is a disagreement between the two.
    QImage ours = blank(w, h);
    {
        QPainter painter(&ours);
        // A false return means the plot's drawing declined the painter. It is reported as a
        // difference, because every row here uses a state that must be drawn directly.
        if (!PolylineRaster::draw(&painter, points.data(), int(points.size()), kInk))
            return QStringLiteral("left to QPainter");
    }
    QImage qts = blank(w, h);
    {
        QPainter painter(&qts);
        // A one-pixel pen with no antialiasing hint gives the aliased polyline that the plot's
        // drawing is held to, pixel for pixel.
        painter.setPen(QPen(QColor(kInk), 1.0));
        painter.drawPolyline(points.data(), int(points.size()));
    }
    int differing = 0;
    QPoint first;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The post-increment is zero only at the first mismatch, so first keeps the earliest
            // differing pixel in row-major order while every mismatch is counted.
            if (ours.pixel(x, y) != qts.pixel(x, y) && differing++ == 0)
                first = QPoint(x, y);
        }
    }
    if (differing == 0)
        return QString();
    return QStringLiteral("%1 pixels differ, the first at (%2, %3)").arg(differing).arg(first.x()).arg(first.y());
}

} // namespace

// Registering the vector type lets it serve as a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(std::vector<QPointF>)

class PolylineRasterTest : public QObject
{
    Q_OBJECT

private slots:
    void sameLinesAsQPainter_data()
    {
        QTest::addColumn<std::vector<QPointF>>("points");
        // The fixed seed makes the random rows identical on every run, so a failing row can be
        // reproduced.
        std::mt19937 rng(42);
        std::uniform_real_distribution<double> x(0.0, kW);
        std::uniform_real_distribution<double> y(0.0, kH);
        std::vector<QPointF> scattered;
        for (int i = 0; i < 200; ++i)
            scattered.emplace_back(x(rng), y(rng));
        QTest::newRow("long lines every way") << scattered;

        std::vector<QPointF> envelope;
        double v = kH / 2.0;
        std::normal_distribution<double> step(0.0, 3.0);
        // The forward pass is a random walk at pixel centres c + 0.5, clamped to the image height.
        // The backward pass returns 6 px lower, so the rows outline a band: a column at y 60 comes
        // back at 66, while one at 118 comes back clamped to 120.
        for (int c = 0; c < kW; ++c) {
            v = std::clamp(v + step(rng), 0.0, double(kH));
            envelope.emplace_back(c + 0.5, v);
        }
        for (int c = kW - 1; c >= 0; --c)
            envelope.emplace_back(c + 0.5, std::clamp(envelope[size_t(c)].y() + 6.0, 0.0, double(kH)));
        QTest::newRow("a min/max envelope") << envelope;

        QTest::newRow("leaving the image on every side")
            << std::vector<QPointF>{{-50.0, 60.0}, {150.0, -40.0}, {400.0, 60.0}, {150.0, 500.0}, {-1e6, 1e6}, {10.0, 10.0}};
        QTest::newRow("flat and upright") << std::vector<QPointF>{{5.5, 5.5}, {290.5, 5.5}, {290.5, 110.5}, {5.5, 110.5}};
        QTest::newRow("closed: ends where it began")
            << std::vector<QPointF>{{20.3, 30.7}, {200.9, 10.2}, {150.1, 100.6}, {20.3, 30.7}};
        QTest::newRow("a held value's outline: there and back on one row")
            << std::vector<QPointF>{{0.5, 45.0}, {299.5, 45.0}, {299.5, 45.0}, {0.5, 45.0}};
        QTest::newRow("turning back along its own axis")
            << std::vector<QPointF>{{68.5, 39.5}, {42.5, 39.5}, {101.5, 39.5}, {63.0, 39.5}, {63.0, 80.25}, {63.0, 10.75}};
        QTest::newRow("steps shorter than a pixel")
            << std::vector<QPointF>{{18.0, 57.05}, {18.24, 57.0}, {17.95, 56.39}, {18.17, 56.13}, {17.9, 56.66}, {8.5, 13.25},
                                    {8.5, 14.0}, {118.5, 14.0}, {118.7, 14.2}, {119.0, 14.1}, {160.0, 90.0}};
        QTest::newRow("a short step that the image's edge cuts")
            << std::vector<QPointF>{{298.0, 21.9}, {299.0, 21.9}, {301.26, 21.9}, {296.9, 31.2}};
    }

    void sameLinesAsQPainter()
    {
        QFETCH(std::vector<QPointF>, points);
        const QString difference = compareWithQPainter(points);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // Many polylines with a fixed seed: lines every way, steps of less than a pixel, points on pixel edges
    // and centres, far outside the image and closed ones, over images down to one pixel.
    void sameLinesAsQPainterForRandomPolylines()
    {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        // The sizes go down to a single pixel and to strips one or two pixels thick, where almost
        // every line is cut.
        const QSize sizes[] = {{120, 60}, {37, 23}, {300, 100}, {1, 1}, {2, 50}, {64, 2}};
        for (int round = 0; round < 6000; ++round) {
            const QSize size = sizes[round % 6];
            const double w = size.width();
            const double h = size.height();
            // floor(unit * (extent + 1)) gives a whole number from 0 to extent, and the added 0,
            // 0.25, 0.5 or 0.75 puts the point on a pixel edge, quarter or centre. With extent 1
            // this can give 1.5, which lies just outside a one-pixel image.
            const auto onGrid = [&](double extent) { return std::floor(unit(rng) * (extent + 1.0)) + (rng() % 4) * 0.25; };
            std::vector<QPointF> points;
            // Each polyline has from 2 to 17 points before any closing point.
            const int n = 2 + int(rng() % 16);
            double x = unit(rng) * w;
            double y = unit(rng) * h;
            for (int i = 0; i < n; ++i) {
                points.emplace_back(x, y);
                switch (rng() % 5) {
                case 0: // anywhere, also well outside
                    // The new point is drawn from [-w, 2w) by [-h, 2h), so it lands inside the
                    // image or up to a full image size beyond it.
                    x = unit(rng) * 3.0 * w - w;
                    y = unit(rng) * 3.0 * h - h;
                    break;
                case 1: // a step of less than a pixel
                    x += unit(rng) * 1.6 - 0.8;
                    y += unit(rng) * 1.6 - 0.8;
                    break;
                case 2: // along an axis, on pixel edges, centres and quarters
                    (rng() % 2 ? x : y) = rng() % 2 ? onGrid(w) : onGrid(h);
                    break;
                case 3:
                    x = onGrid(w);
                    y = onGrid(h);
                    break;
                default:
                    x = unit(rng) * w;
                    y = unit(rng) * h;
                }
            }
            // About one round in four repeats the first point, so the polyline closes on itself.
            if (rng() % 4 == 0)
                points.push_back(points.front());
            const QString difference = compareWithQPainter(points, size.width(), size.height());
            // The round number lets a failure be found again under the fixed seed.
            QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(difference)));
        }
    }

    void painterStatesItCannotWriteAreLeftToQPainter_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("scaled") << QStringLiteral("scale");
        QTest::newRow("clipped") << QStringLiteral("clip");
        QTest::newRow("antialiased") << QStringLiteral("antialias");
        QTest::newRow("translucent painter") << QStringLiteral("opacity");
        QTest::newRow("other composition") << QStringLiteral("composition");
        QTest::newRow("translucent colour") << QStringLiteral("colour");
        QTest::newRow("8-bit image") << QStringLiteral("format");
    }

    void painterStatesItCannotWriteAreLeftToQPainter()
    {
        QFETCH(QString, state);
        QImage image = state == QLatin1String("format") ? QImage(kW, kH, QImage::Format_Grayscale8) : blank();
        image.fill(Qt::white);
        // The unchanged copy is the reference: a declined draw must leave every pixel as it was.
        const QImage before = image;
        QRgb colour = kInk;
        {
            QPainter painter(&image);
            if (state == QLatin1String("scale"))
                painter.scale(2.0, 2.0);
            else if (state == QLatin1String("clip"))
                painter.setClipRect(QRect(0, 0, 10, 10));
            else if (state == QLatin1String("antialias"))
                painter.setRenderHint(QPainter::Antialiasing);
            else if (state == QLatin1String("opacity"))
                painter.setOpacity(0.5);
            else if (state == QLatin1String("composition"))
                painter.setCompositionMode(QPainter::CompositionMode_Xor);
            else if (state == QLatin1String("colour"))
                colour = qRgba(0x8B, 0x45, 0x13, 0x80);
            const QPointF line[2] = {QPointF(1, 1), QPointF(200, 100)};
            // The line from (1,1) to (200,100) would cross the clip rectangle and most of the
            // image, so any pixel the plot's drawing wrote despite declining would show in the
            // comparison.
            QVERIFY(!PolylineRaster::draw(&painter, line, 2, colour));
        }
        QCOMPARE(image, before);
    }

    void aPixmapIsLeftToQPainter()
    {
        QPixmap pixmap(kW, kH);
        QPainter painter(&pixmap);
        const QPointF line[2] = {QPointF(1, 1), QPointF(200, 100)};
        // The painter here works on a pixmap, not a QImage, and the draw must decline it.
        QVERIFY(!PolylineRaster::draw(&painter, line, 2, kInk));
    }
};

// QTEST_MAIN creates the GUI application object, which QPixmap and QPainter need.
QTEST_MAIN(PolylineRasterTest)

#include "PolylineRasterTest.moc"
