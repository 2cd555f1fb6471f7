/*
 * Answers from Qt's present windows alone, keeping nothing between calls, which window can take
 * input read late; a lookup that finds none returns null.
 */
#include "platform/gui/InputWindows.h"

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>

namespace platform {

bool TakesInput(const QWindow *window)
{
    if (!window || !window->isVisible())
        return false;
    const QWindow *modal = QGuiApplication::modalWindow();
    // Climbs through the transient parents, so a dialog opened over the modal window still takes
    // input; with no modal window the loop is skipped and the answer is true.
    for (const QWindow *w = window; modal && w; w = w->transientParent())
        if (w == modal)
            return true;
    return !modal;
}

QWindow *WindowNumbered(quint32 number)
{
    // The handle is checked first, as winId() would create a native window where there is none.
    for (QWindow *window : QGuiApplication::allWindows())
        if (window->handle() && static_cast<quint32>(window->winId()) == number)
            return window;
    return nullptr;
}

QWindow *WindowForAKey()
{
    if (QWindow *focus = QGuiApplication::focusWindow(); focus && focus->handle())
        return focus;
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (window->handle() && window->isVisible())
            return window;
    return nullptr;
}

QWindow *WindowAt(QPoint point, const QWindow *readFor)
{
    const auto there = [&](QWindow *window) {
        // Refuses null too, so focusWindow() and topLevelAt() results can be passed unchecked.
        return window && window != readFor && window->isVisible() && window->geometry().contains(point);
    };
    if (QWindow *focus = QGuiApplication::focusWindow(); there(focus))
        return focus;
    if (QWindow *top = QGuiApplication::topLevelAt(point); there(top))
        return top;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    const auto any = std::find_if(windows.begin(), windows.end(), there);
    return any != windows.end() ? *any : nullptr;
}

} // namespace platform
