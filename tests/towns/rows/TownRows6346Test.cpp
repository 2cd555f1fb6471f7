/*
 * Checks nine blocks of town rows, postcodes 6346 to 6955, against fixed expectations, both as
 * loaded rows and in the two places they end up: a table with one text per postcode and a list
 * with one item per row. Each test first calls RunBlocksFrom(LoadTowns152), which fills that
 * shared table and list and hands back the rows block by block; the checks only make sense after
 * it. The run continues past these nine blocks, so the tests require at least BlockCount blocks
 * and keep later rows out of their totals.
 */
#include "towns/TownTestSupport.h"

namespace {

constexpr std::size_t BlockCount = 9; // LoadTowns152 to LoadTowns160

using TownRows6346 = FreshTowns;

TEST_F(TownRows6346, EachBlockHasItsRowsInOrder)
{
    // The first number is the rows of the block, the second its distinct postcodes. The second
    // column adds up to 273; eight postcodes are split over two blocks and so counted twice, which
    // leaves the 265 that the table test expects.
    const BlockShape shapes[] = {
        {100, 29, 6346, "Fitzgerald River National Park", "WA", 6393, "Cordering", "WA"},
        {100, 26, 6393, "Duranillin", "WA", 6426, "South Yilgarn", "WA"},
        {100, 20, 6426, "Southern Cross", "WA", 6450, "Monjingup", "WA"},
        {100, 27, 6450, "Munglinup", "WA", 6503, "Neergabby", "WA"},
        {100, 23, 6503, "Orange Springs", "WA", 6532, "Binnu", "WA"},
        {100, 11, 6532, "Bootenal", "WA", 6567, "Julimar", "WA"},
        {100, 31, 6567, "Moondyne", "WA", 6701, "Woodleigh", "WA"},
        {100, 21, 6701, "Wooramel", "WA", 6751, "Karijini", "WA"},
        {100, 85, 6751, "Mount Sheila", "WA", 6955, "Willetton", "Perth"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns152);
    ASSERT_GE(blocks.size(), BlockCount);
    ExpectBlockShapes(blocks, shapes, 152);

    // The blocks add one list item per row: 900, whatever later blocks the build has.
    const std::size_t laterRows = RowCount(blocks, BlockCount, blocks.size());
    // The cast keeps the arithmetic unsigned like laterRows. A list shorter than laterRows would
    // wrap to a huge value, which still fails against 900.
    EXPECT_EQ(static_cast<std::size_t>(TownListItems().ListCount()) - laterRows, 900u);
}

TEST_F(TownRows6346, TableHoldsTheLastRowOfEachPostcode)
{
    // A later row replaces the text of an earlier one with the same postcode: 6346 opens with
    // Fitzgerald River National Park, but the table ends up with West River.
    const PostcodeTown cases[] = {
        {6346, "West River", "WA"},
        {6365, "Kulin West", "WA"},
        {6401, "Wongamine", "WA"},
        {6430, "Yilkari", "WA"},
        {6433, "Kalgoorlie", "WA"},
        {6443, "Widgiemooltha", "WA"},
        {6530, "Woorree", "WA"},
        {6531, "Geraldton", "WA"},
        {6566, "West Toodyay", "WA"},
        {6630, "Woolgorong", "WA"},
        {6714, "Stove Hill", "WA"},
        {6726, "Cable Beach", "WA"},
        {6770, "Tanami", "WA"},
        {6799, "West Island Cocos (keeling) Islands", "WA"},
        {6832, "Perth East St Georges Tce", "Perth"},
        {6916, "Osborne Park Dc", "Perth"},
        {6955, "Willetton", "Perth"},
    };
    RunBlocksFrom(LoadTowns152);
    ExpectTableTexts(cases);

    // 265 of the 610 postcodes 6346-6955 have rows; the others stay empty.
    EXPECT_EQ(PostcodesWithText(6346, 6955), 265);
    ExpectNoTableText({6347, 6382, 6417, 6453, 6500, 6529, 6555, 6647, 6700, 6750, 6797, 6801,
                       6950});
}

TEST_F(TownRows6346, StraddlingPostcodesTakeTheLaterBlocksText)
{
    // Each entry gives the split postcode, the index of the later block, and the text before and
    // after that block. For 6393, block 0 ends on Cordering and block 1 goes on from Duranillin to
    // Trigwell, so Trigwell stays.
    const Seam seams[] = {
        {6393, 1, "Cordering", "Trigwell", "WA"},
        {6426, 2, "South Yilgarn", "Yellowdine", "WA"},
        {6450, 3, "Monjingup", "Windabout", "WA"},
        {6503, 4, "Neergabby", "Yeal", "WA"},
        {6532, 5, "Binnu", "Yuna", "WA"},
        {6567, 6, "Julimar", "Moondyne", "WA"},
        {6701, 7, "Woodleigh", "Yandoo Creek", "WA"},
        {6751, 8, "Karijini", "Wittenoom", "WA"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns152);
    ASSERT_GE(blocks.size(), BlockCount);
    ExpectSeams(blocks, seams);
    ExpectTableKeepsLaterTexts(seams);
}

TEST_F(TownRows6346, EveryRowGivesAnItemWithItsPostcode)
{
    const PostcodeItems cases[] = {
        {6393, 4}, {6401, 18}, {6426, 14}, {6433, 3},  {6450, 23}, {6503, 20},
        {6530, 23}, {6532, 59}, {6567, 3},  {6701, 28}, {6714, 20}, {6751, 10},
    };
    RunBlocksFrom(LoadTowns152);
    ExpectItemCounts(cases);
}

TEST_F(TownRows6346, EqualTextsKeepAnItemPerRow)
{
    // Postcodes are compared with their repeats, so the second Kalgoorlie row must not be merged
    // away: with Hannans it makes the three items counted for 6433. The run starts at
    // LoadTowns152, so Perth at 6000 and 6001 is not listed.
    const TextItems cases[] = {
        // 6433 really lists Kalgoorlie twice.
        {"Kalgoorlie", "WA", {6430, 6433, 6433}},
        {"Hannans", "WA", {6430, 6433}},
        {"Geraldton", "WA", {6530, 6531}},
        {"Perth", "Perth",
         {6800, 6809, 6817, 6820, 6827, 6830, 6837, 6838, 6839, 6840, 6841, 6842, 6843, 6844, 6845,
          6846, 6847, 6848}},
        {"Tuart Hill", "Perth", {6937, 6938, 6939, 6940}},
        {"Leederville", "Perth", {6900, 6902, 6903}},
        {"Osborne Park", "Perth", {6916, 6917}},
    };
    RunBlocksFrom(LoadTowns152);
    ExpectItemData(cases);
}

TEST_F(TownRows6346, LabelTurnsFromWaToPerthAt6800)
{
    const auto blocks = RunBlocksFrom(LoadTowns152);
    ASSERT_GE(blocks.size(), BlockCount);
    int wa = 0, perth = 0;
    for (std::size_t b = 0; b < BlockCount; ++b)
        for (const TownRow &row : blocks[b]) {
            const QString label = LabelOf(row);
            EXPECT_EQ(label, row.Postcode < 6800 ? "WA" : "Perth") << row.Text;
            // A true comparison adds 1. The totals also catch lost or extra rows, which the check
            // of each label would miss: eight full blocks and 23 rows make 823, and the other 77
            // rows of the last block are Perth.
            wa += label == "WA";
            perth += label == "Perth";
        }
    EXPECT_EQ(wa, 823);
    EXPECT_EQ(perth, 77);
    // In the last block the first 23 rows are WA, up to the Cocos Islands of 6799.
    EXPECT_EQ(TextOf(blocks[8][22]), TownText("West Island Cocos (keeling) Islands", "WA"));
    EXPECT_EQ(TextOf(blocks[8][23]), TownText("Perth", "Perth"));
}

TEST_F(TownRows6346, NamesAreStoredAsWritten)
{
    const PostcodeTown cases[] = {
        {6450, "Cape Le Grand", "WA"},
        {6722, "De Grey", "WA"},
        {6728, "St George Ranges", "WA"},
        {6770, "Mcbeath", "WA"},
        {6799, "Home Island Cocos (keeling) Islands", "WA"},
        {6798, "Christmas Island", "WA"},
        {6831, "Perth St Georges Tce", "Perth"},
        {6849, "Perth Bc", "Perth"},
        {6919, "Joondalup Dc", "Perth"},
        {6365, "Kulin", "WA"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns152);
    ASSERT_GE(blocks.size(), BlockCount);
    // This looks for the rows themselves, since the table can't show them all: Kulin at 6365 is a
    // row, but Kulin West has replaced it in the table.
    ExpectRowsPresent(blocks, BlockCount, cases);
}

} // namespace
