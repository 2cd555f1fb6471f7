#include "TownTestSupport.h"

#include <set>

namespace {

struct BlockShape
{
    int rows;
    int postcodes;
    int firstPostcode;
    const char *firstName;
    int lastPostcode;
    const char *lastName;
};

using TownRows0200 = FreshTowns;

TEST_F(TownRows0200, EachBlockHasItsRowsInOrder)
{
    const BlockShape shapes[] = {
        {99, 14, 200, "Australian National University", 822, "Gunn Point"},
        {100, 13, 822, "Hayes Creek", 845, "Batchelor"},
        {100, 11, 846, "Adelaide River", 870, "Sadadeen"},
        {100, 14, 870, "Stuart", 1004, "Sydney"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns001);
    ASSERT_GE(blocks.size(), 4u);
    // 26 postcodes in the first two blocks and 24 in the next two, one of each pair straddling.
    for (std::size_t b = 0; b < 4; ++b) {
        SCOPED_TRACE(b + 1);
        const BlockShape &shape = shapes[b];
        const auto &rows = blocks[b];
        ASSERT_EQ(static_cast<int>(rows.size()), shape.rows);
        std::set<int> postcodes;
        for (const TownRow &row : rows)
            postcodes.insert(row.Postcode);
        EXPECT_EQ(static_cast<int>(postcodes.size()), shape.postcodes);
        EXPECT_EQ(rows.front().Postcode, shape.firstPostcode);
        EXPECT_EQ(QString::fromUtf8(rows.front().Text).section(',', 0, 0), shape.firstName);
        EXPECT_EQ(rows.back().Postcode, shape.lastPostcode);
        EXPECT_EQ(QString::fromUtf8(rows.back().Text).section(',', 0, 0), shape.lastName);
    }
}

TEST_F(TownRows0200, TableHoldsTheLastRowOfEachPostcode)
{
    const struct
    {
        int postcode;
        const char *name;
        const char *label;
    } cases[] = {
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
    RunBlocksFrom(LoadTowns001);
    for (const auto &c : cases)
        EXPECT_EQ(TownByPostcode[c.postcode], TownText(c.name, c.label)) << c.postcode;
    for (int empty : {0, 199, 201, 220, 799, 802, 839, 844, 1000})
        EXPECT_TRUE(TownByPostcode[empty].isEmpty()) << empty;
}

TEST_F(TownRows0200, StraddlingPostcodesTakeTheLaterBlocksText)
{
    const auto blocks = RunBlocksFrom(LoadTowns001);
    EXPECT_EQ(TextAfter(blocks, 1, 822), TownText("Gunn Point", "NT"));
    EXPECT_EQ(TextAfter(blocks, 2, 822), TownText("Woolaning", "NT"));
    EXPECT_EQ(TextAfter(blocks, 3, 870), TownText("Sadadeen", "NT"));
    EXPECT_EQ(TextAfter(blocks, 4, 870), TownText("White Gums", "NT"));
}

TEST_F(TownRows0200, PostcodeWithThreeLabelsListsEveryRow)
{
    const auto blocks = RunBlocksFrom(LoadTowns001);
    int nt = 0, adelaide = 0, perth = 0;
    for (std::size_t b = 0; b < 4; ++b)
        for (const TownRow &row : blocks[b])
            if (row.Postcode == 872) {
                const QString label = QString::fromUtf8(row.Text).section(QChar(0xA0), 1);
                nt += label == "NT";
                adelaide += label == "Adelaide";
                perth += label == "Perth";
            }
    EXPECT_EQ(nt, 73);
    EXPECT_EQ(adelaide, 4);
    EXPECT_EQ(perth, 3);
}

} // namespace
