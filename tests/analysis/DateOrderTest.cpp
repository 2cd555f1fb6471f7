#include "AnalysisFixture.h"

#include <QTest>

namespace {

using DateOrder = AnalysisFixture;

QDateTime At(int day, int hour, int minute, int second)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute, second));
}

TEST_F(DateOrder, PickerClicksPutTheRangeInOrderAndSetTheirOwnTime)
{
    enum Click { None, From, To };
    const struct
    {
        const char *name;
        QDateTime from, to;
        Click click;
        QDateTime expectedFrom, expectedTo;
    } cases[] = {
        {"reversed, first day clicked", At(16, 0, 0, 0), At(15, 23, 59, 59), From, At(15, 0, 0, 0), At(16, 0, 0, 0)},
        {"reversed, last day clicked", At(16, 0, 0, 0), At(15, 23, 59, 59), To, At(15, 23, 59, 59), At(16, 23, 59, 59)},
        {"same day, first day clicked", At(15, 0, 0, 0), At(15, 23, 59, 59), From, At(15, 0, 0, 0), At(15, 23, 59, 59)},
        {"same day, last day clicked", At(15, 0, 0, 0), At(15, 23, 59, 59), To, At(15, 0, 0, 0), At(15, 23, 59, 59)},
        {"in order, only the clicked time changes", At(10, 12, 0, 0), At(20, 8, 0, 0), From, At(10, 0, 0, 0), At(20, 8, 0, 0)},
        {"in order, last day clicked", At(10, 12, 0, 0), At(20, 8, 0, 0), To, At(10, 12, 0, 0), At(20, 23, 59, 59)},
        // The rule alone compares dates and times together.
        {"same day, times reversed", At(15, 23, 59, 59), At(15, 0, 0, 0), None, At(15, 0, 0, 0), At(15, 23, 59, 59)},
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
    entry->show();
    QCoreApplication::processEvents();
    SetRange(At(16, 0, 0, 0), At(15, 23, 59, 59));
    QTest::mouseClick(entry->To_Date, Qt::LeftButton);
    EXPECT_EQ(entry->From_Date->Value(), At(15, 23, 59, 59));
    EXPECT_EQ(entry->To_Date->Value(), At(16, 23, 59, 59));
}

} // namespace
