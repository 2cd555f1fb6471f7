#include "QueuedInput.h"
#include "RefusalFixture.h"
#include "ScopedSetting.h"
#include "Waiting.h"
#include "platform/gui/DesktopServices.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <qpa/qwindowsysteminterface.h>

#include <ostream>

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
// them, to the window that has the focus then, the refusal box. A clerk who has not seen the box
// yet types on into it at their own pace.
struct Typing
{
    const char *name;
    // The keys come one by one at the clerk's pace once the box is up, rather than all at once as
    // it comes up.
    bool paced;
};

void PrintTo(const Typing &typing, std::ostream *os)
{
    *os << typing.name;
}

class TypedAhead : public RefusalFixture, public ::testing::WithParamInterface<Typing>
{};

// The clerk's pace: one key every 150 ms.
constexpr int KeyInterval = 150;
// Less than the pause the box waits for after a key (0.5 s), by more than a timer may fire early.
constexpr int WellWithinThePause = 450;

// An Enter among the keys typed ahead does not close the refusal: the box is there to read, and
// closes with the clerk's Enter once the typing has stopped for a moment, however long it went on
// after the box came up. The program then ends with status 1.
TEST_P(TypedAhead, KeysDoNotCloseTheRefusal)
{
    const bool paced = GetParam().paced;
    // The desktop's own message box, for this test only.
    const ScopedMessageHandler restoreMessages(nullptr);
    const ScopedShellHandler restoreShell(nullptr);
    platform::InstallDesktopServices();
    const platform::MessageHandler desktopBox = platform::SetMessageHandler(nullptr);
    platform::SetMessageHandler([&](const QString &text, platform::MessageIcon icon, const QString &title) {
        messages.push_back({text, title, icon});
        if (icon == platform::vbCritical && !paced) {
            // The rest of "2000" and its Enter, typed as the box comes up.
            for (const char key : {'0', '0', '0', '\r'})
                QueueKeyClick(nullptr, key);
        }
        desktopBox(text, icon, title);
    });
    const ScopedSynchronousPlatform synchronous;

    // At the clerk's pace: the rest of "2000" and its Enter, and the next two entries, typed into
    // the box once it is up, going on well past the pause it waits for after coming up. Each key
    // is timed from just before it is sent. Less than the pause after a key, the box takes no
    // answer; a longer gap (a busy machine) may let it take one, and ends the typing there.
    const QString keys = QStringLiteral("000\r3000\r4000\r");
    qsizetype typed = 0;
    QElapsedTimer sinceKey;
    bool answerableWhileTyping = false;
    QTimer typing;
    typing.setInterval(KeyInterval);
    QObject::connect(&typing, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isActiveWindow())
            return;
        const bool withinThePause = typed > 0 && sinceKey.elapsed() < WellWithinThePause;
        const QAbstractButton *ok = box->button(QMessageBox::Ok);
        if (ok && ok->isEnabled())
            answerableWhileTyping |= withinThePause;
        if ((ok && ok->isEnabled()) || typed == keys.size() || (typed > 0 && !withinThePause)) {
            typing.stop();
            return;
        }
        sinceKey.start();
        const QChar key = keys.at(typed++);
        if (key == '\r')
            QTest::keyClick(box->windowHandle(), Qt::Key_Return);
        else
            QTest::keyClick(box->windowHandle(), key.toLatin1());
    });

    // What the box held once the keys typed ahead had reached it, read while it is up.
    bool upAfterTheKeys = false;
    QString shown;
    bool answeredAfter = false;
    qint64 pauseAfterTheLastKey = -1;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || QWindowSystemInterface::windowSystemEventsQueued() > 0)
            return;
        if (paced && (typed == 0 || typing.isActive()))
            return;
        // The keys typed ahead have been handled, and the box is still there to read.
        watch.stop();
        upAfterTheKeys = box->isVisible();
        shown = box->text();
        // Once the typing has stopped, the clerk's Enter closes it.
        QAbstractButton *ok = box->button(QMessageBox::Ok);
        answeredAfter = ok && QTest::qWaitFor([&] { return ok->isEnabled(); }, WaitMilliseconds);
        if (paced)
            pauseAfterTheLastKey = sinceKey.elapsed();
        if (answeredAfter)
            QTest::keyClick(box->windowHandle(), Qt::Key_Return);
    });

    const int status = RunProgram([&] {
        Type(QStringLiteral("2"));
        watch.start();
        if (paced)
            typing.start();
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
    if (paced) {
        EXPECT_FALSE(answerableWhileTyping) << "the box took an answer while the clerk was typing on";
        EXPECT_GE(pauseAfterTheLastKey, WellWithinThePause);
    }
}

INSTANTIATE_TEST_SUITE_P(Typings, TypedAhead,
                         ::testing::Values(Typing{"AllAtOnceAsTheBoxComesUp", false},
                                           Typing{"AtTheClerksPaceIntoTheBox", true}));

} // namespace
