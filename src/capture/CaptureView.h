#pragma once

#include "ViewWindow.h"

#include <QObject>
#include <QString>

class WaveDatabase;

// The time axis of the waveform window as the capture offers it: the view window and the cursors of
// ViewWindow over the stored data, on the compressed axis while gap compression is on, with every change
// announced in the order the window relies on. Announcing the window records its right edge for the
// refresh throttle and emits windowChanged.
class CaptureView : public QObject
{
    Q_OBJECT

public:
    explicit CaptureView(const WaveDatabase &database, QObject *parent = nullptr);

    const ViewWindow &window() const { return m_window; }
    ViewWindow &window() { return m_window; }
    bool compressGaps() const { return m_compressGaps; }
    void setCompressGapsOnly(bool b) { m_compressGaps = b; }

    qint64 toDisplayTime(qint64 realMs) const;
    qint64 toRealTime(qint64 displayMs) const;
    qint64 realT0() const { return toRealTime(m_window.t0()); }
    qint64 realT1() const { return toRealTime(m_window.t1()); }

    void announce();
    // Moves the window so the newest sample is at its right edge; announces nothing.
    void followToLatest();
    void setDisplaySeconds(int seconds);
    void zoomWindow(double factor);
    void zoomAtCenter(double factor, qint64 anchorMs, bool running);
    void pan(qint64 deltaMs);
    void setFollowLatest(bool b);
    void fitAllData();
    void setCompressGaps(bool b);
    void setCursorActive(int index, bool b);
    void cursorsOff();
    void setCursor(int index, qint64 timeMs);
    // The value of the sample nearest to a display time; 0 for a negative time or no sample.
    double valueAt(const QString &key, qint64 displayMs) const;
    // Back to [0, displaySeconds] with both cursors off, as after clearing the data.
    void reset();
    // After the cursors were set from a settings file.
    void announceCursors();

signals:
    void displaySecondsChanged();
    void followLatestChanged();
    void windowChanged();
    void cursorChanged();
    void cursor1ActiveChanged();
    void cursor2ActiveChanged();
    void compressGapsChanged();

private:
    DataSpan displaySpan() const;

    const WaveDatabase &m_database;
    ViewWindow m_window;
    bool m_compressGaps = false;
};
