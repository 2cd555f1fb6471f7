#include "QtPrinters.h"
#include "QueuedInput.h"
#include "ScopedSetting.h"
#include "Waiting.h"
#include "WindowInput.h"
#include "platform/PendingEvents.h"
#include "platform/gui/DesktopServices.h"
#include "platform/gui/InputReadLate.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <qpa/qwindowsysteminterface.h>

#include <xcb/xcb.h>

#include <functional>
#include <optional>
#include <ostream>
#include <utility>

namespace {

using WaitForTheFocus = ScopedSetting<int, &platform::SetWaitForTheFocus>;

// A key typed: Escape, Tab, Enter, or the character itself.
void QueueKey(QWindow *window, char character)
{
    if (character == '\x1b')
        QueueKeyClick(window, Qt::Key_Escape, QString(QChar(0x1b)));
    else if (character == '\t')
        QueueKeyClick(window, Qt::Key_Tab, QStringLiteral("\t"));
    else
        QueueKeyClick(window, character);
}

// A click, queued as the platform reads it, for window at the point of the screen given.
void QueueMouseClickAt(QWindow *window, QPoint global)
{
    QueueMouseClick(window, window->mapFromGlobal(global));
}

void QueueKeys(QWindow *window, const char *keys)
{
    for (const char *key = keys; *key; ++key)
        QueueKey(window, *key);
}

// The window the clerk works at: a suburb box with a list to pick from, a postcode box after it and
// an Enter button. Enter in either box, or the button, enters what the box holds, and empties the
// postcode box.
class Counter
{
public:
    Counter()
    {
        suburb = new QComboBox(&window);
        suburb->setEditable(true);
        suburb->setInsertPolicy(QComboBox::NoInsert);
        suburb->addItems({QStringLiteral("Brisk Bay"), QStringLiteral("Brisbane")});
        postcode = new QLineEdit(&window);
        enter = new QPushButton(QStringLiteral("Enter"), &window);
        enter->setFocusPolicy(Qt::NoFocus);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(suburb);
        layout->addWidget(postcode);
        layout->addWidget(enter);
        QObject::connect(suburb->lineEdit(), &QLineEdit::returnPressed,
                         [this] { entries << suburb->currentText(); });
        const auto enterPostcode = [this] {
            entries << postcode->text();
            postcode->clear();
            if (const std::function<void()> then = std::exchange(onEntry, nullptr))
                then();
        };
        QObject::connect(postcode, &QLineEdit::returnPressed, enterPostcode);
        QObject::connect(enter, &QPushButton::clicked, enterPostcode);
    }

    QWidget window;
    QComboBox *suburb;
    QLineEdit *postcode;
    QPushButton *enter;
    QStringList entries;
    // What the next entry of a postcode brings about besides.
    std::function<void()> onEntry;
};

// The program's own message box, as the desktop shows it, read by the clerk once it is up and
// closed: what it tells of the keys typed beside its own text.
class BoxReading
{
public:
    BoxReading()
    {
        reading_.setInterval(10);
        QObject::connect(&reading_, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isActiveWindow())
                return;
            reading_.stop();
            told = box->informativeText();
            if (takenDown > 0) {
                --takenDown;
                box->hide();
            } else {
                box->close();
            }
        });
        platform::InstallDesktopServices();
        const platform::MessageHandler desktopBox = platform::SetMessageHandler(nullptr);
        platform::SetMessageHandler([this, desktopBox](const QString &text, platform::MessageIcon icon,
                                                       const QString &title, platform::Answer answer) {
            ++boxes;
            reading_.start();
            desktopBox(text, icon, title, answer);
        });
    }

    int boxes = 0;
    QString told;
    // How many of the boxes, the first ones, the program takes down itself (puts out of sight, as
    // it does every window when the survey is refused) rather than the clerk closing them.
    int takenDown = 0;

private:
    const ScopedMessageHandler restoreMessages_{nullptr};
    const ScopedShellHandler restoreShell_{nullptr};
    QTimer reading_;
};

// What closes the window the clerk is at while the program is held up: the keys typed for it are
// read, all at once, after the key that closes it.
enum class Closing {
    // A dialog of the window, modal, left with Escape.
    DialogLeftByEscape,
    // The suburb list, dropped down: Enter picks the item it opened at, Escape leaves it.
    ListPickedByEnter,
    ListLeftByEscape,
    // Another window of the program, closed with its close box.
    WindowClosedByItsCloseBox,
};

struct Held
{
    const char *name;
    Closing closing;
    // The keys typed for the window that closes, after the one that closes it.
    const char *afterTheClose;
    // Whether the desktop gives the focus back to the clerk's window once the other has closed,
    // the keys typed into it once it has the focus, and whether a click on its Enter button follows.
    bool focusBack;
    const char *typedOnceBack;
    bool clickedOnceBack;
    // The entries made, the item the suburb box shows in the end, and what a box tells of the keys.
    QStringList entries;
    const char *suburb;
    const char *told;
};

void PrintTo(const Held &held, std::ostream *os)
{
    *os << held.name;
}

// The clerk at the counter's window.
template <typename Case>
class AtTheCounter : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(input::ShowActive(&counter.window)); }

    BoxReading box;
    Counter counter;
};

class KeysPastAClose : public AtTheCounter<Held>
{
protected:
    void SetUp() override
    {
        // Where no window takes the focus, the keys are told after a short wait; elsewhere the
        // program's own wait leaves a busy machine the room to hand the focus back.
        if (!GetParam().focusBack)
            shortWait_.emplace(300);
        AtTheCounter::SetUp();
    }

private:
    std::optional<WaitForTheFocus> shortWait_;
};

// The keys typed after the key that closes a window, read by the program once it has closed, go
// where they would have gone had the program read them at once: to the window that has the focus
// once the desktop has given it back, in the order typed, the keys typed into that window
// afterwards after them. Where no window takes the focus, a box tells what they typed, and none
// of it goes anywhere.
TEST_P(KeysPastAClose, GoWhereTheFocusGoes)
{
    const Held &c = GetParam();
    // Queues the keys typed for the window that closes, then the desktop's handing of the focus
    // back and the keys typed after it, as the program reads them once it goes on.
    const auto typeOn = [&](QWindow *closing) {
        QueueKeys(closing, c.afterTheClose);
        if (c.focusBack) {
            QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::AsynchronousDelivery>(
                counter.window.windowHandle(), Qt::ActiveWindowFocusReason);
            QueueKeys(counter.window.windowHandle(), c.typedOnceBack);
            if (c.clickedOnceBack)
                QueueMouseClick(counter.window.windowHandle(), counter.enter->geometry().center());
        }
    };
    QDialog dialog(&counter.window);
    QWidget other;
    switch (c.closing) {
    case Closing::DialogLeftByEscape:
        QTimer::singleShot(0, &dialog, [&] {
            // A dialog that never takes the keys is let go, or its loop would never end.
            if (!QTest::qWaitForWindowActive(&dialog)) {
                ADD_FAILURE() << "the dialog never became the active window";
                dialog.reject();
                return;
            }
            QueueKey(dialog.windowHandle(), '\x1b');
            typeOn(dialog.windowHandle());
        });
        dialog.exec();
        break;
    case Closing::ListPickedByEnter:
    case Closing::ListLeftByEscape: {
        counter.suburb->showPopup();
        ASSERT_WAIT(QApplication::activePopupWidget());
        QWindow *list = QApplication::activePopupWidget()->windowHandle();
        ASSERT_NE(list, nullptr);
        // Down to the next item, then the key that picks it or leaves the list.
        QueueKeyClick(list, Qt::Key_Down, QString());
        QueueKey(list, c.closing == Closing::ListPickedByEnter ? '\r' : '\x1b');
        typeOn(list);
        break;
    }
    case Closing::WindowClosedByItsCloseBox:
        ASSERT_NO_FATAL_FAILURE(input::ShowActive(&other));
        QueueClose(other.windowHandle());
        typeOn(other.windowHandle());
        break;
    }
    if (*c.told)
        ASSERT_WAIT(!box.told.isEmpty());
    else
        ASSERT_WAIT(counter.entries.size() == c.entries.size());
    EXPECT_EQ(counter.entries, c.entries);
    EXPECT_EQ(counter.suburb->currentText(), QString::fromLatin1(c.suburb));
    EXPECT_EQ(box.told, QString::fromLatin1(c.told));
    EXPECT_EQ(box.boxes, *c.told ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Closings, KeysPastAClose,
    ::testing::Values(Held{"ADialogLeftByEscape",
                           Closing::DialogLeftByEscape,
                           "\t2000\r",
                           true,
                           "",
                           false,
                           {"2000"},
                           "Brisk Bay",
                           ""},
                      // The keys typed once the clerk's window has the focus again come after those
                      // typed before.
                      Held{"ADialogLeftByEscapeThenTypedOn",
                           Closing::DialogLeftByEscape,
                           "\t20",
                           true,
                           "00\r",
                           false,
                           {"2000"},
                           "Brisk Bay",
                           ""},
                      // A click given on after the keys lands where it was made.
                      Held{"ADialogLeftByEscapeThenTheEnterButtonClicked",
                           Closing::DialogLeftByEscape,
                           "\t20",
                           true,
                           "00",
                           true,
                           {"2000"},
                           "Brisk Bay",
                           ""},
                      // The Enter that picks from the list closes it as the list looks at it, before
                      // the key's press comes: it picks, and enters nothing.
                      Held{"TheListPickedFromByEnter",
                           Closing::ListPickedByEnter,
                           "\t2000\r",
                           true,
                           "",
                           false,
                           {"2000"},
                           "Brisbane",
                           ""},
                      Held{"TheListLeftByEscape",
                           Closing::ListLeftByEscape,
                           "\t2000\r",
                           true,
                           "",
                           false,
                           {"2000"},
                           "Brisk Bay",
                           ""},
                      Held{"AWindowClosedByItsCloseBox",
                           Closing::WindowClosedByItsCloseBox,
                           "\t2000\r3000\r",
                           true,
                           "",
                           false,
                           {"2000", "3000"},
                           "Brisk Bay",
                           ""},
                      Held{"ADialogLeftWithNoWindowTakingTheFocus",
                           Closing::DialogLeftByEscape,
                           "\t2000\r30",
                           false,
                           "",
                           false,
                           {},
                           "Brisk Bay",
                           "Not stored, typed just before this message came up: 2000, 30"}));

// What the clerk does to a window besides typing into it.
enum class Besides {
    ClosedByItsCloseBox,
    // A click at the point where the counter's window has its Enter button.
    Clicked,
};

struct PastAKeyGivenOn
{
    const char *name;
    Besides besides;
    QStringList entries;
};

void PrintTo(const PastAKeyGivenOn &c, std::ostream *os)
{
    *os << c.name;
}

class InputPastAKeyGivenOn : public AtTheCounter<PastAKeyGivenOn>
{};

// The clerk is at a dialog of the counter's window (the report window, say) with a box over it.
// Held up, the clerk answers the box with Escape, leaves the dialog with Escape and its close box as
// well (or clicks in it), and types 2000 and Enter. The keys after the first Escape were read for
// the box, gone, and wait for the dialog to have the focus again, and the rest waits behind them.
// Given on, the second Escape closes the dialog: the close box read for it goes no further, as on a
// window closed when it came, and does not close the counter's window, which has the focus then.
// The click lands where it would have landed had the dialog closed before it: on the counter's
// Enter button, beneath the dialog, which enters the empty postcode box. The keys after it go on
// to the counter's window.
TEST_P(InputPastAKeyGivenOn, ForTheWindowItClosedGoesWhereItWouldHaveGoneOnceItClosed)
{
    const PastAKeyGivenOn &c = GetParam();
    counter.postcode->setFocus();
    QDialog dialog(&counter.window);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setGeometry(counter.window.geometry());
    ASSERT_NO_FATAL_FAILURE(input::ShowActive(&dialog));
    QDialog message(&dialog);
    message.setWindowModality(Qt::ApplicationModal);
    ASSERT_NO_FATAL_FAILURE(input::ShowActive(&message));
    // The desktop gives the focus back to the counter's window once the dialog has closed.
    QObject::connect(&dialog, &QDialog::finished, [this] {
        QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::AsynchronousDelivery>(
            counter.window.windowHandle(), Qt::ActiveWindowFocusReason);
    });
    QueueKeys(message.windowHandle(), "\x1b\x1b");
    if (c.besides == Besides::ClosedByItsCloseBox)
        QueueClose(dialog.windowHandle());
    else
        QueueMouseClickAt(dialog.windowHandle(), counter.enter->mapToGlobal(counter.enter->rect().center()));
    QueueKeys(dialog.windowHandle(), "2000\r");
    // Once the box has closed, the desktop gives the dialog the focus back.
    QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::AsynchronousDelivery>(
        dialog.windowHandle(), Qt::ActiveWindowFocusReason);
    ASSERT_WAIT(counter.entries.size() == c.entries.size() || !box.told.isEmpty());
    EXPECT_EQ(counter.entries, c.entries);
    EXPECT_TRUE(counter.window.isVisible());
    EXPECT_EQ(box.boxes, 0) << box.told.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Besides, InputPastAKeyGivenOn,
    ::testing::Values(PastAKeyGivenOn{"ItsCloseBox", Besides::ClosedByItsCloseBox, {"2000"}},
                      PastAKeyGivenOn{"AClick", Besides::Clicked, {"", "2000"}}));

// What closes a window over the counter's, read by the program in the same go as a click made
// after it at a point where the counter's Enter button lies beneath that window.
enum class ClosedBeforeAClick {
    // A modal dialog, left with Escape.
    DialogLeftByEscape,
    // A window of its own, closed by its close box.
    WindowClosedByItsCloseBox,
};

// What the pointer does after the button is pressed where the counter's Enter button lies.
enum class Pointer {
    // The button is let go there.
    LetGo,
    // The button is let go there, then the clerk clicks a window beside the counter's.
    LetGoThenAClickBeside,
    // The pointer moves over a window beside the counter's, and the button is let go there.
    MovedBesideBeforeTheLetGo,
};

struct ClickPastAClose
{
    const char *name;
    ClosedBeforeAClick closing;
    // The keys typed for the window after the key that closes it, before the click.
    const char *typedBefore;
    QStringList entries;
    // What the clerk does with the pointer after pressing the button there, before the program
    // reads any of it.
    Pointer pointer = Pointer::LetGo;
};

void PrintTo(const ClickPastAClose &c, std::ostream *os)
{
    *os << c.name;
}

class AClickPastAClose : public AtTheCounter<ClickPastAClose>
{};

// The clerk closes a window over the counter's (the key that closes it read alone), types on and
// clicks where the counter's Enter button is. The program reads the keys and the click once the
// window has closed, each for that window: the keys go to the counter's window, which has the
// focus then, and the click after them lands on the Enter button, as it would had the program read
// it once the window had closed. A second click over a window beside the counter's, read with
// them, lands there. A press lands where it was made, however the pointer moved before the
// button was let go (over a window beside the counter's, where the let-go then goes).
TEST_P(AClickPastAClose, LandsOnTheWindowThatIsAtItsPointThen)
{
    const ClickPastAClose &c = GetParam();
    counter.postcode->setFocus();
    const QPoint button = counter.enter->mapToGlobal(counter.enter->rect().center());
    QPushButton beside(QStringLiteral("Beside"));
    int clickedBeside = 0, pressedBeside = 0, pressedEnter = 0;
    QObject::connect(&beside, &QPushButton::clicked, [&clickedBeside] { ++clickedBeside; });
    QObject::connect(&beside, &QPushButton::pressed, [&pressedBeside] { ++pressedBeside; });
    QObject::connect(counter.enter, &QPushButton::pressed, [&pressedEnter] { ++pressedEnter; });
    if (c.pointer != Pointer::LetGo) {
        const QRect at = counter.window.frameGeometry();
        beside.setGeometry(at.right() + 40, at.top(), 120, 60);
        beside.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&beside));
    }
    QDialog dialog(&counter.window);
    QWidget other;
    QWidget *closing = &other;
    if (c.closing == ClosedBeforeAClick::DialogLeftByEscape) {
        dialog.setWindowModality(Qt::ApplicationModal);
        closing = &dialog;
    }
    closing->setGeometry(counter.window.geometry());
    ASSERT_NO_FATAL_FAILURE(input::ShowActive(closing));
    ASSERT_TRUE(closing->geometry().contains(button)) << "the window closed is not over the Enter button";
    QWindow *window = closing->windowHandle();
    if (c.closing == ClosedBeforeAClick::DialogLeftByEscape)
        QueueKey(window, '\x1b');
    else
        QueueClose(window);
    QueueKeys(window, c.typedBefore);
    const QPoint besideAt = beside.mapToGlobal(beside.rect().center());
    if (c.pointer == Pointer::MovedBesideBeforeTheLetGo) {
        // The window pressed on keeps the pointer until the let-go, as the window system does.
        for (const QEvent::Type type :
             {QEvent::MouseButtonPress, QEvent::MouseMove, QEvent::MouseButtonRelease}) {
            const QPoint at = type == QEvent::MouseButtonPress ? button : besideAt;
            QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
                window, window->mapFromGlobal(at), at,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, type);
        }
    } else {
        QueueMouseClickAt(window, button);
    }
    if (c.pointer == Pointer::LetGoThenAClickBeside)
        QueueMouseClickAt(beside.windowHandle(), besideAt);
    // Once the window has closed, the desktop gives the focus back to the counter's window.
    QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::AsynchronousDelivery>(
        counter.window.windowHandle(), Qt::ActiveWindowFocusReason);
    // Each press lands somewhere (a button pressed may be told as pressed again as the pointer
    // comes back over it).
    ASSERT_WAIT(pressedEnter + pressedBeside >= (c.pointer == Pointer::LetGoThenAClickBeside ? 2 : 1));
    EXPECT_GE(pressedEnter, 1) << "the press did not land where it was made";
    ASSERT_WAIT(counter.entries.size() == c.entries.size() &&
                clickedBeside == (c.pointer == Pointer::LetGoThenAClickBeside ? 1 : 0));
    EXPECT_EQ(counter.entries, c.entries);
    EXPECT_FALSE(closing->isVisible());
    EXPECT_EQ(box.boxes, 0) << box.told.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Closings, AClickPastAClose,
    ::testing::Values(
        ClickPastAClose{
            "ADialogLeftByEscapeThenTypedOn", ClosedBeforeAClick::DialogLeftByEscape, "2000", {"2000"}},
        ClickPastAClose{"ADialogLeftByEscape", ClosedBeforeAClick::DialogLeftByEscape, "", {""}},
        ClickPastAClose{"AWindowClosedByItsCloseBoxThenTypedOn",
                        ClosedBeforeAClick::WindowClosedByItsCloseBox,
                        "3000",
                        {"3000"}},
        ClickPastAClose{
            "AWindowClosedByItsCloseBox", ClosedBeforeAClick::WindowClosedByItsCloseBox, "", {""}},
        ClickPastAClose{"ADialogLeftByEscapeThenAClickBeside",
                        ClosedBeforeAClick::DialogLeftByEscape,
                        "",
                        {""},
                        Pointer::LetGoThenAClickBeside},
        ClickPastAClose{"AWindowClosedByItsCloseBoxThenTypedOnAndAClickBeside",
                        ClosedBeforeAClick::WindowClosedByItsCloseBox,
                        "3000",
                        {"3000"},
                        Pointer::LetGoThenAClickBeside},
        // The Enter button is let go of away from it: no entry.
        ClickPastAClose{"ADialogLeftByEscapeThenMovedBesideBeforeTheLetGo",
                        ClosedBeforeAClick::DialogLeftByEscape,
                        "",
                        {},
                        Pointer::MovedBesideBeforeTheLetGo},
        ClickPastAClose{"AWindowClosedByItsCloseBoxThenMovedBesideBeforeTheLetGo",
                        ClosedBeforeAClick::WindowClosedByItsCloseBox,
                        "",
                        {},
                        Pointer::MovedBesideBeforeTheLetGo}));

// Work that lets the program's pending events run with the clerk's input held back (the suburb
// search, the analysis) keeps the input that waits to go on waiting as well: the keys read for a
// dialog that has closed go on to the counter's window once the work is done, never into the middle
// of it, whose boxes it may be filling.
TEST(KeysForAWindowClosed, WaitWhileWorkHoldsTheClerksInputBack)
{
    BoxReading box;
    Counter counter;
    ASSERT_NO_FATAL_FAILURE(input::ShowActive(&counter.window));
    counter.postcode->setFocus();
    QDialog dialog(&counter.window);
    QTimer::singleShot(0, &dialog, [&] {
        if (!QTest::qWaitForWindowActive(&dialog)) {
            ADD_FAILURE() << "the dialog never became the active window";
            dialog.reject();
            return;
        }
        QueueKey(dialog.windowHandle(), '\x1b');
        QueueKeys(dialog.windowHandle(), "20");
        QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::AsynchronousDelivery>(
            counter.window.windowHandle(), Qt::ActiveWindowFocusReason);
    });
    // The dialog's loop reads the Escape, the keys and the focus given back all in one go.
    dialog.exec();
    // The work begins as the dialog has closed, before the keys read for it have gone on. They go
    // on as the work lets the clerk's input go, not once they have waited their longest.
    const WaitForTheFocus longest(WaitMilliseconds * 10);
    const ScopedPendingEventsInterval everyPass(0);
    platform::PendingEvents work(platform::UserInput::HeldBack, platform::FirstRun::AtFirstPass);
    // The work goes on until the counter's window has the focus, and then for two more of its
    // runs: the look for a window to take the keys that the focus set going runs in the first, and
    // finds the input held back, however long that takes the machine.
    QDeadlineTimer limit(WaitMilliseconds);
    int runsWithTheFocus = 0;
    while (runsWithTheFocus < 2 && !limit.hasExpired()) {
        if (work.LetRun() && QGuiApplication::focusWindow() == counter.window.windowHandle())
            ++runsWithTheFocus;
        ASSERT_EQ(counter.postcode->text(), QString()) << "the keys went on in the middle of the work";
    }
    ASSERT_GE(runsWithTheFocus, 2)
        << "the counter's window never had the focus in the work, which shows nothing";
    ASSERT_WAIT(counter.postcode->text() == QStringLiteral("20"));
    EXPECT_EQ(box.boxes, 0) << box.told.toStdString();
}

// The desktop gave a key to a window that the program has done away with by the time it reads
// the key (a box answered, or the About window left, by an earlier key read alone): the platform
// of an X11 desktop drops a key that names no window of the program. The key names a window that
// is there instead, and goes on to the window that has the focus once the program reads it, as a
// key read for a window closed since does.
TEST(KeysForAWindowDoneAwayWith, GoToTheWindowWithTheFocus)
{
    BoxReading box;
    Counter counter;
    QLineEdit other;
    ASSERT_NO_FATAL_FAILURE(input::ShowActive(&other));
    ASSERT_NO_FATAL_FAILURE(input::ShowActive(&counter.window));
    counter.postcode->setFocus();
    quint32 gone = 0;
    {
        QDialog dialog(&counter.window);
        dialog.show();
        gone = static_cast<quint32>(dialog.winId());
    }
    // A key press as the platform of an X11 desktop hands it to the program's native event filters,
    // before it looks for the window that the key names.
    xcb_key_press_event_t press{};
    press.response_type = XCB_KEY_PRESS;
    press.detail = 11;
    press.time = 5000;
    press.event = gone;
    press.same_screen = 1;
    qintptr result = 0;
    QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &press, &result);
    QWindow *named = nullptr;
    for (QWindow *window : QGuiApplication::allWindows())
        if (window->handle() && static_cast<xcb_window_t>(window->winId()) == press.event)
            named = window;
    ASSERT_NE(named, nullptr) << "the key names no window of the program";
    // The desktop gives the focus to another window of the program, and then the platform hands
    // the key to the window it names.
    QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::AsynchronousDelivery>(
        other.windowHandle(), Qt::ActiveWindowFocusReason);
    QWindowSystemInterface::handleExtendedKeyEvent(named, press.time, QEvent::KeyPress, Qt::Key_2,
                                                   Qt::NoModifier, press.detail, 0, 0, QStringLiteral("2"));
    ASSERT_WAIT(other.text() == "2");
    EXPECT_EQ(counter.postcode->text(), "");
}

// What brings up a box that must be read while the program is busy, the clerk typing "2000" and
// Enter meanwhile: the program reads the keys as the box comes up.
enum class BroughtUpBy {
    // The clerk's Enter in the postcode box, or a click on the Enter button, before which the
    // clerk typed on.
    EnterKey,
    Click,
    // A timer of the program's own (the check of the survey file, say), after the clerk typed.
    Timer,
};

// What the handling that brings the box up does first, a call that the program has queued to
// itself being due.
enum class First {
    Nothing,
    // Lets the program's pending events run (as the suburb search does), the call among them.
    LetsPendingEventsRun,
    // Brings up another box, which the program takes down; the call runs as that box comes up.
    BringsUpAnotherBox,
};

struct BoxComingUp
{
    const char *name;
    BroughtUpBy by;
    First first;
    const char *told;
};

void PrintTo(const BoxComingUp &box, std::ostream *os)
{
    *os << box.name;
}

class KeysReadAsABoxComesUp : public ::testing::TestWithParam<BoxComingUp>
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(input::ShowActive(&counter.window)); }

    BoxReading box;
    Counter counter;
};

// The keys that the program reads as a box that must be read comes up are the box's, none of
// them stored. Those typed after the clerk's key or click that brought the box up were typed while
// it was showing, whatever the handling of that key or click did before; a box that came up on
// its own tells them as typed just before it came up.
TEST_P(KeysReadAsABoxComesUp, AreToldAsWhatTheyAre)
{
    const BoxComingUp &c = GetParam();
    QWindow *window = counter.window.windowHandle();
    const auto tell = [] {
        platform::MsgBox(QStringLiteral("Not now."), platform::vbExclamation, QStringLiteral("Busy"),
                         platform::Answer::OnceTheKeyboardIsStill);
    };
    bool ran = c.first == First::Nothing;
    const auto bringUp = [&] {
        if (c.first != First::Nothing)
            QTimer::singleShot(0, &counter.window, [&ran] { ran = true; });
        if (c.first == First::BringsUpAnotherBox) {
            box.takenDown = 1;
            tell();
        }
        QueueKeys(window, "2000\r");
        if (c.first == First::LetsPendingEventsRun) {
            platform::PendingEvents events(platform::UserInput::HeldBack, platform::FirstRun::AtFirstPass);
            events.LetRun();
        }
        EXPECT_TRUE(ran) << "the call queued did not run before the box came up";
        tell();
    };
    counter.postcode->setFocus();
    switch (c.by) {
    case BroughtUpBy::EnterKey:
        counter.onEntry = bringUp;
        QueueKeys(window, "9999\r");
        break;
    case BroughtUpBy::Click:
        counter.onEntry = bringUp;
        QueueMouseClick(window, counter.enter->geometry().center());
        break;
    case BroughtUpBy::Timer:
        QTimer::singleShot(0, &counter.window, bringUp);
        break;
    }
    ASSERT_WAIT(box.boxes == (c.first == First::BringsUpAnotherBox ? 2 : 1) && !box.told.isEmpty());
    EXPECT_EQ(box.told, QString::fromLatin1(c.told));
    EXPECT_EQ(counter.entries, c.by == BroughtUpBy::EnterKey ? QStringList{QStringLiteral("9999")}
                               : c.by == BroughtUpBy::Click  ? QStringList{QString()}
                                                             : QStringList{});
}

const char *const TypedWhileShowing = "Also not stored, typed while this message was showing: 2000";

INSTANTIATE_TEST_SUITE_P(
    Boxes, KeysReadAsABoxComesUp,
    ::testing::Values(BoxComingUp{"ByTheClerksEnter", BroughtUpBy::EnterKey, First::Nothing,
                                  TypedWhileShowing},
                      BoxComingUp{"ByTheClerksClick", BroughtUpBy::Click, First::Nothing, TypedWhileShowing},
                      BoxComingUp{"ByTheClerksEnterPastPendingEvents", BroughtUpBy::EnterKey,
                                  First::LetsPendingEventsRun, TypedWhileShowing},
                      BoxComingUp{"ByTheClerksClickPastAnotherBox", BroughtUpBy::Click,
                                  First::BringsUpAnotherBox, TypedWhileShowing},
                      BoxComingUp{"OnItsOwn", BroughtUpBy::Timer, First::Nothing,
                                  "Not stored, typed just before this message came up: 2000"}));

} // namespace
