/*
 * Checks the last ten blocks of the chain, postcodes 6956 to 9729, and then the chain as a whole.
 * Most tests run from LoadTowns161 and compare the returned rows, the table of one text per
 * postcode and the list of one item per row with fixed values. Two start elsewhere: one block
 * earlier to look at the seam before this run, and at LoadTowns001 for the totals of the full
 * data. As nothing follows the last block, block and item counts are exact here, with no later
 * rows to subtract.
 */
#include "towns/TownTestSupport.h"

#include <map>
#include <set>

namespace {

constexpr std::size_t BlockCount = 10; // LoadTowns161 to LoadTowns170, the end of the chain

// Both ends are included and each postcode appears once, so Range(7802, 7814) gives 13 values. If
// first is above last, the result is empty.
std::multiset<int> Range(int first, int last)
{
    std::multiset<int> postcodes;
    for (int postcode = first; postcode <= last; ++postcode)
        postcodes.insert(postcode);
    return postcodes;
}

// Takes a by value, so it can be extended and returned without touching the caller's set. Repeats
// are kept, so the sizes add up: the Hobart list below is 7 + 13 + 3 = 23 postcodes.
std::multiset<int> Join(std::multiset<int> a, const std::multiset<int> &b)
{
    a.insert(b.begin(), b.end());
    return a;
}

using TownRows6956 = FreshTowns;

TEST_F(TownRows6956, EachBlockHasItsRowsInOrder)
{
    // The second number counts distinct postcodes. They add up to 267, and the seven postcodes
    // split over two blocks are counted twice, which gives the 260 checked below. The last block
    // has 23 rows and 23 postcodes, so no postcode repeats in it.
    const BlockShape shapes[] = {
        {100, 55, 6956, "Melville", "Perth", 7030, "Bagdad North", "TAS"},
        {100, 14, 7030, "Bothwell", "TAS", 7120, "Andover", "TAS"},
        {100, 9, 7120, "Antill Ponds", "TAS", 7170, "Roches Beach", "TAS"},
        {100, 28, 7170, "Seven Mile Beach", "TAS", 7249, "Kings Meadows", "TAS"},
        {100, 13, 7249, "Punchbowl", "TAS", 7262, "Waterhouse", "TAS"},
        {100, 17, 7263, "Alberton", "TAS", 7304, "Mole Creek", "TAS"},
        {100, 8, 7304, "Moltema", "TAS", 7320, "Brooklyn", "TAS"},
        {100, 5, 7320, "Burnie", "TAS", 7330, "West Montagu", "TAS"},
        {100, 95, 7330, "Woolnorth", "TAS", 8865, "South Melbourne", "Melbourne"},
        {23, 23, 8873, "Port Melbourne", "Melbourne", 9729, "Gold Coast Mc", "Brisbane"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns161);
    // LoadTowns170 calls no further block.
    ASSERT_EQ(blocks.size(), BlockCount);
    ExpectBlockShapes(blocks, shapes, 161);
    // 923 rows of 260 postcodes, one list item per row.
    EXPECT_EQ(DistinctPostcodes(blocks, 0, BlockCount), 260u);
    EXPECT_EQ(TownListItems().ListCount(), 923);
}

TEST_F(TownRows6956, LabelsFollowThePostcodeRanges)
{
    const auto blocks = RunBlocksFrom(LoadTowns161);
    ASSERT_EQ(blocks.size(), BlockCount);
    // A label seen for the first time starts at zero, so an unexpected label would add its own
    // entry and make the comparison of the whole map fail.
    std::map<QString, int> rowsPerLabel;
    for (const auto &rows : blocks)
        for (const TownRow &row : rows) {
            const QString label = LabelOf(row);
            const char *expected = row.Postcode < 7000   ? "Perth"
                                   : row.Postcode < 8000 ? "TAS"
                                   : row.Postcode < 9000 ? "Melbourne"
                                                         : "Brisbane";
            EXPECT_EQ(label, expected) << row.Text;
            ++rowsPerLabel[label];
        }
    // The outer parentheses are needed: without them the preprocessor would split the macro's
    // arguments at the commas inside the braces. The four counts add up to all 923 rows.
    EXPECT_EQ(rowsPerLabel,
              (std::map<QString, int>{{"Perth", 29}, {"TAS", 827}, {"Melbourne", 45}, {"Brisbane", 22}}));
}

TEST_F(TownRows6956, TableHoldsTheLastRowOfEachPostcode)
{
    // Where a postcode has several rows, the last one wins: 7000 also has rows for Hobart and
    // North Hobart, but keeps West Hobart.
    const PostcodeTown cases[] = {
        {6956, "Melville", "Perth"},
        {6958, "Royal Australian Navy Warships", "Perth"},
        {6997, "Kelmscott Dc", "Perth"},
        {7000, "West Hobart", "TAS"},
        {7002, "North Hobart", "TAS"},
        {7005, "University Of Tasmania", "TAS"},
        {7018, "Warrane", "TAS"},
        {7050, "Kingston Beach", "TAS"},
        {7051, "Kingston", "TAS"},
        {7140, "Westerway", "TAS"},
        {7215, "Upper Scamander", "TAS"},
        {7250, "West Launceston", "TAS"},
        {7300, "Powranna", "TAS"},
        {7469, "Zeehan", "TAS"},
        {7923, "Launceston", "TAS"},
        {8011, "Little Lonsdale Street", "Melbourne"},
        {8865, "South Melbourne", "Melbourne"},
        {8873, "Port Melbourne", "Melbourne"},
        {9020, "Brisbane", "Brisbane"},
        {9021, "Brisbane Gpo Boxes", "Brisbane"},
        {9464, "Northgate Mc", "Brisbane"},
        {9729, "Gold Coast Mc", "Brisbane"},
    };
    RunBlocksFrom(LoadTowns161);
    ExpectTableTexts(cases);
    // Gaps between used postcodes must stay empty, such as 8000 just before Melbourne's 8001, and
    // so must postcodes past the last one, 9729.
    ExpectNoTableText({6962, 6998, 7003, 7029, 7251, 7801, 7924, 8000, 8866, 8872, 9003, 9727, 9730,
                       9999});
}

TEST_F(TownRows6956, StraddlingPostcodesTakeTheLaterBlocksText)
{
    // Only seven of the nine seams split a postcode. Indexes 5 and 9 are absent because those
    // blocks start on a new postcode, 7263 after 7262 and 8873 after 8865.
    const struct
    {
        Seam seam;
        int items; // list items of the postcode, over both blocks
    } seams[] = {
        {{7030, 1, "Bagdad North", "Wilburville", "TAS"}, 34},
        {{7120, 2, "Andover", "York Plains", "TAS"}, 19},
        {{7170, 3, "Roches Beach", "Seven Mile Beach", "TAS"}, 5},
        {{7249, 4, "Kings Meadows", "Youngtown", "TAS"}, 4},
        {{7304, 6, "Mole Creek", "Western Creek", "TAS"}, 29},
        {{7320, 7, "Brooklyn", "Wivenhoe", "TAS"}, 19},
        {{7330, 8, "West Montagu", "Woolnorth", "TAS"}, 28},
    };
    const auto blocks = RunBlocksFrom(LoadTowns161);
    ASSERT_EQ(blocks.size(), BlockCount);
    for (const auto &[seam, items] : seams) {
        // Adds the postcode to every failure reported in this pass, including those raised inside
        // ExpectSeam.
        SCOPED_TRACE(seam.postcode);
        ExpectSeam(blocks, seam);
        // Reads the real table after the complete run, so it also shows that no later block has
        // overwritten the text.
        EXPECT_EQ(TownByPostcode[seam.postcode], TownText(seam.after, seam.label));
        EXPECT_EQ(ItemCount(seam.postcode), items);
    }
}

// The previous block ends with 6955 and this run begins with 6956: no postcode straddles the seam.
TEST_F(TownRows6956, SeamWithThePreviousBlockSplitsNoPostcode)
{
    // Starting one block early puts LoadTowns160 at index 0 and shifts this file's blocks up by
    // one, hence the extra block in the count and the seam at index 1.
    const auto blocks = RunBlocksFrom(LoadTowns160);
    ASSERT_EQ(blocks.size(), BlockCount + 1);
    EXPECT_EQ(TextAfter(blocks, 1, 6955), TownText("Willetton", "Perth"));
    ExpectNoPostcodeAcrossSeam(blocks, 1, {6955, "Willetton", "Perth"},
                               {6956, "Melville", "Perth"});
}

TEST_F(TownRows6956, EqualTextsKeepAnItemPerRow)
{
    // The lists hold only what this run loads. Cannington has two items here but three in the
    // whole chain, and Melbourne 24 against 27. Brisbane Gpo Boxes needs two ranges because 9020
    // between them is a Brisbane row.
    const TextItems cases[] = {
        {"Cannington", "Perth", {6980, 6987}},
        {"Hobart", "TAS",
         Join({7000, 7001, 7800, 7823, 7824, 7845, 7850}, Join(Range(7802, 7814), Range(7827, 7829)))},
        {"North Hobart", "TAS", {7000, 7002}},
        {"Sandy Bay", "TAS", {7005, 7006}},
        {"Kingston", "TAS", {7050, 7051}},
        {"Launceston", "TAS", Join({7250, 7922, 7923}, Range(7901, 7914))},
        {"Burnie", "TAS", Join({7320}, Range(7915, 7921))},
        {"Melbourne", "Melbourne",
         {8001, 8045, 8051, 8060, 8061, 8066, 8069, 8070, 8071, 8102, 8103, 8107,
          8108, 8111, 8120, 8205, 8383, 8386, 8388, 8390, 8393, 8394, 8396, 8399}},
        {"Camberwell", "Melbourne", {8626, 8627}},
        {"Brisbane", "Brisbane", {9000, 9001, 9002, 9005, 9007, 9008, 9009, 9010, 9013, 9015, 9020}},
        {"Brisbane Gpo Boxes", "Brisbane", Join(Range(9016, 9019), Range(9021, 9023))},
        {"Gold Coast Mc", "Brisbane", {9726, 9728, 9729}},
        // A place called Perth in Tasmania, not the Perth label.
        {"Perth", "TAS", {7300}},
    };
    RunBlocksFrom(LoadTowns161);
    ExpectItemData(cases);
}

TEST_F(TownRows6956, NamesAreStoredAsWritten)
{
    const PostcodeTown cases[] = {
        {6960, "Myaree Bc", "Perth"},
        {7000, "Bathurst Street Po", "TAS"},
        {7005, "University Of Tasmania", "TAS"},
        {7109, "Glen Huon", "TAS"},
        {7112, "Eggs And Bacon Bay", "TAS"},
        {7140, "Lake St Clair", "TAS"},
        {7215, "Chain Of Lagoons", "TAS"},
        {7250, "Norwood Avenue Po", "TAS"},
        {7306, "Nowhere Else", "TAS"},
        {8006, "Abeckett Street", "Melbourne"},
        {9016, "Brisbane Gpo Boxes", "Brisbane"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns161);
    ASSERT_EQ(blocks.size(), BlockCount);
    // Searches the rows rather than the table, where Bathurst Street Po at 7000 has given way to
    // West Hobart.
    ExpectRowsPresent(blocks, BlockCount, cases);
}

// With every block present, the chain loads the whole town data.
TEST_F(TownRows6956, WholeChainHoldsEveryTown)
{
    const auto blocks = RunBlocksFrom(LoadTowns001);
    ASSERT_EQ(blocks.size(), 170u);
    // The blocks before LoadTowns161 bring 15,999 items and these ten add 923. The table has far
    // fewer texts, 3,313, because rows that share a postcode share one entry.
    EXPECT_EQ(TownListItems().ListCount(), 16922);
    EXPECT_EQ(PostcodesWithText(0, TownTableSize - 1), 3313);
    // 9729 is the last postcode with a row, so every entry from 9730 to the end of the table must
    // be empty.
    for (int postcode = 9730; postcode < TownTableSize; ++postcode)
        EXPECT_TRUE(TownByPostcode[postcode].isEmpty()) << postcode;

    // Texts that earlier blocks load as well keep an item for every row.
    const struct
    {
        const char *name;
        const char *label;
        int items;
    } cases[] = {
        {"Cannington", "Perth", 3},
        {"Hobart", "TAS", 23},
        {"Melbourne", "Melbourne", 27},
        {"Port Melbourne", "Melbourne", 2},
        {"Brisbane", "Brisbane", 13},
        {"Gold Coast Mc", "Brisbane", 4},
    };
    // Counts the items of a text under all its postcodes together, so it checks how many there are
    // but not which postcodes they carry.
    for (const auto &c : cases)
        EXPECT_EQ(static_cast<int>(ItemDataOf(TownText(c.name, c.label)).size()), c.items)
            << c.name;
}

} // namespace
