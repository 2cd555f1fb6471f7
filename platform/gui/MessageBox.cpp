#include "platform/gui/MessageBox.h"

#include "platform/PendingEvents.h"
#include "platform/Runtime.h"
#include "platform/gui/ClerksInput.h"
#include "platform/gui/EntryEndingClicks.h"
#include "platform/gui/InputReadLate.h"
#include "platform/gui/InputWatch.h"
#include "platform/gui/KeysTaken.h"
#include "platform/gui/ScreenKeeping.h"
#include "platform/gui/TypedKeys.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <deque>
#include <optional>
#include <utility>

namespace platform {

namespace {

// An invisible place where a line may break.
constexpr QChar ZeroWidthSpace(0x200B);

// The text with a place to break between every two characters of each run of it that the lines
// may not break and that is wider than a line: a suburb typed without spaces, a long path. Nothing
// visible is added.
QString BreakableRuns(const QString &text, const QFontMetrics &metrics, int lineWidth)
{
    QString result;
    result.reserve(text.size());
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype from = 0;
    for (qsizetype to = breaks.toNextBoundary(); to > 0; to = breaks.toNextBoundary()) {
        const QString run = text.mid(from, to - from);
        if (metrics.horizontalAdvance(run.trimmed()) <= lineWidth) {
            result += run;
        } else {
            QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, run);
            qsizetype start = 0;
            for (qsizetype end = characters.toNextBoundary(); end > 0; end = characters.toNextBoundary()) {
                if (start > 0 && !run.at(start).isSpace())
                    result += ZeroWidthSpace;
                result += run.mid(start, end - start);
                start = end;
            }
        }
        from = to;
    }
    return result;
}

// How long the keyboard must have been still, once a box that must be read has come up, before
// the box takes an answer.
constexpr int TypingPause = 500;
// How much longer than the pause the box waits by the program's own clock. The window system's
// clock, which stamps the keys, counts whole milliseconds of its own: a key typed as soon as the
// box takes answers must be the pause or more after the key before it by that clock too, or the
// box would take it for typing on.
constexpr int ClockMargin = 10;

// The clock set in place of the system's for the pause (SetTypingPauseClock), if any.
std::atomic<TypingPauseClock> PauseClock{nullptr};

// The words beside the box's own text that tell what was typed and not stored: typed while the box
// was showing (into it, or after whatever brought it up), and typed before a box came up that no
// input of the clerk's brought up, which the program read only as it came up.
const QString TypedNotStored = QStringLiteral("Also not stored, typed while this message was showing: ");
const QString TypedBeforeNotStored = QStringLiteral("Not stored, typed just before this message came up: ");

// The entries typed and taken by a box that must be read, none of which is stored: each Enter ends
// one, and a backspace takes back the last character of the one being typed.
class TypedEntries
{
public:
    explicit TypedEntries(const QString &told) : told_(told) {}

    // Takes a key typed into the box and not taken as its answer; true when what it tells changed.
    bool Take(const QKeyEvent &key)
    {
        // The clicks that ended an entry before the key was typed end it first.
        while (!endedByClicks_.empty() && endedByClicks_.front() < key.timestamp()) {
            endedByClicks_.pop_front();
            EndTheOneBeingTyped();
        }
        if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
            EndTheOneBeingTyped();
            return false;
        }
        if (key.key() == Qt::Key_Backspace) {
            if (current_.isEmpty())
                return false;
            current_.chop(1);
            return true;
        }
        QString text = key.text();
        text.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
        if (text.isEmpty())
            return false;
        current_ += text;
        return true;
    }

    // A click that ends an entry, as Enter does, made at the window system's stamp given: it ends
    // the entry typed before it as the first key typed after it comes. The program held up reads the
    // click before the keys read with it reach the box, those typed before it among them.
    void EndAt(quint64 stamp) { endedByClicks_.push_back(stamp); }

    // The entries, the one still being typed last; empty when there are none.
    QString Told() const
    {
        QStringList entries = done_;
        entries.append(current_);
        for (QString &entry : entries)
            entry = entry.trimmed();
        entries.removeAll(QString());
        return entries.isEmpty() ? QString() : told_ + entries.join(QStringLiteral(", "));
    }

private:
    void EndTheOneBeingTyped()
    {
        if (!current_.isEmpty())
            done_.append(std::exchange(current_, QString()));
    }

    // The words before the entries.
    QString told_;
    QStringList done_;
    QString current_;
    // The stamps of the clicks that ended an entry, whose keys typed after them have not come yet.
    std::deque<quint64> endedByClicks_;
};

// Whether a key, given to a box that takes answers, answers it: Enter presses its default button,
// Space the button with the focus, Escape closes it.
bool Answers(const QKeyEvent &key)
{
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

// The desktop's information box, made to show its title and its text whole: the window manager
// draws the title in its title bar beside the window's icon and buttons, and the box's own layout
// makes room for a word only up to a width, beyond which it would cut the word off.
//
// The box comes up over the window it belongs to, the one the clerk was at, and stays there as it
// grows. The program puts it there once more when the window manager has framed and shown it:
// while the window manager frames a window that the program placed itself, the window system may
// tell the program a place that the window does not take (the corner of the screen, where the
// frame starts out), and the next change of the box's size would move it there, its title bar
// off the screen.
//
// A box that tells the clerk that what they typed was not stored, or after which the program
// ends, can come up while the clerk is typing the next entry. The window system then hands it the
// keys typed as it appears, and those that were still waiting for the program when it took the
// focus: an Enter among them would close the box before it has been read, and the entry would be
// lost, or the program gone, without a word. So the buttons of such a box take no answer until
// the keyboard has been still for a moment since the box became the active window. The entries
// typed into it meanwhile are not stored either: the box tells them below its own text, so that
// the clerk can enter them again.
class MessageBox : public QMessageBox
{
public:
    MessageBox(Icon icon, const QString &title, Answer answer, QWidget *owner)
        : QMessageBox(icon, title, QString(), QMessageBox::Ok), owner_(owner)
    {
        // The window system keeps the box over its window and tells the window manager whose it is.
        if (owner && owner->windowHandle()) {
            winId();
            windowHandle()->setTransientParent(owner->windowHandle());
        }
        if (answer != Answer::OnceTheKeyboardIsStill)
            return;
        typedAhead_ = new QTimer(this);
        typedAhead_->setSingleShot(true);
        // A coarse timer may fire a little early.
        typedAhead_->setTimerType(Qt::PreciseTimer);
        typedAhead_->setInterval(TypingPause + ClockMargin);
        connect(typedAhead_, &QTimer::timeout, this, [this] { TakeAnswers(true); });
    }

    // Takes answers once the clock set has passed the pause that runs by it.
    void PauseClockMoved()
    {
        const TypingPauseClock now = PauseClock.load();
        if (!pauseBegan_ || !now ||
            now() - *pauseBegan_ < std::chrono::milliseconds(TypingPause + ClockMargin))
            return;
        pauseBegan_.reset();
        TakeAnswers(true);
    }

protected:
    bool event(QEvent *event) override
    {
        // The pause begins when the box can first be given keys.
        if (event->type() == QEvent::WindowActivate && typedAhead_ && !answering_ && !Pausing())
            BeginPause();
        const bool handled = QMessageBox::event(event);
        // The box lays itself out again on a layout request, to the width its text asks for.
        if (event->type() == QEvent::LayoutRequest && isVisible())
            FitTitle();
        // A box that changes its size stays centred over its window.
        if (event->type() == QEvent::Resize && isVisible() && shown_)
            PlaceOver(this, owner_);
        return handled;
    }

    // The keys typed into the box, as they reach its window: before the widget with the focus
    // gets them, as the button with the focus takes Enter and Space as an answer without handing
    // them on to the box. And the box's window shown by the window manager.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == windowHandle() && event->type() == QEvent::Expose && !shown_ &&
            windowHandle()->isExposed()) {
            shown_ = true;
            PlaceOver(this, owner_);
        }
        if (typedAhead_ && watched == windowHandle() && event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<const QKeyEvent *>(event);
            if (IsTyping(*key)) {
                // A key typed less than the pause after the one before it was typed while the
                // clerk was still typing, however late it reaches the box (the program or the
                // window system held up for a moment, the keys then coming all at once), and
                // whichever window the key before it went to (the main window, before the box
                // came up): the box takes no answer from it, and waits for the pause again.
                const bool typingOn = TypedWithin(*key, TypingPause);
                // Every key typed into the box but its answer belongs to an entry that is not
                // stored.
                if (!(answering_ && !typingOn && Answers(*key)) && typed_.Take(*key))
                    TellTyped();
                if (answering_ && typingOn) {
                    TakeAnswers(false);
                    BeginPause();
                    return true;
                }
                // Typing on begins the pause again.
                if (!answering_ && Pausing())
                    BeginPause();
            }
        }
        return QMessageBox::eventFilter(watched, event);
    }

public:
    // Takes the keys that the program has read for its windows, and reads now those that are
    // waiting for it, before the box comes up. The program held up for a moment (a slow disk,
    // swapping) reads at once the keys typed meanwhile, for the window they were typed into, or
    // keeps them for the window that takes the focus after the window they were typed into
    // closed; but once the box is up no other window takes input, and they would be lost without
    // a word. Those that come after the clerk's key or click that brings the box up were typed
    // while it was showing, however long the program was held: they are the box's, as the keys
    // that reach it late are, and the entries they make are told with those typed into it, whole
    // and in the order typed. A box that came up on its own (a timer, the end of another program)
    // takes the keys read as it came up as typed before it, and tells them so. None of them is
    // taken as an answer. The clicks that came with them are let go, as the box would let them go.
    void TakeKeysAlreadyRead(bool broughtUpByTheClerk)
    {
        if (!typedAhead_)
            return;
        TypedEntries &entries = broughtUpByTheClerk ? typed_ : typedBefore_;
        const KeyTaker taker = [&entries](const QKeyEvent &key) {
            if (IsTyping(key))
                entries.Take(key);
        };
        TakeWaitingKeys(taker);
        {
            const KeysTakenBy taking(taker);
            const EntriesEndedBy clicks([&entries](quint64 stamp) { entries.EndAt(stamp); });
            const RunningPendingEvents running;
            // What is waiting is handled, the input with what the program has posted to itself;
            // the timers that are due run once the box is up, as they would have without the keys.
            QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers |
                                            QEventLoop::X11ExcludeTimers);
        }
        TellTyped();
    }

    // A click that ends an entry, made while the box is up on a window it keeps from input: the
    // entry typed into the box before it ends there.
    void EndTypedEntryAt(quint64 stamp)
    {
        if (typedAhead_)
            typed_.EndAt(stamp);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        // The box lays itself out for its text first.
        QMessageBox::showEvent(event);
        BreakLongWords();
        FitTitle();
        PlaceOver(this, owner_);
        if (typedAhead_ && !answering_)
            TakeAnswers(false);
        if (windowHandle())
            windowHandle()->installEventFilter(this);
    }

private:
    // Begins the pause, or begins it again, by the clock set or else by the program's timer.
    void BeginPause()
    {
        if (const TypingPauseClock now = PauseClock.load()) {
            pauseBegan_ = now();
            return;
        }
        typedAhead_->start();
    }

    bool Pausing() const { return pauseBegan_ || typedAhead_->isActive(); }

    // Enables or disables the box's button. Once enabled, Enter answers as usual, and the button
    // has the focus again unless the clerk has put it elsewhere in the box (into its text, to
    // copy it).
    void TakeAnswers(bool take)
    {
        answering_ = take;
        auto *ok = qobject_cast<QPushButton *>(button(QMessageBox::Ok));
        if (!ok)
            return;
        ok->setEnabled(take);
        if (!take)
            return;
        ok->setDefault(true);
        const QWidget *focus = focusWidget();
        if (!focus || focus == this || focus == ok)
            ok->setFocus();
    }

    // Shows the entries typed and taken by the box below its own text, which stays as it is.
    void TellTyped()
    {
        QStringList lines{typedBefore_.Told(), typed_.Told()};
        lines.removeAll(QString());
        const QString told = lines.join(QLatin1Char('\n'));
        if (told == informativeText())
            return;
        // Once the box has its label for them, the label alone takes what it tells: the box lays
        // itself out for it once the keys read with this one have all been handled, on the layout
        // request that the label posts, and not again for every key. Laying the box out takes
        // several measures of all its text, longer than a key's gap on a slow machine: a clerk who
        // types on, or a key held down, would leave the program further behind with every key.
        // The label is hidden rather than dropped while the box tells nothing, so that it stays
        // the one the box reads its text from.
        if (auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
            label->setText(told);
            label->setVisible(!told.isEmpty());
            return;
        }
        setInformativeText(told);
        // Shown as typed: a suburb typed may hold characters that rich text would take as markup.
        if (auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
        FitTitle();
    }

    void BreakLongWords()
    {
        // The box's label of its text, by the name Qt gives it.
        const auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        if (!label)
            return;
        const QString breakable = BreakableRuns(text(), label->fontMetrics(), label->contentsRect().width());
        // Given the places to break, the box lays itself out again.
        if (breakable != text())
            setText(breakable);
    }

    void FitTitle()
    {
        // The title bar holds the window's icon and three buttons besides the title, each about
        // as wide as the bar is high, and the frame.
        const QFontMetrics title(QFontDatabase::systemFont(QFontDatabase::TitleFont));
        const int bar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
        const int needed =
            std::min(title.horizontalAdvance(windowTitle()) + 4 * bar, LargestInside(this).width());
        if (width() >= needed)
            return;
        // A wrapped text may take fewer lines in the wider box.
        const int height = layout() && layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(needed)
                                                                     : this->height();
        setFixedSize(needed, height);
        // Resized, the box has asked to be laid out again; that would give it back the width its
        // text asks for.
        QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
    }

    // The window the box belongs to, which it comes up over; none for a box of a program with no
    // window shown.
    QPointer<QWidget> owner_;
    // Whether the window manager has shown the box.
    bool shown_ = false;
    // Set for a box that must be read: the pause in the keyboard that its buttons wait for.
    QTimer *typedAhead_ = nullptr;
    // When the pause began by the clock set in place of the system's, while it runs.
    std::optional<std::chrono::steady_clock::time_point> pauseBegan_;
    bool answering_ = false;
    // The entries typed into a box that must be read, or after whatever brought it up.
    TypedEntries typed_{TypedNotStored};
    // The entries typed before a box that came up on its own, which it took as it came up.
    TypedEntries typedBefore_{TypedBeforeNotStored};
};

// The window a box asked for now belongs to: the program's active window, or the modal window up,
// or else a window of the program that is shown; none when no window of the program is shown.
QWidget *OwnerOfABox()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && (window->windowType() == Qt::Window || window->windowType() == Qt::Dialog))
            return window;
    return nullptr;
}

// How long, at most, the keys and clicks that reach the program wait for a box that has come up
// to be given the focus by the window manager.
constexpr int WaitForTheBoxToHaveTheFocus = 3000;

// Shows a box modal and returns once it is answered. The keys typed as the box comes up, and those
// that were waiting for the program as it did, go to the window that has the focus in the window
// system when the program reads them: until the window manager has given the box the focus, the
// window the clerk typed into, which the box keeps from taking input, and the keys would be lost
// without a word. So the keys and clicks wait, in the order they came, until the box has the
// focus (or it has gone), and then go to it. The keys that the program read for that window before
// the box came up are the box's too: a box that must be read takes them first.
void ShowAndAnswer(MessageBox &box, bool broughtUpByTheClerk)
{
    box.TakeKeysAlreadyRead(broughtUpByTheClerk);
    // From here on the keys go to the windows that read them, this box once it is up; a box that
    // comes up meanwhile takes only those read before it.
    const KeysLetThrough keysLeft;
    const EntriesEndedBy clicks([&box](quint64 stamp) { box.EndTypedEntryAt(stamp); });
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    QElapsedTimer since;
    since.start();
    // Wakes the wait, which takes no input, now and then.
    QTimer wake;
    wake.start(20);
    {
        const HoldingUserInputBack holding;
        while (box.isVisible() && QGuiApplication::focusWindow() != box.windowHandle() &&
               since.elapsed() < WaitForTheBoxToHaveTheFocus)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                            QEventLoop::WaitForMoreEvents);
    }
    // A box taken down meanwhile (the program ending) is not shown again.
    if (box.isVisible())
        box.exec();
}

} // namespace

void TellKeysNotTaken()
{
    const HandlingAs own(Handling::Other);
    MsgBox(QStringLiteral("Kestrova was held up while keys were typed, and the window they were typed into "
                          "closed before Kestrova read them. No other window of Kestrova had the focus to "
                          "take them: type them again where they belong."),
           vbExclamation, QStringLiteral("Keys Not Taken"), Answer::OnceTheKeyboardIsStill);
}

TypingPauseClock SetTypingPauseClock(TypingPauseClock now)
{
    return PauseClock.exchange(now);
}

void TypingPauseClockMoved()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *box = dynamic_cast<MessageBox *>(window))
            box->PauseClockMoved();
}

void InstallMessageBox()
{
    // The keys typed from now on are counted for the boxes that must be read.
    InstallInputWatch();
    SetMessageHandler([](const QString &text, MessageIcon icon, const QString &title, Answer answer) {
        // Told before the box is made: making it may hand the program other events.
        const bool broughtUpByTheClerk = HandlingTheClerksInput();
        MessageBox box(icon == vbInformation   ? QMessageBox::Information
                       : icon == vbExclamation ? QMessageBox::Warning
                                               : QMessageBox::Critical,
                       title, answer, OwnerOfABox());
        // The text is shown as it is: a suburb text, a file's path or the engine's words may hold
        // characters that rich text would take as markup.
        box.setTextFormat(Qt::PlainText);
        box.setText(text);
        ShowAndAnswer(box, broughtUpByTheClerk);
    });
}

} // namespace platform
