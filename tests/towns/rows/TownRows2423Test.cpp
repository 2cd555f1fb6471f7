/*
 * Checks the eleven blocks of 100 rows that LoadTowns025 to LoadTowns035 add for the postcodes
 * 2423-2537. Unlike the range before it, this one carries two labels, so the tests also count rows
 * per label and pin down where the label changes. The rows returned by RunBlocksFrom are compared
 * block by block, while the table and the list are examined after the loaders have run. The last
 * postcode goes on in LoadTowns036, so some tests need a twelfth block and assert that it is there
 * before they use it.
 */
#include "towns/TownTestSupport.h"

#include <vector>

namespace {

using TownRows2423 = FreshTowns;

// The blocks of the postcodes 2423-2537, LoadTowns025 to LoadTowns035.
constexpr std::size_t BlockCount = 11;

TEST_F(TownRows2423, EachBlockHasItsRowsInOrder)
{
    // The trailing pairs count the rows per label and add up to the block's 100. The label changes
    // inside the last two blocks: 35 NSW rows come before 65 Sydney rows in the tenth, and 32
    // Sydney rows before 68 NSW rows in the eleventh.
    const BlockShape shapes[BlockCount] = {
        {100, 8, 2423, "Bombah Point", "NSW", 2430, "Cundletown", "NSW", {{"NSW", 100}}},
        {100, 5, 2430, "Diamond Beach", "NSW", 2441, "Eungai Creek", "NSW", {{"NSW", 100}}},
        {100, 7, 2441, "Eungai Rail", "NSW", 2447, "Scotts Head", "NSW", {{"NSW", 100}}},
        {100, 9, 2447, "Talarm", "NSW", 2456, "Upper Corindi", "NSW", {{"NSW", 100}}},
        {100, 3, 2456, "Woolgoolga", "NSW", 2462, "Minnie Water", "NSW", {{"NSW", 100}}},
        {100, 7, 2462, "Pillar Valley", "NSW", 2470, "Dyraaba", "NSW", {{"NSW", 100}}},
        {100, 7, 2470, "Ellangowan", "NSW", 2476, "The Glen", "NSW", {{"NSW", 100}}},
        {100, 5, 2476, "Woodenbong", "NSW", 2480, "South Gundurimba", "NSW", {{"NSW", 100}}},
        {100, 5, 2480, "South Lismore", "NSW", 2484, "Tygalgah", "NSW", {{"NSW", 100}}},
        {100, 22, 2484, "Uki", "NSW", 2527, "Calderwood", "Sydney", {{"NSW", 35}, {"Sydney", 65}}},
        {100, 9, 2527, "Croom", "Sydney", 2537, "Kiora", "NSW", {{"NSW", 68}, {"Sydney", 32}}},
    };
    const auto blocks = RunBlocksFrom(LoadTowns025);
    ASSERT_GE(blocks.size(), BlockCount);
    // The 25 is the number of the loader that filled blocks[0].
    ExpectBlockShapes(blocks, shapes, 25);
    // Within a postcode the names ascend by character code, also across a block seam.
    ExpectNamesAscendWithinPostcodes(blocks, BlockCount);
}

TEST_F(TownRows2423, TableHoldsTheLastRowOfEachPostcode)
{
    // 2537 is left out because its text depends on how far the run goes: Kiora after LoadTowns035,
    // Wamban after LoadTowns036. It has a test of its own below.
    const PostcodeTown cases[] = {
        {2423, "Yagon", "NSW"},
        {2431, "South West Rocks", "NSW"},
        {2442, "Mid North Coast Msc", "NSW"},
        {2448, "Valla Beach", "NSW"},
        {2453, "Wild Cattle Creek", "NSW"},
        {2454, "Valery", "NSW"},
        {2460, "Wombat Creek", "NSW"},
        {2463, "Woodford", "NSW"},
        {2471, "Tatham", "NSW"},
        {2477, "Wollongbar", "NSW"},
        {2481, "Tyagarah", "NSW"},
        {2485, "Tweed Heads West", "NSW"},
        {2490, "Tumbulgum", "NSW"},
        {2500, "Wollongong West", "Sydney"},
        {2520, "Wollongong", "Sydney"},
        {2522, "University Of Wollongong", "Sydney"},
        {2528, "Windang", "Sydney"},
        {2530, "Yallah", "Sydney"},
        {2533, "Saddleback Mountain", "NSW"},
        {2536, "Woodlands", "NSW"},
    };
    RunBlocksFrom(LoadTowns025);
    ExpectTableTexts(cases);
    // 2499 and 2531 are the direct neighbours of the Sydney range 2500-2530, so a row that slips
    // over either edge by one is noticed.
    ExpectNoTableText({2432, 2438, 2451, 2457, 2461, 2467, 2468, 2491, 2499, 2501, 2507, 2514,
                       2521, 2524, 2531, 2532});
}

TEST_F(TownRows2423, StraddlingPostcodesTakeTheLaterBlocksText)
{
    // The last two values are the postcode's rows in the earlier and in the later block. 2480 has
    // 56 rows up to South Gundurimba and 13 more from South Lismore to Wyrallah, 69 in all. Where
    // the later count is 1, as for 2456, the row that opens the later block is also the postcode's
    // last.
    const Seam seams[] = {
        {2430, 1, "Cundletown", "Wallabi Point", "NSW", 7, 31},
        {2441, 2, "Eungai Creek", "Yarrahapinni", "NSW", 8, 13},
        {2447, 3, "Scotts Head", "Yarranbella", "NSW", 10, 9},
        {2456, 4, "Upper Corindi", "Woolgoolga", "NSW", 9, 1},
        {2462, 5, "Minnie Water", "Wooli", "NSW", 7, 5},
        {2470, 6, "Dyraaba", "Yorklea", "NSW", 9, 18},
        {2476, 7, "The Glen", "Woodenbong", "NSW", 11, 1},
        {2480, 8, "South Gundurimba", "Wyrallah", "NSW", 56, 13},
        {2484, 9, "Tygalgah", "Zara", "NSW", 51, 5},
        {2527, 10, "Calderwood", "Yellow Rock", "Sydney", 3, 5},
    };
    const auto blocks = RunBlocksFrom(LoadTowns025);
    ASSERT_GE(blocks.size(), BlockCount);
    ExpectSeams(blocks, seams);
    // This looks at the table as the whole run left it, so a loader further on that wrote to one
    // of these postcodes again would be noticed.
    ExpectTableKeepsLaterTexts(seams);
}

// 2537 begins in LoadTowns035 and ends in LoadTowns036, the first block of the next range.
TEST_F(TownRows2423, PostcodeGoingOnInTheNextRangeEndsWithItsLastRow)
{
    const auto blocks = RunBlocksFrom(LoadTowns025);
    ASSERT_GE(blocks.size(), BlockCount);
    EXPECT_EQ(RowsOf(blocks[BlockCount - 1], 2537), 8);
    // The second argument is a number of blocks, not an index: after eleven blocks the last row of
    // 2537 is Kiora.
    EXPECT_EQ(TextAfter(blocks, BlockCount, 2537), TownText("Kiora", "NSW"));
    // The check above only guarantees index 10. Index 11, the block of LoadTowns036, needs at
    // least twelve blocks.
    ASSERT_GT(blocks.size(), BlockCount);
    EXPECT_EQ(RowsOf(blocks[BlockCount], 2537), 9);
    EXPECT_EQ(TextAfter(blocks, BlockCount + 1, 2537), TownText("Wamban", "NSW"));
    // The table is read after the whole run, so this also shows that no loader after LoadTowns036
    // replaces the text.
    EXPECT_EQ(TownByPostcode[2537], TownText("Wamban", "NSW"));
}

// The Wollongong and Shellharbour postcodes 2500-2530 count as Sydney, every other one as NSW.
TEST_F(TownRows2423, SydneyLabelCoversExactly2500To2530)
{
    const auto blocks = RunBlocksFrom(LoadTowns025);
    ASSERT_GE(blocks.size(), BlockCount);
    int sydney = 0, nsw = 0;
    for (std::size_t b = 0; b < BlockCount; ++b)
        for (const TownRow &row : blocks[b]) {
            // Both ends are inclusive. The expected label comes from the postcode alone, never
            // from the row's own label, so the comparison below is a real test of the label.
            const bool metropolitan = row.Postcode >= 2500 && row.Postcode <= 2530;
            EXPECT_EQ(LabelOf(row), metropolitan ? "Sydney" : "NSW") << row.Text;
            sydney += metropolitan;
            nsw += !metropolitan;
        }
    // The loop would also pass if there were no row between 2500 and 2530, so the totals are fixed
    // too: 65 + 32 = 97 Sydney rows, and 900 + 35 + 68 = 1003 NSW rows.
    EXPECT_EQ(sydney, 97);
    EXPECT_EQ(nsw, 1003);
}

// Names that are easy to mistype, and texts that stand at several postcodes: each row is an item
// of its own carrying its own postcode.
TEST_F(TownRows2423, ListHoldsEachRowAsAnItemWithItsPostcode)
{
    // A text has to match as a whole, label included: Wollongong stands under 2500 and 2520, while
    // Wollongong Dc is a text of its own, and Ghinni Ghi does not count as Ghinni Ghinni.
    const TextItems cases[] = {
        {"Bielsdown Hills", "NSW", {2453, 2454}},
        {"Wallingat", "NSW", {2423, 2428}},
        {"Sherwood", "NSW", {2440, 2450, 2474}},
        {"Smiths Creek", "NSW", {2460, 2474, 2484}},
        {"Back Creek", "NSW", {2480, 2484}},
        {"Washpool", "NSW", {2425, 2460}},
        {"Wollongong", "Sydney", {2500, 2520}},
        {"Mcleods Shoot", "NSW", {2479}},
        {"Mckees Hill", "NSW", {2480}},
        {"Mcleans Ridges", "NSW", {2480}},
        {"Kempsey Msc", "NSW", {2442}},
        {"Port Macquarie Bc", "NSW", {2444}},
        {"Wollongong Dc", "Sydney", {2500}},
        {"Oak Flats Dc", "Sydney", {2529}},
        {"University Of Wollongong", "Sydney", {2522}},
        {"Forster Shopping Village", "NSW", {2428}},
        {"Ghinni Ghinni", "NSW", {2430}},
        {"Ghinni Ghi", "NSW", {2474}},
        {"Carrs Peninsular", "NSW", {2460}},
        {"Horse Station Creek", "NSW", {2474}},
        {"Lansdowne Forest", "NSW", {2430}},
    };
    const auto blocks = RunBlocksFrom(LoadTowns025);
    ASSERT_GE(blocks.size(), BlockCount);
    // The upper bound matters when the run goes on, because later blocks may list the same text
    // under postcodes above 2537.
    ExpectItemData(cases, 2423, 2537);
}

// The list gains one item per row: 100 per block, 1,100 once LoadTowns035 has run.
TEST_F(TownRows2423, ListGrowsByOneItemPerRow)
{
    const std::vector<int> countAtBlockStart = ItemCountsAtBlockStarts(LoadTowns025);
    // Entry b is the item count just before block b runs, so the total after eleven blocks is
    // entry 11. That takes at least twelve entries, hence GT and not GE.
    ASSERT_GT(countAtBlockStart.size(), BlockCount);
    // The loop includes BlockCount itself: entry 0 must be 0, which shows that the list starts
    // empty, and entry 11 must be 1100. The cast keeps the comparison between two signed values.
    for (std::size_t b = 0; b <= BlockCount; ++b)
        EXPECT_EQ(countAtBlockStart[b], static_cast<int>(100 * b)) << b;
}

} // namespace
