#include "platform/gui/InputWatch.h"

#include "platform/gui/ClerksInput.h"
#include "platform/gui/InputWindows.h"
#include "platform/gui/X11Events.h"

#include "platform/PendingEvents.h"
#include "platform/Runtime.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScopedValueRollback>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace platform {

namespace {

// The window system's stamps of the last two keys typed into any window of the program, the
// latest last. A box that must be read tells from them whether a key it gets was typed while the
// clerk was still typing; the key before it may have gone to another window before the box came
// up (the main window, the clerk typing ahead while the program was busy).
struct TypedKeys
{
    std::optional<quint64> last;
    std::optional<quint64> beforeLast;

    void Count(quint64 stamp)
    {
        beforeLast = last;
        last = stamp;
    }
};

TypedKeys &Typed()
{
    static TypedKeys keys;
    return keys;
}

// Where the keys go instead of to their windows, while a KeysTakenBy with a taker lives; none
// otherwise.
KeyTaker &KeysTakenNow()
{
    static KeyTaker taker;
    return taker;
}

// What makes a click anew, to be given on later to a window, from the points it came with, which
// are kept apart: the platform's copy of it shares its point with the one that the pointing device
// keeps, which every later click or move changes, and would land elsewhere than where it was made.
// Given to the window it was read for, it lands at the point of that window it came with; given to
// another, at the point of the screen it was made at. None for other input, which its copy gives
// on as it came.
using InputMaker = std::function<std::unique_ptr<QEvent>(QWindow *to)>;

InputMaker MakerOf(const QWindow *readFor, const QEvent &event)
{
    if (IsClick(event)) {
        const auto &mouse = static_cast<const QMouseEvent &>(event);
        return [readFor = QPointer<const QWindow>(readFor), type = mouse.type(), at = mouse.position(),
                scene = mouse.scenePosition(), global = mouse.globalPosition(), button = mouse.button(),
                buttons = mouse.buttons(), modifiers = mouse.modifiers(), device = mouse.pointingDevice(),
                stamp = mouse.timestamp()](QWindow *to) {
            const bool there = to == readFor;
            const QPointF local = there ? at : to->mapFromGlobal(global);
            auto made = std::make_unique<QMouseEvent>(type, local, there ? scene : local, global, button,
                                                      buttons, modifiers, device);
            made->setTimestamp(stamp);
            return std::unique_ptr<QEvent>(std::move(made));
        };
    }
    return {};
}

// How long, at most, the keys read for a window closed since wait for a window to take them.
int &WaitForAWindowToTakeTheKeys()
{
    static int milliseconds = 3000;
    return milliseconds;
}

// How many keys read for a window that has gone are kept in mind at most, until each reaches the
// window that takes it instead.
constexpr std::size_t MostKeysMarked = 64;

// How often the keys that wait look for a window to take them.
constexpr int GivingOnInterval = 20;

// A key, click or close box of the clerk's that waits to be given on, as the platform handed it to a
// window.
struct WaitingInput
{
    // A copy of the input as it came, and for a click what makes it anew.
    std::unique_ptr<QEvent> event;
    InputMaker makeAnew;
    // The window it was read for.
    QPointer<QWindow> window;
    // Read for a window that had closed: it goes to the window that has the focus.
    bool toTheFocus = false;
    // Its place among all the input that has waited.
    quint64 serial = 0;
    // For a click, the point of the screen where it was made, kept apart as its maker keeps it.
    QPoint at;
};

// A key as its press and release both name it: which key it is, whenever it was pressed.
struct KeyName
{
    int key;
    quint32 scanCode;

    explicit KeyName(const QKeyEvent &event) : key(event.key()), scanCode(event.nativeScanCode()) {}
    bool operator==(const KeyName &other) const = default;
};

// One press or one release of a key, as the window system stamped it: the time it was made and the
// key's code. The platform hands on both as they came, so that the event it makes of it is found
// again by them.
struct KeyStroke
{
    quint32 stamp;
    quint32 scanCode;

    bool operator==(const KeyStroke &other) const = default;
};

// The watch: counts every typing key that reaches a window of the program, whichever window it is,
// once, as the platform hands it to its window (the widgets it then goes through see it again);
// hands the keys to a box that takes the keys already read; and keeps the keys read for a window
// that has closed since they were typed.
//
// The program held up for a moment (a slow disk, swapping) reads at once the keys typed meanwhile,
// each for the window that had the focus as it was typed. When an earlier key among them closes
// that window (it answers a box, picks from or leaves the suburb list, leaves the About window),
// the platform still hands the later keys to the window that has gone, where they would be lost
// without a word. They were typed to go on where the focus goes once that key has been handled:
// so they wait, with all the clerk's input read after them, until a window of the program has the
// focus and takes input, and go to it then, each as a key typed there then. A box that comes up
// meanwhile takes them as it takes the keys already read. Should no window of the program take
// the focus, the entries they make are told as not stored.
class InputWatch : public QObject, public QAbstractNativeEventFilter
{
public:
    InputWatch()
    {
        // Named, and the watch's own, so that a test may see it tick.
        givingOn_.setParent(this);
        givingOn_.setObjectName(QStringLiteral("InputGivingOn"));
        givingOn_.setInterval(GivingOnInterval);
        connect(&givingOn_, &QTimer::timeout, this, [this] { GiveOn(); });
    }

    void TakeWaiting(const KeyTaker &taker)
    {
        std::deque<WaitingInput> waiting = std::exchange(waiting_, {});
        givingOn_.stop();
        for (const WaitingInput &input : waiting) {
            if (input.event->type() != QEvent::KeyPress)
                continue;
            const auto &key = static_cast<const QKeyEvent &>(*input.event);
            if (!IsTyping(key))
                continue;
            Typed().Count(key.timestamp());
            taker(key);
        }
    }

    // A key that the desktop gave to a window of the program that the program has done away
    // with since (a box, once answered, or the About window, once left) is dropped by the platform
    // before it reaches any window. It goes to a window that is there instead, marked as read for
    // a window closed since, and waits there as such a key does.
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t" || !message)
            return false;
        X11KeyEvent key;
        std::memcpy(&key.responseType, message, sizeof key.responseType);
        const quint8 type = key.responseType & ~X11SentByAnother;
        if (type == X11FocusIn || type == X11FocusOut) {
            X11FocusEvent focus;
            std::memcpy(&focus, message, sizeof focus);
            NoteFocus(focus);
            return false;
        }
        if (type != X11KeyPress && type != X11KeyRelease)
            return false;
        std::memcpy(&key, message, sizeof key);
        if (WindowNumbered(key.window))
            return false;
        QWindow *instead = WindowForAKey();
        if (!instead)
            return false;
        key.window = static_cast<quint32>(instead->winId());
        std::memcpy(message, &key, sizeof key);
        if (readForAWindowGone_.size() >= MostKeysMarked)
            readForAWindowGone_.erase(readForAWindowGone_.begin());
        readForAWindowGone_.push_back(KeyStroke{key.time, key.keycode});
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
        if (event->spontaneous() && IsClerksInput(*event) && givingOnAt_ != HandlingDepth()) {
            if (KeysTakenNow()) {
                if (event->type() == QEvent::KeyPress) {
                    const auto &key = static_cast<const QKeyEvent &>(*event);
                    if (IsTyping(key))
                        Typed().Count(key.timestamp());
                    KeysTakenNow()(key);
                }
                return true;
            }
            if (Waits(window, *event))
                return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const auto &key = static_cast<const QKeyEvent &>(*event);
            if (IsTyping(key))
                Typed().Count(key.timestamp());
        }
        return false;
    }

private:
    // Keeps the clerk's input that must wait to be given on; true when it is kept. A key is read
    // for a window that has closed since when the window has gone out of sight by the time its
    // press reaches it, unless the key itself closed the window as the window looked at it first
    // (the suburb list, which takes Enter as a pick before the key press comes). The input that
    // comes after such a key waits behind it, so that all of it goes on in the order typed.
    bool Waits(QWindow *window, QEvent &event)
    {
        const bool shown = window->isVisible() &&
                           !(IsKey(event) && ReadForAWindowGone(static_cast<const QKeyEvent &>(event)));
        switch (event.type()) {
        case QEvent::ShortcutOverride: {
            const auto &key = static_cast<const QKeyEvent &>(event);
            lookedAt_ = {window, key.key(), key.timestamp(), shown};
            if (shown && waiting_.empty())
                return false;
            // The key waits, and its press follows: no command of the keyboard takes it now.
            event.accept();
            return true;
        }
        case QEvent::KeyPress: {
            const auto &key = static_cast<const QKeyEvent &>(event);
            const bool closedByItself = lookedAt_.window == window && lookedAt_.key == key.key() &&
                                        lookedAt_.stamp == key.timestamp() && lookedAt_.shown;
            if (!shown && !closedByItself) {
                Keep(window, event, true);
                pressesGivenOn_.push_back(KeyName(key));
                return true;
            }
            if (waiting_.empty())
                return false;
            Keep(window, event, !shown);
            return true;
        }
        case QEvent::KeyRelease: {
            const KeyName name(static_cast<const QKeyEvent &>(event));
            const auto press = std::find(pressesGivenOn_.begin(), pressesGivenOn_.end(), name);
            if (press != pressesGivenOn_.end()) {
                pressesGivenOn_.erase(press);
                Keep(window, event, true);
                return true;
            }
            // The release of a key whose press the window took before it closed goes to it.
            if (!shown || waiting_.empty())
                return false;
            Keep(window, event, false);
            return true;
        }
        default:
            // A click on a window that has closed since it was made goes where it would have gone
            // had the window closed before it: to the program's window at its point, which takes
            // it once the input before it has gone on (see GiveOn). Where none is there, it goes
            // to the window closed, as the platform hands it. The release of a button goes where
            // its press went.
            if (!shown && IsClick(event)) {
                const Qt::MouseButton button = static_cast<const QMouseEvent &>(event).button();
                const bool release = event.type() == QEvent::MouseButtonRelease ||
                                     event.type() == QEvent::NonClientAreaMouseButtonRelease;
                const QPoint at = static_cast<const QMouseEvent &>(event).globalPosition().toPoint();
                const QWindow *there = release ? nullptr : WindowAt(at, window);
                if (release ? pressesAtTheirPoint_.testFlag(button) : there != nullptr) {
                    pressesAtTheirPoint_.setFlag(button, !release);
                    Keep(window, event, false);
                    return true;
                }
            }
            // The wheel or a close box: on a window that has closed, it goes there, as the
            // platform hands it, and does nothing.
            if (!shown || waiting_.empty())
                return false;
            Keep(window, event, false);
            return true;
        }
    }

    // Whether a key is one that the platform read for a window that the program has done away
    // with since; its press and its release are each found once.
    bool ReadForAWindowGone(const QKeyEvent &key)
    {
        const auto marked = std::find(readForAWindowGone_.begin(), readForAWindowGone_.end(),
                                      KeyStroke{static_cast<quint32>(key.timestamp()), key.nativeScanCode()});
        if (marked == readForAWindowGone_.end())
            return false;
        // The press follows the look at it.
        if (key.type() != QEvent::ShortcutOverride)
            readForAWindowGone_.erase(marked);
        return true;
    }

    void Keep(QWindow *window, const QEvent &event, bool toTheFocus)
    {
        if (waiting_.empty())
            since_.start();
        const QPoint at =
            IsClick(event) ? static_cast<const QMouseEvent &>(event).globalPosition().toPoint() : QPoint();
        waiting_.push_back({std::unique_ptr<QEvent>(event.clone()), MakerOf(window, event), window,
                            toTheFocus, ++serial_, at});
        if (!givingOn_.isActive())
            givingOn_.start();
    }

    // The desktop gives the focus to a window of the program while a modal box keeps that window
    // from input: the platform reads it as it reads every event of the window system read in one
    // go, before it hands the program the input read with it, and refuses it for a window the box
    // keeps from input. The box may be about to close, answered by a key read in that same go (the
    // program held up while the clerk answered the box and clicked the main window); the desktop,
    // which gave the focus once, says no more of it, and the program would be left with no window
    // that has the focus. That window is kept in mind until the desktop takes the focus from it or
    // gives it to another; once it takes input, the desktop's word is read again (see GiveOn).
    void NoteFocus(const X11FocusEvent &focus)
    {
        // Focus that follows the pointer, or that no window has, says nothing of a window's own.
        if (focus.detail > X11NotifyNonlinearVirtual)
            return;
        QWindow *window = WindowNumbered(focus.window);
        if ((focus.responseType & ~X11SentByAnother) == X11FocusOut) {
            if (window == focusRefused_)
                focusRefused_.clear();
            return;
        }
        focusRefused_ = window && window->isVisible() && !TakesInput(window) ? window : nullptr;
        if (focusRefused_ && !givingOn_.isActive())
            givingOn_.start();
    }

    // Where the platform refused the focus that the desktop gave a window, and has none taking
    // input since, while that window takes input now: the desktop's word is sent to the window
    // again, as the window system sends an event, and the platform reads it as it came.
    void TakeTheFocusRefused()
    {
        if (!focusRefused_ || TakesInput(QGuiApplication::focusWindow()) || !TakesInput(focusRefused_))
            return;
        const auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 && x11->connection()) {
            X11FocusEvent focus{};
            focus.responseType = X11FocusIn;
            focus.detail = X11NotifyNonlinear;
            focus.window = static_cast<quint32>(focusRefused_->winId());
            xcb_send_event(x11->connection(), false, focus.window, XCB_EVENT_MASK_FOCUS_CHANGE,
                           reinterpret_cast<const char *>(&focus));
            xcb_flush(x11->connection());
        }
        focusRefused_.clear();
    }

    // Gives the waiting input on, in the order it came, once a window of the program has the
    // focus and takes input: the keys read for a window that has closed to that window, the rest
    // to the window it was read for. Each goes as the clerk's input, and meets there the rules of
    // input that comes then: a key that brings up a box gives it the keys after it. A key for a
    // window that an earlier key closed goes on to the focus as well. A click on a window that has
    // closed goes to the program's window at the point of the screen it was made at, as a click
    // made once the window had closed does, and no further where none there takes input; the
    // wheel or a close box for it goes no further, as on a window closed when it came: at the
    // focus window it would close that window (the main window, ending the program).
    void GiveOn()
    {
        TakeTheFocusRefused();
        // Not while the program holds the clerk's input back itself, nor before the window that
        // takes the keys has the focus: until then the program's other events run.
        if (UserInputHeldBack())
            return;
        while (!waiting_.empty()) {
            QWindow *focus = QGuiApplication::focusWindow();
            const WaitingInput &next = waiting_.front();
            const bool closedSince = !next.window || !next.window->isVisible();
            if (!next.toTheFocus && closedSince && !IsKey(*next.event)) {
                QWindow *there = IsClick(*next.event) ? WindowAt(next.at, next.window) : nullptr;
                if (!there || !TakesInput(there)) {
                    waiting_.pop_front();
                    continue;
                }
                Send(there);
                continue;
            }
            QWindow *to = next.toTheFocus || closedSince ? focus : next.window.data();
            if (to == focus && !TakesInput(focus)) {
                if (since_.elapsed() >= WaitForAWindowToTakeTheKeys())
                    TellNotTaken();
                return;
            }
            Send(to);
        }
        // The look for a window whose focus was refused goes on while there is one.
        if (!focusRefused_)
            givingOn_.stop();
    }

    // Gives the input that waits first to a window, as the clerk's.
    void Send(QWindow *to)
    {
        const std::unique_ptr<QEvent> event =
            waiting_.front().makeAnew ? waiting_.front().makeAnew(to) : std::move(waiting_.front().event);
        waiting_.pop_front();
        const QScopedValueRollback<Handling> clerks(NowHandling(), Handling::ClerksInput);
        const QScopedValueRollback<std::optional<std::size_t>> giving(givingOnAt_, HandlingDepth());
        QCoreApplication::sendEvent(to, event.get());
        // A window that the input closes starts the wait for the focus anew.
        since_.start();
    }

    // No window of the program has taken the focus since the window the keys were typed for
    // closed: a box tells the entries they make as not stored, taking them as the keys already read
    // as it comes up. What it does not take goes no further either; the input read while it is up
    // goes on as any other.
    void TellNotTaken()
    {
        givingOn_.stop();
        const quint64 told = waiting_.back().serial;
        const bool typing = std::any_of(waiting_.begin(), waiting_.end(), [](const WaitingInput &input) {
            return input.event->type() == QEvent::KeyPress &&
                   IsTyping(static_cast<const QKeyEvent &>(*input.event));
        });
        if (typing) {
            const QScopedValueRollback<Handling> own(NowHandling(), Handling::Other);
            MsgBox(
                QStringLiteral("Kestrova was held up while keys were typed, and the window they were typed "
                               "into closed before Kestrova read them. No other window of Kestrova had the "
                               "focus to take them: type them again where they belong."),
                vbExclamation, QStringLiteral("Keys Not Taken"), Answer::OnceTheKeyboardIsStill);
        }
        while (!waiting_.empty() && waiting_.front().serial <= told)
            waiting_.pop_front();
        if (waiting_.empty()) {
            pressesGivenOn_.clear();
        } else {
            since_.start();
            givingOn_.start();
        }
    }

    std::deque<WaitingInput> waiting_;
    // Since when the waiting input has waited for a window to take it.
    QElapsedTimer since_;
    QTimer givingOn_;
    quint64 serial_ = 0;
    // The key that a window last looked at before its press, and whether the window was shown then.
    struct LookedAt
    {
        QPointer<QWindow> window;
        int key = 0;
        quint64 stamp = 0;
        bool shown = false;
    } lookedAt_;
    // The buttons pressed on a window that had closed, whose presses wait to go to the window at
    // their point: their releases go there too.
    Qt::MouseButtons pressesAtTheirPoint_;
    // The window that the desktop last gave the focus to while a box kept it from input (see
    // NoteFocus).
    QPointer<QWindow> focusRefused_;
    // The keys pressed that wait to go to the window with the focus: their releases go there too.
    std::vector<KeyName> pressesGivenOn_;
    // The presses and releases that the platform read for a window that had gone, and that went to
    // a window that is there instead.
    std::vector<KeyStroke> readForAWindowGone_;
    // The depth at which the input waiting is being given on, while it is: the window system's
    // events handed over there come from the handling of that input. The input that a run of
    // pending events inside that handling reads, one level deeper, is the clerk's.
    std::optional<std::size_t> givingOnAt_;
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

bool IsTyping(const QKeyEvent &key)
{
    switch (key.key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return false;
    default:
        return !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    }
}

bool TypedWithin(const QKeyEvent &key, int pause)
{
    // The watch has counted the key already, as the program's filters see an event before the
    // window's own do; should it not have, the key is counted now.
    TypedKeys &typed = Typed();
    if (typed.last != key.timestamp())
        typed.Count(key.timestamp());
    return typed.beforeLast && key.timestamp() - *typed.beforeLast < static_cast<quint64>(pause);
}

KeysTakenBy::KeysTakenBy(KeyTaker taker) : before_(std::exchange(KeysTakenNow(), std::move(taker))) {}

KeysTakenBy::~KeysTakenBy()
{
    KeysTakenNow() = std::move(before_);
}

void TakeWaitingKeys(const KeyTaker &taker)
{
    if (Watch())
        Watch()->TakeWaiting(taker);
}

int SetWaitForTheFocus(int milliseconds)
{
    return std::exchange(WaitForAWindowToTakeTheKeys(), milliseconds);
}

} // namespace platform
