#include "TownTestSupport.h"

#include "QtPrinters.h"

#include <map>

namespace {

using LoadingChain = FreshTowns;

// The chain runs all 170 blocks in block order, and afterwards the table and the list agree
// with the rows that were loaded.
TEST_F(LoadingChain, RunsEveryBlockInOrder)
{
    const auto blocks = RunBlocksFrom(LoadTowns001);
    ASSERT_EQ(blocks.size(), 170u);

    std::size_t rowCount = 0;
    int previousPostcode = 0;
    std::map<int, QString> lastText;
    std::map<std::pair<QString, int>, int> expectedItems;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        SCOPED_TRACE(b + 1);
        // Every block holds 100 rows, but the first (99) and the last of the whole chain (23).
        const std::size_t expectedSize = b == 0 ? 99 : b == 169 ? 23 : 100;
        EXPECT_EQ(blocks[b].size(), expectedSize);
        for (const TownRow &row : blocks[b]) {
            EXPECT_GE(row.Postcode, previousPostcode) << row.Text;
            previousPostcode = row.Postcode;
            const QString text = TextOf(row);
            EXPECT_EQ(text.count(','), 1) << row.Text;
            EXPECT_EQ(text.count(QChar(0xA0)), 1) << row.Text;
            EXPECT_EQ(text.indexOf(QChar(0xA0)), text.indexOf(',') + 1) << row.Text;
            lastText[row.Postcode] = text;
            ++expectedItems[{text, row.Postcode}];
            ++rowCount;
        }
    }

    platform::SortedList &list = TownListItems();
    ASSERT_EQ(static_cast<std::size_t>(list.ListCount()), rowCount);
    for (int postcode = 0; postcode < TownTableSize; ++postcode) {
        const auto found = lastText.find(postcode);
        EXPECT_EQ(TownByPostcode[postcode], found == lastText.end() ? QString() : found->second) << postcode;
    }

    // The list is sorted ignoring case, and each item carries the postcode of its own row.
    for (int i = 0; i < list.ListCount(); ++i) {
        if (i > 0) {
            EXPECT_LE(list.List(i - 1).compare(list.List(i), Qt::CaseInsensitive), 0) << i;
        }
        --expectedItems[{list.List(i), list.ItemData(i)}];
    }
    for (const auto &[item, remaining] : expectedItems)
        EXPECT_EQ(remaining, 0) << item.first.toStdString() << " " << item.second;
}

TEST_F(LoadingChain, FirstBlocksFillTableAndListTogether)
{
    const auto blocks = RunBlocksFrom(LoadTowns001);
    EXPECT_EQ(RowCount(blocks, 0, 4), 399u);

    // The first row loaded does not stay first in the sorted list, yet keeps its postcode.
    platform::SortedList &list = TownListItems();
    const int anu = list.FindString(TownText("Australian National University", "ACT"));
    ASSERT_GT(anu, 0);
    EXPECT_EQ(list.ItemData(anu), 200);

    // Equal texts under several postcodes are separate items with their own item data.
    EXPECT_EQ(ItemDataOf(TownText("Winnellie", "NT")), (std::multiset<int>{820, 821, 822, 906, 907}));
}

// The whole chain loads the whole town data: 16,922 rows of 3,313 postcodes.
TEST_F(LoadingChain, HoldsEveryTown)
{
    const auto blocks = RunBlocksFrom(LoadTowns001);
    ASSERT_EQ(blocks.size(), 170u);
    EXPECT_EQ(TownListItems().ListCount(), 16922);
    EXPECT_EQ(PostcodesWithText(0, TownTableSize - 1), 3313);
    for (int postcode = 9730; postcode < TownTableSize; ++postcode)
        EXPECT_TRUE(TownByPostcode[postcode].isEmpty()) << postcode;

    // Texts that several ranges load keep an item for every row.
    const struct
    {
        const char *name;
        const char *label;
        int items;
    } cases[] = {
        {"Cannington", "Perth", 3},         {"Hobart", "TAS", 23},        {"Melbourne", "Melbourne", 27},
        {"Port Melbourne", "Melbourne", 2}, {"Brisbane", "Brisbane", 13}, {"Gold Coast Mc", "Brisbane", 4},
    };
    for (const auto &c : cases)
        EXPECT_EQ(static_cast<int>(ItemDataOf(TownText(c.name, c.label)).size()), c.items) << c.name;
}

} // namespace
