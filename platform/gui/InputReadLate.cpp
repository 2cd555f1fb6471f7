#include "platform/gui/InputReadLate.h"

#include "platform/gui/ClerksInput.h"
#include "platform/gui/InputWindows.h"
#include "platform/gui/KeysForWindowsGone.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/TypedKeys.h"

#include "platform/PendingEvents.h"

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

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace platform {

namespace {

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

// The input that waits to be given on, in the order it came.
class Queue : public QObject
{
public:
    Queue()
    {
        // The input that waits looks for a window to take it as the focus moves, and as the
        // program lets the clerk's input go again; each once what set it going has been handled
        // (the window given the focus made active, its focus widget set).
        connect(
            qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] { LookAgain(); },
            Qt::QueuedConnection);
        SetUserInputLetGo([this] { LookAgain(); });
        waitedLongEnough_.setSingleShot(true);
        waitedLongEnough_.setTimerType(Qt::PreciseTimer);
        connect(&waitedLongEnough_, &QTimer::timeout, this, [this] { GiveOn(); });
    }

    ~Queue() override { SetUserInputLetGo(nullptr); }

    // Gives the input that waits on, where a window takes it now, once what is being handled has
    // been.
    void LookAgain()
    {
        if (waiting_.empty() || lookPosted_)
            return;
        lookPosted_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                lookPosted_ = false;
                GiveOn();
            },
            Qt::QueuedConnection);
    }

    void TakeWaiting(const KeyTaker &taker)
    {
        std::deque<WaitingInput> waiting = std::exchange(waiting_, {});
        waitedLongEnough_.stop();
        for (const WaitingInput &input : waiting) {
            if (input.event->type() != QEvent::KeyPress)
                continue;
            const auto &key = static_cast<const QKeyEvent &>(*input.event);
            if (!IsTyping(key))
                continue;
            CountTyped(key);
            taker(key);
        }
    }

    bool GivingOnHere() const { return givingOnAt_ == HandlingDepth(); }

    // Keeps the clerk's input that must wait to be given on; true when it is kept. A key is read
    // for a window that has closed since when the window has gone out of sight by the time its
    // press reaches it, unless the key itself closed the window as the window looked at it first
    // (the suburb list, which takes Enter as a pick before the key press comes). The input that
    // comes after such a key waits behind it, so that all of it goes on in the order typed.
    bool Waits(QWindow *window, QEvent &event)
    {
        const bool shown = window->isVisible() &&
                           !(IsKey(event) && ReadForAWindowGone(static_cast<const QKeyEvent &>(event)));
        switch (FateOf(window, event, shown)) {
        case Fate::GoesOn:
            return false;
        case Fate::LookedAtOnly:
            // No command of the keyboard takes the key now: its press follows, and waits.
            event.accept();
            return true;
        case Fate::WaitsForItsWindow:
            Keep(window, event, false);
            return true;
        case Fate::WaitsForTheFocus:
            Keep(window, event, true);
            return true;
        }
        return false;
    }

private:
    // What becomes of the clerk's input as it reaches a window.
    enum class Fate {
        // It goes on to the window now, as the platform hands it.
        GoesOn,
        // The look a window takes at a key before its press, which goes no further.
        LookedAtOnly,
        // It waits, and goes to the window it was read for; a click on a window closed since, to
        // the window at its point.
        WaitsForItsWindow,
        // Read for a window closed since, it waits, and goes to the window with the focus.
        WaitsForTheFocus,
    };

    // Decided by the kind of input, and by what the queue keeps in mind of the keys and buttons
    // pressed before: the order in which the platform hands over the look at a key, its press and
    // its release decides where each goes.
    Fate FateOf(QWindow *window, const QEvent &event, bool shown)
    {
        switch (event.type()) {
        case QEvent::ShortcutOverride:
            return FateOfALook(window, static_cast<const QKeyEvent &>(event), shown);
        case QEvent::KeyPress:
            return FateOfAPress(window, static_cast<const QKeyEvent &>(event), shown);
        case QEvent::KeyRelease:
            return FateOfARelease(static_cast<const QKeyEvent &>(event), shown);
        default:
            return FateOfOtherInput(window, event, shown);
        }
    }

    // Input for a window still shown waits behind the input that waits, so that all of it goes on
    // in the order it came; otherwise it goes on. On a window that has closed, what has no fate of
    // its own goes there as the platform hands it, and does nothing.
    Fate Behind(bool shown) const
    {
        return shown && !waiting_.empty() ? Fate::WaitsForItsWindow : Fate::GoesOn;
    }

    // The look at a key is kept in mind for its press: a window that closes as it looks at the key
    // (the suburb list at Enter) closed by that key, and takes its press.
    Fate FateOfALook(QWindow *window, const QKeyEvent &key, bool shown)
    {
        lookedAt_ = {window, key.key(), key.timestamp(), shown};
        return shown && waiting_.empty() ? Fate::GoesOn : Fate::LookedAtOnly;
    }

    // A press read for a window closed since goes to the focus, and its release after it.
    Fate FateOfAPress(QWindow *window, const QKeyEvent &key, bool shown)
    {
        const bool closedByItself = lookedAt_.window == window && lookedAt_.key == key.key() &&
                                    lookedAt_.stamp == key.timestamp() && lookedAt_.shown;
        if (!shown && !closedByItself) {
            pressesGivenOn_.push_back(KeyName(key));
            return Fate::WaitsForTheFocus;
        }
        if (waiting_.empty())
            return Fate::GoesOn;
        return shown ? Fate::WaitsForItsWindow : Fate::WaitsForTheFocus;
    }

    // The release of a press that went to the focus goes there too; that of a key whose press the
    // window took before it closed goes to the window.
    Fate FateOfARelease(const QKeyEvent &key, bool shown)
    {
        const auto press = std::find(pressesGivenOn_.begin(), pressesGivenOn_.end(), KeyName(key));
        if (press == pressesGivenOn_.end())
            return Behind(shown);
        pressesGivenOn_.erase(press);
        return Fate::WaitsForTheFocus;
    }

    // A click on a window that has closed since it was made goes where it would have gone had the
    // window closed before it: to the program's window at its point, which takes it once the input
    // before it has gone on (see GiveOn). Where none is there, it goes to the window closed, as
    // the platform hands it. The release of a button goes where its press went. The wheel or a
    // close box goes to the window as input for it does.
    Fate FateOfOtherInput(QWindow *window, const QEvent &event, bool shown)
    {
        if (!shown && IsClick(event)) {
            const auto &click = static_cast<const QMouseEvent &>(event);
            const bool release = event.type() == QEvent::MouseButtonRelease ||
                                 event.type() == QEvent::NonClientAreaMouseButtonRelease;
            if (release ? pressesAtTheirPoint_.testFlag(click.button())
                        : WindowAt(click.globalPosition().toPoint(), window) != nullptr) {
                pressesAtTheirPoint_.setFlag(click.button(), !release);
                return Fate::WaitsForItsWindow;
            }
        }
        return Behind(shown);
    }

    void Keep(QWindow *window, const QEvent &event, bool toTheFocus)
    {
        if (waiting_.empty())
            since_.start();
        const QPoint at =
            IsClick(event) ? static_cast<const QMouseEvent &>(event).globalPosition().toPoint() : QPoint();
        waiting_.push_back({std::unique_ptr<QEvent>(event.clone()), MakerOf(window, event), window,
                            toTheFocus, ++serial_, at});
        LookAgain();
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
        // Not while the program holds the clerk's input back itself, nor before the window that
        // takes the keys has the focus: until then the program's other events run. The input
        // looks again as the program lets it go, or as the focus moves. Nor while the box that
        // tells it not taken is up, nor from inside the handling of the input given on in the
        // same loop of events: the input that waits behind goes on once that is over. A window
        // that input given on brings up with a loop of its own (the About window) takes the
        // input that waits behind, and the clerk's input that comes while it is up.
        const int loop = QThread::currentThread()->loopLevel();
        if (UserInputHeldBack() || telling_ || (givingOnIn_ && loop <= *givingOnIn_))
            return;
        const QScopedValueRollback<std::optional<int>> giving(givingOnIn_, loop);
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
                const qint64 left = WaitForAWindowToTakeTheKeys() - since_.elapsed();
                if (left <= 0)
                    TellNotTaken();
                else
                    waitedLongEnough_.start(static_cast<int>(left));
                return;
            }
            Send(to);
        }
        waitedLongEnough_.stop();
    }

    // Gives the input that waits first to a window, as the clerk's.
    void Send(QWindow *to)
    {
        const std::unique_ptr<QEvent> event =
            waiting_.front().makeAnew ? waiting_.front().makeAnew(to) : std::move(waiting_.front().event);
        waiting_.pop_front();
        const HandlingAs clerks(Handling::ClerksInput);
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
        waitedLongEnough_.stop();
        const quint64 told = waiting_.back().serial;
        const bool typing = std::any_of(waiting_.begin(), waiting_.end(), [](const WaitingInput &input) {
            return input.event->type() == QEvent::KeyPress &&
                   IsTyping(static_cast<const QKeyEvent &>(*input.event));
        });
        if (typing) {
            const QScopedValueRollback<bool> telling(telling_, true);
            TellKeysNotTaken();
        }
        while (!waiting_.empty() && waiting_.front().serial <= told)
            waiting_.pop_front();
        if (waiting_.empty()) {
            pressesGivenOn_.clear();
        } else {
            since_.start();
            LookAgain();
        }
    }

    std::deque<WaitingInput> waiting_;
    // Since when the waiting input has waited for a window to take it.
    QElapsedTimer since_;
    // Runs out as the waiting input has waited as long as it may for a window to take it.
    QTimer waitedLongEnough_;
    // Whether a look for a window to take the input is posted and has not run yet.
    bool lookPosted_ = false;
    // The level of the loop of events in which the input that waits is being given on, while it
    // is.
    std::optional<int> givingOnIn_;
    // Whether the box that tells the input not taken is up.
    bool telling_ = false;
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
    // The keys pressed that wait to go to the window with the focus: their releases go there too.
    std::vector<KeyName> pressesGivenOn_;
    // The depth at which the input waiting is being given on, while it is: the window system's
    // events handed over there come from the handling of that input. The input that a run of
    // pending events inside that handling reads, one level deeper, is the clerk's.
    std::optional<std::size_t> givingOnAt_;
};

// The queue, made with the first input that reaches it and ended with the application.
Queue *TheQueue()
{
    static QPointer<Queue> queue;
    if (!queue && qApp) {
        queue = new Queue;
        queue->setParent(qApp);
    }
    return queue;
}

} // namespace

bool KeptToGoOnLate(QWindow *window, QEvent &event)
{
    Queue *queue = TheQueue();
    return queue && queue->Waits(window, event);
}

bool GivingOnHere()
{
    const Queue *queue = TheQueue();
    return queue && queue->GivingOnHere();
}

void LookAgainForAWindowToTakeInput()
{
    if (Queue *queue = TheQueue())
        queue->LookAgain();
}

void TakeWaitingKeys(const KeyTaker &taker)
{
    if (Queue *queue = TheQueue())
        queue->TakeWaiting(taker);
}

int SetWaitForTheFocus(int milliseconds)
{
    return std::exchange(WaitForAWindowToTakeTheKeys(), milliseconds);
}

} // namespace platform
