/*
 * Checks the first four blocks of the town chain against fixed expectations. Each test runs the
 * whole chain from its first block, then examines either the returned row spans or the global
 * table that the run filled. The fixture clears table and list around each test, so none depends
 * on another.
 */
#include "TownTestSupport.h"

namespace {

using TownRows0200 = FreshTowns;

TEST_F(TownRows0200, EachBlockHasItsRowsInOrder)
{
    // 26 postcodes in the first two blocks and 24 in the next two, one of each pair straddling.
    const BlockShape shapes[] = {
        {99, 14, 200, "Australian National University", "ACT", 822, "Gunn Point", "NT"},
        {100, 13, 822, "Hayes Creek", "NT", 845, "Batchelor", "NT"},
        {100, 11, 846, "Adelaide River", "NT", 870, "Sadadeen", "NT"},
        {100, 14, 870, "Stuart", "NT", 1004, "Sydney", "Sydney"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns001);
    // A lower bound, since the chain runs on past the four blocks described here.
    ASSERT_GE(blocks.size(), 4u);
    ExpectBlockShapes(blocks, shapes, 1);
}

TEST_F(TownRows0200, TableHoldsTheLastRowOfEachPostcode)
{
    const PostcodeTown cases[] = {
        {200, "Australian National University", "ACT"},
        {221, "Barton", "ACT"},
        {810, "Wanguri", "NT"},
        {822, "Woolaning", "NT"},
        {840, "Dundee Forest", "NT"},
        {852, "Yarralin", "NT"},
        {870, "White Gums", "NT"},
        {872, "Yulara", "NT"},
        {1004, "Sydney", "Sydney"},
    };
    // The returned spans are not needed: the texts stay in TownByPostcode until TearDown clears
    // it.
    RunBlocksFrom(LoadTowns001);
    ExpectTableTexts(cases);
    ExpectNoTableText({0, 199, 201, 220, 799, 802, 839, 844, 1000});
}

TEST_F(TownRows0200, StraddlingPostcodesTakeTheLaterBlocksText)
{
    // Block indexes count from 0: for 822, block 0 alone gives Gunn Point, and adding block 1
    // gives Woolaning.
    const Seam seams[] = {
        {822, 1, "Gunn Point", "Woolaning", "NT"},
        {870, 3, "Sadadeen", "White Gums", "NT"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns001);
    ExpectSeams(blocks, seams);
}

TEST_F(TownRows0200, PostcodeWithThreeLabelsListsEveryRow)
{
    const auto blocks = RunBlocksFrom(LoadTowns001);
    int nt = 0, adelaide = 0, perth = 0;
    for (std::size_t b = 0; b < 4; ++b)
        for (const TownRow &row : blocks[b])
            if (row.Postcode == 872) {
                const QString label = LabelOf(row);
                // Each comparison adds 0 or 1; the expected 73, 4 and 3 make 80 rows.
                nt += label == "NT";
                adelaide += label == "Adelaide";
                perth += label == "Perth";
            }
    EXPECT_EQ(nt, 73);
    EXPECT_EQ(adelaide, 4);
    EXPECT_EQ(perth, 3);
}

} // namespace
