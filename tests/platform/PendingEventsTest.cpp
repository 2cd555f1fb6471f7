#include "platform/PendingEvents.h"
#include "QtPrinters.h"
#include "QueuedInput.h"
#include "ScopedSetting.h"
#include "Waiting.h"
#include "WindowInput.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Keys and clicks that the platform queues during held-back work wait for it; timers run.
TEST(PendingEvents, TimersRunWhileKeysAndClicksWaitInOrder)
{
    QWidget window;
    auto *edit = new QLineEdit(&window);
    auto *button = new QPushButton(QStringLiteral("Go"), &window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(edit);
    layout->addWidget(button);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    QStringList clickedWith;
    QObject::connect(button, &QPushButton::clicked, [&] { clickedWith << edit->text(); });

    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    {
        const ScopedPendingEventsInterval everyPass(0);
        platform::PendingEvents heldBack(platform::UserInput::HeldBack, platform::FirstRun::AfterInterval);
        QueueKeyClick(window.windowHandle(), 'x');
        QueueKeyClick(window.windowHandle(), 'y');
        QueueMouseClick(window.windowHandle(), button->geometry().center());
        EXPECT_TRUE(heldBack.LetRun());
        EXPECT_TRUE(timerRan);
        EXPECT_EQ(edit->text(), "");
        EXPECT_TRUE(clickedWith.isEmpty());
    }
    // Handled once the work is over, in the order they came.
    ASSERT_WAIT(clickedWith == QStringList{QStringLiteral("xy")});
}

// What the work chose shows at its passes: the first pass runs the events only when asked to,
// and the keys queued meanwhile are typed then only when let through; the rest wait for the
// work to end, as does every pass before the interval has gone by.
TEST(PendingEvents, TheFirstRunAndTheKeysFollowTheWorksChoice)
{
    using platform::FirstRun;
    using platform::UserInput;
    QLineEdit edit;
    input::ShowActive(&edit);
    edit.setFocus();
    int timersRun = 0;
    // Long enough that no pass after the first is ever due during the test.
    const ScopedPendingEventsInterval longInterval(60 * 60 * 1000);
    const struct
    {
        const char *name;
        UserInput input;
        FirstRun first;
        bool firstPassRuns;
        QString typedDuringWork;
    } cases[] = {
        {"held back, after the interval", UserInput::HeldBack, FirstRun::AfterInterval, false, ""},
        {"held back, at the first pass", UserInput::HeldBack, FirstRun::AtFirstPass, true, ""},
        {"let through, after the interval", UserInput::LetThrough, FirstRun::AfterInterval, false, ""},
        {"let through, at the first pass", UserInput::LetThrough, FirstRun::AtFirstPass, true, "xy"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        edit.clear();
        timersRun = 0;
        QTimer::singleShot(0, &edit, [&] { ++timersRun; });
        {
            platform::PendingEvents events(c.input, c.first);
            QueueKeyClick(edit.windowHandle(), 'x');
            QueueKeyClick(edit.windowHandle(), 'y');
            EXPECT_EQ(events.LetRun(), c.firstPassRuns);
            EXPECT_EQ(timersRun, c.firstPassRuns ? 1 : 0);
            EXPECT_EQ(edit.text(), c.typedDuringWork);
            EXPECT_FALSE(events.LetRun());
            EXPECT_EQ(edit.text(), c.typedDuringWork);
        }
        ASSERT_WAIT(edit.text() == "xy");
        ASSERT_WAIT(timersRun == 1);
    }
}

} // namespace
