#include "EntryFixture.h"
#include "QueuedInput.h"
#include "ScopedSetting.h"
#include "Waiting.h"
#include "platform/gui/DesktopServices.h"

#include <QApplication>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

#include <ostream>

namespace {

class ProgramEnd;

// Something the clerk opens from the main window, and the click that opens it, put into the
// window system's queue as the platform puts it there.
struct Opening
{
    const char *name;
    void (*open)(ProgramEnd &program);
    // A box that the clerk closes or answers as soon as it is up, rather than a popup (a menu, a
    // list, a calendar) that stays open until something closes it.
    bool box;
};

void PrintTo(const Opening &c, std::ostream *os)
{
    *os << c.name;
}

// Counts the windows that come up (popups and boxes included) while it watches.
class ShownWindows : public QObject
{
public:
    ShownWindows() { qApp->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->isWindow())
            ++count;
        return false;
    }
    int count = 0;
};

// The program runs until the main window is closed, or, when the help window is open then, until
// that closes too; whatever else is open or just closing does not keep it running. The main window
// is grown, so that the date pickers can be clicked. The About window and the message boxes are
// the program's own, each closed by the clerk as soon as it is up (a message box as soon as it
// takes an answer).
class ProgramEnd : public EntryFixture, public ::testing::WithParamInterface<Opening>
{
public:
    void SetUp() override
    {
        EntryFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(ShowActive());
        // An entry, so that "Analyse This!" grows the window.
        Type(QStringLiteral("0800"));
        Press(Qt::Key_Return);
        input::Click(entry->menuBar(), entry->Analyse);
        ASSERT_EQ(entry->Analyse->text(), "Roll Up");

        ShowAboutModal = [this](About &about) {
            QTimer::singleShot(0, &about, [this, &about] { CloseBox(about.windowHandle(), QueueClose); });
            about.exec();
        };
        platform::InstallDesktopServices();
        const platform::MessageHandler desktopBox = platform::SetMessageHandler(nullptr);
        platform::SetMessageHandler([this, desktopBox](const QString &text, platform::MessageIcon icon,
                                                       const QString &title, platform::Answer answer) {
            messages.push_back({text, title, icon, answer});
            OnceTheTimersRun(&context, [this] {
                // Enter, once the box takes an answer.
                const QPointer<QWidget> box = QApplication::activeModalWidget();
                if (box && AwaitAnswerableBox() && box)
                    CloseBox(box->windowHandle(), [](QWindow *window) { QueueKeyClick(window, '\r'); });
            });
            desktopBox(text, icon, title, answer);
        });
    }

    // The clerk closes a box that has come up; with closeMainWindowAfterBox set, the main
    // window's close follows right behind.
    void CloseBox(QWindow *box, void (*close)(QWindow *))
    {
        ++boxesClosed;
        close(box);
        if (closeMainWindowAfterBox && main)
            QueueClose(main->windowHandle());
    }

    // Clicks put into the window system's queue for the main window.
    void QueueClick(QWidget *control, QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        QueueMouseClick(Window(), PointOf(control, at), button);
    }
    void QueueMenuClick(QAction *command)
    {
        QueueClick(entry->menuBar(), entry->menuBar()->actionGeometry(command).center());
    }

    using EntryFixture::entry;

    // The main window, as long as it is there.
    QPointer<Entry> main;
    bool closeMainWindowAfterBox = false;
    int boxesClosed = 0;
    // What the clerk's steps belong to: those still waiting go with the test.
    QObject context;
    const ScopedMessageHandler restoreMessages{nullptr};
    const ScopedShellHandler restoreShell{nullptr};
};

// A right click into the suburb box's text opens its menu of editing commands.
void SuburbBoxMenu(ProgramEnd &program)
{
    const QLineEdit *text = program.entry->TownList->lineEdit();
    program.QueueClick(program.entry->TownList, text->geometry().center(), Qt::RightButton);
}

void PostcodeBoxMenu(ProgramEnd &program)
{
    program.QueueClick(program.entry->Code_Text, program.entry->Code_Text->rect().center(), Qt::RightButton);
}

// A click on the suburb box's arrow opens its list.
void SuburbList(ProgramEnd &program)
{
    const platform::SortedComboBox *box = program.entry->TownList;
    const QRect field = box->lineEdit()->geometry();
    program.QueueClick(program.entry->TownList,
                       QPoint((field.right() + box->width()) / 2, box->height() / 2));
}

// A click on a date picker's arrow, at its right end, drops its calendar down.
void Calendar(ProgramEnd &program, platform::DatePicker *picker)
{
    program.QueueClick(picker, QPoint(picker->width() - 6, picker->height() / 2));
}

void FirstDayCalendar(ProgramEnd &program)
{
    Calendar(program, program.entry->From_Date);
}

void LastDayCalendar(ProgramEnd &program)
{
    Calendar(program, program.entry->To_Date);
}

void AboutWindow(ProgramEnd &program)
{
    program.QueueMenuClick(program.entry->Copyright);
}

// "Add to Database" with empty boxes: "No such postcode in Australia!".
void MessageBox(ProgramEnd &program)
{
    program.QueueMenuClick(program.entry->Add);
}

// The main window closed while the popup is open, or right after the box has closed.
TEST_P(ProgramEnd, EndsWhenTheMainWindowClosesWithItOpenOrJustClosed)
{
    const Opening &c = GetParam();
    main = entry;
    closeMainWindowAfterBox = c.box;
    bool opened = false;
    const int status = RunProgram([&] {
        c.open(*this);
        if (c.box)
            return;
        opened =
            QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, WaitMilliseconds);
        QueueClose(Window());
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(main.isNull() || !main->isVisible());
    if (c.box)
        EXPECT_EQ(boxesClosed, 1);
    else
        EXPECT_TRUE(opened) << "the popup did not open";
}

// The click that opens it was on its way when the main window closed: it reaches the main window
// after the window's close, and the popup or box comes up after the window has gone.
TEST_P(ProgramEnd, EndsWhenItOpensJustAfterTheMainWindowClosed)
{
    const Opening &c = GetParam();
    main = entry;
    ShownWindows shown;
    const int status = RunProgram([&] {
        QueueClose(Window());
        c.open(*this);
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(main.isNull() || !main->isVisible());
    EXPECT_GT(shown.count, 0) << "nothing came up after the main window had closed";
}

// The help window, which has no owner, may stay open after the main window: the program then runs
// on until it closes too.
class HelpWindow : public EntryFixture
{};

TEST_F(HelpWindow, KeepsTheProgramRunningAfterTheMainWindowUntilItCloses)
{
    ASSERT_NO_FATAL_FAILURE(ShowActive());
    QPointer<Entry> main = entry;
    bool helpOpenAfterMain = false;
    // A few turns of the loop after the main window has gone, the program still runs, with the
    // help window open; the clerk closes that too. A program that had been told to end would have
    // left its loop after the turn that closed the main window.
    int turnsSinceMainGone = 0;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (main || ++turnsSinceMainGone < 3)
            return;
        watch.stop();
        Helper *help = Helper::Existing();
        helpOpenAfterMain = help && help->isVisible();
        if (help)
            QueueClose(help->windowHandle());
    });
    const int status = RunProgram([&] {
        input::Click(entry->menuBar(), entry->Help);
        QueueClose(Window());
        watch.start();
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(helpOpenAfterMain);
    EXPECT_TRUE(main.isNull());
}

INSTANTIATE_TEST_SUITE_P(Openings, ProgramEnd,
                         ::testing::Values(Opening{"SuburbBoxMenu", SuburbBoxMenu, false},
                                           Opening{"SuburbList", SuburbList, false},
                                           Opening{"FirstDayCalendar", FirstDayCalendar, false},
                                           Opening{"LastDayCalendar", LastDayCalendar, false},
                                           Opening{"PostcodeBoxMenu", PostcodeBoxMenu, false},
                                           Opening{"AboutWindow", AboutWindow, true},
                                           Opening{"MessageBox", MessageBox, true}));

} // namespace
