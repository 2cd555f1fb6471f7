#include "HeldPauseClock.h"
#include "QueuedInput.h"
#include "RealInputFixture.h"
#include "RefusalFixture.h"
#include "ScopedSetting.h"
#include "Waiting.h"
#include "platform/gui/DesktopServices.h"
#include "store/SurveyFileFixture.h"

#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <qpa/qwindowsysteminterface.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The platform's own events (a window shown, activated) handled as the platform gives them rather
// than queued behind the clerk's input, for the length of a scope: a box that comes up has the
// focus at once, as the desktop gives it.
class ScopedSynchronousPlatform
{
public:
    ScopedSynchronousPlatform() { QWindowSystemInterface::setSynchronousWindowSystemEvents(true); }
    ~ScopedSynchronousPlatform() { QWindowSystemInterface::setSynchronousWindowSystemEvents(false); }
    ScopedSynchronousPlatform(const ScopedSynchronousPlatform &) = delete;
    ScopedSynchronousPlatform &operator=(const ScopedSynchronousPlatform &) = delete;
};

// The clerk's pace: one key every 150 ms.
constexpr int KeyInterval = 150;
// The pause in the keyboard that a box that must be read waits for before it takes an answer.
constexpr int ThePause = 500;

// The window system's clock as it stamps the keys, read from a Shift key pressed in a window,
// which types nothing.
quint64 KeyClockNow(QWindow *window)
{
    class Stamp : public QObject
    {
    public:
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Shift)
                stamp = static_cast<QKeyEvent *>(event)->timestamp();
            return false;
        }
        quint64 stamp = 0;
    } shift;
    qApp->installEventFilter(&shift);
    QTest::keyClick(window, Qt::Key_Shift);
    qApp->removeEventFilter(&shift);
    return shift.stamp;
}

// A key typed at a moment of the window system's clock that reaches a window only now, handed to
// it at once: the program or the window system was held up while it was on its way.
void DeliverKeyClick(QWindow *window, char character, quint64 typed)
{
    const QString text(QChar::fromLatin1(character));
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
            window, typed, type, KeyOf(character), Qt::NoModifier, text);
}

// The clerk at a box that has come up in the middle of their typing. Not having seen it yet, they
// type on into it at their own pace the keys given (none: they stop as it comes up), every one of
// them, a key's gap apart by the clock of the box's pause, which they hold (none held where they
// type nothing), and stamped a key's gap apart by the window system: so the box is given the same
// keys, typed on, on any machine, and is looked at as each key comes. Once the typing has stopped
// and the keys have been handled, they read the box, let the clock of its pause run on until it
// takes an answer, and answer it with Enter, stamped that long after their last key. A key of
// theirs held up on its way reaches the box only once it has begun to take answers, before they
// read it.
class Clerk
{
public:
    explicit Clerk(QString keys) : keys_(std::move(keys))
    {
        if (!keys_.isEmpty())
            clock_.emplace();
        QObject::connect(&typing_, &QTimer::timeout, [this] { TypeOn(); });
        QObject::connect(&watch_, &QTimer::timeout, [this] { Read(); });
    }

    // From now on, whenever a box is up.
    void Start()
    {
        watch_.start(0);
        if (!keys_.isEmpty())
            typing_.start(0);
    }

    void Stop()
    {
        typing_.stop();
        watch_.stop();
    }

    // A key typed at a moment of the window system's clock that reaches the box only once the box
    // has begun to take answers: the program was held up for longer than the pause meanwhile.
    void HoldUp(char key, quint64 typed) { heldUp_ = {key, typed}; }

    // Whether the box took an answer while the clerk was typing on: looked at as each key is
    // typed, the clock of its pause moved on by a key's gap from the one before; and how many
    // keys it was looked at for.
    bool answerableWhileTyping = false;
    qsizetype lookedAt = 0;
    qsizetype Typed() const { return typed_; }
    const QString &Given() const { return keys_; }
    bool answerableWhenTheHeldUpKeyCame = false;
    // What the box held once the keys had reached it, read while it was still up: its own text,
    // and what it tells beside it of the entries typed into it.
    bool upAfterTheKeys = false;
    QString shown;
    QString told;
    // Whether it took the clerk's Enter once the typing had stopped, and how long after the last
    // key, by the clock of its pause, it began to take it; and whether that Enter, typed as soon
    // as the box took it, closed the box.
    bool answeredAfter = false;
    int pauseAfterTheLastKey = -1;
    bool closedByTheAnswer = false;

private:
    // How far, by the clock of the box's pause, the clerk lets it run on after the last key
    // before they give up on an answer, and the steps it goes on by meanwhile.
    static constexpr int LongestPause = 4 * ThePause;
    static constexpr int PauseStep = 5;

    void TypeOn()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isActiveWindow()) {
            // Closed by a key: there is nothing left to type into.
            if (typed_ > 0)
                typing_.stop();
            return;
        }
        if (typed_ == keys_.size()) {
            typing_.stop();
            return;
        }
        if (typed_ > 0) {
            HeldPauseClock::Pass(KeyInterval);
            stamp_ += KeyInterval;
        } else {
            stamp_ = KeyClockNow(box->windowHandle());
        }
        const QAbstractButton *ok = box->button(QMessageBox::Ok);
        answerableWhileTyping |= ok && ok->isEnabled();
        ++lookedAt;
        DeliverKeyClick(box->windowHandle(), keys_.at(typed_++).toLatin1(), stamp_);
    }

    void Read()
    {
        const QPointer<QMessageBox> box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || QWindowSystemInterface::windowSystemEventsQueued() > 0 || typing_.isActive())
            return;
        watch_.stop();
        const QPointer<QAbstractButton> ok = box->button(QMessageBox::Ok);
        const auto answerable = [&] { return box && ok && ok->isEnabled(); };
        if (heldUp_) {
            answerableWhenTheHeldUpKeyCame = QTest::qWaitFor(answerable, WaitMilliseconds);
            if (box)
                DeliverKeyClick(box->windowHandle(), heldUp_->first, heldUp_->second);
        }
        upAfterTheKeys = box && box->isVisible();
        if (!box)
            return;
        shown = box->text();
        told = box->informativeText();
        if (clock_) {
            int still = 0;
            while (!answerable() && box && still < LongestPause) {
                HeldPauseClock::Pass(PauseStep);
                still += PauseStep;
            }
            answeredAfter = answerable();
            pauseAfterTheLastKey = still;
            if (answeredAfter) {
                DeliverKeyClick(box->windowHandle(), '\r', stamp_ + static_cast<quint64>(still));
                closedByTheAnswer = !box || !box->isVisible();
            }
        } else {
            answeredAfter = QTest::qWaitFor(answerable, WaitMilliseconds);
            if (answeredAfter) {
                QTest::keyClick(box->windowHandle(), Qt::Key_Return);
                closedByTheAnswer = !box || !box->isVisible();
            }
        }
        if (box && box->isVisible())
            box->close();
    }

    const QString keys_;
    std::optional<HeldPauseClock> clock_;
    std::optional<std::pair<char, quint64>> heldUp_;
    qsizetype typed_ = 0;
    quint64 stamp_ = 0;
    QTimer typing_;
    QTimer watch_;
};

// The clerk typed every key given into the box, and the box was looked at as each came and took no
// answer meanwhile; nor did it take one once the typing had stopped, until the keyboard had been
// still for the pause.
void ExpectTypedOnAtThePace(const Clerk &clerk)
{
    EXPECT_EQ(clerk.Typed(), clerk.Given().size()) << "the box closed before every key was typed";
    EXPECT_EQ(clerk.lookedAt, clerk.Given().size());
    EXPECT_FALSE(clerk.answerableWhileTyping) << "the box took an answer while the clerk was typing on";
    EXPECT_GE(clerk.pauseAfterTheLastKey, ThePause)
        << "the box took an answer before the keyboard had been still for the pause";
}

// The clerk is typing the next entry, "2000" and Enter, when the survey file is refused.
enum class Keys {
    // The keys that come while the program brings the refusal up wait in the window system's
    // queue, and the program reads them as the box comes up: the rest of "2000" and its Enter
    // reach the box all at once. The refusal came up on its own, no key of the clerk's brought it
    // up: they were typed before it came up, and it tells them so.
    AllAtOnceAsTheBoxComesUp,
    // A clerk who has not seen the box yet types on into it at their own pace: the rest of "2000"
    // and its Enter, and the next two entries, going on well past the pause the box waits for
    // after coming up.
    AtTheClerksPaceIntoTheBox,
    // The rest of "2000", typed at the clerk's pace while the program was busy, reaches the main
    // window before the box comes up. The Enter typed after it at the same pace is held up on its
    // way, for longer than the pause, and is the first key the box gets: it comes once the box has
    // begun to take answers.
    IntoTheWindowThenEnterHeldUp,
};

struct Typing
{
    const char *name;
    Keys keys;
    // What the box tells, beside its own text, of the entries typed into it.
    const char *told;
};

void PrintTo(const Typing &typing, std::ostream *os)
{
    *os << typing.name;
}

class TypedAhead : public RefusalFixture, public ::testing::WithParamInterface<Typing>
{};

// An Enter among the keys typed ahead does not close the refusal: the box is there to read, and
// closes with the clerk's Enter once the typing has stopped for a moment, however long it went on
// after the box came up, and whichever window the keys before the Enter went to. The program then
// ends with status 1.
TEST_P(TypedAhead, KeysDoNotCloseTheRefusal)
{
    const Keys keys = GetParam().keys;
    const bool paced = keys == Keys::AtTheClerksPaceIntoTheBox;
    // What the postcode box held as the refusal came up.
    QString typedBeforeTheBox;
    // The desktop's own message box, for this test only.
    const ScopedMessageHandler restoreMessages(nullptr);
    const ScopedShellHandler restoreShell(nullptr);
    platform::InstallDesktopServices();
    const platform::MessageHandler desktopBox = platform::SetMessageHandler(nullptr);
    platform::SetMessageHandler(
        [&](const QString &text, platform::MessageIcon icon, const QString &title, platform::Answer answer) {
            messages.push_back({text, title, icon, answer});
            if (icon == platform::vbCritical)
                typedBeforeTheBox = entry->Code_Text->text();
            if (icon == platform::vbCritical && keys == Keys::AllAtOnceAsTheBoxComesUp) {
                // The rest of "2000" and its Enter, typed as the box comes up.
                for (const char key : {'0', '0', '0', '\r'})
                    QueueKeyClick(nullptr, key);
            }
            desktopBox(text, icon, title, answer);
        });
    const ScopedSynchronousPlatform synchronous;

    // At the clerk's pace: the rest of "2000" and its Enter, and the next two entries, typed into
    // the box once it is up, going on well past the pause it waits for after coming up.
    Clerk clerk(paced ? QStringLiteral("000\r3000\r4000\r") : QString());
    const int status = RunProgram([&] {
        Type(QStringLiteral("2"));
        if (keys == Keys::IntoTheWindowThenEnterHeldUp) {
            // The rest of "2000", 150 ms a key up to now, waiting for the program in the window
            // system's queue; the Enter comes 150 ms after the last of them.
            const quint64 now = KeyClockNow(Window());
            for (const quint64 before : {2, 1, 0})
                QueueKeyClick(Window(), '0', now - KeyInterval * before);
            clerk.HoldUp('\r', now + KeyInterval);
        }
        clerk.Start();
        DamageAndCheck();
    });
    clerk.Stop();
    EXPECT_TRUE(clerk.upAfterTheKeys) << "a key typed ahead closed the box unread";
    EXPECT_TRUE(clerk.shown.startsWith(QDir::toNativeSeparators(SurveyDatabasePath()) + " is damaged"))
        << clerk.shown.toStdString();
    EXPECT_EQ(clerk.told, GetParam().told);
    EXPECT_TRUE(clerk.answeredAfter);
    EXPECT_TRUE(clerk.closedByTheAnswer) << "the box took no Enter typed as soon as it took answers";
    EXPECT_EQ(status, 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Kestrova");
    EXPECT_TRUE(FileAsDamaged());
    if (paced)
        ExpectTypedOnAtThePace(clerk);
    if (keys == Keys::IntoTheWindowThenEnterHeldUp) {
        EXPECT_EQ(typedBeforeTheBox, "2000") << "the keys typed ahead did not reach the main window first";
        EXPECT_TRUE(clerk.answerableWhenTheHeldUpKeyCame) << "the Enter came before the box took answers";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Typings, TypedAhead,
    ::testing::Values(Typing{"AllAtOnceAsTheBoxComesUp", Keys::AllAtOnceAsTheBoxComesUp,
                             "Not stored, typed just before this message came up: 000"},
                      Typing{"AtTheClerksPaceIntoTheBox", Keys::AtTheClerksPaceIntoTheBox,
                             "Also not stored, typed while this message was showing: 000, 3000, 4000"},
                      // The Enter alone reaches the box: no entry was typed into it.
                      Typing{"IntoTheWindowThenEnterHeldUp", Keys::IntoTheWindowThenEnterHeldUp, ""}));

class TypedAheadEntry;

// An entry that is not stored, and the box that tells the clerk so.
struct NotStored
{
    const char *name;
    // What the clerk types before Enter: a postcode into the postcode box, or a suburb into the
    // suburb box.
    const char *typed;
    bool intoTheSuburbBox;
    // Why the entry is not stored, made so before it is typed; none where the program refuses
    // the entry itself.
    void (*cause)(TypedAheadEntry &test);
    const char *title;
    // How the box's text begins.
    const char *says;
    // What the clerk types on into the box, and what the box then tells, beside its own text, of
    // the entries typed into it.
    const char *keys;
    const char *told;
    // What the postcode box holds afterwards, and what of that is selected.
    const char *kept;
    const char *selected;
    // The file that holds the survey afterwards.
    const char *survey;
};

void PrintTo(const NotStored &notStored, std::ostream *os)
{
    *os << notStored.name;
}

// The clerk types an entry and Enter, and at once the next customers' postcodes and Enter, a key
// every 150 ms (catching up from a list, say); the box that tells that the entry was not stored
// comes up in the middle of it, and takes those keys.
class TypedAheadEntry : public RealInput, public ::testing::WithParamInterface<NotStored>
{
public:
    QString FolderPath(const char *name) const { return folder.filePath(QString::fromUtf8(name)); }

    // Makes the entry not stored, types it and shows the desktop's own box for it, recording what
    // the box tells, for the length of the test.
    void TypeTheEntry(const NotStored &c)
    {
        if (c.cause) {
            ASSERT_NO_FATAL_FAILURE(c.cause(*this));
        }
        platform::InstallDesktopServices();
        const platform::MessageHandler desktopBox = platform::SetMessageHandler(nullptr);
        platform::SetMessageHandler([this, desktopBox](const QString &text, platform::MessageIcon icon,
                                                       const QString &title, platform::Answer answer) {
            messages.push_back({text, title, icon, answer});
            desktopBox(text, icon, title, answer);
        });
        if (c.intoTheSuburbBox) {
            ASSERT_NO_FATAL_FAILURE(ClickSuburbBox());
        }
        Type(QString::fromUtf8(c.typed));
    }

    // Once the box is answered: the entry is kept as after any box that tells of an entry not
    // stored, and nothing is stored.
    void ExpectKept(const NotStored &c)
    {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].title, c.title);
        // The box has gone; the desktop gives the main window the focus again.
        entry->activateWindow();
        ASSERT_WAIT(entry->isActiveWindow());
        EXPECT_EQ(entry->Code_Text->text(), c.kept);
        EXPECT_EQ(entry->Code_Text->selectedText(), c.selected);
        Entry::Release();
        entry = nullptr;
        CloseSurveyStore();
        EXPECT_EQ(Codes(FolderPath(c.survey)), std::vector<int>{});
    }

    using RealInput::entry;
    using RealInput::ShowActive;

    const ScopedMessageHandler restoreMessages{nullptr};
    const ScopedShellHandler restoreShell{nullptr};
};

// The survey's own rule, there from the start, refuses the postcode 3000.
void RuleRefusing3000(TypedAheadEntry &test)
{
    Entry::Release();
    CloseSurveyStore();
    ExecInFile(SurveyDatabasePath(), "CREATE TRIGGER no3000 BEFORE INSERT ON Survey WHEN NEW.Code = 3000 "
                                     "BEGIN SELECT RAISE(ABORT, 'No entries for 3000'); END;");
    test.entry = Entry::Instance();
    ASSERT_NE(test.entry, nullptr);
    ASSERT_NO_FATAL_FAILURE(test.ShowActive());
}

// The survey file moved away from the program's folder while the program runs.
void MoveAway(TypedAheadEntry &test)
{
    ASSERT_TRUE(QFile::rename(SurveyDatabasePath(), test.FolderPath("PostCodes-away.mdb")));
}

// The box's own text, as the program gave it: the box may have put invisible places to break its
// lines into it.
QString OwnText(QString shown)
{
    return shown.remove(QChar(0x200B));
}

// The box is there to read, with the keys typed ahead in it, and closes with the clerk's Enter
// once the typing has stopped for a moment. It tells, beside its own text, the entries typed into
// it, none of which is stored.
TEST_P(TypedAheadEntry, KeysDoNotCloseTheBoxThatTellsItWasNotStored)
{
    const NotStored &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(TypeTheEntry(c));
    Clerk clerk(QString::fromLatin1(c.keys));
    {
        const ScopedSynchronousPlatform synchronous;
        clerk.Start();
        Press(Qt::Key_Return);
        clerk.Stop();
    }
    ExpectTypedOnAtThePace(clerk);
    EXPECT_TRUE(clerk.upAfterTheKeys) << "a key typed ahead closed the box unread";
    EXPECT_TRUE(clerk.shown.startsWith(QString::fromUtf8(c.says))) << clerk.shown.toStdString();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(OwnText(clerk.shown), messages[0].text);
    EXPECT_EQ(clerk.told, c.told);
    EXPECT_TRUE(clerk.answeredAfter);
    EXPECT_TRUE(clerk.closedByTheAnswer) << "the box took no Enter typed as soon as it took answers";
    ExpectKept(c);
}

// The keys the clerk typed on, 150 ms apart, reach the box only once it has begun to take answers:
// the program or the window system was held up for a moment meanwhile, and they come all at once.
// The Enter among them was typed before the keyboard had been still: it does not close the box,
// which takes no answer until the keyboard has been still again.
TEST_P(TypedAheadEntry, KeysHeldUpOnTheirWayDoNotCloseTheBox)
{
    const NotStored &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(TypeTheEntry(c));
    bool answerableFirst = false;
    bool upAfterTheKeys = false;
    bool answeredAfter = false;
    bool closedByTheAnswer = false;
    QString shown;
    QString told;
    OnceTheTimersRun(qApp, [&] {
        const QPointer<QMessageBox> box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !QTest::qWaitForWindowActive(box))
            return;
        answerableFirst = AwaitAnswerableBox();
        // The keys, each typed 150 ms after the one before it, the last just now.
        QWindow *window = box->windowHandle();
        const QString keys = QString::fromLatin1(c.keys);
        const quint64 now = KeyClockNow(window);
        for (qsizetype i = 0; i < keys.size() && box; ++i) {
            const quint64 typed = now - static_cast<quint64>(KeyInterval * (keys.size() - 1 - i));
            DeliverKeyClick(window, keys.at(i).toLatin1(), typed);
        }
        upAfterTheKeys = box && box->isVisible();
        if (!box)
            return;
        shown = box->text();
        told = box->informativeText();
        answeredAfter = AwaitAnswerableBox();
        if (answeredAfter) {
            QTest::keyClick(box->windowHandle(), Qt::Key_Return);
            closedByTheAnswer = !box || !box->isVisible();
        }
        if (box && box->isVisible())
            box->close();
    });
    Press(Qt::Key_Return);
    EXPECT_TRUE(answerableFirst);
    EXPECT_TRUE(upAfterTheKeys) << "a key held up on its way closed the box unread";
    EXPECT_TRUE(shown.startsWith(QString::fromUtf8(c.says))) << shown.toStdString();
    EXPECT_EQ(told, c.told);
    EXPECT_TRUE(answeredAfter);
    EXPECT_TRUE(closedByTheAnswer) << "the box took no Enter typed as soon as it took answers";
    ExpectKept(c);
}

// The keys the clerk typed on come to the program as the box comes up, all at once, before the
// window manager has given the box the focus: the program reads them once the box has it, and they
// go to the box, which tells them, rather than to the window it keeps from taking input, which
// would lose them without a word.
TEST_P(TypedAheadEntry, KeysThatComeAsTheBoxComesUpGoToIt)
{
    const NotStored &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(TypeTheEntry(c));
    const platform::MessageHandler recording = platform::SetMessageHandler(nullptr);
    platform::SetMessageHandler(
        [&](const QString &text, platform::MessageIcon icon, const QString &title, platform::Answer answer) {
            for (const char key : std::string(c.keys))
                QueueKeyClick(nullptr, key);
            recording(text, icon, title, answer);
        });
    bool upAfterTheKeys = false;
    bool answeredAfter = false;
    QString told;
    // The clerk reads the box once it has the focus, and lets events run only from then on.
    QTimer read;
    read.setInterval(0);
    QObject::connect(&read, &QTimer::timeout, [&] {
        const QPointer<QMessageBox> box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || QGuiApplication::focusWindow() != box->windowHandle())
            return;
        read.stop();
        if (!QTest::qWaitFor([] { return QWindowSystemInterface::windowSystemEventsQueued() == 0; },
                             WaitMilliseconds))
            return;
        upAfterTheKeys = box && box->isVisible();
        if (!box)
            return;
        told = box->informativeText();
        answeredAfter = AwaitAnswerableBox();
        if (answeredAfter)
            QTest::keyClick(box->windowHandle(), Qt::Key_Return);
        if (box && box->isVisible())
            box->close();
    });
    read.start();
    Press(Qt::Key_Return);
    EXPECT_TRUE(upAfterTheKeys) << "a key that came as the box came up closed it unread";
    EXPECT_EQ(told, c.told);
    EXPECT_TRUE(answeredAfter);
    ExpectKept(c);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, TypedAheadEntry,
    ::testing::Values(NotStored{"NotSavedByTheSurveysRule", "3000", false, RuleRefusing3000,
                                "Entry Not Saved", "The postcode 3000 was not saved.", "5000\r",
                                "Also not stored, typed while this message was showing: 5000", "3000", "3000",
                                "PostCodes.mdb"},
                      NotStored{"NotSavedWithTheFileMovedAway", "3000", false, MoveAway, "Entry Not Saved",
                                "The postcode 3000 was not saved.", "5000\r6000\r",
                                "Also not stored, typed while this message was showing: 5000, 6000", "3000",
                                "3000", "PostCodes-away.mdb"},
                      // A backspace takes back a digit typed; the entry still being typed is told too.
                      NotStored{"NoSuchPostcode", "9999", false, nullptr, "Incorrect Postcode Entry",
                                "No such postcode in Australia!", "5001\b0\r60",
                                "Also not stored, typed while this message was showing: 5000, 60", "9999",
                                "9999", "PostCodes.mdb"},
                      // A digit taken back leaves the box telling nothing for a moment; the entry
                      // typed after it is told again.
                      NotStored{"NoSuchPostcodeAfterADigitTakenBack", "9999", false, nullptr,
                                "Incorrect Postcode Entry", "No such postcode in Australia!", "7\b5000\r",
                                "Also not stored, typed while this message was showing: 5000", "9999", "9999",
                                "PostCodes.mdb"},
                      NotStored{"NoSuchSuburb", "zzzq", true, nullptr, "Incomplete Town Entry",
                                "Check the dropdown list for the town of Zzzq", "darwin\r",
                                "Also not stored, typed while this message was showing: darwin", "", "",
                                "PostCodes.mdb"}));

// The program held up for a moment (a slow disk, swapping) while the clerk types on past the Enter
// of a postcode that has no town: the keys typed meanwhile wait in the window system's queue, and
// the program reads them all at once for the main window, the Enter first.
struct Held
{
    const char *name;
    // The keys typed while the program was held, 40 ms apart.
    const char *queued;
    // The keys typed on into the box once it is up, 40 ms after the last of them and each 40 ms
    // after the one before it: they reach it late, held up on their way.
    const char *intoTheBox;
    // What the box tells, beside its own text, of the entries typed after the Enter that brought
    // it up; the postcode box afterwards; and the postcodes stored.
    const char *told;
    const char *kept;
    std::vector<int> stored;
};

void PrintTo(const Held &held, std::ostream *os)
{
    *os << held.name;
}

class HeldPastARefusedEnter : public RealInput, public ::testing::WithParamInterface<Held>
{
protected:
    const ScopedMessageHandler restoreMessages{nullptr};
    const ScopedShellHandler restoreShell{nullptr};
};

// Every key typed after the Enter that brings the box up was typed while the box was showing,
// whichever window the program read it for: the box tells each entry so typed, whole and in the
// order typed, with those typed into it; the Enter among them does not close the box, and none of
// them is stored.
TEST_P(HeldPastARefusedEnter, KeysTypedAfterTheEnterAreTheBoxs)
{
    const Held &c = GetParam();
    platform::InstallDesktopServices();
    const platform::MessageHandler desktopBox = platform::SetMessageHandler(nullptr);
    platform::SetMessageHandler(
        [&](const QString &text, platform::MessageIcon icon, const QString &title, platform::Answer answer) {
            messages.push_back({text, title, icon, answer});
            desktopBox(text, icon, title, answer);
        });
    const ScopedSynchronousPlatform synchronous;
    const QString queued = QString::fromLatin1(c.queued);
    const QString intoTheBox = QString::fromLatin1(c.intoTheBox);
    // The keys were typed 40 ms apart from now on by the window system's clock, and the clerk's
    // Enter once the box takes answers comes longer than the pause the box waits for after the
    // last of them.
    constexpr quint64 Gap = 40;
    constexpr quint64 LongerThanThePause = 600;
    const quint64 now = KeyClockNow(Window());
    const auto typedAt = [&](qsizetype i) { return now + Gap * static_cast<quint64>(i + 1); };
    for (qsizetype i = 0; i < queued.size(); ++i)
        QueueKeyClick(Window(), queued.at(i).toLatin1(), static_cast<ulong>(typedAt(i)));

    bool read = false;
    bool upAfterTheKeys = false;
    bool answeredAfter = false;
    bool closedByTheAnswer = false;
    QString told;
    // The clerk reads the box once it has the focus and the keys waiting have been handled.
    QTimer reading;
    reading.setInterval(0);
    QObject::connect(&reading, &QTimer::timeout, [&] {
        const QPointer<QMessageBox> box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || QGuiApplication::focusWindow() != box->windowHandle() ||
            QWindowSystemInterface::windowSystemEventsQueued() > 0)
            return;
        reading.stop();
        read = true;
        for (qsizetype i = 0; i < intoTheBox.size() && box; ++i)
            DeliverKeyClick(box->windowHandle(), intoTheBox.at(i).toLatin1(), typedAt(queued.size() + i));
        upAfterTheKeys = box && box->isVisible();
        if (!box)
            return;
        told = box->informativeText();
        answeredAfter = AwaitAnswerableBox();
        if (answeredAfter) {
            DeliverKeyClick(box->windowHandle(), '\r',
                            typedAt(queued.size() + intoTheBox.size() - 1) + LongerThanThePause);
            closedByTheAnswer = !box || !box->isVisible();
        }
        if (box && box->isVisible())
            box->close();
    });
    reading.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return read && !QApplication::activeModalWidget(); }, WaitMilliseconds))
        << "no box came up and went";
    EXPECT_TRUE(upAfterTheKeys) << "a key typed while the program was held closed the box unread";
    EXPECT_EQ(told, QString::fromLatin1(c.told));
    EXPECT_TRUE(answeredAfter);
    EXPECT_TRUE(closedByTheAnswer) << "the box took no Enter typed as soon as it took answers";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Incorrect Postcode Entry");
    entry->activateWindow();
    ASSERT_WAIT(entry->isActiveWindow());
    EXPECT_EQ(entry->Code_Text->text(), c.kept);
    EXPECT_EQ(StoredCodes(), c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Typings, HeldPastARefusedEnter,
    ::testing::Values(Held{"TheNextPostcodeAndItsEnter",
                           "300\r2000\r",
                           "",
                           "Also not stored, typed while this message was showing: 2000",
                           "300",
                           {}},
                      Held{"ANextPostcodeAfterTheOneRefused",
                           "2000\r300\r3000\r",
                           "",
                           "Also not stored, typed while this message was showing: 3000",
                           "300",
                           {2000}},
                      // The first digit of the next postcode comes with the Enter, the rest reach
                      // the box.
                      Held{"TheFirstDigitOfTheNextPostcode",
                           "300\r2",
                           "000\r",
                           "Also not stored, typed while this message was showing: 2000",
                           "300",
                           {}},
                      Held{"TwoPostcodesAndABackspace",
                           "300\r2001\b0\r30",
                           "00\r",
                           "Also not stored, typed while this message was showing: 2000, 3000",
                           "300",
                           {}}));

} // namespace
