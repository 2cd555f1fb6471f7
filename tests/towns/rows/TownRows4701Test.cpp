/*
 * Covers the 1100 rows of LoadTowns113 to LoadTowns123, which are QLD except for one NT row inside
 * 4825. Both the first and the last postcode are shared with neighbouring blocks, so one test
 * starts a block earlier and another needs the block after. Runs return the rows by block, and the
 * tests set these against the table, which keeps the last text of a postcode, and the list, which
 * keeps an item for each row. A run always includes what comes before a seam, because the text
 * after it depends on the order of loading.
 */
#include "towns/TownTestSupport.h"

#include <map>
#include <utility>

namespace {

using TownRows4701 = FreshTowns;

// The blocks LoadTowns113 to LoadTowns123.
constexpr std::size_t OwnBlocks = 11;

TEST_F(TownRows4701, EachBlockHasItsRowsInOrder)
{
    // The counts of different postcodes add up to 109; nine of them are met again in the next
    // block, which leaves the 100 expected in RowsPerPostcodeAndLabel.
    const BlockShape shapes[OwnBlocks] = {
        {100, 2, 4701, "Frenchville", "QLD", 4702, "Wallaroo", "QLD"},
        {100, 17, 4702, "Westwood", "QLD", 4719, "Glenmoral", "QLD"},
        {100, 20, 4719, "Isla", "QLD", 4740, "Glenella", "QLD"},
        {100, 13, 4740, "Grasstree Beach", "QLD", 4757, "Dalrymple Heights", "QLD"},
        {100, 13, 4757, "Eungella", "QLD", 4809, "Barratta", "QLD"},
        {100, 8, 4809, "Cromarty", "QLD", 4816, "Woodstock", "QLD"},
        {100, 9, 4817, "Alice River", "QLD", 4825, "Miles End", "QLD"},
        {100, 8, 4825, "Mornington", "QLD", 4854, "Rockingham", "QLD"},
        {100, 12, 4854, "Silky Oak", "QLD", 4870, "Freshwater", "QLD"},
        {100, 2, 4870, "Kamerunga", "QLD", 4871, "South Wellesley Islands", "QLD"},
        {100, 5, 4871, "Southedge", "QLD", 4875, "Warraber Island", "QLD"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns113);
    ASSERT_GE(blocks.size(), OwnBlocks);
    ExpectBlockShapes(blocks, shapes, 113);
    // Within a postcode the rows ascend by name alone, so the last one is what the table keeps;
    // a seam between blocks continues that order.
    ExpectNamesAscendWithinPostcodes(blocks, OwnBlocks);
}

TEST_F(TownRows4701, RowsPerPostcodeAndLabel)
{
    const auto blocks = RunBlocksFrom(LoadTowns113);
    ASSERT_GE(blocks.size(), OwnBlocks);
    auto rowsPerPostcode = RowsPerPostcode(blocks, OwnBlocks);
    std::map<QString, int> rowsPerLabel;
    std::map<QString, int> labelsAt4825;
    for (std::size_t b = 0; b < OwnBlocks; ++b)
        for (const TownRow &row : blocks[b]) {
            ++rowsPerLabel[LabelOf(row)];
            if (row.Postcode == 4825)
                ++labelsAt4825[LabelOf(row)];
        }
    EXPECT_EQ(rowsPerPostcode.size(), 100u);
    EXPECT_EQ(rowsPerLabel, (std::map<QString, int>{{"QLD", 1099}, {"NT", 1}}));
    // The label cannot be derived from the postcode here: 36 QLD rows and one NT row make up the
    // 37 rows of 4825.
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
    const Seam seams[] = {
        {4702, 1, "Wallaroo", "Yaraka", "QLD"},
        {4719, 2, "Glenmoral", "Theodore", "QLD"},
        {4740, 3, "Glenella", "West Mackay", "QLD"},
        {4757, 4, "Dalrymple Heights", "Eungella Dam", "QLD"},
        {4809, 5, "Barratta", "Upper Haughton", "QLD"},
        {4825, 7, "Miles End", "Winston", "QLD"},
        {4854, 8, "Rockingham", "Warrami", "QLD"},
        {4870, 9, "Freshwater", "Whitfield", "QLD"},
        {4871, 10, "South Wellesley Islands", "Yarraden", "QLD"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns113);
    ASSERT_GE(blocks.size(), OwnBlocks);
    ExpectSeams(blocks, seams);
    // LoadTowns118 and LoadTowns119 share no postcode.
    EXPECT_NE(blocks[5].back().Postcode, blocks[6].front().Postcode);
    // 4875 goes on after these blocks, so its text is taken after exactly eleven; by the end of
    // the run it is a different one.
    EXPECT_EQ(TextAfter(blocks, OwnBlocks, 4875), TownText("Warraber Island", "QLD"));
}

TEST_F(TownRows4701, FirstPostcodeContinuesFromTheBlockBefore)
{
    // Starting at LoadTowns112 brings both parts of 4701 into one run, with one block before the
    // seam.
    const auto blocks = RunBlocksFrom(LoadTowns112);
    ASSERT_GE(blocks.size(), 2u);
    ExpectSeam(blocks, {4701, 1, "Central Queensland University", "The Common", "QLD"});
}

TEST_F(TownRows4701, LastPostcodeEndsInTheNextBlock)
{
    const auto blocks = RunBlocksFrom(LoadTowns113);
    // Strictly greater, because the test reads the state after a twelfth block.
    ASSERT_GT(blocks.size(), OwnBlocks);
    EXPECT_EQ(TextAfter(blocks, OwnBlocks + 1, 4875), TownText("Yorke Island", "QLD"));
    // The table is read after the full run, which shows that no block after the twelfth gives 4875
    // another text.
    EXPECT_EQ(TownByPostcode[4875], TownText("Yorke Island", "QLD"));
}

TEST_F(TownRows4701, TableHoldsTheLastRowOfEachPostcode)
{
    const PostcodeName cases[] = {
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
    ExpectTableTexts(cases, "QLD");
    ExpectNoTableText({4708, 4729, 4734, 4747, 4752, 4755, 4758, 4797, 4826, 4827, 4862, 4867});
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
    // The run starts at LoadTowns113, so the rows that the block before has for 4701 are not in
    // the list, and 1100 stands for these eleven blocks alone.
    EXPECT_EQ(static_cast<std::size_t>(ItemCount(4701, 4875)), 1100 + laterRows);

    // Texts under several postcodes, and the one NT row, whose postcode's table text is QLD.
    const TextItems cases[] = {
        {"Ranken", "NT", {4825}},
        {"Rocky Point", "QLD", {4873, 4874}},
        {"Cairns Mc", "QLD", {4870, 4872}},
        {"Parkside", "QLD", {4807, 4825}},
        {"Richmond", "QLD", {4740, 4822}},
        {"Alligator Creek", "QLD", {4740, 4816}},
        {"Hidden Valley", "QLD", {4703, 4816}},
    };
    // The limits match the postcodes of these blocks, as the list also holds what later blocks
    // add.
    ExpectItemData(cases, 4701, 4875);
    // Ranken comes before Winston by name, so the NT text is overwritten in the table and remains
    // only as a list item.
    EXPECT_EQ(TownByPostcode[4825], TownText("Winston", "QLD"));
}

TEST_F(TownRows4701, NamesAreStoredExactly)
{
    // Apostrophes, hyphens, digits, "Mc" names, capitalised short words and the NT label.
    const PostcodeTown cases[] = {
        {4701, "Rockhampton Dc", "QLD"},
        {4702, "Central Queensland Mc", "QLD"},
        {4740, "Mcewens Beach", "QLD"},
        {4807, "Mcdesme", "QLD"},
        {4814, "Aitkenvale Bc", "QLD"},
        {4816, "Malpas-trenton", "QLD"},
        {4818, "Mount St John", "QLD"},
        {4823, "Mckinlay", "QLD"},
        {4825, "Ranken", "NT"},
        {4825, "Mount Isa Dc", "QLD"},
        {4850, "Valley Of Lagoons", "QLD"},
        {4852, "Tam O'shanter", "QLD"},
        {4856, "Mccutcheon", "QLD"},
        {4856, "No 4 Branch", "QLD"},
        {4859, "No 6 Branch", "QLD"},
        {4860, "O'briens Hill", "QLD"},
        {4870, "Earlville Bc", "QLD"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns113);
    ASSERT_GE(blocks.size(), OwnBlocks);
    ExpectRowsOnce(blocks, OwnBlocks, cases);
}

} // namespace
