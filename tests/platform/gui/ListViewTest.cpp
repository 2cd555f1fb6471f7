#include "platform/gui/ListView.h"
#include "ListViewTestSupport.h"
#include "QtPrinters.h"
#include "WindowInput.h"

#include <QHeaderView>
#include <QStringList>

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using platform::ListView;

// The items are added while the list is hidden, as the analysis fills the report's lists; the
// rows are read as the shown list holds them.
TEST(ListView, ShowsItemsByTheTextOfItsSortColumn)
{
    ListView list;
    list.AddColumn("Postcode", 1000);
    list.AddColumn("Count", 1000);
    for (const auto &[code, count] : {std::pair{"800", " 3"}, {"2000", "12"}, {"810", " 3"}, {"2480", " 1"}})
        list.AddItem(code)->setText(1, count);
    input::ShowActive(&list);
    EXPECT_EQ(Column(list, 0), (QStringList{"2000", "2480", "800", "810"}));
    list.SetSortOrder(1);
    EXPECT_EQ(Column(list, 0), (QStringList{"810", "800", "2480", "2000"}));
    // Equal counts keep the order they had.
    list.SetSortKey(1);
    EXPECT_EQ(Column(list, 0), (QStringList{"2000", "810", "800", "2480"}));
    // An item added while the list is hidden takes its place when it shows again.
    list.hide();
    list.AddItem("7000")->setText(1, " 2");
    input::ShowActive(&list);
    EXPECT_EQ(Column(list, 0), (QStringList{"2000", "810", "800", "7000", "2480"}));
}

TEST(ListView, ComparesTextsIgnoringCase)
{
    ListView list;
    list.AddColumn("Town", 1000);
    for (const char *town : {"beta", "Alpha", "gamma", "Delta"})
        list.AddItem(town);
    list.SetSortKey(0);
    input::ShowActive(&list);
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

} // namespace
