// The plot's own line drawing against QPainter's aliased lines: the same pixels give or take one, lines cut
// at the image's edges, and every painter state it cannot write pixels for left to QPainter.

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

QImage blank()
{
    QImage image(kW, kH, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

std::vector<QPoint> inked(const QImage &image)
{
    std::vector<QPoint> out;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) | 0xFF000000) == kInk)
                out.emplace_back(x, y);
        }
    }
    return out;
}

// How many inked pixels of `a` have no inked pixel of `b` within one pixel.
int strays(const std::vector<QPoint> &a, const QImage &b)
{
    int n = 0;
    for (const QPoint &p : a) {
        bool near = false;
        for (int dy = -1; dy <= 1 && !near; ++dy) {
            for (int dx = -1; dx <= 1 && !near; ++dx) {
                const QPoint q = p + QPoint(dx, dy);
                near = b.rect().contains(q) && (b.pixel(q) | 0xFF000000) == kInk;
            }
        }
        n += near ? 0 : 1;
    }
    return n;
}

} // namespace

Q_DECLARE_METATYPE(std::vector<QPointF>)

class PolylineRasterTest : public QObject
{
    Q_OBJECT

private slots:
    void sameLinesAsQPainterWithinAPixel_data()
    {
        QTest::addColumn<std::vector<QPointF>>("points");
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
    }

    void sameLinesAsQPainterWithinAPixel()
    {
        QFETCH(std::vector<QPointF>, points);
        QImage ours = blank();
        {
            QPainter painter(&ours);
            QVERIFY(PolylineRaster::draw(&painter, points.data(), int(points.size()), kInk));
        }
        QImage qts = blank();
        {
            QPainter painter(&qts);
            painter.setPen(QPen(QColor(kInk), 1.0));
            painter.drawPolyline(points.data(), int(points.size()));
        }
        const std::vector<QPoint> ourInk = inked(ours);
        const std::vector<QPoint> qtInk = inked(qts);
        QVERIFY(!qtInk.empty());
        QCOMPARE(strays(ourInk, qts), 0);
        QCOMPARE(strays(qtInk, ours), 0);
        // About as many pixels: a line is one pixel wide, not smeared.
        QVERIFY(ourInk.size() <= qtInk.size() * 11 / 10 + 4);
        QVERIFY(qtInk.size() <= ourInk.size() * 11 / 10 + 4);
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
            QVERIFY(!PolylineRaster::draw(&painter, line, 2, colour));
        }
        QCOMPARE(image, before);
    }

    void aPixmapIsLeftToQPainter()
    {
        QPixmap pixmap(kW, kH);
        QPainter painter(&pixmap);
        const QPointF line[2] = {QPointF(1, 1), QPointF(200, 100)};
        QVERIFY(!PolylineRaster::draw(&painter, line, 2, kInk));
    }
};

QTEST_MAIN(PolylineRasterTest)

#include "PolylineRasterTest.moc"
