/*
 * Keeps the visible time window [m_t0, m_t1] in milliseconds, a display width in whole seconds, a
 * follow-latest flag and two cursors. Times are clamped to ±kLimitMs, so sums of two times stay in
 * range. Zooming, panning and fitAll turn following off, while setDisplaySeconds pins the window
 * to the newest data as long as following is on. Every cursor change increments m_cursorTick.
 */
#include "ViewWindow.h"

#include <algorithm>
#include <cmath>

namespace {

// The double is clamped before the conversion, so out-of-range values cannot overflow the qint64
// cast.
qint64 clampTime(double ms)
{
    return qint64(std::clamp(ms, -double(ViewWindow::kLimitMs), double(ViewWindow::kLimitMs)));
}

qint64 clampTime(qint64 ms)
{
    return std::clamp(ms, -ViewWindow::kLimitMs, ViewWindow::kLimitMs);
}

// Both terms lie within +-kLimitMs, so the sum cannot overflow before it is clamped.
qint64 addTime(qint64 a, qint64 b)
{
    return clampTime(clampTime(a) + clampTime(b));
}

} // namespace

int ViewWindow::clampSeconds(double seconds)
{
    // Fractions are truncated, so 2.9 gives 2.
    if (!(seconds >= 1.0)) // also NaN
        return 1;
    return int(std::min(seconds, double(kMaxDisplaySeconds)));
}

bool ViewWindow::movedTooLittle() const
{
    const qint64 span = m_t1 - m_t0;
    // True when the right edge has moved less than a thousandth of the span since the last
    // notified edge. With a 60000 ms span a move of 59 ms counts as too little, and so does any
    // move backwards.
    return m_notifiedT1 >= 1 && span > 999 && span / 1000 > m_t1 - m_notifiedT1;
}

// A cursor time of -1 means the cursor has no position. Following is left as it is.
void ViewWindow::reset()
{
    m_cursor1T = -1;
    m_cursor2T = -1;
    ++m_cursorTick;
    m_t0 = 0;
    m_t1 = qint64(m_displaySeconds) * 1000;
    m_cursor1Active = false;
    m_cursor2Active = false;
}

void ViewWindow::followTo(const DataSpan &span)
{
    // The newest sample at the right edge; the window never starts before the first sample.
    m_t1 = clampTime(span.latestMs);
    // With 10 s shown, latest 25000 and earliest 20000, the window is 20000..25000, narrower than
    // the display width.
    m_t0 = std::max(m_t1 - qint64(m_displaySeconds) * 1000, clampTime(span.earliestMs));
}

void ViewWindow::setDisplaySeconds(int seconds, const DataSpan &span)
{
    m_displaySeconds = clampSeconds(seconds);
    if (m_followLatest) {
        followTo(span);
        return;
    }
    const qint64 widthMs = qint64(m_displaySeconds) * 1000;
    // A window panned to the left of 0 would otherwise run backwards: [0, t1] with t1 < 0.
    if (m_t1 <= 0)
        m_t1 = widthMs;
    // The right edge stays; t1 = 5000 with a width of 10000 gives 0..5000.
    m_t0 = std::max<qint64>(m_t1 - widthMs, 0);
}

bool ViewWindow::zoomAtCenter(double factor, qint64 anchorMs, bool running, const DataSpan &span)
{
    if (!std::isfinite(factor))
        return false;
    const qint64 width = m_t1 - m_t0;
    const int d = m_displaySeconds;
    if (isEmpty()) {
        setDisplaySeconds(clampSeconds(std::trunc(d * factor)), span);
        return true;
    }
    // Rounded to whole seconds; a zoom always changes the width by at least one second.
    double s = std::trunc(std::clamp(d * factor + 0.5, 0.0, 2.0 * kMaxDisplaySeconds));
    // The anchor's fraction of the way across the window, which it keeps after the zoom.
    const double f = (double(anchorMs) - double(m_t0)) / double(width);
    if (factor > 1.0 && s <= d)
        s = d + 1;
    if (factor < 1.0 && s >= d)
        s = d - 1;
    s = std::max(s, 1.0);
    if (m_followLatest && running)
        s = std::min(s, double(kMaxLiveSeconds));
    m_displaySeconds = clampSeconds(s);
    m_followLatest = false;
    const qint64 widthMs = qint64(m_displaySeconds) * 1000;
    m_t0 = clampTime(double(clampTime(anchorMs)) - std::trunc(double(widthMs) * f));
    // Anchor 2500 at f 0.25 with a new width of 20000 would start at -2500, so the window is moved
    // to 0..20000.
    if (m_t0 < 0) {
        m_t0 = 0;
        m_t1 = widthMs;
    } else {
        m_t1 = addTime(m_t0, widthMs);
    }
    return true;
}

void ViewWindow::pan(qint64 deltaMs)
{
    m_followLatest = false;
    m_t0 = addTime(m_t0, deltaMs);
    m_t1 = addTime(m_t1, deltaMs);
}

qint64 ViewWindow::share(double fraction) const
{
    if (!std::isfinite(fraction))
        return 0;
    // A reversed window counts as width 0.
    return clampTime(std::trunc(double(std::max<qint64>(m_t1 - m_t0, 0)) * fraction));
}

void ViewWindow::fitAll(const DataSpan &span)
{
    m_followLatest = false;
    // Following is turned off even when there is no data span to fit.
    if (span.latestMs <= span.earliestMs)
        return;
    m_t0 = clampTime(span.earliestMs);
    m_t1 = clampTime(span.latestMs);
    // Integer division truncates first, so a 500 ms span gives 0 and then 1 second, while the
    // window itself stays 500 ms.
    m_displaySeconds = clampSeconds(double((m_t1 - m_t0) / 1000));
}

bool ViewWindow::setCursorActive(int index, bool active)
{
    bool &flag = index == 0 ? m_cursor1Active : m_cursor2Active;
    qint64 &time = index == 0 ? m_cursor1T : m_cursor2T;
    flag = active;
    // The flag is set even when activation fails on an empty window, and the cursor time is not
    // moved then.
    if (active && m_t1 <= m_t0)
        return false;
    const qint64 width = m_t1 - m_t0;
    // A quarter into the window for cursor 1, three quarters for cursor 2, rounded down.
    const qint64 offset = index == 0 ? width / 4 : (width / 4) * 3 + (width % 4) * 3 / 4;
    time = active ? m_t0 + offset : -1;
    ++m_cursorTick;
    return true;
}

void ViewWindow::setCursor(int index, qint64 timeMs)
{
    qint64 &time = index == 0 ? m_cursor1T : m_cursor2T;
    // Clamped into the window; the active flag is left unchanged.
    time = std::min(std::max(timeMs, m_t0), m_t1);
    ++m_cursorTick;
}

void ViewWindow::setCursorsFromSettings(bool active1, qint64 time1, bool active2, qint64 time2)
{
    m_cursor1Active = active1;
    m_cursor2Active = active2;
    // Times are taken as given, without clamping into the window.
    m_cursor1T = time1;
    m_cursor2T = time2;
    ++m_cursorTick;
}
