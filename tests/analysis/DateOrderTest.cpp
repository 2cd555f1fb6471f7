/*
 * Checks that a reversed date range is put in order and that a picked date gets the time of its
 * picker: 00:00:00 for the first day, 23:59:59 for the last. The first test calls the ordering
 * rule and the two click handlers directly. The others reach the handlers through the window, by
 * clicks and by keys in the calendar popup. Every case sets both pickers on the shared entry
 * window before it acts, then compares both, as one action can change the two.
 */
#include "AnalysisFixture.h"
#include "WindowInput.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QTest>

namespace {

using DateOrder = AnalysisFixture;

// The expected values fix the order of the two steps: the swap comes first, then the time. From 16
// March 00:00:00 and 15 March 23:59:59, the swap alone gives 15 March 23:59:59 to 16 March
// 00:00:00. A click on the first day then sets only the first time to 00:00:00, and a click on the
// last day only the last time to 23:59:59.
TEST_F(DateOrder, PickerClicksPutTheRangeInOrderAndSetTheirOwnTime)
{
    // None stands for the ordering rule called without a handler, so no time of day is set.
    enum Click { None, From, To };
    const struct
    {
        const char *name;
        QDateTime from, to;
        Click click;
        QDateTime expectedFrom, expectedTo;
    } cases[] = {
        {"reversed, first day clicked", At(16, 0, 0, 0), At(15, 23, 59, 59), From, At(15, 0, 0, 0),
         At(16, 0, 0, 0)},
        {"reversed, last day clicked", At(16, 0, 0, 0), At(15, 23, 59, 59), To, At(15, 23, 59, 59),
         At(16, 23, 59, 59)},
        {"same day, first day clicked", At(15, 0, 0, 0), At(15, 23, 59, 59), From, At(15, 0, 0, 0),
         At(15, 23, 59, 59)},
        {"same day, last day clicked", At(15, 0, 0, 0), At(15, 23, 59, 59), To, At(15, 0, 0, 0),
         At(15, 23, 59, 59)},
        {"in order, only the clicked time changes", At(10, 12, 0, 0), At(20, 8, 0, 0), From, At(10, 0, 0, 0),
         At(20, 8, 0, 0)},
        {"in order, last day clicked", At(10, 12, 0, 0), At(20, 8, 0, 0), To, At(10, 12, 0, 0),
         At(20, 23, 59, 59)},
        // The rule alone compares dates and times together.
        {"same day, times reversed", At(15, 23, 59, 59), At(15, 0, 0, 0), None, At(15, 0, 0, 0),
         At(15, 23, 59, 59)},
        {"equal", At(15, 9, 0, 0), At(15, 9, 0, 0), None, At(15, 9, 0, 0), At(15, 9, 0, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetRange(c.from, c.to);
        switch (c.click) {
        case None:
            EnsureDateOrder();
            break;
        case From:
            From_Date_Click();
            break;
        case To:
            To_Date_Click();
            break;
        }
        EXPECT_EQ(entry->From_Date->Value(), c.expectedFrom);
        EXPECT_EQ(entry->To_Date->Value(), c.expectedTo);
    }
}

TEST_F(DateOrder, AClickOnAPickerRunsItsHandler)
{
    // The pickers are in the lower part of the window, brought into view.
    entry->SetOuterHeight(3125);
    input::ShowActive(entry);
    SetRange(At(16, 0, 0, 0), At(15, 23, 59, 59));
    input::Click(entry->To_Date);
    // The clicked picker held the 15th and ends with the 16th: the dates change places, and the
    // time is set on the date that arrives.
    EXPECT_EQ(entry->From_Date->Value(), At(15, 23, 59, 59));
    EXPECT_EQ(entry->To_Date->Value(), At(16, 23, 59, 59));
}

// A click into a picker's date text, where the clerk clicks to pick a day, puts the range in
// order as a click on the picker's frame does.
TEST_F(DateOrder, AClickIntoAPickersDateTextRunsItsHandler)
{
    entry->SetOuterHeight(3125);
    input::ShowActive(entry);
    const struct
    {
        const char *name;
        bool from;
        QDateTime expectedFrom, expectedTo;
    } cases[] = {
        {"first day", true, At(15, 0, 0, 0), At(16, 0, 0, 0)},
        {"last day", false, At(15, 23, 59, 59), At(16, 23, 59, 59)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, since the case before has left the range in order.
        SetRange(At(16, 0, 0, 0), At(15, 23, 59, 59));
        platform::DatePicker *picker = c.from ? entry->From_Date : entry->To_Date;
        const QPoint text(picker->width() / 3, picker->height() / 2);
        // With no child widget at the point, the click would land on the picker itself and test
        // only what the frame click does.
        ASSERT_NE(picker->childAt(text), nullptr) << "the date text lies under the point";
        input::Click(picker, text);
        EXPECT_EQ(entry->From_Date->Value(), c.expectedFrom);
        EXPECT_EQ(entry->To_Date->Value(), c.expectedTo);
    }
}

// A day picked in a picker's calendar from the keyboard puts the range in order and sets the
// picker's time, as a day picked with the mouse does; Escape picks nothing and runs nothing.
TEST_F(DateOrder, ADayPickedWithTheKeyboardRunsThePickersHandler)
{
    entry->SetOuterHeight(3125);
    input::ShowActive(entry);
    const struct
    {
        const char *name;
        bool from;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // The first key moves the chosen day inside the open calendar; the second ends the choice,
        // with Enter or Return to take it or Escape to drop it.
        Qt::Key move, last;
        QDateTime expectedFrom, expectedTo;
    } cases[] = {
        {"first day, F4, Right", true, Qt::Key_F4, Qt::NoModifier, Qt::Key_Right, Qt::Key_Enter,
         At(15, 0, 0, 0), At(17, 0, 0, 0)},
        {"last day, Alt+Down, Left", false, Qt::Key_Down, Qt::AltModifier, Qt::Key_Left, Qt::Key_Return,
         At(14, 23, 59, 59), At(16, 23, 59, 59)},
        {"last day, Alt+Down, Escape", false, Qt::Key_Down, Qt::AltModifier, Qt::Key_Left, Qt::Key_Escape,
         At(16, 0, 0, 0), At(15, 23, 59, 59)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        platform::DatePicker *picker = c.from ? entry->From_Date : entry->To_Date;
        // The keys go to the window, so the focus decides which picker opens its calendar.
        picker->setFocus();
        SetRange(At(16, 0, 0, 0), At(15, 23, 59, 59));
        input::Key(entry, c.key, c.modifiers);
        ASSERT_EQ(QApplication::activePopupWidget(), picker->calendarWidget()->window());
        input::PopupKey(c.move);
        input::PopupKey(c.last);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        // Events still queued by the pick are handled before the values are read.
        QCoreApplication::processEvents();
        // In the first case Right moves the 16th to the 17th, which is later than the 15th, so the
        // swap puts the picked day in the other picker. After Escape the range stays reversed,
        // which shows that no handler ran.
        EXPECT_EQ(entry->From_Date->Value(), c.expectedFrom);
        EXPECT_EQ(entry->To_Date->Value(), c.expectedTo);
    }
}

} // namespace
