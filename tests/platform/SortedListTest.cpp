#include "platform/SortedList.h"

#include <gtest/gtest.h>

namespace {

TEST(SortedList, KeepsItemsSortedIgnoringCaseAndReportsNewIndex)
{
    platform::SortedList list;
    const struct
    {
        const char *text;
        int expectedIndex;
    } steps[] = {{"Melbourne", 0}, {"adelaide", 0}, {"Darwin", 1}, {"brisbane", 1}, {"ZETLAND", 4}};
    for (const auto &step : steps) {
        list.AddItem(step.text);
        EXPECT_EQ(list.NewIndex(), step.expectedIndex) << step.text;
        list.SetItemData(list.NewIndex(), step.expectedIndex + 100);
    }
    const QStringList expected{"adelaide", "brisbane", "Darwin", "Melbourne", "ZETLAND"};
    ASSERT_EQ(list.ListCount(), expected.size());
    for (int i = 0; i < list.ListCount(); ++i)
        EXPECT_EQ(list.List(i), expected[i]);
    // Item data moves with its item as others are inserted before it.
    EXPECT_EQ(list.ItemData(3), 100);
    EXPECT_EQ(list.ItemData(0), 100);
    EXPECT_EQ(list.ItemData(4), 104);
}

TEST(SortedList, EqualTextsAreSeparateItemsInOrderAdded)
{
    platform::SortedList list;
    for (int data : {1, 2, 3}) {
        list.AddItem("Sydney");
        EXPECT_EQ(list.NewIndex(), data - 1);
        list.SetItemData(list.NewIndex(), data);
    }
    list.AddItem("SYDNEY");
    EXPECT_EQ(list.NewIndex(), 3);
    EXPECT_EQ(list.ItemData(0), 1);
    EXPECT_EQ(list.ItemData(2), 3);
}

TEST(SortedList, FindStringFindsTheFirstItemBeginningWithText)
{
    platform::SortedList list;
    for (const char *text : {"Darwin", "Darwin River", "Dardanup", "Ascot", "Aarons Pass"})
        list.AddItem(text);
    const struct
    {
        const char *prefix;
        int index;
    } cases[] = {
        {"dar", 2}, {"DARW", 3}, {"darwin r", 4}, {"a", 0}, {"as", 1},
        {"x", -1},  {"", 0},     {"Darwin Riverside", -1},  {"Dardanupx", -1},
    };
    // Sorted: Aarons Pass, Ascot, Dardanup, Darwin, Darwin River.
    for (const auto &c : cases)
        EXPECT_EQ(list.FindString(c.prefix), c.index) << c.prefix;
}

TEST(SortedList, IndexOutsideTheListIsAnError)
{
    platform::SortedList list;
    list.AddItem("One");
    EXPECT_THROW(list.ItemData(1), std::out_of_range);
    EXPECT_THROW(list.SetItemData(-1, 0), std::out_of_range);
    EXPECT_THROW(list.List(5), std::out_of_range);
}

} // namespace
