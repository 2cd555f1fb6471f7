#include "platform/gui/FocusReplay.h"

#include "platform/gui/InputWindows.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <array>
#include <cstring>

namespace platform {

namespace {

// How often the window whose focus was refused is looked at, while there is one.
constexpr int LookInterval = 20;

// The bit of an event's type that marks an event that another program sent.
constexpr quint8 SentByAnother = 0x80;

class Replay : public QObject
{
public:
    Replay()
    {
        look_.setInterval(LookInterval);
        connect(&look_, &QTimer::timeout, this, [this] { GiveBack(); });
    }

    void Note(const xcb_focus_in_event_t &focus)
    {
        // Focus that follows the pointer, or that no window has, says nothing of a window's own.
        if (focus.detail > XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL)
            return;
        QWindow *window = WindowNumbered(focus.event);
        if ((focus.response_type & ~SentByAnother) == XCB_FOCUS_OUT) {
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
            xcb_focus_in_event_t focus{};
            focus.response_type = XCB_FOCUS_IN;
            focus.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
            focus.event = static_cast<xcb_window_t>(refused_->winId());
            focus.mode = XCB_NOTIFY_MODE_NORMAL;
            // The server sends the 32 bytes of an event, more than the focus event's own fields.
            std::array<char, 32> sent{};
            std::memcpy(sent.data(), &focus, sizeof focus);
            xcb_send_event(x11->connection(), false, focus.event, XCB_EVENT_MASK_FOCUS_CHANGE, sent.data());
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

void NoteFocus(const xcb_focus_in_event_t &focus)
{
    if (Replay *replay = TheReplay())
        replay->Note(focus);
}

void GiveBackTheFocusRefused()
{
    if (Replay *replay = TheReplay())
        replay->GiveBack();
}

} // namespace platform
