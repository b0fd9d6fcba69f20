#pragma once

#include "CaptureSettings.h"

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWindow>

// The main window and the waveform window with the geometry the settings remember for them: taken from
// the windows when the settings are saved, given back to them when settings are applied at start-up or
// opened. A width of 0 or less means nothing is remembered and the window stays where the system puts it,
// unless it is larger than its screen.
//
// Only a window that has been shown in this run gives its geometry: one never shown stands wherever Qt
// created it (at 0,0), which is no place the user chose, so what was remembered before stays. A remembered
// geometry is given back only as far as the screens there are now allow: the window goes onto the screen
// that holds most of it, with its title bar and the close button at its right end in reach. A window that
// nothing is remembered for and that is larger than its screen is brought onto it the same way.
class WindowPlacement
{
public:
    WindowPlacement() = default;
    WindowPlacement(const WindowPlacement &) = delete;
    WindowPlacement &operator=(const WindowPlacement &) = delete;
    ~WindowPlacement();

    void setMainWindow(QWindow *window) { m_main.track(window); }
    void setWaveWindow(QWindow *window) { m_wave.track(window); }

    WindowGeometry mainGeometry() const { return m_mainGeo; }
    WindowGeometry waveGeometry() const { return m_waveGeo; }
    void setMainGeometry(const WindowGeometry &g) { m_mainGeo = g; }
    void setWaveGeometry(const WindowGeometry &g) { m_waveGeo = g; }
    // Field 0 x, 1 y, 2 width, 3 height; any other field is -1.
    static int field(const WindowGeometry &g, int field);

    void takeFromWindows();
    void applyToWindows();

    // The geometry of a window's client area `g` moved onto one of `screens` (their available areas, the
    // primary first): onto the one that holds most of the window's frame (the primary when none holds any of
    // it), with the whole frame inside that screen. A window larger than the screen is made smaller, down to
    // `minSize`; one still wider keeps its right end (and its close button) on the screen, one still higher
    // its title bar. `frame` is the window's frame around its client area.
    static WindowGeometry fitted(const WindowGeometry &g, const QList<QRect> &screens, const QMargins &frame,
                                 const QSize &minSize, const QSize &maxSize);

    // A frame the system has not told yet (the window not shown, or not yet framed by the window manager) is
    // taken to be this large: a title bar of 40 and borders of 8 pixels, more than most systems draw.
    static constexpr QMargins kAssumedFrame{8, 40, 8, 8};

private:
    // One window, and whether it has been shown since it was handed over.
    struct Tracked
    {
        void track(QWindow *w);
        void release();

        QPointer<QWindow> window;
        bool shown = false;
        QMetaObject::Connection visibleConnection;
    };

    static void place(QWindow *window, const WindowGeometry &g);

    Tracked m_main;
    Tracked m_wave;
    WindowGeometry m_mainGeo;
    WindowGeometry m_waveGeo;
};
