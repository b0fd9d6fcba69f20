#include "WaveFormPlot.h"

#include "CanSignalCapture.h"
#include "PlotTable.h"
#include "PolylineRaster.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

const QColor kSlotColours[PlotConfig::kSlotCount] = {QColor(0x00, 0x00, 0x00), QColor(0x8B, 0x45, 0x13),
                                                     QColor(0x00, 0x00, 0xFF), QColor(0x00, 0x64, 0x00)};
const QColor kCursorColours[2] = {QColor(0x00, 0xCE, 0xD1), QColor(0xCC, 0x84, 0x00)};
const QColor kGridColour(0xE0, 0xE0, 0xE0);
const QColor kFrameColour(0x88, 0x88, 0x88);
const QColor kGapLineColour(0xAA, 0xAA, 0xAA);
const QColor kGapFillColour(240, 240, 240, 200);

constexpr double kWheelOutFactor = 1.25; // wheel towards the user: a wider window
constexpr double kWheelInFactor = 0.8;
constexpr int kVerticalGridLines = 9;
constexpr int kHorizontalGridLines = 3;

// Far outside any panel but well inside int, so a cast never overflows however remote a time is.
double clampPixel(double x)
{
    return std::clamp(x, -1.0e6, 1.0e6);
}

// Where a cursor stands, in pixels; an empty window puts everything at the left edge.
double cursorX(qint64 t, double width, qint64 t0, qint64 t1)
{
    if (t1 <= t0)
        return 0.0;
    return (double(t) - double(t0)) / (double(t1) - double(t0)) * width;
}

// The frame: a 4-pixel pen stroked along the rectangle (0, 0, w - 2, h - 2) covers rows 0 and 1 at the top
// and the last four rows at the bottom.
constexpr double kFramePen = 4.0;
// A band fills the rows inside the frame less two rows of background on either side: its top edge is drawn
// on row 4 and its bottom edge on row h - 7. A level on an edge of its band (a flag resting at 0 in an
// automatic band of 0..1, the peak of a signal) then stands clear of the frame, and a 3-pixel dot on an
// edge row still leaves a row of background.
constexpr int kBandTopRow = 4;
constexpr int kBandBottomInset = 7;

// Value to y in a slot's band [lo, hi]; a value outside the band is held on the band's edge row.
struct YScale
{
    double hi = 0.0;
    double lo = 0.0;
    double top = 0.0;    // the row of hi
    double bottom = 0.0; // the row of lo

    YScale(double mid, double amp, int h)
    {
        const double a = std::max(amp, PlotTable::kMinAmp);
        hi = mid + a;
        lo = mid - a;
        top = kBandTopRow;
        bottom = h - kBandBottomInset;
        if (bottom < top) { // too low for a frame and margins: the whole height
            top = 0.0;
            bottom = std::max(h - 1.0, 0.0);
        }
    }

    double operator()(double v) const
    {
        if (hi == lo)
            return (top + bottom) * 0.5;
        return std::clamp(bottom - (v - lo) * (bottom - top) / (hi - lo), top, bottom);
    }
};

// The outline of a dense trace into out (room for 2 * w points): each valid column's maximum from left to
// right, then each valid column's minimum back. Returns the number of points.
//
// A flat stretch (a signal that holds its value, or one pinned to an edge) needs only its two ends: the
// middle one of three points at one height, in steps of at least a pixel the same way, is dropped. The line
// then covers the same pixels, provided it really went through the first of the three. It may not have: a
// line stays put on a step shorter than a pixel, which here happens only within a column (at the turn from
// the maxima back to the minima), so the points of that column it may still stand on are followed.
size_t buildOutline(const PixelBucket *columns, int w, const YScale &yOf, QPointF *out)
{
    size_t n = 0;
    size_t standsFrom = 0; // the line stands on one of the points from here on, all in one column
    bool straight = false; // the line went from the point before the last, where it stood, to the last
    for (int k = 0; k < 2 * w; ++k) {
        const bool back = k >= w;
        const int c = back ? 2 * w - 1 - k : k;
        if (!columns[c].valid)
            continue;
        const double x = c + 0.5;
        const double y = yOf(back ? columns[c].min : columns[c].max);
        if (straight) {
            const QPointF &a = out[n - 2];
            QPointF &b = out[n - 1];
            const bool onward = (a.x() < b.x() && b.x() + 1.0 <= x) || (a.x() > b.x() && b.x() - 1.0 >= x);
            if (onward && a.y() == y && b.y() == y) {
                b.setX(x);
                continue;
            }
        }
        // From another column the line comes here wherever it stands; within one, not when less than a
        // pixel away.
        bool reached = true;
        if (n >= 1 && out[n - 1].x() == x) {
            for (size_t i = standsFrom; i < n && reached; ++i) {
                const double dy = std::fabs(y - out[i].y());
                reached = dy == 0.0 || dy >= 1.0;
            }
        }
        straight = reached && n >= 1 && standsFrom == n - 1;
        if (reached)
            standsFrom = n;
        out[n++] = QPointF(x, y);
    }
    return n;
}

} // namespace

// What one paint reads from the capture, taken once so every part of the picture agrees.
struct WaveFormPlot::Frame
{
    CanSignalCapture *capture = nullptr;
    qint64 t0 = 0; // view window on the displayed axis (compressed while gaps are cut out)
    qint64 t1 = 0;
    qint64 r0 = 0; // the same window in real time
    qint64 r1 = 0;
    int w = 0;
    int h = 0;
    double pxPerMs = 0.0;
    bool compress = false;
    bool moving = false;

    double toDisplay(qint64 realMs) const
    {
        return double(compress ? capture->database().toCompressed(realMs) : realMs);
    }
    double xOf(qint64 realMs) const { return clampPixel((toDisplay(realMs) - double(t0)) * pxPerMs); }
    int columnOf(qint64 realMs) const { return int(std::clamp(std::trunc(xOf(realMs)), 0.0, double(w - 1))); }
};

WaveFormPlot::WaveFormPlot(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    setAcceptHoverEvents(true);
    setFlag(ItemAcceptsInputMethod, true);
    m_repaintTimer.setSingleShot(true);
    connect(&m_repaintTimer, &QTimer::timeout, this, [this] {
        if (m_pointsPending)
            update();
    });
}

WaveFormPlot::~WaveFormPlot() = default;

void WaveFormPlot::setPlotIndex(int index)
{
    if (index == m_plotIndex)
        return;
    m_plotIndex = index;
    emit plotIndexChanged();
    update();
}

int WaveFormPlot::widthPx() const
{
    return int(width());
}

int WaveFormPlot::cursorAt(double x, double width, qint64 t0, qint64 t1, qint64 cursor1T, qint64 cursor2T)
{
    const qint64 times[2] = {cursor1T, cursor2T};
    for (int i = 0; i < 2; ++i) {
        if (times[i] < 0)
            continue;
        if (std::fabs(x - cursorX(times[i], width, t0, t1)) < kCursorGrabPx)
            return i;
    }
    return -1;
}

qint64 WaveFormPlot::timeAt(double x, double width, qint64 t0, qint64 t1)
{
    if (width < 1.0)
        return t0;
    const double offset = std::trunc(x / width * (double(t1) - double(t0)));
    return qint64(std::clamp(double(t0) + offset, -double(ViewWindow::kLimitMs), double(ViewWindow::kLimitMs)));
}

void WaveFormPlot::restartRepaintTimer()
{
    // The threaded scene graph paints on its render thread while the GUI thread waits; the timer lives there.
    if (QThread::currentThread() == m_repaintTimer.thread()) {
        m_repaintTimer.start(kPointRepaintMs);
        return;
    }
    QTimer *timer = &m_repaintTimer;
    QMetaObject::invokeMethod(timer, [timer] { timer->start(kPointRepaintMs); }, Qt::QueuedConnection);
}

void WaveFormPlot::paint(QPainter *target)
{
    CanSignalCapture *capture = CanSignalCapture::instance();
    if (!capture)
        return;
    Frame f;
    f.capture = capture;
    f.t0 = capture->viewT0();
    f.t1 = capture->viewT1();
    f.w = int(width());
    f.h = int(height());
    if (f.w < 1 || f.h < 1)
        return;

    // The picture is opaque, so it is drawn on an image of our own, where the traces can be written pixel
    // by pixel, and copied over in one go. A scaled target (a high-density screen) is painted directly, so
    // its lines keep their full resolution.
    QPainter canvasPainter;
    QPainter *painter = target;
    const bool onCanvas = target->transform().isIdentity();
    if (onCanvas) {
        if (m_canvas.width() != f.w || m_canvas.height() != f.h)
            m_canvas = QImage(f.w, f.h, QImage::Format_RGB32);
        canvasPainter.begin(&m_canvas);
        canvasPainter.setRenderHints(target->renderHints());
        painter = &canvasPainter;
    }
    paintPicture(painter, f);
    if (onCanvas) {
        canvasPainter.end();
        target->drawImage(0, 0, m_canvas);
    }
}

void WaveFormPlot::paintPicture(QPainter *painter, Frame &f)
{
    CanSignalCapture *capture = f.capture;

    // While a followed live view moves, dots would flicker along; they come back once it rests.
    if (capture->running() && (f.t0 != m_lastViewT0 || f.t1 != m_lastViewT1)) {
        f.moving = capture->followLatest();
        if (f.moving)
            restartRepaintTimer();
    }
    m_lastViewT0 = f.t0;
    m_lastViewT1 = f.t1;

    const bool antialiased = painter->testRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->fillRect(QRect(0, 0, f.w, f.h), Qt::white);
    QLine grid[kVerticalGridLines + kHorizontalGridLines];
    for (int k = 1; k <= kVerticalGridLines; ++k)
        grid[k - 1] = QLine(k * f.w / 10, 0, k * f.w / 10, f.h);
    // The horizontal lines mark the quarters of every band: each lies on the row that a level at that
    // quarter of its band is drawn on (a one-pixel line at y covers row floor(y)).
    const YScale quarters(2.0, 2.0, f.h); // the band 0..4
    for (int k = 1; k <= kHorizontalGridLines; ++k) {
        const int y = int(std::floor(quarters(double(k))));
        grid[kVerticalGridLines + k - 1] = QLine(0, y, f.w, y);
    }
    painter->setPen(QPen(kGridColour, 1.0));
    if (!PolylineRaster::drawLines(painter, grid, kVerticalGridLines + kHorizontalGridLines, kGridColour.rgba()))
        painter->drawLines(grid, kVerticalGridLines + kHorizontalGridLines);
    painter->setPen(QPen(kFrameColour, kFramePen));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(QRectF(0.0, 0.0, f.w - 2.0, f.h - 2.0));
    painter->setRenderHint(QPainter::Antialiasing, antialiased);

    if (m_plotIndex < 0 || m_plotIndex >= PlotTable::kPlotCount)
        return;

    f.compress = capture->compressGaps();
    const WaveDatabase &db = capture->database();
    f.r0 = f.compress ? db.toReal(f.t0) : f.t0;
    f.r1 = f.compress ? db.toReal(f.t1) : f.t1;
    f.pxPerMs = f.t1 > f.t0 ? double(f.w) / (double(f.t1) - double(f.t0)) : 0.0;

    m_pointsPending = false;
    const PlotConfig &plot = capture->plots().plot(m_plotIndex);
    for (int i = 0; i < PlotConfig::kSlotCount; ++i) {
        const PlotSlot &slot = plot.slotList[size_t(i)];
        if (!slot.name.isEmpty() && slot.visible)
            paintTrace(painter, f, i, slot);
    }

    painter->setRenderHint(QPainter::Antialiasing, false);
    if (f.compress)
        paintGaps(painter, f);
    paintCursors(painter, f);
    painter->setRenderHint(QPainter::Antialiasing, antialiased);
}

void WaveFormPlot::paintTrace(QPainter *painter, const Frame &f, int slotIndex, const PlotSlot &slot)
{
    const YScale yOf(slot.mid, slot.amp, f.h);

    WaveDatabase &db = f.capture->database();
    const auto [first, end] = db.indexRange(slot.name, f.r0, f.r1);
    if (first >= end)
        return;
    const WaveSeries *series = db.series(slot.name);

    const QColor &colour = kSlotColours[slotIndex];
    painter->setPen(QPen(colour, 1.0));
    painter->setBrush(colour);
    if (m_points.size() < 2 * size_t(f.w))
        m_points.resize(2 * size_t(f.w));
    m_pointCount = 0;

    if (end - first > f.w) {
        // More samples than columns: the envelope of one min/max bucket per column.
        if (m_pixelBuckets.size() < size_t(f.w))
            m_pixelBuckets.resize(size_t(f.w));
        std::fill_n(m_pixelBuckets.begin(), f.w, PixelBucket());
        PixelBucket *columns = m_pixelBuckets.data();
        const auto foldInto = [columns](int column, double min, double max) {
            PixelBucket &b = columns[column];
            if (!b.valid) {
                b = PixelBucket{min, max, true};
                return;
            }
            b.min = std::min(b.min, min);
            b.max = std::max(b.max, max);
        };
        const BucketSet &set = db.minMaxBuckets(slot.name, f.r0, f.r1, f.w);
        if (!set.buckets.empty()) {
            for (size_t i = 0; i < set.buckets.size(); ++i) {
                const ValueBucket &b = set.buckets[i];
                if (b.valid)
                    foldInto(f.columnOf(set.start + qint64(i) * set.step), b.min, b.max);
            }
        } else {
            series->forEach(first, end, [&](qint64 t, double v) { foldInto(f.columnOf(t), v, v); });
        }
        m_pointCount = buildOutline(columns, f.w, yOf, m_points.data());
        painter->setBrush(Qt::NoBrush);
        drawPolyline(painter, colour);
        return;
    }

    const bool sparse = 4 * (end - first) < f.w;
    if (sparse)
        m_pointsPending = true;
    series->forEach(first, end, [&](qint64 t, double v) { m_points[m_pointCount++] = QPointF(f.xOf(t), yOf(v)); });
    painter->setBrush(Qt::NoBrush);
    drawPolyline(painter, colour);
    if (sparse && f.capture->showPoints() && !f.moving) {
        QPen dot(colour, 3.0);
        dot.setCapStyle(Qt::RoundCap);
        painter->setPen(dot);
        painter->drawPoints(m_points.data(), int(m_pointCount));
    }
}

void WaveFormPlot::drawPolyline(QPainter *painter, const QColor &colour)
{
    if (!PolylineRaster::draw(painter, m_points.data(), int(m_pointCount), colour.rgba()))
        painter->drawPolyline(m_points.data(), int(m_pointCount));
}

void WaveFormPlot::paintGaps(QPainter *painter, const Frame &f)
{
    const WaveDatabase &db = f.capture->database();
    const std::vector<TimeGap> &gaps = db.gaps();
    painter->setBrush(kGapFillColour);
    painter->setPen(QPen(kGapLineColour, 1.0, Qt::DashLine));
    // A gap is cut out whole: its start and end meet at one compressed time, ascending from gap to gap.
    const auto cutOf = [&db](const TimeGap &g) { return db.toCompressed(g.startMs); };
    auto it = std::partition_point(gaps.begin(), gaps.end(), [&](const TimeGap &g) { return cutOf(g) < f.t0; });
    for (; it != gaps.end(); ++it) {
        const qint64 cut = cutOf(*it);
        if (cut > f.t1)
            break;
        painter->drawRect(QRectF(clampPixel((double(cut) - double(f.t0)) * f.pxPerMs), 0.0, 2.0, f.h));
    }
    painter->setBrush(Qt::NoBrush);
}

void WaveFormPlot::paintCursors(QPainter *painter, const Frame &f)
{
    const qint64 times[2] = {f.capture->cursor1T(), f.capture->cursor2T()};
    for (int i = 0; i < 2; ++i) {
        if (times[i] < 0)
            continue;
        // Cursor times are drawn as stored: they are already on the displayed axis.
        const double x = std::trunc(clampPixel(cursorX(times[i], f.w, f.t0, f.t1)));
        painter->setPen(QPen(kCursorColours[i], 1.0));
        painter->drawLine(QPointF(x, 0.0), QPointF(x, f.h));
    }
}

void WaveFormPlot::mousePressEvent(QMouseEvent *event)
{
    forceActiveFocus(Qt::MouseFocusReason);
    CanSignalCapture *capture = CanSignalCapture::instance();
    if (capture) {
        const int hit = cursorAt(event->position().x(), widthPx(), capture->viewT0(), capture->viewT1(),
                                 capture->cursor1T(), capture->cursor2T());
        if (hit >= 0) {
            m_dragCursor = hit;
            event->accept();
            return;
        }
    }
    QQuickPaintedItem::mousePressEvent(event);
}

void WaveFormPlot::mouseMoveEvent(QMouseEvent *event)
{
    CanSignalCapture *capture = CanSignalCapture::instance();
    if (!capture || m_dragCursor < 0)
        return;
    capture->setCursor(m_dragCursor,
                       timeAt(event->position().x(), widthPx(), capture->viewT0(), capture->viewT1()));
    event->accept();
    update();
}

void WaveFormPlot::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragCursor = -1;
    event->accept();
    QQuickPaintedItem::mouseReleaseEvent(event);
}

void WaveFormPlot::hoverMoveEvent(QHoverEvent *event)
{
    CanSignalCapture *capture = CanSignalCapture::instance();
    if (!capture)
        return;
    const bool onCursor = cursorAt(event->position().x(), widthPx(), capture->viewT0(), capture->viewT1(),
                                   capture->cursor1T(), capture->cursor2T()) >= 0;
    setCursor(onCursor ? Qt::SizeHorCursor : Qt::ArrowCursor);
}

void WaveFormPlot::hoverLeaveEvent(QHoverEvent *)
{
    setCursor(Qt::ArrowCursor);
}

void WaveFormPlot::wheelEvent(QWheelEvent *event)
{
    CanSignalCapture *capture = CanSignalCapture::instance();
    const int delta = event->angleDelta().y();
    if (!capture || delta == 0)
        return;
    const qint64 anchor = timeAt(event->position().x(), widthPx(), capture->viewT0(), capture->viewT1());
    capture->zoomAtCenter(delta < 0 ? kWheelOutFactor : kWheelInFactor, anchor);
    event->accept();
}

void WaveFormPlot::keyPressEvent(QKeyEvent *event)
{
    CanSignalCapture *capture = CanSignalCapture::instance();
    if (capture && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        // A tenth of the window shown per key press.
        capture->panWindowShare(event->key() == Qt::Key_Left ? -0.1 : 0.1);
        event->accept();
        return;
    }
    QQuickPaintedItem::keyPressEvent(event);
}
