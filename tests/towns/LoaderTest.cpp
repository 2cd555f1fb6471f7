#include "TownTestSupport.h"

#include "QtPrinters.h"

#include <iterator>
#include <map>
#include <set>
#include <utility>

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

// Texts with characters of every UTF-8 length, the last two beyond what the town rows hold
// today: a character of three bytes and one of four, which takes two UTF-16 units.
constexpr TownRow TextsOfEveryLength[] = {
    {1, "Darwin,\u00A0NT"},
    {2, "Mont\u00E9e,\u00A0NT"},
    {3, "Euro \u20AC,\u00A0NT"},
    {4, "Clef \U0001D11E,\u00A0NT"},
    {5, ""},
};

// A block's texts, turned into UTF-16 as the program is built, are the texts its UTF-8 rows
// hold, in the table and in the list alike.
TEST_F(LoadingChain, BuiltTextsAreTheRowsTexts)
{
    LoadTownRows<TextsOfEveryLength>();
    platform::SortedList &list = TownListItems();
    ASSERT_EQ(list.ListCount(), static_cast<int>(std::size(TextsOfEveryLength)));
    std::multiset<std::pair<QString, int>> items;
    for (int i = 0; i < list.ListCount(); ++i)
        items.emplace(list.List(i), list.ItemData(i));
    for (const TownRow &row : TextsOfEveryLength) {
        SCOPED_TRACE(row.Postcode);
        EXPECT_EQ(TownByPostcode[row.Postcode], QString::fromUtf8(row.Text));
        EXPECT_EQ(items.count({QString::fromUtf8(row.Text), row.Postcode}), 1u);
    }
}

} // namespace
