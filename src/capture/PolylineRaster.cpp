#include "PolylineRaster.h"

#include <QImage>
#include <QLine>
#include <QPainter>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

// The walk below follows the rules of QPainter's aliased one-pixel lines: ends in 26.6 fixed point, pixels
// stepped along the major axis with the minor one in 16.16, the pixel two segments share drawn once, a
// corner pixel put back where a turn would leave a hole, square caps at the two ends of an open line and
// where a line turns back along its own axis, and the start of a segment too short to draw anything kept
// for the next one. So the picture is the one QPainter gives, pixel for pixel.
enum Direction { NoDirection = 0, TopToBottom = 0x1, BottomToTop = 0x2, LeftToRight = 0x4, RightToLeft = 0x8 };
constexpr int kVerticalMask = TopToBottom | BottomToTop;
constexpr int kHorizontalMask = LeftToRight | RightToLeft;
constexpr int kCapBegin = 0x1;
constexpr int kCapEnd = 0x2;
// The fixed-point walk stays inside int up to this many pixels a side; larger images are left to QPainter.
constexpr int kMaxSide = 8192;
// Segments between points at least this far from the image's edges stay inside it, caps and corner pixels
// included.
constexpr double kSafeMargin = 2.0;

struct Pixel
{
    int x = INT_MIN;
    int y = INT_MIN;
};

int toFixed(double v)
{
    return int(v * 64.0);
}

// The minor axis's step per pixel of the major one, in 16.16.
int fixedDiv(int x, int y)
{
    // One pixel along the major axis, as between neighbouring columns of a trace: no division needed.
    if (y == 64 && std::abs(x) <= 64)
        return x * 1024;
    if (std::abs(x) > 0x7fff)
        return int(qint64(x) * (1 << 16) / y);
    return x * (1 << 16) / y;
}

int swapCaps(int caps)
{
    return ((caps & kCapBegin) << 1) | ((caps & kCapEnd) >> 1);
}

class Walker
{
public:
    // A point of the line, converted once: most points end one segment and start the next.
    struct End
    {
        const QPointF *p = nullptr;
        int fx = 0; // 26.6 fixed point, valid when inside
        int fy = 0;
        bool inside = false; // within the bounds that segments are cut to
        bool safe = false;   // far enough inside that no pixel of a segment to it needs a check
    };

    Walker(QImage &image, QRgb colour)
        : m_bits(reinterpret_cast<quint32 *>(image.bits()))
        , m_stride(image.bytesPerLine() / qsizetype(sizeof(quint32)))
        , m_w(image.width())
        , m_h(image.height())
        , m_pixel(colour)
        , m_xMax(m_w + 1.0)
        , m_yMax(m_h + 1.0)
        , m_xMid(m_w / 2.0)
        , m_yMid(m_h / 2.0)
        , m_xReach(m_w / 2.0 + 1.0)
        , m_yReach(m_h / 2.0 + 1.0)
        , m_xSafeReach(m_xReach - 1.0 - kSafeMargin)
        , m_ySafeReach(m_yReach - 1.0 - kSafeMargin)
    {
    }

    Q_ALWAYS_INLINE End end(const QPointF &p) const
    {
        End e{&p, 0, 0, false, false};
        // Distances from the middles, which also leave out NaN.
        const double dx = std::fabs(p.x() - m_xMid);
        const double dy = std::fabs(p.y() - m_yMid);
        e.inside = dx <= m_xReach && dy <= m_yReach;
        if (e.inside) {
            e.fx = toFixed(p.x());
            e.fy = toFixed(p.y());
            e.safe = dx <= m_xSafeReach && dy <= m_ySafeReach;
        }
        return e;
    }

    // A new line: nothing drawn before it joins it.
    void restart()
    {
        m_last = Pixel();
        m_lastDir = NoDirection;
        m_lastAxisAligned = false;
    }

    // True when the next segment starts at this one's end; false when this one was too short to move the
    // line (the next one then starts where this one started).
    bool line(const End &from, const End &to, int caps, bool first);
    void lastPointOfClosedLine(double x1, double y1, double x2, double y2);

private:
    bool clip(double &x1, double &y1, double &x2, double &y2);
    bool step(int fx1, int fy1, int fx2, int fy2);
    // One segment along its major axis a, with the minor axis b; `Vertical` says which of x and y a is.
    template<bool Vertical>
    bool walk(int a1, int b1, int a2, int b2, int caps, bool safe);

    quint32 *m_bits;
    qsizetype m_stride;
    int m_w;
    int m_h;
    quint32 m_pixel;
    double m_xMin = -1.0;
    double m_xMax;
    double m_yMin = -1.0;
    double m_yMax;
    // The same bounds as middle and reach: [xMin, xMax] is [xMid - xReach, xMid + xReach].
    double m_xMid;
    double m_yMid;
    double m_xReach;
    double m_yReach;
    double m_xSafeReach; // [2, w - 2] and [2, h - 2], which segments cannot leave
    double m_ySafeReach;
    Pixel m_last;
    int m_lastDir = NoDirection;
    bool m_lastAxisAligned = false;
};

Q_ALWAYS_INLINE bool Walker::clip(double &x1, double &y1, double &x2, double &y2)
{
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
        return true;
    if (x1 < m_xMin) {
        if (x2 <= m_xMin)
            goto clipped;
        y1 += (y2 - y1) / (x2 - x1) * (m_xMin - x1);
        x1 = m_xMin;
    } else if (x1 > m_xMax) {
        if (x2 >= m_xMax)
            goto clipped;
        y1 += (y2 - y1) / (x2 - x1) * (m_xMax - x1);
        x1 = m_xMax;
    }
    if (x2 < m_xMin) {
        m_last.x = INT_MIN;
        y2 += (y2 - y1) / (x2 - x1) * (m_xMin - x2);
        x2 = m_xMin;
    } else if (x2 > m_xMax) {
        m_last.x = INT_MIN;
        y2 += (y2 - y1) / (x2 - x1) * (m_xMax - x2);
        x2 = m_xMax;
    }
    if (y1 < m_yMin) {
        if (y2 <= m_yMin)
            goto clipped;
        x1 += (x2 - x1) / (y2 - y1) * (m_yMin - y1);
        y1 = m_yMin;
    } else if (y1 > m_yMax) {
        if (y2 >= m_yMax)
            goto clipped;
        x1 += (x2 - x1) / (y2 - y1) * (m_yMax - y1);
        y1 = m_yMax;
    }
    if (y2 < m_yMin) {
        m_last.x = INT_MIN;
        x2 += (x2 - x1) / (y2 - y1) * (m_yMin - y2);
        y2 = m_yMin;
    } else if (y2 > m_yMax) {
        m_last.x = INT_MIN;
        x2 += (x2 - x1) / (y2 - y1) * (m_yMax - y2);
        y2 = m_yMax;
    }
    return false;
clipped:
    m_last.x = INT_MIN;
    return true;
}

template<bool Vertical>
Q_ALWAYS_INLINE bool Walker::walk(int a1, int b1, int a2, int b2, int caps, bool safe)
{
    constexpr int kForward = Vertical ? TopToBottom : LeftToRight;
    constexpr int kBackward = Vertical ? BottomToTop : RightToLeft;
    constexpr int kMask = Vertical ? kVerticalMask : kHorizontalMask;
    const auto make = [](int a, int b) { return Vertical ? Pixel{b, a} : Pixel{a, b}; };

    const bool swapped = a1 > a2;
    int dir = kForward;
    if (swapped) {
        std::swap(a1, a2);
        std::swap(b1, b2);
        caps = swapCaps(caps);
        dir = kBackward;
    }
    const int inc = fixedDiv(b2 - b1, a2 - a1);
    int b = b1 * (1 << 10);
    if ((m_lastDir ^ kMask) == dir)
        caps |= swapped ? kCapEnd : kCapBegin;
    if (caps & kCapBegin) {
        a1 -= 32;
        b -= inc >> 1;
    }
    if (caps & kCapEnd)
        a2 += 32;

    int a = (a1 + 32) >> 6;
    int as = (a2 + 32) >> 6;
    // A cap that pushed the start past the pixel the previous segment ended on starts there after all.
    if ((caps & kCapBegin) && (Vertical ? m_last.y : m_last.x) == a + 1)
        ++a;
    if (a == as)
        return false;

    b += ((a * (1 << 6)) + (inc > 0 ? 32 : 0) - a1) * inc >> 6;
    Pixel first = make(a, b >> 16);
    Pixel last = make(as - 1, (b + (as - a - 1) * inc) >> 16);
    if (swapped)
        std::swap(first, last);
    const bool axisAligned = std::abs(inc) < (1 << 14);
    if (m_last.x > INT_MIN) {
        const int dx = std::abs(m_last.x - first.x);
        const int dy = std::abs(m_last.y - first.y);
        if (dx == 0 && dy == 0) {
            // The pixel the previous segment ended on.
            if (swapped) {
                --as;
            } else {
                ++a;
                b += inc;
            }
        } else if (m_lastDir != dir
                   && ((axisAligned && m_lastAxisAligned && dx != 0 && dy != 0) || dx > 1 || dy > 1)) {
            // A corner that would show a hole.
            if (swapped) {
                ++as;
            } else {
                --a;
                b -= inc;
            }
        } else if (m_lastDir == dir && dx <= 1 && dy > 1) {
            // A step sideways between two segments going the same way: the rounding moves half a step.
            b += inc >> 1;
            const int lastMinor = swapped ? (b >> 16) : ((b + (as - a - 1) * inc) >> 16);
            last = make(Vertical ? last.y : last.x, lastMinor);
        }
    }
    m_lastDir = dir;
    m_lastAxisAligned = axisAligned;
    m_last = last;

    // The do-while draws one pixel even where the corner rules left none, as QPainter does.
    if (safe) {
        if (Vertical) {
            quint32 *row = m_bits + qsizetype(a) * m_stride;
            do {
                row[b >> 16] = m_pixel;
                row += m_stride;
                b += inc;
            } while (++a < as);
        } else {
            do {
                m_bits[qsizetype(b >> 16) * m_stride + a] = m_pixel;
                b += inc;
            } while (++a < as);
        }
        return true;
    }
    do {
        const int x = Vertical ? b >> 16 : a;
        const int y = Vertical ? a : b >> 16;
        if (unsigned(x) < unsigned(m_w) && unsigned(y) < unsigned(m_h))
            m_bits[qsizetype(y) * m_stride + x] = m_pixel;
        b += inc;
    } while (++a < as);
    return true;
}

// The common segment of a trace's outline: one pixel sideways, less than one up or down, safely inside, going
// on the way the segment before went. This is walk<false> worked out for that case, which draws a single
// pixel; false (nothing done) where the pixel is the one the segment before ended on, which walk handles.
Q_ALWAYS_INLINE bool Walker::step(int fx1, int fy1, int fx2, int fy2)
{
    const bool swapped = fx1 > fx2;
    if (m_last.x == INT_MIN || m_lastDir != (swapped ? RightToLeft : LeftToRight))
        return false;
    const int a1 = swapped ? fx2 : fx1;
    const int b1 = swapped ? fy2 : fy1;
    const int inc = ((swapped ? fy1 : fy2) - b1) * 1024;
    const int a = (a1 + 32) >> 6;
    int b = b1 * (1 << 10) + ((((a * (1 << 6)) + (inc > 0 ? 32 : 0) - a1) * inc) >> 6);
    const int dx = std::abs(m_last.x - a);
    const int dy = std::abs(m_last.y - (b >> 16));
    if (dx == 0 && dy == 0)
        return false;
    if (dx <= 1 && dy > 1)
        b += inc >> 1;
    m_lastAxisAligned = std::abs(inc) < (1 << 14);
    m_last = Pixel{a, b >> 16};
    m_bits[qsizetype(b >> 16) * m_stride + a] = m_pixel;
    return true;
}

Q_ALWAYS_INLINE bool Walker::line(const End &from, const End &to, int caps, bool first)
{
    int fx1 = from.fx;
    int fy1 = from.fy;
    int fx2 = to.fx;
    int fy2 = to.fy;
    // Nearly every segment of a trace lies inside; only the others are cut.
    if (!(from.inside & to.inside)) {
        double x1 = from.p->x();
        double y1 = from.p->y();
        double x2 = to.p->x();
        double y2 = to.p->y();
        if (clip(x1, y1, x2, y2))
            return true;
        fx1 = toFixed(x1);
        fy1 = toFixed(y1);
        fx2 = toFixed(x2);
        fy2 = toFixed(y2);
    }
    const int dx = std::abs(fx2 - fx1);
    const int dy = std::abs(fy2 - fy1);
    const bool safe = from.safe & to.safe;
    if (dx == 64 && dy <= 64 && caps == 0 && safe && step(fx1, fy1, fx2, fy2))
        return true;
    bool drawn;
    if (dx < dy)
        drawn = walk<true>(fy1, fx1, fy2, fx2, caps, safe);
    else
        drawn = dx == 0 || walk<false>(fx1, fy1, fx2, fy2, caps, safe);
    // A run of tiny steps still moves the line: the start stays behind only on a step that is shorter than
    // a pixel, not the first, and draws nothing.
    return drawn || first || std::fabs(to.p->x() - from.p->x()) + std::fabs(to.p->y() - from.p->y()) >= 1.0;
}

// A closed line starts as if its last segment had just been drawn: where that one ends and which way.
Q_ALWAYS_INLINE void Walker::lastPointOfClosedLine(double x1, double y1, double x2, double y2)
{
    if (clip(x1, y1, x2, y2))
        return;
    const int fx1 = toFixed(x1);
    const int fy1 = toFixed(y1);
    const int fx2 = toFixed(x2);
    const int fy2 = toFixed(y2);
    const bool vertical = std::abs(fx2 - fx1) < std::abs(fy2 - fy1);
    if (!vertical && fx1 == fx2)
        return;
    int a1 = vertical ? fy1 : fx1;
    int b1 = vertical ? fx1 : fy1;
    int a2 = vertical ? fy2 : fx2;
    int b2 = vertical ? fx2 : fy2;
    const bool swapped = a1 > a2;
    if (swapped) {
        std::swap(a1, a2);
        std::swap(b1, b2);
    }
    const int inc = fixedDiv(b2 - b1, a2 - a1);
    const int a = (a1 + 32) >> 6;
    const int as = (a2 + 32) >> 6;
    if (a == as)
        return;
    const int b = b1 * (1 << 10) + (((a * (1 << 6)) + (inc > 0 ? 32 : 0) - a1) * inc >> 6);
    const int lastA = swapped ? a : as - 1;
    const int lastB = swapped ? (b >> 16) : ((b + (as - a - 1) * inc) >> 16);
    m_last = vertical ? Pixel{lastB, lastA} : Pixel{lastA, lastB};
    if (vertical)
        m_lastDir = swapped ? BottomToTop : TopToBottom;
    else
        m_lastDir = swapped ? RightToLeft : LeftToRight;
    m_lastAxisAligned = std::abs(inc) < (1 << 14);
}

// The image the painter writes to when its pixels can be written as they are; null otherwise.
QImage *writableImage(QPainter *painter, QRgb colour)
{
    if (!painter->device() || painter->device()->devType() != QInternal::Image)
        return nullptr;
    auto *image = static_cast<QImage *>(painter->device());
    const QImage::Format format = image->format();
    if (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_ARGB32
        && format != QImage::Format_RGB32)
        return nullptr;
    if (!painter->transform().isIdentity() || painter->hasClipping()
        || painter->testRenderHint(QPainter::Antialiasing) || painter->opacity() != 1.0
        || painter->compositionMode() != QPainter::CompositionMode_SourceOver || qAlpha(colour) != 255
        || image->devicePixelRatio() != 1.0 || image->width() > kMaxSide || image->height() > kMaxSide)
        return nullptr;
    return image;
}

} // namespace

bool PolylineRaster::draw(QPainter *painter, const QPointF *points, int count, QRgb colour)
{
    if (count < 2)
        return count < 1;
    QImage *image = writableImage(painter, colour);
    if (!image)
        return false;

    Walker walker(*image, colour);
    const QPointF &end = points[count - 1];
    // A line that ends where it began is closed: no caps, and its last segment leads into its first.
    const bool closed = points[0].x() == end.x() && points[0].y() == end.y();
    int caps = closed ? 0 : kCapBegin;
    if (closed) {
        const QPointF &before = count > 2 ? points[count - 2] : end;
        walker.lastPointOfClosedLine(before.x(), before.y(), points[0].x(), points[0].y());
    }
    Walker::End from = walker.end(points[0]);
    for (int i = 1; i < count; ++i) {
        if (!closed && i == count - 1)
            caps |= kCapEnd;
        const Walker::End to = walker.end(points[i]);
        if (walker.line(from, to, caps, i == 1))
            from = to;
        caps = 0;
    }
    return true;
}

bool PolylineRaster::drawLines(QPainter *painter, const QLine *lines, int count, QRgb colour)
{
    QImage *image = writableImage(painter, colour);
    if (!image)
        return false;
    for (int i = 0; i < count; ++i) {
        if (lines[i].p1() == lines[i].p2())
            return false; // a dot, which QPainter draws its own way
    }
    Walker walker(*image, colour);
    for (int i = 0; i < count; ++i) {
        const QPointF p1 = lines[i].p1();
        const QPointF p2 = lines[i].p2();
        walker.restart();
        walker.line(walker.end(p1), walker.end(p2), kCapBegin | kCapEnd, true);
    }
    return true;
}
