#include "WindowPlacement.h"

namespace {

WindowGeometry geometryOf(const QWindow &window)
{
    // The window without its frame, as QWindow places it.
    return WindowGeometry{window.x(), window.y(), window.width(), window.height()};
}

void place(QWindow *window, const WindowGeometry &g)
{
    if (!window || g.width <= 0)
        return;
    window->setPosition(g.x, g.y);
    window->resize(g.width, g.height);
}

} // namespace

int WindowPlacement::field(const WindowGeometry &g, int field)
{
    switch (field) {
    case 0:
        return g.x;
    case 1:
        return g.y;
    case 2:
        return g.width;
    case 3:
        return g.height;
    default:
        return -1;
    }
}

void WindowPlacement::takeFromWindows()
{
    if (m_mainWindow)
        m_mainGeo = geometryOf(*m_mainWindow);
    if (m_waveWindow)
        m_waveGeo = geometryOf(*m_waveWindow);
}

void WindowPlacement::applyToWindows()
{
    place(m_mainWindow, m_mainGeo);
    place(m_waveWindow, m_waveGeo);
}
