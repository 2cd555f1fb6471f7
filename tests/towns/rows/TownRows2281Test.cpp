/*
 * Checks the nine blocks of 100 rows that LoadTowns016 to LoadTowns024 add for the postcodes
 * 2281-2422, all labelled NSW. RunBlocksFrom runs the loaders from a given one onwards and returns
 * their rows block by block, to be compared with literal expectations. Other checks look at what
 * the run leaves behind: a table that keeps the last row's text for a postcode, and a list that
 * keeps every row as an item. Index 0 is the block of the loader the run started with, and a run
 * may go on past LoadTowns024, so checks over whole blocks stop at OwnBlocks.
 */
#include "towns/TownTestSupport.h"

#include <map>

namespace {

using TownRows2281 = FreshTowns;

// The blocks of the postcodes 2281-2422, LoadTowns016 to LoadTowns024.
constexpr std::size_t OwnBlocks = 9;

QString NswText(const char *name)
{
    return TownText(name, "NSW");
}

TEST_F(TownRows2281, EachBlockHasItsRowsInOrder)
{
    // Each entry holds the row count, the number of distinct postcodes, then the first and the
    // last row. A postcode cut by a seam counts in both blocks: the second column adds up to 117,
    // and the eight shared postcodes bring that down to 109 for the range.
    const BlockShape shapes[] = {
        {100, 22, 2281, "Murrays Beach", "NSW", 2304, "Sandgate", "NSW"},
        {100, 18, 2304, "Warabrook", "NSW", 2322, "Lenaghan", "NSW"},
        {100, 9, 2322, "Stockrington", "NSW", 2330, "Camberwell", "NSW"},
        {100, 7, 2330, "Carrowbrook", "NSW", 2337, "Middle Brook", "NSW"},
        {100, 10, 2337, "Moobi", "NSW", 2346, "Rushes Creek", "NSW"},
        {100, 14, 2346, "Upper Manilla", "NSW", 2360, "Howell", "NSW"},
        {100, 7, 2360, "Inverell", "NSW", 2372, "Leechs Gully", "NSW"},
        {100, 19, 2372, "Liston", "NSW", 2404, "Bangheet", "NSW"},
        {100, 11, 2404, "Bingara", "NSW", 2422, "Woko", "NSW"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns016);
    // This has to be a fatal check: with fewer blocks the lines below would index past the end of
    // the vector.
    ASSERT_GE(blocks.size(), OwnBlocks);
    // The 16 is the number of the loader that filled blocks[0], so it has to change together with
    // the loader the run starts from.
    ExpectBlockShapes(blocks, shapes, 16);
    EXPECT_EQ(RowCount(blocks, 0, OwnBlocks), 900u);
}

// Every row is labelled NSW. Within a postcode the rows follow their names by character code,
// across block seams too, and the postcodes ascend; every name is words of one capital and small
// letters, single-spaced.
TEST_F(TownRows2281, RowsAreWellFormedAndInOrder)
{
    const auto blocks = RunBlocksFrom(LoadTowns016);
    ASSERT_GE(blocks.size(), OwnBlocks);
    // The bound matters: a run that goes on to the postcodes 2500-2530 meets rows labelled Sydney,
    // which would fail here.
    for (std::size_t b = 0; b < OwnBlocks; ++b)
        for (const TownRow &row : blocks[b])
            EXPECT_EQ(LabelOf(row), "NSW") << row.Text;
    ExpectPlainWordNames(blocks, OwnBlocks);
    ExpectNamesAscendWithinPostcodes(blocks, OwnBlocks);
    // Equal neighbours are allowed, since a postcode has as many rows in a run as it has
    // localities; 2330 alone has 63.
    ExpectPostcodesNeverGoDown(blocks, OwnBlocks);
}

TEST_F(TownRows2281, PostcodesHaveAllTheirRows)
{
    // Rows per postcode within these blocks; 2281 has six more in LoadTowns015.
    const std::map<int, int> expected = {
        {2281, 6},  {2330, 63}, {2337, 25}, {2340, 39}, {2341, 1},  {2346, 11}, {2348, 1},
        {2351, 1},  {2353, 1},  {2356, 1},  {2360, 27}, {2372, 32}, {2404, 9},  {2405, 2},
        {2406, 2},  {2408, 1},  {2409, 2},  {2410, 3},  {2411, 2},  {2415, 5},  {2420, 23},
        {2421, 6},  {2422, 46},
    };
    const auto blocks = RunBlocksFrom(LoadTowns016);
    ASSERT_GE(blocks.size(), OwnBlocks);
    auto rows = RowsPerPostcode(blocks, OwnBlocks);
    // Only the postcodes in the map are compared, 309 of the 900 rows, so a new row under another
    // postcode shows up in the block shapes and not here.
    for (const auto &[postcode, count] : expected)
        EXPECT_EQ(rows[postcode], count) << postcode;
}

TEST_F(TownRows2281, TableHoldsTheLastRowOfEachPostcode)
{
    // The expected name is the last one in character order, whichever block it comes from. For
    // 2304 that is Warabrook from LoadTowns017, not Sandgate, which LoadTowns016 stored first.
    const PostcodeName cases[] = {
        {2281, "Swansea Heads"},
        {2283, "Toronto"},
        {2300, "The Hill"},
        {2304, "Warabrook"},
        {2320, "Windella"},
        {2321, "Woodville"},
        {2322, "Woodberry"},
        {2324, "Twelve Mile Creek"},
        {2329, "Uarbry"},
        {2330, "Wylies Flat"},
        {2331, "Singleton Milpo"},
        {2334, "Greta"},
        {2337, "Woolooma"},
        {2340, "Woolomin"},
        {2341, "Werris Creek"},
        {2343, "Yannergee"},
        {2346, "Wongo Creek"},
        {2350, "Wongwibinda"},
        {2351, "University Of New England"},
        {2358, "Yarrowyck"},
        {2360, "Woodstock"},
        {2361, "Pindaroi"},
        {2365, "Wandsworth"},
        {2369, "Tingha"},
        {2370, "Yarrowford"},
        {2371, "Yellow Dam"},
        {2372, "Wylie Creek"},
        {2390, "Turrawan"},
        {2400, "Yarraman"},
        {2402, "Warialda Rail"},
        {2404, "Upper Bingara"},
        {2405, "Garah"},
        {2422, "Woko"},
    };
    // The returned rows are not needed here; the loaders are run for the table they fill.
    RunBlocksFrom(LoadTowns016);
    ExpectTableTexts(cases, "NSW");
    // These gaps lie between filled postcodes, so a row stored under a neighbouring number shows
    // up. 2362 to 2364, for example, must stay empty between Pindaroi at 2361 and Wandsworth at
    // 2365.
    ExpectNoTableText({2288, 2301, 2313, 2332, 2349, 2362, 2363, 2364, 2366, 2367, 2368, 2373,
                       2378, 2383, 2385, 2389, 2391, 2394, 2407, 2412, 2414, 2416, 2419});
}

TEST_F(TownRows2281, StraddlingPostcodesTakeTheLaterBlocksText)
{
    // The second value is the index of the later block, so 1 means LoadTowns017. The names are the
    // postcode's last row in the earlier block and its last row in the later one: 2322 stops at
    // Lenaghan, goes on with Stockrington and ends as Woodberry.
    const Seam seams[] = {
        {2304, 1, "Sandgate", "Warabrook", "NSW"},
        {2322, 2, "Lenaghan", "Woodberry", "NSW"},
        {2330, 3, "Camberwell", "Wylies Flat", "NSW"},
        {2337, 4, "Middle Brook", "Woolooma", "NSW"},
        {2346, 5, "Rushes Creek", "Wongo Creek", "NSW"},
        {2360, 6, "Howell", "Woodstock", "NSW"},
        {2372, 7, "Leechs Gully", "Wylie Creek", "NSW"},
        {2404, 8, "Bangheet", "Upper Bingara", "NSW"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns016);
    ASSERT_GE(blocks.size(), OwnBlocks);
    ExpectSeams(blocks, seams);

    // 2422 ends with LoadTowns024: the next block, when present, starts on a later postcode.
    if (blocks.size() > OwnBlocks) {
        // Strictly greater, because an equal postcode would mean that 2422 goes on and Woko is no
        // longer its final text.
        EXPECT_GT(blocks[OwnBlocks].front().Postcode, 2422);
    }
}

// 2281 begins in LoadTowns015 (Blacksmiths to Middle Camp) and ends here.
TEST_F(TownRows2281, PostcodeFromThePreviousBlockGoesOn)
{
    // Starting one loader early shifts the indexes: blocks[0] is LoadTowns015 here and blocks[1]
    // is LoadTowns016.
    const auto blocks = RunBlocksFrom(LoadTowns015);
    ASSERT_GE(blocks.size(), 2u);
    ExpectSeam(blocks, {2281, 1, "Middle Camp", "Swansea Heads", "NSW"});
    // Six rows on each side of the seam.
    EXPECT_EQ(RowsOf(blocks[0], 2281) + RowsOf(blocks[1], 2281), 12);
    // The table loses Middle Camp to Swansea Heads, but the list must keep it. Comparing multisets
    // also catches a row added twice, which would give {2281, 2281}.
    EXPECT_EQ(ItemDataOf(NswText("Middle Camp"), 2281, 2422), std::multiset<int>{2281});
    EXPECT_EQ(ItemDataOf(NswText("Murrays Beach"), 2281, 2422), std::multiset<int>{2281});
}

TEST_F(TownRows2281, SharedTextsAreSeparateItems)
{
    // Items within 2281-2422: other blocks, when present, may list the same text under postcodes
    // of their own.
    const NameItems cases[] = {
        {"Hillsborough", {2290, 2320}}, {"Carrington", {2294, 2324}},
        {"Green Hills", {2323, 2365}},  {"Gowrie", {2330, 2340}},
        {"Aberdeen", {2336, 2359}},     {"Lambs Valley", {2335, 2370}},
        {"Rocky River", {2358, 2372}},  {"Torryburn", {2358, 2421}},
        {"Bakers Creek", {2358, 2422}}, {"The Gulf", {2365, 2371}},
        {"Rocky Creek", {2371, 2390}},  {"Back Creek", {2372, 2390, 2422}},
    };
    RunBlocksFrom(LoadTowns016);
    // The bounds keep out items of other ranges. Back Creek also stands under 2480 and 2484, which
    // a longer run would add to the three postcodes expected here.
    ExpectItemData(cases, "NSW", 2281, 2422);
}

// Names kept exactly as listed: capitals inside words stay small, abbreviations are words of their
// own, and odd spellings stand.
TEST_F(TownRows2281, NamesAreStoredAsListed)
{
    const PostcodeTown cases[] = {
        {2308, "Newcastle University", "NSW"},
        {2310, "Hunter Region Mc", "NSW"},
        {2314, "Williamtown Raaf", "NSW"},
        {2323, "Metford Dc", "NSW"},
        {2330, "Mcdougalls Hill", "NSW"},
        {2333, "Mccullys Gap", "NSW"},
        {2337, "Waverly", "NSW"},
        {2343, "Coomoo Coomoo", "NSW"},
        {2348, "New England Mc", "NSW"},
        {2351, "University Of New England", "NSW"},
        {2372, "Boonoo Boonoo", "NSW"},
        {2415, "Upper Karuah River", "NSW"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns016);
    ASSERT_GE(blocks.size(), OwnBlocks);
    // The rows themselves are searched, since the table cannot show a name that is not the last of
    // its postcode: 2330 ends as Wylies Flat, so Mcdougalls Hill is found only among the rows.
    ExpectRowsOnce(blocks, OwnBlocks, cases);
}

} // namespace
