#include "platform/gui/FocusReplay.h"

#include "platform/gui/InputWindows.h"
#include "platform/gui/X11Events.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstring>

namespace platform {

namespace {

// How often the window whose focus was refused is looked at, while there is one.
constexpr int LookInterval = 20;

class Replay : public QObject
{
public:
    Replay()
    {
        look_.setInterval(LookInterval);
        connect(&look_, &QTimer::timeout, this, [this] { GiveBack(); });
    }

    void Note(const X11FocusEvent &focus)
    {
        // Focus that follows the pointer, or that no window has, says nothing of a window's own.
        if (focus.detail > X11NotifyNonlinearVirtual)
            return;
        QWindow *window = WindowNumbered(focus.window);
        if ((focus.responseType & ~X11SentByAnother) == X11FocusOut) {
            if (window == refused_) {
                refused_.clear();
                look_.stop();
            }
            return;
        }
        refused_ = window && window->isVisible() && !TakesInput(window) ? window : nullptr;
        if (refused_ && !look_.isActive())
            look_.start();
        else if (!refused_)
            look_.stop();
    }

    void GiveBack()
    {
        if (!refused_)
            look_.stop();
        if (!refused_ || TakesInput(QGuiApplication::focusWindow()) || !TakesInput(refused_))
            return;
        const auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 && x11->connection()) {
            X11FocusEvent focus{};
            focus.responseType = X11FocusIn;
            focus.detail = X11NotifyNonlinear;
            focus.window = static_cast<quint32>(refused_->winId());
            xcb_send_event(x11->connection(), false, focus.window, XCB_EVENT_MASK_FOCUS_CHANGE,
                           reinterpret_cast<const char *>(&focus));
            xcb_flush(x11->connection());
        }
        refused_.clear();
        look_.stop();
    }

private:
    // The window that the desktop last gave the focus to while a box kept it from input.
    QPointer<QWindow> refused_;
    QTimer look_;
};

Replay *TheReplay()
{
    static QPointer<Replay> replay;
    if (!replay && qApp) {
        replay = new Replay;
        replay->setParent(qApp);
    }
    return replay;
}

} // namespace

void NoteFocus(const void *x11Focus)
{
    X11FocusEvent focus;
    std::memcpy(&focus, x11Focus, sizeof focus);
    if (Replay *replay = TheReplay())
        replay->Note(focus);
}

void GiveBackTheFocusRefused()
{
    if (Replay *replay = TheReplay())
        replay->GiveBack();
}

} // namespace platform
