/*
 * Tests the 700 rows of LoadTowns124 to LoadTowns130, which pass from QLD through Adelaide to SA.
 * Each test runs the chain of loaders, takes the rows block by block and checks them directly or
 * through the two stores they fill: a table with the last text of each postcode and a sorted list
 * with an item for each row. The order by name decides what the table keeps, and one test shows
 * where this differs from ordering whole texts. 5223 continues in the next block, so its expected
 * text depends on how many blocks have run.
 */
#include "towns/TownTestSupport.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

using TownRows4875 = FreshTowns;

// The blocks LoadTowns124 to LoadTowns130.
constexpr std::size_t OwnBlocks = 7;

TEST_F(TownRows4875, EachBlockHasItsRowsInOrder)
{
    // The counts of different postcodes add up to 166, and 5035, 5066 and 5172 are counted in two
    // blocks each, which gives 163.
    const BlockShape shapes[OwnBlocks] = {
        {100, 20, 4875, "Yam Island", "QLD", 5005, "University Of Adelaide", "Adelaide"},
        {100, 25, 5006, "North Adelaide", "Adelaide", 5035, "Keswick", "Adelaide"},
        {100, 23, 5035, "Keswick Terminal", "Adelaide", 5066, "Waterfall Gully", "Adelaide"},
        {100, 26, 5066, "Wattle Park", "Adelaide", 5095, "The Levels", "Adelaide"},
        {100, 22, 5096, "Gulfview Heights", "Adelaide", 5131, "Upper Hermitage", "Adelaide"},
        {100, 34, 5132, "Paracombe", "Adelaide", 5172, "Willunga South", "Adelaide"},
        {100, 16, 5172, "Yundi", "Adelaide", 5223, "Seal Bay", "SA"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns124);
    ASSERT_GE(blocks.size(), OwnBlocks);
    ExpectBlockShapes(blocks, shapes, 124);
    // Within a postcode the rows ascend by name alone ("Para Hills" before "Para Hills West",
    // "D'estrees Bay" before "De Mole River"), across a seam as well.
    ExpectNamesAscendWithinPostcodes(blocks, OwnBlocks);
    EXPECT_EQ(DistinctPostcodes(blocks, 0, OwnBlocks), 163u);
}

TEST_F(TownRows4875, RowsPerLabel)
{
    const struct
    {
        int qld;
        int adelaide;
        int sa;
    } perBlock[OwnBlocks] = {
        {87, 13, 0}, {0, 100, 0}, {0, 100, 0}, {0, 100, 0}, {0, 100, 0}, {0, 100, 0}, {0, 7, 93},
    };
    const auto blocks = RunBlocksFrom(LoadTowns124);
    ASSERT_GE(blocks.size(), OwnBlocks);
    std::map<int, std::set<QString>> labelsPerPostcode;
    for (std::size_t b = 0; b < OwnBlocks; ++b) {
        SCOPED_TRACE(124 + b);
        std::map<QString, int> counts;
        for (const TownRow &row : blocks[b]) {
            ++counts[LabelOf(row)];
            labelsPerPostcode[row.Postcode].insert(LabelOf(row));
        }
        EXPECT_EQ(counts["QLD"], perBlock[b].qld);
        EXPECT_EQ(counts["Adelaide"], perBlock[b].adelaide);
        EXPECT_EQ(counts["SA"], perBlock[b].sa);
        // The three lookups above come first on purpose: operator[] adds a missing label with a
        // count of 0. The map then has exactly three entries even in a block that is all Adelaide,
        // and a fourth can only be some other label.
        EXPECT_EQ(counts.size(), 3u) << "an unexpected label";
    }
    // One label in each set means that the label changes between postcodes and not within one.
    for (const auto &[postcode, labels] : labelsPerPostcode)
        EXPECT_EQ(labels.size(), 1u) << postcode;

    // Where the label changes: the last QLD row and the first Adelaide row in LoadTowns124, the
    // last Adelaide row and the first SA row in LoadTowns130 (row numbers from 1).
    const struct
    {
        std::size_t block;
        std::size_t row;
        int postcode;
        const char *text;
    } changes[] = {
        {0, 87, 4895, "Wujal Wujal,\u00A0QLD"},
        {0, 88, 5000, "Adelaide,\u00A0Adelaide"},
        {6, 7, 5174, "Sellicks Hill,\u00A0Adelaide"},
        {6, 8, 5201, "Blackfellows Creek,\u00A0SA"},
    };
    for (const auto &c : changes) {
        // Row numbers start from 1 but indexes from 0: row 88 is index 87, the first after the 87
        // QLD rows of its block.
        const TownRow &row = blocks[c.block][c.row - 1];
        EXPECT_EQ(row.Postcode, c.postcode) << c.text;
        EXPECT_EQ(TextOf(row), QString::fromUtf8(c.text));
    }
}

TEST_F(TownRows4875, SeamPostcodesTakeTheLaterBlocksText)
{
    // Only three of the six inner seams split a postcode. At the others the next block starts a
    // new one: 5005 to 5006, 5095 to 5096 and 5131 to 5132.
    const Seam seams[] = {
        {5035, 2, "Keswick", "Keswick Terminal", "Adelaide"},
        {5066, 3, "Waterfall Gully", "Wattle Park", "Adelaide"},
        {5172, 6, "Willunga South", "Yundi", "Adelaide"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns124);
    ASSERT_GE(blocks.size(), OwnBlocks);
    ExpectSeams(blocks, seams);
    EXPECT_EQ(TextAfter(blocks, 1, 4875), TownText("Yorke Island", "QLD"));
    EXPECT_EQ(TextAfter(blocks, OwnBlocks, 5223), TownText("Seal Bay", "SA"));
    // Only the check that follows needs an eighth block, so the stricter condition waits until
    // here.
    ASSERT_GT(blocks.size(), OwnBlocks);
    EXPECT_EQ(TextAfter(blocks, OwnBlocks + 1, 5223), TownText("Wisanger", "SA"));
}

TEST_F(TownRows4875, FirstPostcodeContinuesFromTheBlockBefore)
{
    const auto blocks = RunBlocksFrom(LoadTowns123);
    ASSERT_GE(blocks.size(), 2u);
    ExpectSeam(blocks, {4875, 1, "Warraber Island", "Yorke Island", "QLD"});
}

TEST_F(TownRows4875, TableHoldsTheLastRowOfEachPostcode)
{
    // The last row by name, which is not always the greatest whole text ("Para Hills,..." sorts
    // after "Para Hills West,...").
    const PostcodeTown cases[] = {
        {4875, "Yorke Island", "QLD"},
        {4878, "Yorkeys Knob", "QLD"},
        {4895, "Wujal Wujal", "QLD"},
        {5000, "Sturt Street", "Adelaide"},
        {5001, "Adelaide", "Adelaide"},
        {5005, "University Of Adelaide", "Adelaide"},
        {5010, "Regency Park Bc", "Adelaide"},
        {5067, "Rose Park", "Adelaide"},
        {5071, "Kent Town Dc", "Adelaide"},
        {5096, "Para Hills West", "Adelaide"},
        {5108, "Salisbury North Whites Road", "Adelaide"},
        {5174, "Sellicks Hill", "Adelaide"},
        {5202, "Myponga Beach", "SA"},
        {5222, "Willson River", "SA"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns124);
    ASSERT_GE(blocks.size(), OwnBlocks);
    ExpectTableTexts(cases);
    ExpectNoTableText({4889, 4892, 4894, 4896, 4999, 5002, 5004, 5026, 5030, 5036, 5053, 5060,
                       5077, 5080, 5099, 5105, 5119, 5122, 5124, 5128, 5130, 5135, 5143, 5145,
                       5149, 5175, 5200, 5205, 5209, 5215, 5219});

    // 27 postcodes keep a text that is not their greatest whole text.
    std::map<int, QString> greatest;
    for (std::size_t b = 0; b < OwnBlocks; ++b)
        for (const TownRow &row : blocks[b])
            greatest[row.Postcode] = std::max(greatest[row.Postcode], TextOf(row));
    int keptBelowGreatest = 0;
    // A comma has a higher code than a space, so under 5096 "Para Hills," is greater than "Para
    // Hills West,", yet the table keeps the latter. The state after seven blocks is used because
    // greatest covers just these blocks, while 5223 gets more rows later.
    for (const auto &[postcode, text] : greatest)
        keptBelowGreatest += TextAfter(blocks, OwnBlocks, postcode) != text;
    EXPECT_EQ(keptBelowGreatest, 27);
}

TEST_F(TownRows4875, ListItemsCarryTheirOwnPostcode)
{
    const auto blocks = RunBlocksFrom(LoadTowns124);
    ASSERT_GE(blocks.size(), OwnBlocks);

    // One item per row: the later blocks add only the last rows of 5223 to this range.
    std::size_t laterRows = 0;
    for (std::size_t b = OwnBlocks; b < blocks.size(); ++b)
        for (const TownRow &row : blocks[b])
            laterRows += row.Postcode <= 5223;
    // Seven blocks of 100 rows make 700; the sum adds what later blocks have for 5223.
    EXPECT_EQ(static_cast<std::size_t>(ItemCount(4875, 5223)), 700 + laterRows);

    // Texts under several postcodes, and a name under two labels.
    const TextItems cases[] = {
        {"Adelaide", "Adelaide", {5000, 5001}},
        {"Kent Town", "Adelaide", {5067, 5071}},
        {"Regency Park", "Adelaide", {5010}},
        {"Smithfield", "QLD", {4878}},
        {"Smithfield", "Adelaide", {5114}},
    };
    ExpectItemData(cases, 4875, 5223);
}

TEST_F(TownRows4875, NamesAreStoredExactly)
{
    // Apostrophes, "Mc" names, capitalised short words, and city words inside names.
    const PostcodeTown cases[] = {
        {4886, "Millaa Millaa", "QLD"},
        {5000, "Adelaide Bc", "Adelaide"},
        {5005, "The University Of Adelaide", "Adelaide"},
        {5006, "North Adelaide Melbourne St", "Adelaide"},
        {5010, "Regency Park Bc", "Adelaide"},
        {5109, "Salisbury East Northbri Ave", "Adelaide"},
        {5150, "Eagle On The Hill", "Adelaide"},
        {5157, "Mcharg Creek", "Adelaide"},
        {5158, "O'halloran Hill Dc", "Adelaide"},
        {5166, "O'sullivan Beach", "Adelaide"},
        {5171, "Mclaren Vale", "Adelaide"},
        {5211, "Mccracken", "SA"},
        {5223, "Bay Of Shoals", "SA"},
        {5223, "Brownlow Ki", "SA"},
        {5223, "D'estrees Bay", "SA"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns124);
    ASSERT_GE(blocks.size(), OwnBlocks);
    ExpectRowsOnce(blocks, OwnBlocks, cases);
}

} // namespace
