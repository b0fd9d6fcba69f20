#pragma once

#include "CaptureSettings.h"

#include <QPointer>
#include <QWindow>

// The main window and the waveform window with the geometry the settings remember for them: taken from
// the windows when the settings are saved, given back to them when settings are applied at start-up or
// opened. A width of 0 or less means nothing is remembered and the window stays where the system put it.
class WindowPlacement
{
public:
    void setMainWindow(QWindow *window) { m_mainWindow = window; }
    void setWaveWindow(QWindow *window) { m_waveWindow = window; }

    WindowGeometry mainGeometry() const { return m_mainGeo; }
    WindowGeometry waveGeometry() const { return m_waveGeo; }
    void setMainGeometry(const WindowGeometry &g) { m_mainGeo = g; }
    void setWaveGeometry(const WindowGeometry &g) { m_waveGeo = g; }
    // Field 0 x, 1 y, 2 width, 3 height; any other field is -1.
    static int field(const WindowGeometry &g, int field);

    void takeFromWindows();
    void applyToWindows();

private:
    QPointer<QWindow> m_mainWindow;
    QPointer<QWindow> m_waveWindow;
    WindowGeometry m_mainGeo;
    WindowGeometry m_waveGeo;
};
