#include "towns/TownTestSupport.h"

#include <map>
#include <set>

namespace {

using TownRows4701 = FreshTowns;

// The blocks LoadTowns113 to LoadTowns123.
constexpr std::size_t OwnBlocks = 11;

QString NameOf(const TownRow &row)
{
    return QString::fromUtf8(row.Text).section(',', 0, 0);
}

QString LabelOf(const TownRow &row)
{
    return QString::fromUtf8(row.Text).section(QChar(0xA0), 1);
}

// The item data of every list item whose text is exactly the given one, among the postcodes of
// these blocks.
std::multiset<int> ItemDataOf(const QString &text)
{
    std::multiset<int> postcodes;
    platform::SortedList &list = TownListItems();
    for (int i = 0; i < list.ListCount(); ++i)
        if (list.List(i) == text && list.ItemData(i) >= 4701 && list.ItemData(i) <= 4875)
            postcodes.insert(list.ItemData(i));
    return postcodes;
}

TEST_F(TownRows4701, EachBlockHasItsRowsInOrder)
{
    const struct
    {
        int rows;
        int postcodes;
        int firstPostcode;
        const char *firstName;
        int lastPostcode;
        const char *lastName;
    } shapes[OwnBlocks] = {
        {100, 2, 4701, "Frenchville", 4702, "Wallaroo"},
        {100, 17, 4702, "Westwood", 4719, "Glenmoral"},
        {100, 20, 4719, "Isla", 4740, "Glenella"},
        {100, 13, 4740, "Grasstree Beach", 4757, "Dalrymple Heights"},
        {100, 13, 4757, "Eungella", 4809, "Barratta"},
        {100, 8, 4809, "Cromarty", 4816, "Woodstock"},
        {100, 9, 4817, "Alice River", 4825, "Miles End"},
        {100, 8, 4825, "Mornington", 4854, "Rockingham"},
        {100, 12, 4854, "Silky Oak", 4870, "Freshwater"},
        {100, 2, 4870, "Kamerunga", 4871, "South Wellesley Islands"},
        {100, 5, 4871, "Southedge", 4875, "Warraber Island"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns113);
    ASSERT_GE(blocks.size(), OwnBlocks);
    const TownRow *previous = nullptr;
    for (std::size_t b = 0; b < OwnBlocks; ++b) {
        SCOPED_TRACE(113 + b);
        const auto &shape = shapes[b];
        const auto &rows = blocks[b];
        ASSERT_EQ(static_cast<int>(rows.size()), shape.rows);
        std::set<int> postcodes;
        for (const TownRow &row : rows) {
            postcodes.insert(row.Postcode);
            // Within a postcode the rows ascend by name alone, so the last one is what the table
            // keeps; a seam between blocks continues that order.
            if (previous && previous->Postcode == row.Postcode) {
                EXPECT_LT(NameOf(*previous), NameOf(row)) << row.Text;
            }
            previous = &row;
        }
        EXPECT_EQ(static_cast<int>(postcodes.size()), shape.postcodes);
        EXPECT_EQ(rows.front().Postcode, shape.firstPostcode);
        EXPECT_EQ(QString::fromUtf8(rows.front().Text), TownText(shape.firstName, "QLD"));
        EXPECT_EQ(rows.back().Postcode, shape.lastPostcode);
        EXPECT_EQ(QString::fromUtf8(rows.back().Text), TownText(shape.lastName, "QLD"));
    }
}

TEST_F(TownRows4701, RowsPerPostcodeAndLabel)
{
    const auto blocks = RunBlocksFrom(LoadTowns113);
    ASSERT_GE(blocks.size(), OwnBlocks);
    std::map<int, int> rowsPerPostcode;
    std::map<QString, int> rowsPerLabel;
    std::map<QString, int> labelsAt4825;
    for (std::size_t b = 0; b < OwnBlocks; ++b)
        for (const TownRow &row : blocks[b]) {
            ++rowsPerPostcode[row.Postcode];
            ++rowsPerLabel[LabelOf(row)];
            if (row.Postcode == 4825)
                ++labelsAt4825[LabelOf(row)];
        }
    EXPECT_EQ(rowsPerPostcode.size(), 100u);
    EXPECT_EQ(rowsPerLabel, (std::map<QString, int>{{"QLD", 1099}, {"NT", 1}}));
    EXPECT_EQ(labelsAt4825, (std::map<QString, int>{{"QLD", 36}, {"NT", 1}}));

    // Rows of these blocks for postcodes split across a seam or notably large.
    const std::pair<int, int> counts[] = {
        {4701, 19}, {4702, 89}, {4719, 6},  {4740, 53},  {4757, 5},  {4809, 8},
        {4816, 40}, {4825, 37}, {4854, 25}, {4870, 29}, {4871, 104}, {4875, 19},
    };
    for (const auto &[postcode, count] : counts)
        EXPECT_EQ(rowsPerPostcode[postcode], count) << postcode;
}

TEST_F(TownRows4701, SeamPostcodesTakeTheLaterBlocksText)
{
    // The postcode shared by block k and block k + 1 (counted from LoadTowns113), with the
    // text the table holds after block k and after block k + 1.
    const struct
    {
        int postcode;
        std::size_t earlierBlocks;
        const char *before;
        const char *after;
    } seams[] = {
        {4702, 1, "Wallaroo", "Yaraka"},
        {4719, 2, "Glenmoral", "Theodore"},
        {4740, 3, "Glenella", "West Mackay"},
        {4757, 4, "Dalrymple Heights", "Eungella Dam"},
        {4809, 5, "Barratta", "Upper Haughton"},
        {4825, 7, "Miles End", "Winston"},
        {4854, 8, "Rockingham", "Warrami"},
        {4870, 9, "Freshwater", "Whitfield"},
        {4871, 10, "South Wellesley Islands", "Yarraden"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns113);
    ASSERT_GE(blocks.size(), OwnBlocks);
    for (const auto &seam : seams) {
        SCOPED_TRACE(seam.postcode);
        EXPECT_EQ(TextAfter(blocks, seam.earlierBlocks, seam.postcode),
                  TownText(seam.before, "QLD"));
        EXPECT_EQ(TextAfter(blocks, seam.earlierBlocks + 1, seam.postcode),
                  TownText(seam.after, "QLD"));
    }
    // LoadTowns118 and LoadTowns119 share no postcode.
    EXPECT_NE(blocks[5].back().Postcode, blocks[6].front().Postcode);
    EXPECT_EQ(TextAfter(blocks, OwnBlocks, 4875), TownText("Warraber Island", "QLD"));
}

TEST_F(TownRows4701, FirstPostcodeContinuesFromTheBlockBefore)
{
    if (!LoadTowns112)
        GTEST_SKIP() << "LoadTowns112 is not part of this build";
    const auto blocks = RunBlocksFrom(LoadTowns112);
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ(TextAfter(blocks, 1, 4701), TownText("Central Queensland University", "QLD"));
    EXPECT_EQ(TextAfter(blocks, 2, 4701), TownText("The Common", "QLD"));
}

TEST_F(TownRows4701, LastPostcodeEndsInTheNextBlock)
{
    if (!LoadTowns124)
        GTEST_SKIP() << "LoadTowns124 is not part of this build";
    const auto blocks = RunBlocksFrom(LoadTowns113);
    ASSERT_GT(blocks.size(), OwnBlocks);
    EXPECT_EQ(TextAfter(blocks, OwnBlocks + 1, 4875), TownText("Yorke Island", "QLD"));
    EXPECT_EQ(TownByPostcode[4875], TownText("Yorke Island", "QLD"));
}

TEST_F(TownRows4701, TableHoldsTheLastRowOfEachPostcode)
{
    const std::pair<int, const char *> cases[] = {
        {4701, "The Common"},
        {4703, "Yeppoon"},
        {4713, "Woorabinda"},
        {4730, "Vergemont"},
        {4741, "Yalboroo"},
        {4800, "Wilson Beach"},
        {4810, "West End"},
        {4813, "Townsville Milpo"},
        {4816, "Woodstock"},
        {4817, "Thuringowa Central Bc"},
        {4830, "Nicholson"},
        {4850, "Yuruga"},
        {4852, "Wongaling Beach"},
        {4865, "Redbank"},
        {4872, "Walkamin"},
        {4873, "Wonga"},
        {4874, "Wenlock"},
    };
    RunBlocksFrom(LoadTowns113);
    for (const auto &[postcode, name] : cases)
        EXPECT_EQ(TownByPostcode[postcode], TownText(name, "QLD")) << postcode;
    for (int empty : {4708, 4729, 4734, 4747, 4752, 4755, 4758, 4797, 4826, 4827, 4862, 4867})
        EXPECT_TRUE(TownByPostcode[empty].isEmpty()) << empty;
}

TEST_F(TownRows4701, ListItemsCarryTheirOwnPostcode)
{
    const auto blocks = RunBlocksFrom(LoadTowns113);
    ASSERT_GE(blocks.size(), OwnBlocks);

    // One item per row: the later blocks add only the last rows of 4875 to this range.
    std::size_t laterRows = 0;
    for (std::size_t b = OwnBlocks; b < blocks.size(); ++b)
        for (const TownRow &row : blocks[b])
            laterRows += row.Postcode <= 4875;
    platform::SortedList &list = TownListItems();
    std::size_t items = 0;
    for (int i = 0; i < list.ListCount(); ++i)
        items += list.ItemData(i) >= 4701 && list.ItemData(i) <= 4875;
    EXPECT_EQ(items, 1100 + laterRows);

    // Texts under several postcodes, and the one NT row, whose postcode's table text is QLD.
    const struct
    {
        const char *name;
        const char *label;
        std::multiset<int> postcodes;
    } cases[] = {
        {"Ranken", "NT", {4825}},
        {"Rocky Point", "QLD", {4873, 4874}},
        {"Cairns Mc", "QLD", {4870, 4872}},
        {"Parkside", "QLD", {4807, 4825}},
        {"Richmond", "QLD", {4740, 4822}},
        {"Alligator Creek", "QLD", {4740, 4816}},
        {"Hidden Valley", "QLD", {4703, 4816}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ItemDataOf(TownText(c.name, c.label)), c.postcodes) << c.name;
    EXPECT_EQ(TownByPostcode[4825], TownText("Winston", "QLD"));
}

TEST_F(TownRows4701, NamesAreStoredExactly)
{
    // Apostrophes, hyphens, digits, "Mc" names, capitalised short words and the NT label.
    const std::pair<int, const char *> cases[] = {
        {4701, "Rockhampton Dc,\u00A0QLD"},
        {4702, "Central Queensland Mc,\u00A0QLD"},
        {4740, "Mcewens Beach,\u00A0QLD"},
        {4807, "Mcdesme,\u00A0QLD"},
        {4814, "Aitkenvale Bc,\u00A0QLD"},
        {4816, "Malpas-trenton,\u00A0QLD"},
        {4818, "Mount St John,\u00A0QLD"},
        {4823, "Mckinlay,\u00A0QLD"},
        {4825, "Ranken,\u00A0NT"},
        {4825, "Mount Isa Dc,\u00A0QLD"},
        {4850, "Valley Of Lagoons,\u00A0QLD"},
        {4852, "Tam O'shanter,\u00A0QLD"},
        {4856, "Mccutcheon,\u00A0QLD"},
        {4856, "No 4 Branch,\u00A0QLD"},
        {4859, "No 6 Branch,\u00A0QLD"},
        {4860, "O'briens Hill,\u00A0QLD"},
        {4870, "Earlville Bc,\u00A0QLD"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns113);
    ASSERT_GE(blocks.size(), OwnBlocks);
    std::multiset<std::pair<int, QString>> rows;
    for (std::size_t b = 0; b < OwnBlocks; ++b)
        for (const TownRow &row : blocks[b])
            rows.insert({row.Postcode, QString::fromUtf8(row.Text)});
    for (const auto &[postcode, text] : cases)
        EXPECT_EQ(rows.count({postcode, QString::fromUtf8(text)}), 1u) << postcode << " " << text;
}

} // namespace
