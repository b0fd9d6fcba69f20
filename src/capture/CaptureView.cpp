/*
 * Wraps a ViewWindow over the WaveDatabase's data, converting times between the real axis and the
 * compressed axis while gap compression is on. Most changes call the matching ViewWindow method
 * with the current data span in display time, emit their specific signals, and then call
 * announce(). announce() calls markNotified and emits windowChanged, so windowChanged comes after
 * the specific signals.
 */
#include "CaptureView.h"

#include "WaveDatabase.h"

#include <algorithm>
#include <cmath>

CaptureView::CaptureView(const WaveDatabase &database, QObject *parent) : QObject(parent), m_database(database) {}

qint64 CaptureView::toDisplayTime(qint64 realMs) const
{
    // With compression off both axes are the same, here and in toRealTime.
    return m_compressGaps ? m_database.toCompressed(realMs) : realMs;
}

qint64 CaptureView::toRealTime(qint64 displayMs) const
{
    return m_compressGaps ? m_database.toReal(displayMs) : displayMs;
}

DataSpan CaptureView::displaySpan() const
{
    DataSpan span;
    // No data gives a default DataSpan; a negative latest time is raised to 0 before the
    // conversion.
    if (!m_database.dataExtent(span.earliestMs, span.latestMs))
        return DataSpan();
    return DataSpan{toDisplayTime(span.earliestMs), toDisplayTime(std::max<qint64>(span.latestMs, 0))};
}

void CaptureView::announce()
{
    m_window.markNotified();
    emit windowChanged();
}

void CaptureView::followToLatest()
{
    m_window.followTo(displaySpan());
}

void CaptureView::setDisplaySeconds(int seconds)
{
    m_window.setDisplaySeconds(seconds, displaySpan());
    emit displaySecondsChanged();
    announce();
}

void CaptureView::zoomWindow(double factor)
{
    if (std::isfinite(factor))
        setDisplaySeconds(ViewWindow::clampSeconds(std::trunc(m_window.displaySeconds() * factor)));
}

void CaptureView::zoomAtCenter(double factor, qint64 anchorMs, bool running)
{
    // An empty window only takes the new width, as setDisplaySeconds gives it, and keeps following as it
    // was: there is no change of following to announce.
    const bool empty = m_window.isEmpty();
    // Nothing is emitted when the window reports no change.
    if (!m_window.zoomAtCenter(factor, anchorMs, running, displaySpan()))
        return;
    if (!empty)
        emit followLatestChanged();
    emit displaySecondsChanged();
    announce();
}

void CaptureView::pan(qint64 deltaMs)
{
    // Read before the pan, so followLatestChanged is emitted only when following was on
    // beforehand.
    const bool wasFollowing = m_window.followLatest();
    m_window.pan(deltaMs);
    if (wasFollowing)
        emit followLatestChanged();
    announce();
}

void CaptureView::setFollowLatest(bool b)
{
    m_window.setFollowLatest(b);
    // Turning following on jumps to the newest data and switches both cursors off. That path
    // announces only through setCursorActive, when the window reports a cursor change.
    if (b) {
        followToLatest();
        cursorsOff();
    }
    emit followLatestChanged();
}

void CaptureView::fitAllData()
{
    qint64 earliest = 0;
    qint64 latest = 0;
    // With no data there is nothing to fit, so only following is switched off; the signals follow
    // either way.
    if (m_database.dataExtent(earliest, latest))
        m_window.fitAll(DataSpan{toDisplayTime(earliest), toDisplayTime(latest)});
    else
        m_window.setFollowLatest(false);
    emit followLatestChanged();
    emit displaySecondsChanged();
    announce();
}

void CaptureView::setCompressGaps(bool b)
{
    if (b == m_compressGaps)
        return;
    // The window changes axis: placed again on the new one.
    m_compressGaps = b;
    // A following window jumps to the latest data on the new axis. Otherwise fitAllData places it
    // and announces on its own, before the announce below.
    if (m_window.followLatest())
        followToLatest();
    else
        fitAllData();
    emit compressGapsChanged();
    announce();
}

void CaptureView::setCursorActive(int index, bool b)
{
    if (m_window.setCursorActive(index, b)) {
        emit cursorChanged();
        announce();
    }
    // The active-changed signal is emitted even when nothing changed, and any index other than 0
    // emits cursor2ActiveChanged.
    if (index == 0)
        emit cursor1ActiveChanged();
    else
        emit cursor2ActiveChanged();
}

void CaptureView::cursorsOff()
{
    setCursorActive(0, false);
    setCursorActive(1, false);
}

void CaptureView::setCursor(int index, qint64 timeMs)
{
    if (index != 0 && index != 1)
        return;
    m_window.setCursor(index, timeMs);
    emit cursorChanged();
    announce();
}

double CaptureView::valueAt(const QString &key, qint64 displayMs) const
{
    // Negative times return 0 before any conversion, as does a time with no nearest sample.
    if (displayMs < 0)
        return 0.0;
    const std::optional<WaveSample> sample = m_database.nearestSample(key, toRealTime(displayMs));
    return sample ? sample->value : 0.0;
}

void CaptureView::reset()
{
    // All cursor signals are emitted unconditionally before announce.
    m_window.reset();
    emit cursorChanged();
    emit cursor1ActiveChanged();
    emit cursor2ActiveChanged();
    announce();
}

void CaptureView::announceCursors()
{
    emit cursorChanged();
    emit cursor1ActiveChanged();
    emit cursor2ActiveChanged();
}
