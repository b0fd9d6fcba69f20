#pragma once

#include <QtGlobal>

// The extent of the stored data on the displayed time axis.
struct DataSpan
{
    qint64 earliestMs = 0;
    qint64 latestMs = 0;
};

// The visible stretch of the time axis of the waveform window and its two measuring cursors. Pure
// arithmetic on display times (compressed times while gap compression is on); the owner supplies the data
// span and announces the changes. Widths are whole seconds, 1 to kMaxDisplaySeconds; times are 64-bit and
// saturate instead of wrapping.
class ViewWindow
{
public:
    static constexpr int kDefaultDisplaySeconds = 20;
    static constexpr int kMaxDisplaySeconds = 999999;
    static constexpr int kMaxLiveSeconds = 1200; // a followed live window is at most 20 minutes wide
    // Window times stay within +-2^60 ms, so sums and differences of two of them never overflow.
    static constexpr qint64 kLimitMs = qint64(1) << 60;

    qint64 t0() const { return m_t0; }
    qint64 t1() const { return m_t1; }
    int displaySeconds() const { return m_displaySeconds; }
    bool followLatest() const { return m_followLatest; }
    qint64 notifiedT1() const { return m_notifiedT1; }
    bool isEmpty() const { return m_t1 - m_t0 < 1; } // one instant (or less): nothing to zoom about
    qint64 cursorT(int index) const { return index == 0 ? m_cursor1T : m_cursor2T; }
    bool cursorActive(int index) const { return index == 0 ? m_cursor1Active : m_cursor2Active; }
    int cursorTick() const { return m_cursorTick; }

    static int clampSeconds(double seconds);

    void setFollowLatest(bool follow) { m_followLatest = follow; }
    // Stored as given after clamping, without moving the window (settings files).
    void setDisplaySecondsOnly(int seconds) { m_displaySeconds = clampSeconds(seconds); }
    void markNotified() { m_notifiedT1 = m_t1; }
    // True when the followed window moved by less than a thousandth of its width since the last announcement.
    bool movedTooLittle() const;

    void reset(); // [0, displaySeconds] with both cursors off, as after clearing the data
    void followTo(const DataSpan &span);
    // Not following, the right edge stays and the window reaches back the new width, but not before 0; a
    // window whose right edge lies at or before 0 becomes [0, width]. The window always runs forwards.
    void setDisplaySeconds(int seconds, const DataSpan &span);
    // False when the factor is not a finite number (nothing changes). An empty window only takes the new
    // width, as setDisplaySeconds gives it; any other leaves following.
    bool zoomAtCenter(double factor, qint64 anchorMs, bool running, const DataSpan &span);
    void pan(qint64 deltaMs);
    // That share of the window shown (its real width, not displaySeconds), in whole ms cut towards zero:
    // the step of a pan.
    qint64 share(double fraction) const;
    void fitAll(const DataSpan &span);

    // Returns false when only the switch changed (switching on over an empty window keeps the time).
    bool setCursorActive(int index, bool active);
    void setCursor(int index, qint64 timeMs);
    void setCursorsFromSettings(bool active1, qint64 time1, bool active2, qint64 time2);

private:
    qint64 m_t0 = 0;
    qint64 m_t1 = qint64(kDefaultDisplaySeconds) * 1000;
    qint64 m_notifiedT1 = 0;
    int m_displaySeconds = kDefaultDisplaySeconds;
    bool m_followLatest = true;
    qint64 m_cursor1T = -1; // negative: off
    qint64 m_cursor2T = -1;
    int m_cursorTick = 0;
    bool m_cursor1Active = false;
    bool m_cursor2Active = false;
};
