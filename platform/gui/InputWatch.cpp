#include "platform/gui/InputWatch.h"

#include "platform/gui/ClerksInput.h"
#include "platform/gui/FocusReplay.h"
#include "platform/gui/InputReadLate.h"
#include "platform/gui/KeysForWindowsGone.h"
#include "platform/gui/KeysTaken.h"
#include "platform/gui/TypedKeys.h"
#include "platform/gui/X11Events.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWindow>

#include <cstring>

namespace platform {

namespace {

// The watch, as the program's first filter of every event and of every event of the X11 protocol
// that the platform reads. Each event goes to what looks after it: the handling it begins (the
// clerk's input or not); the keys typed, counted once as the platform hands them to a window;
// the box that takes the keys, as it comes up; the input that waits to go on late; the keys the
// desktop gave a window done away with since; and the focus the platform refused a window.
class InputWatch : public QObject, public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t" || !message)
            return false;
        quint8 responseType = 0;
        std::memcpy(&responseType, message, sizeof responseType);
        const quint8 type = responseType & ~X11SentByAnother;
        if (type == X11FocusIn || type == X11FocusOut)
            NoteFocus(message);
        else if (type == X11KeyPress || type == X11KeyRelease)
            AimAtAWindowThere(message);
        return false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (BeginsAHandling(*watched, *event))
            Begin(IsClerksInput(*event) ? Handling::ClerksInput : Handling::Other);
        if (!watched->isWindowType())
            return false;
        auto *window = static_cast<QWindow *>(watched);
        // A window that input given on closes (a dialog left by Escape) closes through the window
        // system, which hands it its close request at once: the program's own, not the clerk's.
        if (event->spontaneous() && IsClerksInput(*event) && !GivingOnHere()) {
            if (KeysAreTaken()) {
                if (event->type() == QEvent::KeyPress) {
                    const auto &key = static_cast<const QKeyEvent &>(*event);
                    CountTyped(key);
                    GiveTheKeyTaken(key);
                }
                return true;
            }
            if (KeptToGoOnLate(window, *event))
                return true;
        }
        if (event->type() == QEvent::KeyPress)
            CountTyped(static_cast<const QKeyEvent &>(*event));
        return false;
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

} // namespace platform
