/*
 * Checks the 1100 rows that eleven consecutive loaders put into two shared stores: a table with
 * one text for each postcode and a sorted list with one item for each row. Each test runs the
 * chain of blocks from LoadTowns080 and compares the rows it gets back, or what the stores hold
 * afterwards, with literal expectations. The chain may run on past the eleven blocks, so OwnBlocks
 * bounds what is examined, and 4017, which later rows continue, is treated apart.
 */
#include "towns/TownTestSupport.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

using TownRows3669 = FreshTowns;

constexpr std::size_t OwnBlocks = 11; // LoadTowns080 to LoadTowns090

TEST_F(TownRows3669, EachBlockHasItsRowsAndLabels)
{
    // Each entry gives the row count, the number of different postcodes, the first row, the last
    // row and the rows per label. The second figures add up to 254; nine postcodes lie on both
    // sides of a seam, which leaves the 245 counted in LabelsRunByPostcode.
    const BlockShape shapes[] = {
        {100, 14, 3669, "Creek Junction", "VIC", 3688, "Indigo Valley", "VIC", {{"VIC", 100}}},
        {100, 21, 3689, "Wodonga", "VIC", 3717, "Ghin Ghin", "VIC", {{"VIC", 99}, {"NSW", 1}}},
        {100, 21, 3717, "Glenburn", "VIC", 3741, "Hotham Heights", "VIC", {{"VIC", 100}}},
        {100, 43, 3741, "Mount Hotham", "VIC", 3799, "Reefton", "Melbourne",
         {{"VIC", 11}, {"Melbourne", 89}}},
        {100, 23, 3799, "Warburton", "Melbourne", 3825, "Thalloo", "VIC",
         {{"Melbourne", 22}, {"VIC", 78}}},
        {100, 18, 3825, "Thomson", "VIC", 3858, "Arbuckle", "VIC", {{"VIC", 100}}},
        {100, 12, 3858, "Billabong", "VIC", 3875, "Goon Nure", "VIC", {{"VIC", 100}}},
        {100, 15, 3875, "Granite Rock", "VIC", 3896, "Nunniong", "VIC", {{"VIC", 100}}},
        {100, 40, 3896, "Swifts Creek", "VIC", 3950, "Strzelecki", "VIC",
         {{"VIC", 55}, {"Melbourne", 45}}},
        {100, 18, 3950, "Whitelaw", "VIC", 3977, "Junction Village", "Melbourne",
         {{"VIC", 89}, {"Melbourne", 11}}},
        {100, 29, 3977, "Sandhurst", "Melbourne", 4017, "Bracken Ridge", "Brisbane",
         {{"Melbourne", 15}, {"VIC", 44}, {"Brisbane", 41}}},
    };
    const auto blocks = RunBlocksFrom(LoadTowns080);
    // Later blocks may follow in the same run, so the size has only a lower bound.
    ASSERT_GE(blocks.size(), OwnBlocks);
    ExpectBlockShapes(blocks, shapes, 80);
}

// Within a postcode the rows follow their names by character code ("Lake Tyers Beach" before
// "Lakes Entrance", "Rosebud" before "Rosebud Plaza"), so the table keeps the last name.
TEST_F(TownRows3669, RowsOfAPostcodeFollowTheirNames)
{
    const auto blocks = RunBlocksFrom(LoadTowns080);
    ASSERT_GE(blocks.size(), OwnBlocks);
    // A space has a lower character code than a letter, which puts "Lake Tyers Beach" first at the
    // fifth character.
    ExpectNamesAscendWithinPostcodes(blocks, OwnBlocks);
}

TEST_F(TownRows3669, StraddlingPostcodesTakeTheLaterBlocksText)
{
    // The number after the postcode is how many blocks have run when the seam is reached: 3717
    // ends the second block with Ghin Ghin, and the third takes it on to Yea. No entry has 1,
    // because no postcode crosses from the first block to the second.
    const Seam seams[] = {
        {3717, 2, "Ghin Ghin", "Yea", "VIC", 2, 6},
        {3741, 3, "Hotham Heights", "Smoko", "VIC", 5, 2},
        {3799, 4, "Reefton", "Wesburn", "Melbourne", 5, 2},
        {3825, 5, "Thalloo", "Yallourn North", "VIC", 22, 8},
        {3858, 6, "Arbuckle", "Yangoura", "VIC", 1, 19},
        {3875, 7, "Goon Nure", "Wy Yung", "VIC", 13, 16},
        {3896, 8, "Nunniong", "Tongio", "VIC", 3, 2},
        {3950, 9, "Strzelecki", "Whitelaw", "VIC", 4, 1},
        {3977, 10, "Junction Village", "Skye", "Melbourne", 8, 2},
    };
    const auto blocks = RunBlocksFrom(LoadTowns080);
    ASSERT_GE(blocks.size(), OwnBlocks);
    ExpectSeams(blocks, seams);
    // 3688 ends the first block whole; 3689 starts the second.
    EXPECT_EQ(TextAfter(blocks, 1, 3688), TownText("Indigo Valley", "VIC"));
    // Although the whole chain has run by now, this is empty: it asks for the state after one
    // block, before 3689 had a row.
    EXPECT_TRUE(TextAfter(blocks, 1, 3689).isEmpty());
}

// 3669 begins with Boho and Boho South in the block before; this subsystem loads its other
// eight rows, ending with Violet Town.
TEST_F(TownRows3669, FirstBlockCompletes3669)
{
    {
        const auto blocks = RunBlocksFrom(LoadTowns080);
        ASSERT_GE(blocks.size(), 1u);
        EXPECT_EQ(RowsOf(blocks[0], 3669), 8);
        EXPECT_EQ(TextAfter(blocks, 1, 3669), TownText("Violet Town", "VIC"));
    }
    const auto blocks = RunBlocksFrom(LoadTowns079);
    ASSERT_GE(blocks.size(), 2u);
    ExpectSeam(blocks, {3669, 1, "Boho South", "Violet Town", "VIC"});
    EXPECT_EQ(TownByPostcode[3669], TownText("Violet Town", "VIC"));
    // Two rows from LoadTowns079 and eight from LoadTowns080 make ten. Eighteen would mean that
    // the items of the run above were still in the list.
    EXPECT_EQ(ItemCount(3669), 10);
}

TEST_F(TownRows3669, LastBlockLeaves4017ToTheNextBlock)
{
    const auto blocks = RunBlocksFrom(LoadTowns080);
    ASSERT_GE(blocks.size(), OwnBlocks);
    // The second argument picks a moment in the run. The table itself, read at the end, could show
    // only the text of the later block.
    EXPECT_EQ(TextAfter(blocks, OwnBlocks, 4017), TownText("Bracken Ridge", "Brisbane"));
    EXPECT_EQ(TextAfter(blocks, OwnBlocks + 1, 4017), TownText("Shorncliffe", "Brisbane"));
}

// The label changes only between postcodes, in runs; the one exception is Bringenbrong, the
// New South Wales row among the Victorian rows of 3707.
TEST_F(TownRows3669, LabelsRunByPostcode)
{
    const struct
    {
        int first;
        int last;
        const char *label;
    } runs[] = {
        {3669, 3749, "VIC"},       {3750, 3810, "Melbourne"}, {3812, 3909, "VIC"},
        {3910, 3920, "Melbourne"}, {3921, 3925, "VIC"},       {3926, 3944, "Melbourne"},
        {3945, 3971, "VIC"},       {3975, 3978, "Melbourne"}, {3979, 3979, "VIC"},
        {3980, 3981, "Melbourne"}, {3984, 3996, "VIC"},       {4000, 4017, "Brisbane"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns080);
    ASSERT_GE(blocks.size(), OwnBlocks);
    std::map<QString, int> labels;
    std::set<int> postcodes;
    std::size_t rows = 0;
    for (std::size_t b = 0; b < OwnBlocks; ++b)
        for (const TownRow &row : blocks[b]) {
            ++rows;
            postcodes.insert(row.Postcode);
            const QString label = LabelOf(row);
            ++labels[label];
            const auto run = std::find_if(std::begin(runs), std::end(runs), [&row](const auto &r) {
                return r.first <= row.Postcode && row.Postcode <= r.last;
            });
            // This has to stop the test: with no run found, run->label below would read past the
            // array.
            ASSERT_NE(run, std::end(runs)) << row.Text;
            // The whole text is matched. If this row were labelled VIC, it would take the other
            // branch and pass there, as 3707 lies in a VIC run; the totals at the end would then
            // show 877 VIC and no NSW.
            if (TextOf(row) == TownText("Bringenbrong", "NSW"))
                EXPECT_EQ(row.Postcode, 3707);
            else
                EXPECT_EQ(label, run->label) << row.Text;
        }
    for (const auto &run : runs) {
        // A run that is too wide would still cover its rows, so both of its ends must occur as
        // postcodes.
        EXPECT_TRUE(postcodes.count(run.first)) << run.first;
        EXPECT_TRUE(postcodes.count(run.last)) << run.last;
    }
    EXPECT_EQ(rows, 1100u);
    EXPECT_EQ(postcodes.size(), 245u);
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ(labels, (std::map<QString, int>{{"VIC", 876}, {"Melbourne", 182}, {"Brisbane", 41}, {"NSW", 1}}));
}

TEST_F(TownRows3669, TableHoldsTheLastRowOfEachPostcode)
{
    const PostcodeTown cases[] = {
        {3678, "Whitlands", "VIC"},
        {3707, "Towong Upper", "VIC"},
        {3749, "Yackandandah", "VIC"},
        {3750, "Wollert", "Melbourne"},
        {3810, "Rythdale", "Melbourne"},
        {3812, "Nar Nar Goon North", "VIC"},
        {3853, "Sale", "VIC"},
        {3898, "Shannonvale", "VIC"},
        {3909, "Toorloo Arm", "VIC"},
        {3920, "Hmas Cerberus", "Melbourne"},
        {3921, "Tankerton", "VIC"},
        {3939, "Rosebud Plaza", "Melbourne"},
        {3971, "Yarram", "VIC"},
        {3975, "Lyndhurst", "Melbourne"},
        {3979, "Korrine", "VIC"},
        {3981, "Yannathan", "Melbourne"},
        {3996, "Pound Creek", "VIC"},
        {4000, "Spring Hill", "Brisbane"},
        {4014, "Virginia Dc", "Brisbane"},
    };
    RunBlocksFrom(LoadTowns080);
    ExpectTableTexts(cases);
    // Loading must leave gaps empty. 3811 and 3974 lie between two label runs, while 3742 and 4015
    // lie inside one, so a run does not promise rows for every number in it.
    ExpectNoTableText({3674, 3716, 3742, 3811, 3855, 3914, 3924, 3974, 3999, 4015, 4016});
}

// Names copied as written, and texts that several postcodes share: every row is its own item,
// carrying its own postcode.
TEST_F(TownRows3669, ListItemsCarryTheirOwnPostcodes)
{
    const TextItems cases[] = {
        {"Bringenbrong", "NSW", {3707}},
        {"Mcmahons Creek", "Melbourne", {3799}},
        {"Healesville Main Street", "Melbourne", {3777}},
        {"Mt Baw Baw", "VIC", {3833}},
        {"Gippsland Mc", "VIC", {3841}},
        {"Sale East Raaf", "VIC", {3852}},
        {"Mcloughlins Beach", "VIC", {3874}},
        {"W Tree", "VIC", {3885}},
        {"Hmas Cerberus", "Melbourne", {3920}},
        {"Mccrae", "Melbourne", {3938}},
        {"Koo Wee Rup North", "Melbourne", {3981}},
        {"Brisbane Gpo", "Brisbane", {4000}},
        {"Fortitude Valley Bc", "Brisbane", {4006}},
        {"Benalla", "VIC", {3671, 3672}},
        {"Wangaratta", "VIC", {3676, 3677}},
        {"Wodonga", "VIC", {3689, 3690}},
        {"Mansfield", "VIC", {3722, 3724}},
        {"Myrtleford", "VIC", {3736, 3737}},
        {"Merrijig", "VIC", {3723, 3875}},
        {"Sale", "VIC", {3850, 3853}},
        {"Spring Hill", "Brisbane", {4000, 4004}},
    };
    const auto blocks = RunBlocksFrom(LoadTowns080);
    // Counts the rows of the whole chain, because the list is read at its end. Equality shows that
    // rows with the same text, such as Sale under 3850 and 3853, are not merged.
    EXPECT_EQ(TownListItems().ListCount(), static_cast<int>(RowCount(blocks, 0, blocks.size())));
    ExpectItemData(cases);
}

} // namespace
