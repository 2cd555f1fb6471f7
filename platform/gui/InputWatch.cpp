#include "platform/gui/InputWatch.h"

#include "platform/gui/ClerksInput.h"
#include "platform/gui/EntryEndingClicks.h"
#include "platform/gui/FocusReplay.h"
#include "platform/gui/InputReadLate.h"
#include "platform/gui/KeysForWindowsGone.h"
#include "platform/gui/KeysTaken.h"
#include "platform/gui/TypedKeys.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>

#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace platform {

namespace {

// The major opcode of the XInput extension of the protocol, through which the platform reads the
// pointer where the X server has it; asked of the server once. None where there is no server.
int TheInputExtension()
{
    static const int opcode = [] {
        const auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
        if (!connection)
            return -1;
        constexpr char name[] = "XInputExtension";
        const std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> reply(
            xcb_query_extension_reply(connection, xcb_query_extension(connection, sizeof name - 1, name),
                                      nullptr),
            &std::free);
        return reply && reply->present ? int{reply->major_opcode} : -1;
    }();
    return opcode;
}

InputRoomsSeen &Seen()
{
    static InputRoomsSeen seen;
    return seen;
}

void Reaches(InputRoom room, QEvent::Type event = QEvent::None)
{
    if (const InputRoomsSeen &seen = Seen())
        seen(room, event);
}

// The watch, as the program's first filter of every event and of every event of the X11 protocol
// that the platform reads. Each event passes the rooms in the order InputWatch.h gives.
class InputWatch : public QObject, public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t" || !message)
            return false;
        // The bit of the type that marks an event that another program sent.
        constexpr quint8 sentByAnother = 0x80;
        switch (static_cast<const xcb_generic_event_t *>(message)->response_type & ~sentByAnother) {
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT:
            Reaches(InputRoom::FocusReplay);
            NoteFocus(*static_cast<const xcb_focus_in_event_t *>(message));
            break;
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE:
            Reaches(InputRoom::KeysForWindowsGone);
            AimAtAWindowThere(*static_cast<xcb_key_press_event_t *>(message));
            break;
        case XCB_BUTTON_RELEASE:
            Reaches(InputRoom::EntryEndingClicks);
            NoteClickOnAWindowKeptFromInput(*static_cast<const xcb_button_release_event_t *>(message));
            break;
        case XCB_GE_GENERIC: {
            // Read here, before the platform rewrites XInput events in place for its own reading
            // (see NoteClickOnAWindowKeptFromInput).
            const auto *generic = static_cast<const xcb_ge_generic_event_t *>(message);
            if (generic->extension == TheInputExtension() &&
                generic->event_type == XCB_INPUT_BUTTON_RELEASE) {
                Reaches(InputRoom::EntryEndingClicks);
                NoteClickOnAWindowKeptFromInput(
                    *static_cast<const xcb_input_button_release_event_t *>(message));
            }
            break;
        }
        default:
            break;
        }
        return false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        // 1. The handling the event begins.
        if (BeginsAHandling(*watched, *event)) {
            Reaches(InputRoom::ClerksInput, type);
            Begin(IsClerksInput(*event) ? Handling::ClerksInput : Handling::Other);
        }
        if (!watched->isWindowType())
            return false;
        auto *window = static_cast<QWindow *>(watched);
        // 2. The focus refused while a box kept the window from input, and the input that waits
        // for a window to take it.
        if (type == QEvent::WindowUnblocked) {
            Reaches(InputRoom::FocusReplay, type);
            NoteWindowTakesInputAgain(window);
            Reaches(InputRoom::InputReadLate, type);
            LookAgainForAWindowToTakeInput();
        }
        // 3. The clerk's input as the window system hands it, not as the program gives it on. A
        // window that input given on closes (a dialog left by Escape) closes through the window
        // system, which hands it its close request at once: the program's own, not the clerk's.
        bool fromTheClerk = event->spontaneous() && IsClerksInput(*event);
        if (fromTheClerk && GivingOnHere()) {
            Reaches(InputRoom::InputReadLate, type);
            fromTheClerk = false;
        }
        // 4. A box that takes the keys.
        const bool taken = fromTheClerk && KeysAreTaken();
        if (taken)
            Reaches(InputRoom::KeysTaken, type);
        // 5. The input that waits to go on late.
        if (fromTheClerk && !taken) {
            Reaches(InputRoom::InputReadLate, type);
            if (KeptToGoOnLate(window, *event))
                return true;
        }
        // 6. The key counted, and what a box takes handed to it.
        if (type == QEvent::KeyPress) {
            Reaches(InputRoom::TypedKeys, type);
            CountTyped(static_cast<const QKeyEvent &>(*event));
        }
        if (!taken)
            return false;
        if (type == QEvent::KeyPress) {
            GiveTheKeyTaken(static_cast<const QKeyEvent &>(*event));
        } else if (IsClick(*event)) {
            Reaches(InputRoom::EntryEndingClicks, type);
            NoteClickWhileKeysAreTaken(window, static_cast<const QMouseEvent &>(*event));
        }
        return true;
    }
};

QPointer<InputWatch> &Watch()
{
    static QPointer<InputWatch> watch;
    return watch;
}

} // namespace

void InstallInputWatch()
{
    if (Watch())
        return;
    Watch() = new InputWatch;
    Watch()->setParent(qApp);
    qApp->installEventFilter(Watch());
    qApp->installNativeEventFilter(Watch());
}

InputRoomsSeen SetInputRoomsSeen(InputRoomsSeen seen)
{
    return std::exchange(Seen(), std::move(seen));
}

} // namespace platform
