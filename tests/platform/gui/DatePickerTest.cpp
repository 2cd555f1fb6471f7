#include "platform/gui/DatePicker.h"
#include "QtPrinters.h"
#include "WindowInput.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QProxyStyle>
#include <QTest>

#include <vector>

#include <gtest/gtest.h>

namespace {

using platform::DatePicker;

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

// A style of desktops where a single click activates an item of a list, as a double click does
// elsewhere: a click on a day of the calendar is then reported as a click and as an activation.
class SingleClickActivates : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ItemView_ActivateItemOnSingleClick)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// A picker in a window beside a text box. Shift+Tab from the box puts the focus into the picker
// with its year selected, as the clerk finds it; the picker counts its click notifications.
class DatePickerKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(200, 60);
        picker.setGeometry(5, 30, 185, 20);
        input::ShowActive(&window);
        picker.SetValue(value);
        picker.Click = [this] { ++clicks; };
        box->setFocus();
        input::Key(&window, Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_TRUE(picker.hasFocus());
    }

    void TearDown() override
    {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    }

    // The picker's calendar while it is open, the program's active popup; null while it is not.
    QWidget *OpenCalendar()
    {
        QWidget *popup = QApplication::activePopupWidget();
        return popup && popup == picker.calendarWidget()->window() ? popup : nullptr;
    }

    // The click notifications so far: a pick in the calendar reports its click once the
    // calendar has closed.
    int Clicks()
    {
        QCoreApplication::processEvents();
        return clicks;
    }

    SingleClickActivates singleClick;
    QWidget window;
    QLineEdit *box = new QLineEdit(&window);
    DatePicker &picker = *new DatePicker(&window);
    const QDateTime value{QDate(2026, 3, 15), QTime(23, 59, 59)};
    int clicks = 0;
};

TEST_F(DatePickerKeys, AltDownAndF4DropDownTheCalendarAndEscapeClosesIt)
{
    const struct
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {"Alt+Down", Qt::Key_Down, Qt::AltModifier},
        {"Alt+Down on the keypad", Qt::Key_Down, Qt::AltModifier | Qt::KeypadModifier},
        {"F4", Qt::Key_F4, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        input::Key(&picker, c.key, c.modifiers);
        ASSERT_NE(OpenCalendar(), nullptr);
        EXPECT_EQ(picker.calendarWidget()->selectedDate(), value.date());
        EXPECT_EQ(picker.Value(), value);
        input::PopupKey(Qt::Key_Escape);
        EXPECT_EQ(OpenCalendar(), nullptr);
        EXPECT_TRUE(picker.hasFocus());
        EXPECT_EQ(picker.Value(), value);
        EXPECT_EQ(picker.date(), value.date());
        EXPECT_EQ(Clicks(), 0);
    }
}

// The arrow keys move the calendar's highlighted day and leave the picker as it is; Enter picks
// the day, keeping the time of the value, and reports a click; Escape picks nothing.
TEST_F(DatePickerKeys, KeysInTheOpenCalendarMoveItsDayAndEnterPicksIt)
{
    const struct
    {
        const char *name;
        std::vector<Qt::Key> moves;
        Qt::Key last;
        QDate expected;
        int clicks;
    } cases[] = {
        {"Right, Right, Enter", {Qt::Key_Right, Qt::Key_Right}, Qt::Key_Enter, QDate(2026, 3, 17), 1},
        {"Down, Left, Return", {Qt::Key_Down, Qt::Key_Left}, Qt::Key_Return, QDate(2026, 3, 21), 1},
        {"Up, Up, Left, Enter", {Qt::Key_Up, Qt::Key_Up, Qt::Key_Left}, Qt::Key_Enter, QDate(2026, 2, 28), 1},
        {"Enter on the day shown", {}, Qt::Key_Enter, QDate(2026, 3, 15), 1},
        {"Right, Down, Escape", {Qt::Key_Right, Qt::Key_Down}, Qt::Key_Escape, QDate(2026, 3, 15), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        picker.SetValue(value);
        clicks = 0;
        input::Key(&picker, Qt::Key_F4);
        ASSERT_NE(OpenCalendar(), nullptr);
        QDate highlighted = value.date();
        for (const Qt::Key move : c.moves) {
            input::PopupKey(move);
            ASSERT_NE(OpenCalendar(), nullptr);
            EXPECT_NE(picker.calendarWidget()->selectedDate(), highlighted);
            highlighted = picker.calendarWidget()->selectedDate();
            EXPECT_EQ(picker.Value(), value);
            EXPECT_EQ(picker.date(), value.date());
        }
        input::PopupKey(c.last);
        EXPECT_EQ(OpenCalendar(), nullptr);
        EXPECT_EQ(picker.Value(), QDateTime(c.expected, value.time()));
        EXPECT_EQ(picker.date(), c.expected);
        EXPECT_EQ(Clicks(), c.clicks);
    }
}

// Closed, the picker keeps its keys: Up and Down step the part of the date that is selected.
TEST_F(DatePickerKeys, UpAndDownStepTheSelectedYear)
{
    input::Key(&picker, Qt::Key_Down);
    EXPECT_EQ(picker.Value(), value.addYears(-1));
    input::Key(&picker, Qt::Key_Up);
    input::Key(&picker, Qt::Key_Up);
    EXPECT_EQ(picker.Value(), value.addYears(1));
    EXPECT_EQ(OpenCalendar(), nullptr);
    EXPECT_EQ(Clicks(), 0);
}

// A day clicked in the calendar is picked and reported once, also on desktops where a single
// click activates the day.
TEST_F(DatePickerKeys, ADayClickedInTheCalendarIsPickedOnce)
{
    for (const bool activates : {false, true}) {
        SCOPED_TRACE(activates ? "a single click activates" : "the platform's style");
        picker.SetValue(value);
        clicks = 0;
        input::Key(&picker, Qt::Key_F4);
        QWidget *calendar = OpenCalendar();
        ASSERT_NE(calendar, nullptr);
        auto *days = picker.calendarWidget()->findChild<QAbstractItemView *>("qt_calendar_calendarview");
        ASSERT_NE(days, nullptr);
        days->setStyle(activates ? static_cast<QStyle *>(&singleClick) : nullptr);
        input::PopupKey(Qt::Key_Right);
        const QPoint day = days->viewport()->mapTo(calendar, days->visualRect(days->currentIndex()).center());
        QTest::mouseClick(calendar->windowHandle(), Qt::LeftButton, {}, day);
        EXPECT_EQ(OpenCalendar(), nullptr);
        EXPECT_EQ(picker.Value(), QDateTime(QDate(2026, 3, 16), value.time()));
        EXPECT_EQ(Clicks(), 1);
    }
}

} // namespace
