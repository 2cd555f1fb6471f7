/*
 * Checks what the loaders LoadTowns047 to LoadTowns057 bring for the postcodes 2680 to 2903, first
 * as rows, then as table texts and list items. The tests run the chain with RunBlocksFrom and read
 * either the returned blocks or the shared table and list that the run has filled. Labels do not
 * mix within a postcode here, so the name order of the rows alone settles which text the table
 * ends with. The lower end shares 2680 with the block before, while the upper end closes cleanly
 * at 2903, and the expected item counts rest on both facts.
 */
#include "towns/TownTestSupport.h"

namespace {

using TownRows2680 = FreshTowns;

constexpr std::size_t BlockCount = 11; // LoadTowns047 to LoadTowns057
// Both bounds are inclusive: they limit the rows accepted below as well as the list items counted,
// and have to move together with BlockCount and the first loader.
constexpr int FirstPostcode = 2680;
constexpr int LastPostcode = 2903;

TEST_F(TownRows2680, EachBlockHasItsRowsLabelsAndEnds)
{
    // Neighbouring entries that end and begin with the same postcode describe a split one: 2714
    // ends the first block with Tocumwal and opens the second with Tuppal. All ten inner seams
    // here are of this kind.
    const BlockShape shapes[BlockCount] = {
        {100, 15, 2680, "Griffith East", "NSW", 2714, "Tocumwal", "NSW", {{"NSW", 100}}},
        {100, 15, 2714, "Tuppal", "NSW", 2733, "Moulamein", "NSW", {{"NSW", 100}}},
        {100, 20, 2733, "Niemur", "NSW", 2758, "The Devils Wilderness", "Sydney",
         {{"NSW", 19}, {"Sydney", 81}}},
        {100, 26, 2758, "Wheeny Creek", "Sydney", 2787, "Chatham Valley", "NSW",
         {{"NSW", 2}, {"Sydney", 98}}},
        {100, 7, 2787, "Duckmaloi", "NSW", 2795, "Evans Plains", "NSW", {{"NSW", 100}}},
        {100, 6, 2795, "Fitzgeralds Valley", "NSW", 2800, "Kerrs Creek", "NSW", {{"NSW", 100}}},
        {100, 14, 2800, "Lewis Ponds", "NSW", 2825, "Nyngan", "NSW", {{"NSW", 100}}},
        {100, 7, 2825, "Pangee", "NSW", 2832, "Come By Chance", "NSW", {{"NSW", 100}}},
        {100, 16, 2832, "Cryon", "NSW", 2850, "Collingwood", "NSW", {{"NSW", 100}}},
        {100, 8, 2850, "Cooks Gap", "NSW", 2869, "Peak Hill", "NSW", {{"NSW", 100}}},
        {100, 19, 2869, "Tomingley", "NSW", 2903, "Wanniassa", "ACT",
         {{"NSW", 92}, {"Sydney", 1}, {"ACT", 7}}},
    };
    const auto blocks = RunBlocksFrom(LoadTowns047);
    ASSERT_GE(blocks.size(), BlockCount);
    ExpectBlockShapes(blocks, shapes, 47);
}

// Within a postcode the rows stand in order of the name by character codes, all with one
// label, so that the table keeps the alphabetically last locality of each postcode.
TEST_F(TownRows2680, RowsOfAPostcodeStandInNameOrderUnderOneLabel)
{
    const auto blocks = RunBlocksFrom(LoadTowns047);
    ASSERT_GE(blocks.size(), BlockCount);
    // Declared outside both loops so that the comparison also spans a seam, such as Tocumwal and
    // Tuppal of 2714. The pointer refers to a row inside blocks, which outlives the loops, and is
    // null just for the very first row.
    const TownRow *previous = nullptr;
    for (std::size_t b = 0; b < BlockCount; ++b)
        for (const TownRow &row : blocks[b]) {
            const QString text = TextOf(row);
            EXPECT_EQ(text.count(','), 1) << row.Text;
            // The form is name, comma, no-break space, label. If both characters were absent,
            // indexOf would give -1 twice and the comparison of -1 with 0 would still fail.
            EXPECT_EQ(text.indexOf(QChar(0xA0)), text.indexOf(',') + 1) << row.Text;
            EXPECT_TRUE(LabelOf(row) == "NSW" || LabelOf(row) == "Sydney" || LabelOf(row) == "ACT")
                << row.Text;
            EXPECT_GE(row.Postcode, FirstPostcode) << row.Text;
            EXPECT_LE(row.Postcode, LastPostcode) << row.Text;
            if (previous && previous->Postcode == row.Postcode) {
                // Rows of one postcode are neighbours, so comparing each row with the one before
                // is enough to show that the label stays the same through the whole postcode.
                EXPECT_EQ(LabelOf(*previous), LabelOf(row)) << row.Postcode;
            }
            previous = &row;
        }
    // The names are compared without RepeatedNames::Allowed, which the 2537 range needs for its
    // one repeated name.
    ExpectNamesAscendWithinPostcodes(blocks, BlockCount);
}

TEST_F(TownRows2680, TableHoldsTheLastRowOfEachPostcode)
{
    // The label cannot be read off the name: Sydney Gateway Facility of 2891 stands under NSW,
    // while 2890 has the one Sydney row of the last block. 2750 and 2751 both have a row for
    // Penrith, but 2750 ends with South Penrith, the later name.
    const PostcodeTown cases[] = {
        {2680, "Yoogali", "NSW"},
        {2700, "Widgiewa", "NSW"},
        {2708, "Murray Region Mc", "NSW"},
        {2710, "Yallakool", "NSW"},
        {2711, "Yanga", "NSW"},
        {2720, "Yarrangobilly", "NSW"},
        {2739, "Buronga", "NSW"},
        {2745, "Wallacia", "Sydney"},
        {2750, "South Penrith", "Sydney"},
        {2751, "Penrith", "Sydney"},
        {2755, "Richmond Raaf", "Sydney"},
        {2756, "Womerah", "Sydney"},
        {2775, "Wrights Creek", "Sydney"},
        {2786, "Mount Wilson", "Sydney"},
        {2790, "Wollangambe", "NSW"},
        {2796, "Bathurst Mc", "NSW"},
        {2830, "Whylandra Crossing", "NSW"},
        {2880, "Tibooburra", "NSW"},
        {2890, "Australian Defence Forces", "Sydney"},
        {2891, "Sydney Gateway Facility", "NSW"},
        {2898, "Lord Howe Island", "NSW"},
        {2899, "Norfolk Island", "NSW"},
        {2900, "Tuggeranong", "ACT"},
        {2901, "Tuggeranong Dc", "ACT"},
        {2903, "Wanniassa", "ACT"},
    };
    RunBlocksFrom(LoadTowns047);
    ExpectTableTexts(cases);
    // Unused numbers between the postcodes of the range; an entry appearing here would mean a row
    // with a wrong postcode or a table that did not start empty.
    ExpectNoTableText({2682, 2690, 2699, 2704, 2709, 2718, 2728, 2740, 2746, 2764, 2781, 2788,
                       2801, 2815, 2822, 2826, 2841, 2851, 2863, 2872, 2885, 2895});
}

// A postcode whose rows fill the end of one block and the start of the next: the table holds
// the earlier block's last row of it until the later block runs.
TEST_F(TownRows2680, StraddlingPostcodesTakeTheLaterBlocksText)
{
    // The row counts on either side are not given here. The totals of all ten postcodes stand in
    // ItemsCarryThePostcodesOfTheirRows, for instance 4 for 2714 and 98 for 2795.
    const Seam seams[] = {
        {2714, 1, "Tocumwal", "Tuppal", "NSW"},
        {2733, 2, "Moulamein", "Niemur", "NSW"},
        {2758, 3, "The Devils Wilderness", "Wheeny Creek", "Sydney"},
        {2787, 4, "Chatham Valley", "The Meadows", "NSW"},
        {2795, 5, "Evans Plains", "Yetholme", "NSW"},
        {2800, 6, "Kerrs Creek", "Windera", "NSW"},
        {2825, 7, "Nyngan", "Pangee", "NSW"},
        {2832, 8, "Come By Chance", "Walgett", "NSW"},
        {2850, 9, "Collingwood", "Yarrawonga", "NSW"},
        {2869, 10, "Peak Hill", "Trewilga", "NSW"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns047);
    ASSERT_GE(blocks.size(), BlockCount);
    ExpectSeams(blocks, seams);
    // The last block shares no postcode with the rows after it: 2903 keeps its text.
    EXPECT_EQ(TownByPostcode[2903], TextAfter(blocks, BlockCount, 2903));
}

TEST_F(TownRows2680, FirstPostcodeCarriesOnFromTheBlockBefore)
{
    const auto blocks = RunBlocksFrom(LoadTowns046);
    ASSERT_GE(blocks.size(), 2u);
    ExpectSeam(blocks, {2680, 1, "Griffith Dc", "Yoogali", "NSW"});
    // 5 rows come from LoadTowns046 and 11 from LoadTowns047. A run that starts at LoadTowns047
    // finds just the 11, which is the figure expected in the item test below.
    EXPECT_EQ(ItemCount(2680), 16);
}

// Every row adds its own item carrying its postcode, also where rows of several postcodes
// share a text, and where the table no longer holds that text.
TEST_F(TownRows2680, ItemsCarryThePostcodesOfTheirRows)
{
    // The two zeros at the end are postcodes without rows, which must have no items either.
    const PostcodeItems perPostcode[] = {
        {2680, 11}, {2700, 13}, {2710, 31}, {2714, 4},  {2720, 28}, {2733, 3},  {2756, 28},
        {2758, 11}, {2787, 19}, {2790, 40}, {2795, 98}, {2800, 35}, {2825, 13}, {2830, 41},
        {2832, 6},  {2849, 29}, {2850, 77}, {2869, 3},  {2903, 3},  {2704, 0},  {2826, 0},
    };
    // A text is name plus label, so Oxley under NSW and Oxley under ACT are separate entries. Each
    // set must list the postcodes within the bounds that carry the text: Tambaroora stands at 2795
    // and 2850, though the table ends with Yetholme and Yarrawonga for them.
    const TextItems texts[] = {
        {"Oxley", "NSW", {2711, 2824}},
        {"Oxley", "ACT", {2903}},
        {"Red Hill", "NSW", {2720, 2824}},
        {"Penrith", "Sydney", {2750, 2751}},
        {"Pinnacle", "NSW", {2800, 2810}},
        {"Tambaroora", "NSW", {2795, 2850}},
        {"Bogan", "NSW", {2825, 2839}},
        {"Colo", "Sydney", {2756}},
        {"Colo", "NSW", {2795}},
        {"Bathurst", "NSW", {2795}},
        {"Bathurst Mc", "NSW", {2796}},
        {"Albury Msc", "NSW", {2708}},
        {"O'connell", "NSW", {2795}},
        {"Mcgraths Hill", "Sydney", {2756}},
        {"Mckellars Park", "NSW", {2790}},
        {"Mount Mcdonald", "NSW", {2793}},
        {"Vale Of Clwydd", "NSW", {2790}},
        {"Central Macdonald", "Sydney", {2775}},
        {"The Devils Wilderness", "Sydney", {2758}},
        {"Hobartville", "Sydney", {2753}},
        {"Perthville", "NSW", {2795}},
        {"Glendenning Dc", "Sydney", {2761}},
        {"Orange Dc", "NSW", {2800}},
    };
    RunBlocksFrom(LoadTowns047);
    // Exactly eleven blocks of 100, because the run starts with the first row counted and 2903
    // gets nothing from later blocks.
    EXPECT_EQ(ItemCount(FirstPostcode, LastPostcode), 1100);
    // The shapes sum to 153 postcodes, and the ten split ones are counted twice there, so 143
    // remain.
    EXPECT_EQ(ItemsPerPostcode(FirstPostcode, LastPostcode).size(), 143u);
    ExpectItemCounts(perPostcode);

    ExpectItemData(texts, FirstPostcode, LastPostcode);
}

} // namespace
