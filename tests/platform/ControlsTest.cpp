#include "platform/gui/Controls.h"
#include "ListViewTestSupport.h"
#include "QtPrinters.h"
#include "WindowInput.h"

#include <QCalendarWidget>
#include <QHeaderView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using platform::DatePicker;
using platform::ListView;

TEST(DatePicker, AClickInTheDateKeepsItAndIsReported)
{
    DatePicker picker;
    picker.resize(185, 20);
    input::ShowActive(&picker);
    const QDateTime value(QDate(2026, 3, 15), QTime(23, 59, 59));
    picker.SetValue(value);
    int clicks = 0;
    picker.Click = [&clicks] { ++clicks; };
    // The frame's edge, the weekday, the middle of the date and its end, short of the arrow:
    // a click anywhere in the picker but its arrow is reported once and keeps the date.
    int expected = 0;
    for (const QPoint at : {QPoint(1, 1), QPoint(5, 10), QPoint(90, 10), QPoint(150, 10)}) {
        input::Click(&picker, at);
        EXPECT_EQ(picker.Value(), value) << at.x();
        EXPECT_EQ(picker.date(), value.date()) << at.x();
        EXPECT_EQ(clicks, ++expected) << at.x();
    }
}

TEST(DatePicker, TheArrowDropsDownTheCalendar)
{
    DatePicker picker;
    picker.resize(185, 20);
    input::ShowActive(&picker);
    input::Click(&picker, QPoint(178, 10));
    EXPECT_TRUE(picker.calendarWidget()->isVisible());
    picker.calendarWidget()->window()->hide();
}

TEST(ListView, ShowsItemsByTheTextOfItsSortColumn)
{
    ListView list;
    list.AddColumn("Postcode", 1000);
    list.AddColumn("Count", 1000);
    for (const auto &[code, count] : {std::pair{"800", " 3"}, {"2000", "12"}, {"810", " 3"}, {"2480", " 1"}})
        list.AddItem(code)->setText(1, count);
    EXPECT_EQ(Column(list, 0), (QStringList{"2000", "2480", "800", "810"}));
    list.SetSortOrder(1);
    EXPECT_EQ(Column(list, 0), (QStringList{"810", "800", "2480", "2000"}));
    // Equal counts keep the order they had.
    list.SetSortKey(1);
    EXPECT_EQ(Column(list, 0), (QStringList{"2000", "810", "800", "2480"}));
    // An item added later takes its place.
    list.AddItem("7000")->setText(1, " 2");
    EXPECT_EQ(Column(list, 0), (QStringList{"2000", "810", "800", "7000", "2480"}));
}

TEST(ListView, ComparesTextsIgnoringCase)
{
    ListView list;
    list.AddColumn("Town", 1000);
    for (const char *town : {"beta", "Alpha", "gamma", "Delta"})
        list.AddItem(town);
    list.SetSortKey(0);
    EXPECT_EQ(Column(list, 0), (QStringList{"Alpha", "beta", "Delta", "gamma"}));
}

TEST(ListView, ReportsHeaderClicksCountedFromOne)
{
    ListView list;
    list.AddColumn("A", 1500);
    list.AddColumn("B", 1500);
    list.AddColumn("C", 1500);
    list.resize(400, 200);
    input::ShowActive(&list);
    std::vector<int> clicked;
    list.ColumnClick = [&clicked](int column) { clicked.push_back(column); };
    for (const int column : {3, 1, 2})
        input::ClickHeader(list.header(), column);
    EXPECT_EQ(clicked, (std::vector<int>{3, 1, 2}));
    EXPECT_DOUBLE_EQ(list.ColumnWidth(2), 1500);
}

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
