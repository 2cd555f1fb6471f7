/*
 * Checks the loaders LoadTowns069 to LoadTowns079, which cover the postcodes from the last row of
 * 3352 up to the first part of 3669. Rows are examined in the blocks that RunBlocksFrom returns,
 * and their effect in the table, which keeps one text per postcode, and in the list, which keeps
 * them all. Both ends of the range lie inside a postcode, so one test starts a block earlier and
 * another looks a block further. Nearly all labels are VIC; the Melbourne and NSW rows are pinned
 * down separately, because a postcode may mix VIC and NSW.
 */
#include "towns/TownTestSupport.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

using TownRows3352 = FreshTowns;

constexpr std::size_t OwnBlocks = 11; // LoadTowns069 to LoadTowns079

TEST_F(TownRows3352, EachBlockHasItsRowsAndLabels)
{
    // The first entry opens with the single row that 3352 still lacks, then goes on with other
    // postcodes. It ends with 3377 complete, so the second starts on a new postcode, 3378, unlike
    // the nine seams after it.
    const BlockShape shapes[] = {
        {100, 15, 3352, "Yendon", "VIC", 3377, "Warrak", "VIC", {{"VIC", 100}}},
        {100, 16, 3378, "Tatyoon", "VIC", 3401, "Riverside", "VIC", {{"VIC", 100}}},
        {100, 28, 3401, "Rocklands", "VIC", 3444, "Mia Mia", "VIC",
         {{"VIC", 68}, {"Melbourne", 32}}},
        {100, 14, 3444, "Myrtle Creek", "VIC", 3465, "Bowenvale", "VIC", {{"VIC", 100}}},
        {100, 8, 3465, "Bung Bong", "VIC", 3480, "Rich Avon East", "VIC", {{"VIC", 100}}},
        {100, 24, 3480, "Rich Avon West", "VIC", 3518, "Wedderburn Junction", "VIC",
         {{"VIC", 99}, {"NSW", 1}}},
        {100, 18, 3518, "Wehla", "VIC", 3550, "Bendigo South", "VIC", {{"VIC", 100}}},
        {100, 13, 3550, "Diamond Hill", "VIC", 3564, "Echuca East", "VIC", {{"VIC", 100}}},
        {100, 17, 3564, "Echuca South", "VIC", 3585, "Speewa", "VIC", {{"VIC", 99}, {"NSW", 1}}},
        {100, 28, 3585, "Swan Hill", "VIC", 3631, "Kialla West", "VIC", {{"VIC", 99}, {"NSW", 1}}},
        {100, 26, 3631, "Lemnos", "VIC", 3669, "Boho South", "VIC", {{"VIC", 98}, {"NSW", 2}}},
    };
    const auto blocks = RunBlocksFrom(LoadTowns069);
    ASSERT_GE(blocks.size(), OwnBlocks);
    ExpectBlockShapes(blocks, shapes, 69);
}

// Within a postcode the rows follow their names by character code, so that the table keeps the
// alphabetically last name; a name that begins a longer one comes first ("Wendouree" before
// "Wendouree Village"), which comparing the whole text with its comma would get wrong.
TEST_F(TownRows3352, RowsOfAPostcodeFollowTheirNames)
{
    const auto blocks = RunBlocksFrom(LoadTowns069);
    ASSERT_GE(blocks.size(), OwnBlocks);
    // In Wendouree and Wendouree Village the texts first differ where one has a comma, code 44,
    // and the other a space, code 32. Compared as whole texts, Wendouree Village would come first;
    // compared as names, the shorter one does, which is the order the rows have.
    ExpectNamesAscendWithinPostcodes(blocks, OwnBlocks);
}

TEST_F(TownRows3352, StraddlingPostcodesTakeTheLaterBlocksText)
{
    // The last two numbers are the rows before and after the seam: 3401 has 24 in block 1 and 10
    // in block 2, 34 in all. There is no entry for index 1, where no postcode is split.
    const Seam seams[] = {
        {3401, 2, "Riverside", "Zumsteins", "VIC", 24, 10},
        {3444, 3, "Mia Mia", "Tylden South", "VIC", 13, 9},
        {3465, 4, "Bowenvale", "Wareek", "VIC", 3, 20},
        {3480, 5, "Rich Avon East", "Swanwater West", "VIC", 19, 2},
        {3518, 6, "Wedderburn Junction", "Woosang", "VIC", 13, 3},
        {3550, 7, "Bendigo South", "White Hills", "VIC", 2, 14},
        {3564, 8, "Echuca East", "Wharparilla", "VIC", 3, 10},
        {3585, 9, "Speewa", "Winlaton", "VIC", 12, 4},
        {3631, 10, "Kialla West", "Shepparton North", "VIC", 9, 5},
    };
    const auto blocks = RunBlocksFrom(LoadTowns069);
    ASSERT_GE(blocks.size(), OwnBlocks);
    ExpectSeams(blocks, seams);
    // 3377 ends the first block whole; 3378 starts the second.
    EXPECT_EQ(TextAfter(blocks, 1, 3377), TownText("Warrak", "VIC"));
    // An empty text after one block shows that no row of 3378 has run yet, so the seam really
    // falls between the two postcodes.
    EXPECT_TRUE(TextAfter(blocks, 1, 3378).isEmpty());
}

TEST_F(TownRows3352, FirstRowFollowsTheRowsOfTheBlockBefore)
{
    const auto blocks = RunBlocksFrom(LoadTowns068);
    ASSERT_GE(blocks.size(), 2u);
    ExpectSeam(blocks, {3352, 1, "Windermere", "Yendon", "VIC"});
    // A multiset keeps duplicates, so this also shows that the text has exactly one item; a second
    // Yendon with the same postcode would make the sets differ.
    EXPECT_EQ(ItemDataOf(TownText("Yendon", "VIC")), std::multiset<int>{3352});
}

TEST_F(TownRows3352, LastBlockLeaves3669ToTheNextBlock)
{
    const auto blocks = RunBlocksFrom(LoadTowns069);
    ASSERT_GE(blocks.size(), OwnBlocks);
    // The same postcode is read at two stages, after 11 blocks and after 12, and then in the table
    // at the end of the run. Any later block that still had rows for 3669 would change the last of
    // the three.
    EXPECT_EQ(TextAfter(blocks, OwnBlocks, 3669), TownText("Boho South", "VIC"));
    EXPECT_EQ(TextAfter(blocks, OwnBlocks + 1, 3669), TownText("Violet Town", "VIC"));
    EXPECT_EQ(TownByPostcode[3669], TownText("Violet Town", "VIC"));
}

TEST_F(TownRows3352, TableHoldsTheLastRowOfEachPostcode)
{
    // 3500 keeps an NSW text although it also has VIC rows such as Mildura East, because Paringi
    // comes last by name. In 3644 it is the other way round: Barooga and Lalalty are NSW, but
    // Yarroweyah follows them and is VIC.
    const PostcodeTown cases[] = {
        {3352, "Yendon", "VIC"},
        {3355, "Wendouree Village", "VIC"},
        {3378, "Yalla-y-poora", "VIC"},
        {3402, "Horsham", "VIC"},
        {3424, "Yaapeet", "VIC"},
        {3427, "Diggers Rest", "Melbourne"},
        {3434, "Springfield", "Melbourne"},
        {3442, "Woodend North", "Melbourne"},
        {3500, "Paringi", "NSW"},
        {3502, "Mildura", "VIC"},
        {3549, "Wemen", "VIC"},
        {3551, "Woodstock On Loddon", "VIC"},
        {3554, "Bendigo Dc", "VIC"},
        {3586, "Tyntynder South", "VIC"},
        {3644, "Yarroweyah", "VIC"},
        {3666, "Tarcombe", "VIC"},
    };
    RunBlocksFrom(LoadTowns069);
    ExpectTableTexts(cases);
    // 3351 belongs to LoadTowns068, which this run does not include, so its entry must still be
    // empty. The remaining numbers lie inside the range and have no rows.
    ExpectNoTableText({3351, 3358, 3403, 3436, 3439, 3443, 3553, 3560, 3587, 3642, 3668});
}

TEST_F(TownRows3352, LabelsOtherThanVictoria)
{
    const auto blocks = RunBlocksFrom(LoadTowns069);
    ASSERT_GE(blocks.size(), OwnBlocks);
    std::map<QString, int> labels;
    std::set<int> melbourne;
    // A vector, unlike the set above, keeps row order and repeats, so the NSW rows are compared in
    // the order in which they are loaded, with 3644 occurring twice.
    std::vector<std::pair<int, QString>> nsw;
    std::size_t rows = 0;
    for (std::size_t b = 0; b < OwnBlocks; ++b)
        for (const TownRow &row : blocks[b]) {
            ++rows;
            const QString label = LabelOf(row);
            ++labels[label];
            if (label == "Melbourne")
                melbourne.insert(row.Postcode);
            if (label == "NSW")
                nsw.emplace_back(row.Postcode, TextOf(row));
        }
    EXPECT_EQ(rows, 1100u);
    // 1063 + 32 + 5 gives the 1,100 rows, and a label outside these three would make the maps
    // differ.
    EXPECT_EQ(labels, (std::map<QString, int>{{"VIC", 1063}, {"Melbourne", 32}, {"NSW", 5}}));
    // These are 14 postcodes from 3427 to 3442; the missing 3436 and 3439 are among those expected
    // to have no table text.
    EXPECT_EQ(melbourne, (std::set<int>{3427, 3428, 3429, 3430, 3431, 3432, 3433, 3434, 3435, 3437,
                                        3438, 3440, 3441, 3442}));
    const std::vector<std::pair<int, QString>> expectedNsw = {
        {3500, TownText("Paringi", "NSW")},  {3585, TownText("Murray Downs", "NSW")},
        {3586, TownText("Mallan", "NSW")},   {3644, TownText("Barooga", "NSW")},
        {3644, TownText("Lalalty", "NSW")},
    };
    EXPECT_EQ(nsw, expectedNsw);
}

// Names copied as written, and texts that several postcodes share: every row is its own item,
// carrying its own postcode.
TEST_F(TownRows3352, ListItemsCarryTheirOwnPostcodes)
{
    // Horsham must be found at 3400, 3401 and 3402 although the table ends with Zumsteins for
    // 3401. Springfield occurs under two labels, which makes two texts with one postcode each.
    const TextItems cases[] = {
        {"Yalla-y-poora", "VIC", {3378}},
        {"Ballarat Mc", "VIC", {3354}},
        {"Mckenzie Creek", "VIC", {3401}},
        {"St Helens Plains", "VIC", {3401}},
        {"Bridgewater On Loddon", "VIC", {3516}},
        {"Robinvale Irrigation District Section B", "VIC", {3549}},
        {"The Settlement", "VIC", {3561}},
        {"Mcevoys", "VIC", {3564}},
        {"Ky West", "VIC", {3621}},
        {"Puckapunyal Milpo", "VIC", {3662}},
        {"Springfield", "Melbourne", {3434}},
        {"Springfield", "VIC", {3531}},
        {"Mildura East", "VIC", {3500}},
        {"Murray Downs", "NSW", {3585}},
        {"Barooga", "NSW", {3644}},
        {"Horsham", "VIC", {3400, 3401, 3402}},
        {"Mildura", "VIC", {3500, 3502}},
        {"Bendigo", "VIC", {3550, 3552}},
        {"Kyabram", "VIC", {3619, 3620}},
        {"Cobram", "VIC", {3643, 3644}},
        {"Seymour", "VIC", {3660, 3661}},
    };
    const auto blocks = RunBlocksFrom(LoadTowns069);
    // All blocks of the run are counted here, not just the eleven of this range, because the list
    // also takes the rows of the later ones. A row that added no item, or two, would break the
    // equality.
    EXPECT_EQ(TownListItems().ListCount(), static_cast<int>(RowCount(blocks, 0, blocks.size())));
    ExpectItemData(cases);
}

} // namespace
