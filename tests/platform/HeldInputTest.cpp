/*
 * Checks that while a platform::InputHeldBack lives, LetEventsRun runs timers but delivers no
 * queued keys or clicks, and that these arrive in their order after it is gone.
 */
#include "QtPrinters.h"
#include "QueuedInput.h"
#include "Waiting.h"
#include "platform/Runtime.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Keys and clicks that the platform queues during held-back work wait for it; timers run.
TEST(InputHeldBack, TimersRunWhileKeysAndClicksWaitInOrder)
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
    // Each click records the text in the box at that moment, so a single "xy" shows that both keys
    // were handled before the click and that it came once.
    QStringList clickedWith;
    QObject::connect(button, &QPushButton::clicked, [&] { clickedWith << edit->text(); });

    platform::SetPendingEventsInterval(0);
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    {
        // The end of this block destroys heldBack, and only then may the queued input reach the
        // window.
        platform::InputHeldBack heldBack;
        QueueKeyClick(window.windowHandle(), 'x');
        QueueKeyClick(window.windowHandle(), 'y');
        QueueMouseClick(window.windowHandle(), button->geometry().center());
        EXPECT_TRUE(heldBack.LetEventsRun());
        EXPECT_TRUE(timerRan);
        EXPECT_EQ(edit->text(), "");
        EXPECT_TRUE(clickedWith.isEmpty());
    }
    platform::SetPendingEventsInterval(10);
    // Handled once the work is over, in the order they came.
    ASSERT_WAIT(clickedWith == QStringList{QStringLiteral("xy")});
}

} // namespace
