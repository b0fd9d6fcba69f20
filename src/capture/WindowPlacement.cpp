/*
 * Remembers and restores the geometry of the main and wave windows. takeFromWindows copies a
 * window's frameless geometry only if that window has been shown since it was tracked.
 * applyToWindows passes the stored values to place, which fits them to the available screen areas
 * through fitted and clampedStart. A stored width of 0 means nothing is remembered, and the window
 * is then moved only when it would not fit its screen.
 */
#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace {

WindowGeometry geometryOf(const QWindow &window)
{
    // The window without its frame, as QWindow places it.
    return WindowGeometry{window.x(), window.y(), window.width(), window.height()};
}

// availableGeometry leaves out areas the system reserves, such as task bars.
QList<QRect> availableScreens()
{
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    return areas;
}

// Where `length` fits between `low` and `high` (inclusive) closest to `at`; a length that does not fit keeps
// its far end at `high` when `keepFarEnd`, else its near end at `low`.
int clampedStart(int at, int length, int low, int high, bool keepFarEnd)
{
    // QRect::right() is inclusive, hence the + 1: at 1900 with length 400 on 0..1919 gives
    // lastStart 1520, which is the result. Length 2000 gives -80, which is returned with
    // keepFarEnd and otherwise becomes 0.
    const int lastStart = high + 1 - length;
    if (lastStart < low)
        return keepFarEnd ? lastStart : low;
    return std::clamp(at, low, lastStart);
}

} // namespace

WindowPlacement::~WindowPlacement()
{
    // This disconnects the visibleChanged handlers, which capture the Tracked members.
    m_main.release();
    m_wave.release();
}

void WindowPlacement::Tracked::track(QWindow *w)
{
    release();
    window = w;
    // shown only ever turns true while a window is tracked, so a window shown and then hidden
    // still counts.
    shown = w && w->isVisible();
    if (w)
        visibleConnection = QObject::connect(w, &QWindow::visibleChanged, [this](bool visible) {
            if (visible)
                shown = true;
        });
}

void WindowPlacement::Tracked::release()
{
    QObject::disconnect(visibleConnection);
    window = nullptr;
    shown = false;
}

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
    if (m_main.window && m_main.shown)
        m_mainGeo = geometryOf(*m_main.window);
    if (m_wave.window && m_wave.shown)
        m_waveGeo = geometryOf(*m_wave.window);
}

void WindowPlacement::applyToWindows()
{
    place(m_main.window, m_mainGeo);
    place(m_wave.window, m_waveGeo);
}

void WindowPlacement::place(QWindow *window, const WindowGeometry &g)
{
    if (!window)
        return;
    const QMargins known = window->frameMargins();
    // Before a window is first shown its frame margins may still be all zero, so kAssumedFrame is
    // used instead.
    const QMargins frame = known.isNull() ? kAssumedFrame : known;
    WindowGeometry at;
    if (g.width > 0) {
        at = fitted(g, availableScreens(), frame, window->minimumSize(), window->maximumSize());
    } else {
        // Nothing remembered: the system places the window, unless the window is larger than its screen,
        // where the system would leave its close button (or more) off the screen.
        const QScreen *screen = window->screen();
        if (!screen)
            return;
        const QRect area = screen->availableGeometry();
        if (window->width() + frame.left() + frame.right() <= area.width()
            && window->height() + frame.top() + frame.bottom() <= area.height())
            return;
        at = fitted(geometryOf(*window), {area}, frame, window->minimumSize(), window->maximumSize());
    }
    window->setPosition(at.x, at.y);
    window->resize(at.width, at.height);
}

WindowGeometry WindowPlacement::fitted(const WindowGeometry &g, const QList<QRect> &screens, const QMargins &frame,
                                       const QSize &minSize, const QSize &maxSize)
{
    if (screens.isEmpty())
        return g;
    // std::clamp needs low <= high, so a maximum below the minimum is raised to it.
    int width = std::clamp(g.width, minSize.width(), std::max(minSize.width(), maxSize.width()));
    int height = std::clamp(g.height, minSize.height(), std::max(minSize.height(), maxSize.height()));
    const QRect outer(g.x - frame.left(), g.y - frame.top(), width + frame.left() + frame.right(),
                      height + frame.top() + frame.bottom());

    // The screen that shares the largest area with the framed window wins; if none overlaps, the
    // first screen is kept.
    QRect screen = screens.constFirst();
    qint64 bestArea = 0;
    for (const QRect &candidate : screens) {
        const QRect common = candidate.intersected(outer);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            bestArea = area;
            screen = candidate;
        }
    }

    // Smaller where the screen is smaller, as far as the window allows.
    width = std::max(minSize.width(), std::min(width, screen.width() - frame.left() - frame.right()));
    height = std::max(minSize.height(), std::min(height, screen.height() - frame.top() - frame.bottom()));
    const int outerWidth = width + frame.left() + frame.right();
    const int outerHeight = height + frame.top() + frame.bottom();
    // An oversized window keeps its right edge on the screen horizontally and its top edge
    // vertically. The frame is then added back so the result is the client position.
    const int left = clampedStart(outer.left(), outerWidth, screen.left(), screen.right(), true);
    const int top = clampedStart(outer.top(), outerHeight, screen.top(), screen.bottom(), false);
    return WindowGeometry{left + frame.left(), top + frame.top(), width, height};
}
