#include "platform/gui/Notifiers.h"

#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A window whose handler counts how often focus leaves its text box.
class GuardedWindow : public QWidget
{
public:
    explicit GuardedWindow(int &lost) : lost_(lost)
    {
        edit = new QLineEdit(this);
        other = new QLineEdit(this);
        other->move(0, 30);
        platform::OnLostFocus(edit, live_([this] { ++lost_; }));
    }
    QLineEdit *edit;
    QLineEdit *other;

private:
    int &lost_;
    platform::HandlerGuard live_;
};

TEST(HandlerGuard, BoundHandlersRunWhileTheWindowLivesAndNotAsItIsDestroyed)
{
    int lost = 0;
    auto *window = new GuardedWindow(lost);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    window->edit->setFocus();
    window->other->setFocus();
    EXPECT_EQ(lost, 1);
    // The focus is in the box again when the window goes: destroying it takes the focus away.
    window->edit->setFocus();
    delete window;
    EXPECT_EQ(lost, 1);
}

} // namespace
