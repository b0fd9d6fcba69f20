#include "PolylineRaster.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdlib>

namespace {

// Cuts the segment to the rectangle [xMin, xMax] x [yMin, yMax] (Liang-Barsky); false when nothing is left.
bool clip(double &x0, double &y0, double &x1, double &y1, double xMin, double yMin, double xMax, double yMax)
{
    double t0 = 0.0;
    double t1 = 1.0;
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - xMin, xMax - x0, y0 - yMin, yMax - y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0) {
            if (t > t1)
                return false;
            if (t > t0)
                t0 = t;
        } else {
            if (t < t0)
                return false;
            if (t < t1)
                t1 = t;
        }
    }
    const double ax = x0;
    const double ay = y0;
    x0 = ax + t0 * dx;
    y0 = ay + t0 * dy;
    x1 = ax + t1 * dx;
    y1 = ay + t1 * dy;
    return true;
}

} // namespace

bool PolylineRaster::draw(QPainter *painter, const QPointF *points, int count, QRgb colour)
{
    if (count < 2)
        return count < 1;
    if (!painter->device() || painter->device()->devType() != QInternal::Image)
        return false;
    auto *image = static_cast<QImage *>(painter->device());
    const QImage::Format format = image->format();
    if (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_ARGB32
        && format != QImage::Format_RGB32)
        return false;
    if (!painter->transform().isIdentity() || painter->hasClipping()
        || painter->testRenderHint(QPainter::Antialiasing) || painter->opacity() != 1.0
        || painter->compositionMode() != QPainter::CompositionMode_SourceOver || qAlpha(colour) != 255
        || image->devicePixelRatio() != 1.0)
        return false;

    const int w = image->width();
    const int h = image->height();
    const qsizetype stride = image->bytesPerLine() / qsizetype(sizeof(quint32));
    quint32 *bits = reinterpret_cast<quint32 *>(image->bits());
    const quint32 pixel = colour;
    // Pixel (i, j) covers [i, i + 1) x [j, j + 1), as QPainter's aliased lines have it.
    const double xMax = w - 0.001;
    const double yMax = h - 0.001;
    const auto inside = [xMax, yMax](double x, double y) { return x >= 0.0 && x <= xMax && y >= 0.0 && y <= yMax; };
    for (int i = 0; i + 1 < count; ++i) {
        double fx0 = points[i].x();
        double fy0 = points[i].y();
        double fx1 = points[i + 1].x();
        double fy1 = points[i + 1].y();
        // Nearly every segment of a trace lies inside; only the others are cut.
        if (!(inside(fx0, fy0) && inside(fx1, fy1)) && !clip(fx0, fy0, fx1, fy1, 0.0, 0.0, xMax, yMax))
            continue;
        // Not negative here, so cutting towards zero is rounding down.
        int x0 = int(fx0);
        int y0 = int(fy0);
        const int x1 = int(fx1);
        const int y1 = int(fy1);
        const int dx = std::abs(x1 - x0);
        const int dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1;
        const int sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            bits[qsizetype(y0) * stride + x0] = pixel;
            if (x0 == x1 && y0 == y1)
                break;
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
    }
    return true;
}
