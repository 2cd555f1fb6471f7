/*
 * Runs the town loaders from LoadTowns036 on and checks what their rows leave in two places: the
 * TownByPostcode table, with one text per postcode, and the list, with one item per row. The tests
 * start the loaders themselves, mostly through RunBlocksFrom, which returns the rows block by
 * block, and compare the rows, the table or the list with figures written out in the test. A later
 * row replaces the table text of its postcode, so row order decides the table, while the list
 * keeps both rows. Postcodes 2537 and 2680 are split between this range and its neighbours and
 * have tests of their own.
 */
#include "towns/TownTestSupport.h"

#include <map>
#include <vector>

namespace {

using TownRows2537 = FreshTowns;

// The blocks of the postcodes 2537-2680, LoadTowns036 to LoadTowns046.
constexpr std::size_t BlockCount = 11;

TEST_F(TownRows2537, EachBlockHasItsRowsInOrder)
{
    // Each entry gives the row count, the number of distinct postcodes, the first row, the last
    // row and the rows per label. The first block holds 2537, 2538, 2539 and 2540, hence 4, and
    // its 98 NSW and 2 ACT rows make up the 100. A postcode split by a seam, such as 2540, is
    // counted in both entries.
    const BlockShape shapes[BlockCount] = {
        {100, 4, 2537, "Meringo", "NSW", 2540, "Tullarwalla", "NSW", {{"NSW", 98}, {"ACT", 2}}},
        {100, 7, 2540, "Twelve Mile Peg", "NSW", 2550, "Towamba", "NSW", {{"NSW", 100}}},
        {100, 17, 2550, "Verona", "NSW", 2571, "Maldon", "Sydney", {{"NSW", 23}, {"Sydney", 77}}},
        {100, 10, 2571, "Mowbray Park", "Sydney", 2580, "Roslyn", "NSW",
         {{"NSW", 89}, {"Sydney", 11}}},
        {100, 8, 2580, "Run-o-waters", "NSW", 2587, "Prunevale", "NSW", {{"NSW", 100}}},
        {100, 18, 2587, "Wombat", "NSW", 2614, "Scullin", "ACT", {{"NSW", 22}, {"ACT", 78}}},
        {100, 9, 2614, "Weetangera", "ACT", 2622, "Mulloon", "NSW", {{"NSW", 71}, {"ACT", 29}}},
        {100, 10, 2622, "Murrengenburg", "NSW", 2631, "Boco", "NSW", {{"NSW", 100}}},
        {100, 10, 2631, "Creewah", "NSW", 2646, "Rennie", "NSW", {{"NSW", 100}}},
        {100, 8, 2646, "Ringwood", "NSW", 2653, "Paddys River", "NSW", {{"NSW", 100}}},
        {100, 17, 2653, "Taradale", "NSW", 2680, "Griffith Dc", "NSW", {{"NSW", 100}}},
    };
    const auto blocks = RunBlocksFrom(LoadTowns036);
    // The run goes on past the range, so the size is checked as a minimum. ASSERT_GE leaves the
    // test when blocks are lacking, where an EXPECT would carry on into the indexed reads.
    ASSERT_GE(blocks.size(), BlockCount);
    // 36 is the number of the first loader, LoadTowns036, and has to change together with the
    // function given to RunBlocksFrom.
    ExpectBlockShapes(blocks, shapes, 36);
    // Within a postcode the names ascend by character code, also across a block seam; the one
    // name that repeats is "Uriarra" of 2611, under two labels.
    ExpectNamesAscendWithinPostcodes(blocks, BlockCount, RepeatedNames::Allowed);
    // The shapes add up to 118 postcodes, 4+7+17+10+8+18+9+10+10+8+17, but each of the ten seams
    // splits one postcode and so counts it twice, which leaves 108.
    EXPECT_EQ(DistinctPostcodes(blocks, 0, BlockCount), 108u);
}

TEST_F(TownRows2537, TableHoldsTheLastRowOfEachPostcode)
{
    // The text kept is that of the last row, not of the best-known place: 2600 also has a row for
    // Canberra, yet the table shows Yarralumla, which comes later in name order.
    const PostcodeTown cases[] = {
        {2537, "Wamban", "NSW"},
        {2538, "Woodstock", "NSW"},
        {2539, "Yatte Yattah", "NSW"},
        {2541, "West Nowra", "NSW"},
        {2549, "South Pambula", "NSW"},
        {2551, "Wonboyn North", "NSW"},
        {2555, "Badgerys Creek", "Sydney"},
        {2560, "Woodbine", "Sydney"},
        {2570, "Werombi", "Sydney"},
        {2574, "Yanderra", "Sydney"},
        {2575, "Yerrinbool", "NSW"},
        {2577, "Yarrunga", "NSW"},
        {2583, "Wheeo", "NSW"},
        {2594, "Young", "NSW"},
        {2600, "Yarralumla", "ACT"},
        {2601, "City", "ACT"},
        {2616, "Belconnen", "ACT"},
        {2617, "University Of Canberra", "ACT"},
        {2619, "Jerrabomberra", "NSW"},
        {2630, "Wambrook", "NSW"},
        {2643, "Howlong", "NSW"},
        {2650, "Yathella", "NSW"},
        {2660, "Morven", "NSW"},
        {2678, "Riverina Msc", "NSW"},
    };
    // The returned rows are not needed; the run is made for what it writes to the table.
    RunBlocksFrom(LoadTowns036);
    ExpectTableTexts(cases);
    // Numbers inside the range that have no row. This holds only if the table is empty when the
    // test starts, since a text left over from another run would show here.
    ExpectNoTableText({2542, 2544, 2547, 2552, 2554, 2561, 2562, 2589, 2591, 2595, 2599, 2613,
                       2634, 2639, 2654, 2657, 2662, 2679});
}

TEST_F(TownRows2537, StraddlingPostcodesTakeTheLaterBlocksText)
{
    // An entry holds the postcode, the index of the later block, the text before and after that
    // block, the label, and the rows on either side of the seam. For 2540 that is 57 + 11 = 68
    // rows, the same as its 66 NSW and 2 ACT rows in the label test. The later block has a single
    // row of 2587, so Wombat is both its first row there and its final text.
    const Seam seams[] = {
        {2540, 1, "Tullarwalla", "Yerriyong", "NSW", 57, 11},
        {2550, 2, "Towamba", "Yowrie", "NSW", 45, 9},
        {2571, 3, "Maldon", "Wilton", "Sydney", 4, 4},
        {2580, 4, "Roslyn", "Yarra", "NSW", 24, 14},
        {2587, 5, "Prunevale", "Wombat", "NSW", 10, 1},
        {2614, 6, "Scullin", "Weetangera", "ACT", 7, 1},
        {2622, 7, "Mulloon", "Wyanbene", "NSW", 34, 18},
        {2631, 8, "Boco", "Winifred", "NSW", 2, 10},
        {2646, 9, "Rennie", "Savernake", "NSW", 16, 3},
        {2653, 10, "Paddys River", "Willigobung", "NSW", 7, 3},
    };
    const auto blocks = RunBlocksFrom(LoadTowns036);
    ASSERT_GE(blocks.size(), BlockCount);
    ExpectSeams(blocks, seams);
    // This looks at the table as the whole run leaves it: 2540 must still read Yerriyong at the
    // end, not Tullarwalla.
    ExpectTableKeepsLaterTexts(seams);
}

// 2537 begins in LoadTowns035, the last block of the range before, and ends here.
TEST_F(TownRows2537, PostcodeComingFromThePreviousRangeEndsHere)
{
    const auto blocks = RunBlocksFrom(LoadTowns035);
    ASSERT_GT(blocks.size(), 1u);
    // Starting one block early makes LoadTowns035 block 0 and LoadTowns036 block 1, hence the
    // index 1. Of the 17 rows of 2537, 8 stand before the seam and 9 after it.
    ExpectSeam(blocks, {2537, 1, "Kiora", "Wamban", "NSW", 8, 9});
}

// 2680 begins in LoadTowns046 and ends in LoadTowns047, the first block of the next range.
TEST_F(TownRows2537, PostcodeGoingOnInTheNextRangeEndsWithItsLastRow)
{
    const auto blocks = RunBlocksFrom(LoadTowns036);
    ASSERT_GE(blocks.size(), BlockCount);
    EXPECT_EQ(RowsOf(blocks[BlockCount - 1], 2680), 5);
    // The second argument is the number of blocks already run: after 11 of them the text is
    // Griffith Dc, after 12 it is Yoogali.
    EXPECT_EQ(TextAfter(blocks, BlockCount, 2680), TownText("Griffith Dc", "NSW"));
    // blocks[BlockCount] is the twelfth block, so the minimum of 11 checked above does not cover
    // the reads that follow.
    ASSERT_GT(blocks.size(), BlockCount);
    EXPECT_EQ(RowsOf(blocks[BlockCount], 2680), 11);
    EXPECT_EQ(TextAfter(blocks, BlockCount + 1, 2680), TownText("Yoogali", "NSW"));
    EXPECT_EQ(TownByPostcode[2680], TownText("Yoogali", "NSW"));
}

// Sydney covers exactly 2555-2574 and ACT lies within 2540 and 2600-2620. Four postcodes mix
// labels; the last row decides the label the table keeps, and so the region it is counted in.
TEST_F(TownRows2537, LabelsFollowTheirPostcodes)
{
    const struct
    {
        int postcode;
        int nsw;
        int act;
        const char *tableLabel;
    } mixed[] = {
        {2540, 66, 2, "NSW"},
        {2611, 4, 13, "ACT"},
        {2618, 3, 1, "NSW"},
        {2620, 26, 5, "NSW"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns036);
    ASSERT_GE(blocks.size(), BlockCount);
    std::map<QString, int> rowsPerLabel;
    std::map<int, std::map<QString, int>> labelsOf;
    for (std::size_t b = 0; b < BlockCount; ++b)
        for (const TownRow &row : blocks[b]) {
            const QString label = LabelOf(row);
            ++rowsPerLabel[label];
            ++labelsOf[row.Postcode][label];
            const bool metropolitan = row.Postcode >= 2555 && row.Postcode <= 2574;
            // Comparing two booleans fails both for a Sydney row outside 2555-2574 and for a row
            // inside with another label. The ACT check below works one way only, because 2600-2620
            // also holds NSW rows such as Jerrabomberra at 2619.
            EXPECT_EQ(label == "Sydney", metropolitan) << row.Text;
            if (label == "ACT") {
                EXPECT_TRUE(row.Postcode == 2540 || (row.Postcode >= 2600 && row.Postcode <= 2620))
                    << row.Text;
            }
        }
    // The whole map is compared, so an unexpected fourth label fails too. 903 + 109 + 88 gives the
    // 1,100 rows of eleven blocks.
    EXPECT_EQ(rowsPerLabel, (std::map<QString, int>{{"NSW", 903}, {"ACT", 109}, {"Sydney", 88}}));
    int mixedCount = 0;
    // The comparison adds 1 for a postcode with more than one label. Without this count a fifth
    // mixed postcode would go unnoticed, as the loop below visits just the four listed.
    for (const auto &[postcode, labels] : labelsOf)
        mixedCount += labels.size() > 1;
    EXPECT_EQ(mixedCount, 4);
    for (const auto &m : mixed) {
        SCOPED_TRACE(m.postcode);
        EXPECT_EQ(labelsOf[m.postcode], (std::map<QString, int>{{"NSW", m.nsw}, {"ACT", m.act}}));
        // The label follows the no-break space 0xA0 in the text, so section 1 of the split is the
        // label; ordinary spaces inside a name do not split it.
        EXPECT_EQ(TownByPostcode[m.postcode].section(QChar(0xA0), 1), m.tableLabel);
    }
}

// Names that are easy to mistype, rows that carry a label of their own, and texts that stand at
// several postcodes: each row is an item of its own carrying its own postcode.
TEST_F(TownRows2537, ListHoldsEachRowAsAnItemWithItsPostcode)
{
    // The label is part of the text, so Uriarra under ACT and Uriarra under NSW are two different
    // texts, both at 2611. Canberra is expected at 2600 and 2601 although the table shows
    // Yarralumla and City there.
    const TextItems cases[] = {
        {"Hmas Creswell", "ACT", {2540}},
        {"Jervis Bay", "ACT", {2540}},
        {"Hmas Albatross", "NSW", {2540}},
        {"Nowra Naval Po", "NSW", {2540}},
        {"St Georges Basin", "NSW", {2540}},
        {"Uriarra", "ACT", {2611}},
        {"Uriarra", "NSW", {2611}},
        {"Bimberi", "NSW", {2611}},
        {"Hall", "ACT", {2618}},
        {"Top Naas", "ACT", {2620}},
        {"Canberra", "ACT", {2600, 2601}},
        {"Belconnen", "ACT", {2616, 2617}},
        {"Griffith", "ACT", {2603}},
        {"Griffith", "NSW", {2680}},
        {"O'connor", "ACT", {2602}},
        {"O'malley", "ACT", {2606}},
        {"Mckellar", "ACT", {2617}},
        {"University Of Canberra", "ACT", {2617}},
        {"Canberra International Airport", "ACT", {2609}},
        {"Run-o-waters", "NSW", {2580}},
        {"Mcalister", "NSW", {2580}},
        {"Mcmahons Reef", "NSW", {2587}},
        {"Wagga Wagga Raaf", "NSW", {2651}},
        {"Mayfield", "NSW", {2540, 2580}},
        {"Burra", "NSW", {2620, 2653}},
        {"Paddys River", "NSW", {2577, 2653}},
        {"Back Creek", "NSW", {2622, 2671}},
        {"Ingleburn", "Sydney", {2565}},
    };
    const auto blocks = RunBlocksFrom(LoadTowns036);
    ASSERT_GE(blocks.size(), BlockCount);
    ExpectItemData(cases, 2537, 2680);
}

// The list gains one item per row: 100 per block, 1,100 once LoadTowns046 has run.
TEST_F(TownRows2537, ListGrowsByOneItemPerRow)
{
    const std::vector<int> countAtBlockStart = ItemCountsAtBlockStarts(LoadTowns036);
    ASSERT_GT(countAtBlockStart.size(), BlockCount);
    // Entry 0 must be 0, so the list has to be empty when the run starts. The loop includes b =
    // 11, the start of the block after the range, where 1,100 shows what the eleventh block added;
    // that is why twelve entries are required above.
    for (std::size_t b = 0; b <= BlockCount; ++b)
        EXPECT_EQ(countAtBlockStart[b], static_cast<int>(100 * b)) << b;
}

} // namespace
