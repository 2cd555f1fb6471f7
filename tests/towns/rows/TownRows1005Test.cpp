#include "towns/TownTestSupport.h"

namespace {

using TownRows1005 = FreshTowns;

// The blocks of the postcodes 1005-2281, LoadTowns005 to LoadTowns015.
constexpr std::size_t OwnBlocks = 11;

TEST_F(TownRows1005, EachBlockHasItsRowsInOrder)
{
    const BlockShape shapes[] = {
        {100, 100, 1005, "Sydney", "Sydney", 1170, "Sydney", "Sydney"},
        {100, 100, 1171, "Sydney", "Sydney", 1330, "Eastern Suburbs Mc", "Sydney"},
        {100, 100, 1331, "Eastern Suburbs Mc", "Sydney", 1826, "Lidcombe", "Sydney"},
        {100, 49, 1830, "Granville", "Sydney", 2037, "Forest Lodge", "Sydney"},
        {100, 42, 2037, "Glebe", "Sydney", 2083, "Bar Point", "Sydney"},
        {100, 31, 2083, "Brooklyn", "Sydney", 2114, "Melrose Park", "Sydney"},
        {100, 41, 2114, "West Ryde", "Sydney", 2155, "Beaumont Hills", "Sydney"},
        {100, 31, 2155, "Kellyville", "Sydney", 2196, "Punchbowl", "Sydney"},
        {100, 34, 2196, "Roselands", "Sydney", 2232, "Loftus", "Sydney"},
        {100, 10, 2232, "Sutherland", "Sydney", 2259, "Hamlyn Terrace", "Sydney"},
        {100, 11, 2259, "Jilliby", "Sydney", 2281, "Middle Camp", "NSW"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns005);
    ASSERT_GE(blocks.size(), OwnBlocks);
    ExpectBlockShapes(blocks, shapes, 5);

    // The three blocks from 1830 share 120 postcodes between them.
    EXPECT_EQ(DistinctPostcodes(blocks, 3, 6), 120u);

    // 300 rows up to 1826 and 600 up to 2114 come on top of the 399 rows of 0200-1004, for the
    // 699 and 999 items the list holds at those points; 1100 rows in all.
    EXPECT_EQ(RowCount(blocks, 0, 3), 300u);
    EXPECT_EQ(RowCount(blocks, 0, 6), 600u);
    EXPECT_EQ(RowCount(blocks, 0, OwnBlocks), 1100u);
}

// Within a postcode the rows follow their names by character code, across block seams too, so a
// postcode's last row is its alphabetically last locality; the postcodes ascend. Every name is
// words of one capital and small letters, single-spaced; only a hyphen may join small-letter
// parts ("Brighton-le-sands").
TEST_F(TownRows1005, RowsAreWellFormedAndInOrder)
{
    const auto blocks = RunBlocksFrom(LoadTowns005);
    ASSERT_GE(blocks.size(), OwnBlocks);
    ExpectPlainWordNames(blocks, OwnBlocks);
    ExpectNamesAscendWithinPostcodes(blocks, OwnBlocks);
    ExpectPostcodesNeverGoDown(blocks, OwnBlocks);
}

TEST_F(TownRows1005, TableHoldsTheLastRowOfEachPostcode)
{
    const PostcodeTown cases[] = {
        {1005, "Sydney", "Sydney"},
        {1208, "Haymarket", "Sydney"},
        {1391, "Ato Activity Statements", "Sydney"},
        {1826, "Lidcombe", "Sydney"},
        {2000, "The Rocks", "Sydney"},
        {2001, "Sydney", "Sydney"},
        {2004, "Eastern Suburbs Mc", "Sydney"},
        {2036, "Port Botany", "Sydney"},
        {2060, "Waverton", "Sydney"},
        {2107, "Whale Beach", "Sydney"},
        {2123, "Parramatta", "Sydney"},
        {2150, "Parramatta Westfield", "Sydney"},
        {2170, "Warwick Farm", "Sydney"},
        {2190, "Mount Lewis", "Sydney"},
        {2229, "Warumbul", "Sydney"},
        {2250, "Wyoming", "Sydney"},
        {2252, "Central Coast Mc", "Sydney"},
        {2263, "Toukley", "Sydney"},
        {2264, "Yarrawonga Park", "NSW"},
        {2278, "Wakefield", "NSW"},
        {2280, "Valentine", "NSW"},
    };
    RunBlocksFrom(LoadTowns005);
    ExpectTableTexts(cases);

    // Postcodes without rows stay empty: 522 of 1005-1826 and 165 of 1830-2114, and more gaps up
    // to 2281.
    const struct
    {
        int first;
        int last;
        int empty;
    } ranges[] = {{1005, 1826, 522}, {1827, 1829, 3}, {1830, 2114, 165}};
    for (const auto &r : ranges)
        EXPECT_EQ(r.last - r.first + 1 - PostcodesWithText(r.first, r.last), r.empty) << r.first;
    ExpectNoTableText({1012, 1024, 1047, 1099, 1241, 1290, 1301, 1310, 1903, 1999, 2003, 2098,
                       2149, 2169, 2180, 2189, 2201, 2202, 2215, 2235, 2249, 2253, 2255, 2266,
                       2268, 2277, 2279});
}

TEST_F(TownRows1005, StraddlingPostcodesTakeTheLaterBlocksText)
{
    const struct
    {
        Seam seam;
        int rows; // of the postcode in both blocks
    } seams[] = {
        {{2037, 4, "Forest Lodge", "Glebe", "Sydney"}, 2},
        {{2083, 5, "Bar Point", "Mooney Mooney", "Sydney"}, 7},
        {{2114, 6, "Melrose Park", "West Ryde", "Sydney"}, 5},
        {{2155, 7, "Beaumont Hills", "Rouse Hill", "Sydney"}, 4},
        {{2196, 8, "Punchbowl", "Roselands", "Sydney"}, 2},
        {{2232, 9, "Loftus", "Woronora", "Sydney"}, 8},
        {{2259, 10, "Hamlyn Terrace", "Yarramalong", "Sydney"}, 42},
    };
    const auto blocks = RunBlocksFrom(LoadTowns005);
    ASSERT_GE(blocks.size(), OwnBlocks);
    for (const auto &[seam, rows] : seams) {
        SCOPED_TRACE(seam.postcode);
        ExpectSeam(blocks, seam);
        EXPECT_EQ(RowsOf(blocks[seam.laterBlock - 1], seam.postcode) +
                      RowsOf(blocks[seam.laterBlock], seam.postcode),
                  rows);
        EXPECT_EQ(static_cast<int>(
                      ItemDataOf(TownText(seam.after, seam.label), 0, 2281).count(seam.postcode)),
                  1);
    }

    // No postcode goes on from the block before: 1004 ends LoadTowns004.
    EXPECT_EQ(blocks[0].front().Postcode, 1005);

    // 2281 goes on in LoadTowns016, which ends it with Swansea Heads.
    EXPECT_EQ(TextAfter(blocks, OwnBlocks, 2281), TownText("Middle Camp", "NSW"));
    EXPECT_EQ(TextAfter(blocks, OwnBlocks + 1, 2281), TownText("Swansea Heads", "NSW"));
}

TEST_F(TownRows1005, LabelTurnsFromSydneyToNswAfter2263)
{
    const auto blocks = RunBlocksFrom(LoadTowns005);
    ASSERT_GE(blocks.size(), OwnBlocks);
    int sydney = 0, nsw = 0, sydneyInLast = 0;
    for (std::size_t b = 0; b < OwnBlocks; ++b)
        for (const TownRow &row : blocks[b]) {
            const QString label = LabelOf(row);
            EXPECT_EQ(label, row.Postcode <= 2263 ? "Sydney" : "NSW") << row.Text;
            sydney += label == "Sydney";
            nsw += label == "NSW";
            sydneyInLast += b == OwnBlocks - 1 && label == "Sydney";
        }
    EXPECT_EQ(sydney, 1066); // 600 up to 2114, 466 from 2114 to 2263
    EXPECT_EQ(nsw, 34);
    EXPECT_EQ(sydneyInLast, 66);
}

TEST_F(TownRows1005, SharedTextsAreSeparateItems)
{
    const auto blocks = RunBlocksFrom(LoadTowns001);
    ASSERT_GE(blocks.size(), 4 + OwnBlocks);
    // "Sydney" stands under 1001-1004, 146 postcodes from 1005 to 1299, 2000 and 2001.
    int sydney = 0;
    for (std::size_t b = 0; b < 4 + OwnBlocks; ++b)
        for (const TownRow &row : blocks[b])
            sydney += TextOf(row) == TownText("Sydney", "Sydney");
    EXPECT_EQ(sydney, 152);

    // Items up to 2281: later blocks, when present, do not change what these blocks add.
    const TextItems cases[] = {
        {"Parramatta", "Sydney", {1740, 1741, 2123, 2124, 2150}},
        {"Eastern Suburbs Mc", "Sydney", {1311, 1312, 1313, 1314, 1315, 1316, 1317, 1318,
                                          1319, 1320, 1321, 1322, 1323, 1324, 1325, 1326,
                                          1327, 1328, 1329, 1330, 1331, 1332, 1333, 1334, 2004}},
        {"Haymarket", "Sydney", {1208, 1236, 1237, 1238, 1239, 1240, 2000}},
        {"North Sydney", "Sydney", {2055, 2059, 2060}},
        {"Mount Lewis", "Sydney", {2190, 2200}},
        {"Sutherland", "Sydney", {1499, 2232}},
        {"Silverwater", "Sydney", {1811, 2128}},
        {"Silverwater", "NSW", {2264}},
    };
    ExpectItemData(cases, 0, 2281);
}

// Names kept exactly as listed: capitals inside words stay small, abbreviations are words of their
// own, and a hyphen is followed by small letters.
TEST_F(TownRows1005, NamesAreStoredAsListed)
{
    const PostcodeTown cases[] = {
        {1391, "Ato Activity Statements", "Sydney"},
        {1466, "Unsw Sydney", "Sydney"},
        {1851, "Wetherill Park Dc", "Sydney"},
        {2006, "The University Of Sydney", "Sydney"},
        {2011, "Hmas Kuttabul", "Sydney"},
        {2060, "Mcmahons Point", "Sydney"},
        {2080, "Mount Kuring-gai", "Sydney"},
        {2216, "Brighton-le-sands", "Sydney"},
        {2251, "Macmasters Beach", "Sydney"},
        {2257, "St Huberts Island", "Sydney"},
        {2259, "Wyong Creek", "Sydney"},
        {2259, "Wyongah", "Sydney"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns005);
    ASSERT_GE(blocks.size(), OwnBlocks);
    ExpectRowsOnce(blocks, OwnBlocks, cases);
}

} // namespace
