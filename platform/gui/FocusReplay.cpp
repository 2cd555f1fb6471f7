#include "platform/gui/FocusReplay.h"

#include "platform/gui/InputWindows.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace platform {

namespace {

// The bit of an event's type that marks an event that another program sent.
constexpr quint8 SentByAnother = 0x80;

xcb_connection_t *Connection()
{
    const auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The X server of the desktop the program runs on, through the connection of the platform's own.
FocusServer TheDesktopsServer()
{
    return {[]() -> xcb_window_t {
                xcb_connection_t *connection = Connection();
                if (!connection)
                    return XCB_WINDOW_NONE;
                const std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> reply(
                    xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr),
                    &std::free);
                return reply ? reply->focus : xcb_window_t{XCB_WINDOW_NONE};
            },
            [](xcb_window_t window) {
                xcb_connection_t *connection = Connection();
                if (!connection)
                    return;
                xcb_focus_in_event_t focus{};
                focus.response_type = XCB_FOCUS_IN;
                focus.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
                focus.event = window;
                focus.mode = XCB_NOTIFY_MODE_NORMAL;
                // The server sends the 32 bytes of an event, more than the focus event's own fields.
                std::array<char, 32> sent{};
                std::memcpy(sent.data(), &focus, sizeof focus);
                xcb_send_event(connection, false, window, XCB_EVENT_MASK_FOCUS_CHANGE, sent.data());
                xcb_flush(connection);
            }};
}

FocusServer &Server()
{
    static FocusServer server = TheDesktopsServer();
    return server;
}

// The window that the desktop last gave the focus to while a box kept it from input.
QPointer<QWindow> &Refused()
{
    static QPointer<QWindow> refused;
    return refused;
}

void GiveBackTheFocusRefused()
{
    QPointer<QWindow> &refused = Refused();
    if (!refused || TakesInput(QGuiApplication::focusWindow()) || !TakesInput(refused))
        return;
    const auto window = static_cast<xcb_window_t>(refused->winId());
    refused.clear();
    const FocusServer &server = Server();
    if (server.focused && server.focused() == window && server.giveFocusIn)
        server.giveFocusIn(window);
}

} // namespace

void NoteFocus(const xcb_focus_in_event_t &focus)
{
    // Focus that a grab takes or gives back, or that follows the pointer, or that no window has,
    // says nothing of a window's own.
    if (focus.mode != XCB_NOTIFY_MODE_NORMAL || focus.detail > XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL)
        return;
    QWindow *window = WindowNumbered(focus.event);
    if ((focus.response_type & ~SentByAnother) == XCB_FOCUS_OUT) {
        if (window == Refused())
            Refused().clear();
        return;
    }
    Refused() = window && window->isVisible() && !TakesInput(window) ? window : nullptr;
}

void NoteWindowTakesInputAgain(QWindow *window)
{
    // The window is told as the box closes, before the box has gone from sight.
    if (window && window == Refused())
        QTimer::singleShot(0, window, [] { GiveBackTheFocusRefused(); });
}

FocusServer SetFocusServer(FocusServer server)
{
    return std::exchange(Server(), std::move(server));
}

} // namespace platform
