#include "EntryFixture.h"
#include "QueuedInput.h"
#include "ScopedSetting.h"
#include "Waiting.h"
#include "platform/gui/DesktopServices.h"

#include <QApplication>
#include <QDialog>
#include <QMenuBar>
#include <QTimer>

#include <qpa/qwindowsysteminterface.h>

#include <ostream>

namespace {

struct ReadWithTheClick
{
    const char *name;
    // The keys typed for the dialog before the click, and after it (for the About window the click
    // opens), all read once the dialog has closed.
    const char *typedBefore;
    const char *typedAfter;
};

void PrintTo(const ReadWithTheClick &c, std::ostream *os)
{
    *os << c.name;
}

// The program's input as the desktop hands it, the clerk's input read late kept to go on.
class AboutOpenedByAClickReadLate : public EntryFixture,
                                    public ::testing::WithParamInterface<ReadWithTheClick>
{
protected:
    void SetUp() override
    {
        EntryFixture::SetUp();
        platform::InstallDesktopServices();
    }

    const ScopedMessageHandler restoreMessages{nullptr};
    const ScopedShellHandler restoreShell{nullptr};
};

void QueueKeys(QWindow *window, const char *keys)
{
    for (const char *key = keys; *key; ++key) {
        if (*key == '\x1b')
            QueueKeyClick(window, Qt::Key_Escape, QString(QChar(0x1b)));
        else
            QueueKeyClick(window, *key);
    }
}

// The clerk leaves a dialog over the main window with Escape, clicks "About K.V.R." where it lies
// beneath the dialog, and leaves the About window with Escape, all while the program is held up: it
// reads the click and the keys after it once the dialog has closed, and the click, given on to the
// main window, opens the About window. The Escape read with the click goes to the About window,
// which has the focus then; where it does not, the clerk presses Escape again in the About window
// once it is up. Either leaves it: the About window takes the clerk's keys.
TEST_P(AboutOpenedByAClickReadLate, TakesTheClerksKeys)
{
    const ReadWithTheClick &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(ShowActive());
    int shown = 0;
    bool left = false;
    ShowAboutModal = [&](About &about) {
        ++shown;
        QTimer::singleShot(0, &about, [&about, &left] {
            if (QTest::qWaitFor([&about] { return about.isActiveWindow() || !about.isVisible(); },
                                WaitMilliseconds) &&
                about.isVisible())
                QueueKeys(about.windowHandle(), "\x1b");
            left = QTest::qWaitFor([&about] { return !about.isVisible(); }, WaitMilliseconds * 2);
            // An About window that never takes the keys is put out of sight, or its loop would never end:
            // a close of its own would wait behind the keys.
            if (!left)
                about.hide();
        });
        about.exec();
    };
    QDialog dialog(entry);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setGeometry(entry->geometry());
    ASSERT_NO_FATAL_FAILURE(input::ShowActive(&dialog));
    const QMenuBar *menu = entry->menuBar();
    const QPoint copyright = menu->mapToGlobal(menu->actionGeometry(entry->Copyright).center());
    ASSERT_TRUE(dialog.geometry().contains(copyright)) << "the dialog is not over \"About K.V.R.\"";
    QWindow *window = dialog.windowHandle();
    QueueKeys(window, "\x1b");
    QueueKeys(window, c.typedBefore);
    QueueMouseClick(window, window->mapFromGlobal(copyright));
    QueueKeys(window, c.typedAfter);
    // Once the dialog has closed, the desktop gives the focus back to the main window.
    QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::AsynchronousDelivery>(
        Window(), Qt::ActiveWindowFocusReason);
    ASSERT_WAIT(shown == 1 && !QApplication::activeModalWidget()) << "About windows opened: " << shown;
    EXPECT_TRUE(left) << "the About window never took the clerk's Escape";
    EXPECT_EQ(entry->Code_Text->text(), QString::fromLatin1(c.typedBefore));
    EXPECT_FALSE(dialog.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Keys, AboutOpenedByAClickReadLate,
                         ::testing::Values(ReadWithTheClick{"AnEscapeAfterTheClick", "", "\x1b"},
                                           ReadWithTheClick{"TypedBeforeTheClickAndAnEscapeAfterIt", "20",
                                                            "\x1b"},
                                           ReadWithTheClick{"TypedBeforeTheClick", "20", ""}));

} // namespace
