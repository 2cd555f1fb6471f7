/*
 * Checks the loaders LoadTowns058 to LoadTowns068, whose rows run from postcode 2904 to 3352 and
 * pass from ACT through Melbourne to VIC. Each test makes its own run and compares the returned
 * blocks, the table or the list with expected values. The label can be computed from the postcode
 * here, so one test derives it for every row instead of listing it. The range starts on a fresh
 * postcode but ends inside 3352, whose last row arrives with the next block, and several expected
 * counts include that extra row.
 */
#include "towns/TownTestSupport.h"

namespace {

using TownRows2904 = FreshTowns;

constexpr std::size_t BlockCount = 11; // LoadTowns058 to LoadTowns068
// The bounds are inclusive. LastPostcode is not finished by these eleven blocks, so counting up to
// it also takes in a row of LoadTowns069.
constexpr int FirstPostcode = 2904;
constexpr int LastPostcode = 3352;

TEST_F(TownRows2904, EachBlockHasItsRowsLabelsAndEnds)
{
    // Three seams fall between postcodes and not inside one: 3074 to 3075, 3202 to 3204 and 3287
    // to 3289. The other seven split a postcode, and just these have an entry in the seam test.
    const BlockShape shapes[BlockCount] = {
        {100, 36, 2904, "Fadden", "ACT", 3032, "Ascot Vale", "Melbourne",
         {{"ACT", 26}, {"Melbourne", 74}}},
        {100, 41, 3032, "Highpoint City", "Melbourne", 3074, "Thomastown", "Melbourne",
         {{"Melbourne", 100}}},
        {100, 44, 3075, "Lalor", "Melbourne", 3128, "Box Hill", "Melbourne", {{"Melbourne", 100}}},
        {100, 35, 3128, "Box Hill Central", "Melbourne", 3163, "Booran Road Po", "Melbourne",
         {{"Melbourne", 100}}},
        {100, 40, 3163, "Carnegie", "Melbourne", 3202, "Heatherton", "Melbourne",
         {{"Melbourne", 100}}},
        {100, 25, 3204, "Bentleigh", "Melbourne", 3233, "Petticoat Creek", "VIC",
         {{"Melbourne", 47}, {"VIC", 53}}},
        {100, 17, 3233, "Skenes Creek", "VIC", 3265, "Framlingham", "VIC", {{"VIC", 100}}},
        {100, 23, 3265, "Framlingham East", "VIC", 3287, "Minhamite", "VIC", {{"VIC", 100}}},
        {100, 16, 3289, "Gazette", "VIC", 3315, "Gringegalgona", "VIC", {{"VIC", 100}}},
        {100, 24, 3315, "Gritjurk", "VIC", 3350, "Black Hill", "VIC",
         {{"Melbourne", 27}, {"VIC", 73}}},
        {100, 3, 3350, "Brown Hill", "VIC", 3352, "Windermere", "VIC", {{"VIC", 100}}},
    };
    const auto blocks = RunBlocksFrom(LoadTowns058);
    ASSERT_GE(blocks.size(), BlockCount);
    // The 58 stands for LoadTowns058, the loader that produces shapes[0].
    ExpectBlockShapes(blocks, shapes, 58);
}

// Within a postcode the rows stand in order of the name by character codes, all with one
// label; the label follows from the postcode alone.
TEST_F(TownRows2904, RowsOfAPostcodeStandInNameOrderUnderItsLabel)
{
    // The order of the tests matters: ACT must be ruled out first, because 2904 to 2914 would also
    // pass the check for 3220 or less. After that 3220 gives Melbourne, 3221 gives VIC, 3334 still
    // VIC, 3335 to 3341 Melbourne again, and 3342 VIC.
    const auto labelOf = [](int postcode) -> QString {
        if (postcode <= 2914)
            return "ACT";
        if (postcode <= 3220 || (postcode >= 3335 && postcode <= 3341))
            return "Melbourne";
        return "VIC";
    };
    const auto blocks = RunBlocksFrom(LoadTowns058);
    ASSERT_GE(blocks.size(), BlockCount);
    for (std::size_t b = 0; b < BlockCount; ++b)
        for (const TownRow &row : blocks[b]) {
            const QString text = TextOf(row);
            EXPECT_EQ(text.count(','), 1) << row.Text;
            // Ties the no-break space to the place right after the comma; together with the single
            // comma above this fixes where the name ends and the label begins.
            EXPECT_EQ(text.indexOf(QChar(0xA0)), text.indexOf(',') + 1) << row.Text;
            EXPECT_GE(row.Postcode, FirstPostcode) << row.Text;
            EXPECT_LE(row.Postcode, LastPostcode) << row.Text;
            // Since the expected label depends on the postcode alone, this also rules out two
            // labels within one postcode, and no comparison with the previous row is needed.
            EXPECT_EQ(LabelOf(row), labelOf(row.Postcode)) << row.Text;
        }
    ExpectNamesAscendWithinPostcodes(blocks, BlockCount);
}

TEST_F(TownRows2904, TableHoldsTheLastRowOfEachPostcode)
{
    // Both sides of each label change are covered, 3220 and 3221, 3334 and 3335, 3341 and 3342.
    // Several postcodes may end with the same text, as 3083 and 3086 do with La Trobe University.
    const PostcodeTown cases[] = {
        {2904, "Monash", "ACT"},
        {2906, "Gordon", "ACT"},
        {2914, "Harrison", "ACT"},
        {3000, "Melbourne", "Melbourne"},
        {3004, "St Kilda Road Central", "Melbourne"},
        {3011, "Seddon West", "Melbourne"},
        {3023, "Ravenhall", "Melbourne"},
        {3050, "Royal Melbourne Hospital", "Melbourne"},
        {3083, "La Trobe University", "Melbourne"},
        {3086, "La Trobe University", "Melbourne"},
        {3110, "Nunawading Bc", "Melbourne"},
        {3145, "Wattletree Road Po", "Melbourne"},
        {3164, "Dandenong South", "Melbourne"},
        {3175, "Dunearn", "Melbourne"},
        {3176, "Scoresby Bc", "Melbourne"},
        {3186, "Were Street Po", "Melbourne"},
        {3205, "South Melbourne Dc", "Melbourne"},
        {3220, "South Geelong", "Melbourne"},
        {3221, "Wye River", "VIC"},
        {3249, "Yeodene", "VIC"},
        {3305, "Portland West", "VIC"},
        {3334, "Mount Doran", "VIC"},
        {3335, "Rockbank", "Melbourne"},
        {3341, "Pentland Hills", "Melbourne"},
        {3342, "Mount Wallace", "VIC"},
        {3345, "Gordon", "VIC"},
        {3351, "Westmere", "VIC"},
    };
    RunBlocksFrom(LoadTowns058);
    ExpectTableTexts(cases);
    // 2915 and 2999 lie in the gap between the ACT and the Melbourne postcodes; the others are
    // single unused numbers further on.
    ExpectNoTableText({2907, 2910, 2915, 2999, 3007, 3017, 3035, 3069, 3077, 3120, 3157, 3203,
                       3208, 3229, 3234, 3263, 3288, 3290, 3313, 3316, 3336, 3339, 3349});
}

// A postcode whose rows fill the end of one block and the start of the next: the table holds
// the earlier block's last row of it until the later block runs.
TEST_F(TownRows2904, StraddlingPostcodesTakeTheLaterBlocksText)
{
    // The second value is the index of the later block. 2, 5 and 8 are missing because those
    // blocks open with a new postcode, so there is no earlier text to replace.
    const Seam seams[] = {
        {3032, 1, "Ascot Vale", "Travancore", "Melbourne"},
        {3128, 3, "Box Hill", "Wattle Park", "Melbourne"},
        {3163, 4, "Booran Road Po", "Murrumbeena", "Melbourne"},
        {3233, 6, "Petticoat Creek", "Skenes Creek North", "VIC"},
        {3265, 7, "Framlingham", "The Sisters", "VIC"},
        {3315, 9, "Gringegalgona", "Wootong Vale", "VIC"},
        {3350, 10, "Black Hill", "Sovereign Hill", "VIC"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns058);
    ASSERT_GE(blocks.size(), BlockCount);
    ExpectSeams(blocks, seams);
}

// The rows before 2904 end with 2903 and share no postcode with these.
TEST_F(TownRows2904, FirstBlockSharesNoPostcodeWithTheRowsBefore)
{
    const auto blocks = RunBlocksFrom(LoadTowns057);
    ASSERT_GE(blocks.size(), 2u);
    // Monash is the text that 2904 ends with, not the row next to the seam, which is Fadden. With
    // LoadTowns057 as block 0, the seam lies before block 1.
    ExpectNoPostcodeAcrossSeam(blocks, 1, {2903, "Wanniassa", "ACT"}, {2904, "Monash", "ACT"});
}

// 3352 carries on into the block after these, which brings its last row.
TEST_F(TownRows2904, LastPostcodeCarriesOnIntoTheBlockAfter)
{
    const auto blocks = RunBlocksFrom(LoadTowns058);
    ASSERT_GE(blocks.size(), BlockCount);
    EXPECT_EQ(TextAfter(blocks, BlockCount, 3352), TownText("Windermere", "VIC"));
    EXPECT_EQ(TextAfter(blocks, BlockCount + 1, 3352), TownText("Yendon", "VIC"));
    // 59 of the 60 rows come from LoadTowns068: its 100 rows cover 3350, 3351 and 3352, with 27
    // for 3351 and 14 of the 22 for 3350. Yendon from the next block is the sixtieth.
    EXPECT_EQ(ItemCount(3352), 60);
}

// Every row adds its own item carrying its postcode, also where rows of several postcodes
// share a text, and where the table no longer holds that text.
TEST_F(TownRows2904, ItemsCarryThePostcodesOfTheirRows)
{
    // All seven split postcodes are listed, so their rows are counted across the seam: 3128 has 5
    // items, taken from two blocks. 3288 and 3157 have no rows and therefore no items.
    const PostcodeItems perPostcode[] = {
        {2905, 7},  {3023, 7},  {3032, 4},  {3072, 7},  {3121, 7},  {3128, 5},  {3139, 10},
        {3163, 4},  {3195, 7},  {3221, 21}, {3233, 6},  {3249, 24}, {3265, 17}, {3268, 17},
        {3312, 19}, {3315, 17}, {3350, 22}, {3351, 27}, {3288, 0},  {3157, 0},
    };
    // Names that recur under another label are kept apart: Gordon is at 2906 under ACT and at 3345
    // under VIC. Melbourne stands at 3000, 3001 and 3004, while the table shows St Kilda Road
    // Central for 3004.
    const TextItems texts[] = {
        {"Melbourne", "Melbourne", {3000, 3001, 3004}},
        {"La Trobe University", "Melbourne", {3083, 3086}},
        {"Dandenong South", "Melbourne", {3164, 3175}},
        {"Gordon", "ACT", {2906}},
        {"Gordon", "VIC", {3345}},
        {"Macarthur", "ACT", {2904}},
        {"Macarthur", "VIC", {3286}},
        {"Newtown", "Melbourne", {3220}},
        {"Newtown", "VIC", {3351}},
        {"Mckinnon", "Melbourne", {3204}},
        {"University Of Melbourne", "Melbourne", {3010}},
        {"Bend Of Islands", "Melbourne", {3097}},
        {"Heidelberg Rgh", "Melbourne", {3081}},
        {"Laverton Raaf", "Melbourne", {3027}},
        {"Tunstall Square Po", "Melbourne", {3109}},
        {"Geelong Mc", "VIC", {3221}},
        {"Melton South", "Melbourne", {3338}},
        {"Invermay Park", "VIC", {3350}},
        {"Invermay", "VIC", {3352}},
        {"Langi Kal Kal", "VIC", {3352}},
        {"Brit Brit", "VIC", {3315}},
        {"Drik Drik", "VIC", {3304}},
    };
    RunBlocksFrom(LoadTowns058);

    // 3352 gets its last row from the block after these, when that block is present.
    EXPECT_EQ(ItemCount(FirstPostcode, LastPostcode), 1101);
    // The shapes sum to 304 postcodes, less the seven that are split and counted twice. The extra
    // row of 3352 adds no new postcode, so it changes the item count but not this one.
    EXPECT_EQ(ItemsPerPostcode(FirstPostcode, LastPostcode).size(), 297u);
    ExpectItemCounts(perPostcode);

    // The bounds keep the check to this range, as the run also loads the rows of later blocks.
    ExpectItemData(texts, FirstPostcode, LastPostcode);
}

} // namespace
