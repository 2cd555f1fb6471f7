#include "QueuedInput.h"
#include "RefusalFixture.h"
#include "ScopedSetting.h"
#include "Waiting.h"
#include "platform/gui/DesktopServices.h"

#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QTimer>

#include <qpa/qwindowsysteminterface.h>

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

// The clerk is typing the next entry when the survey file is refused: the keys that come while the
// program brings the refusal up wait in the window system's queue and go, once the program reads
// them, to the window that has the focus then, the refusal box.
class TypedAhead : public RefusalFixture
{};

// An Enter among the keys typed ahead does not close the refusal: the box is there to read, and
// closes with the clerk's Enter once the typing has stopped. The program then ends with status 1.
TEST_F(TypedAhead, KeysDoNotCloseTheRefusal)
{
    // The desktop's own message box, for this test only.
    const ScopedMessageHandler restoreMessages(nullptr);
    const ScopedShellHandler restoreShell(nullptr);
    platform::InstallDesktopServices();
    const platform::MessageHandler desktopBox = platform::SetMessageHandler(nullptr);
    platform::SetMessageHandler([&](const QString &text, platform::MessageIcon icon, const QString &title) {
        messages.push_back({text, title, icon});
        if (icon == platform::vbCritical) {
            // The rest of "2000" and its Enter, typed as the box comes up.
            for (const char key : {'0', '0', '0', '\r'})
                QueueKeyClick(nullptr, key);
        }
        desktopBox(text, icon, title);
    });
    const ScopedSynchronousPlatform synchronous;

    // What the box held once the keys typed ahead had reached it, read while it is up.
    bool upAfterTheKeys = false;
    QString shown;
    bool answeredAfter = false;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || QWindowSystemInterface::windowSystemEventsQueued() > 0)
            return;
        // The keys typed ahead have been handled, and the box is still there to read.
        watch.stop();
        upAfterTheKeys = box->isVisible();
        shown = box->text();
        // Once the typing has stopped, the clerk's Enter closes it.
        QAbstractButton *ok = box->button(QMessageBox::Ok);
        answeredAfter = ok && QTest::qWaitFor([&] { return ok->isEnabled(); }, WaitMilliseconds);
        if (answeredAfter)
            QTest::keyClick(box->windowHandle(), Qt::Key_Return);
    });

    const int status = RunProgram([&] {
        Type(QStringLiteral("2"));
        watch.start();
        DamageAndCheck();
    });
    EXPECT_TRUE(upAfterTheKeys);
    EXPECT_TRUE(shown.startsWith(QDir::toNativeSeparators(SurveyDatabasePath()) + " is damaged"))
        << shown.toStdString();
    EXPECT_TRUE(answeredAfter);
    EXPECT_EQ(status, 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Kestrova");
    EXPECT_TRUE(FileAsDamaged());
}

} // namespace
