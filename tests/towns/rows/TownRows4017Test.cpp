/*
 * Pins down the 1100 rows loaded by LoadTowns091 to LoadTowns101 and the place where their label
 * changes from Brisbane to QLD. A run returns its rows block by block and also fills the postcode
 * table, where a later row replaces an earlier one, and the sorted list, where each row stays as
 * an item. The tests use the blocks for order and labels, the table for the last name of a
 * postcode and the list for repeated texts. Rows of later blocks in the same run are subtracted or
 * left out.
 */
#include "towns/TownTestSupport.h"

#include <map>
#include <set>
#include <string_view>

namespace {

// The rows of the blocks LoadTowns091 to LoadTowns101, in the order they ran.
constexpr std::size_t BlockCount = 11;

using TownRows4017 = FreshTowns;

TEST_F(TownRows4017, EachBlockHasItsRowsInOrder)
{
    // The second number is the count of different postcodes in the block. These add up to 188, and
    // ten postcodes are counted twice because they cross a seam, so 178 remain.
    const BlockShape shapes[BlockCount] = {
        {100, 29, 4017, "Brighton", "Brisbane", 4070, "Anstead", "Brisbane"},
        {100, 30, 4070, "Bellbowrie", "Brisbane", 4122, "Upper Mount Gravatt", "Brisbane"},
        {100, 37, 4122, "Upper Mount Gravatt Bc", "Brisbane", 4207, "Alberton", "Brisbane"},
        {100, 14, 4207, "Bahrs Scrub", "Brisbane", 4220, "Burleigh Bc", "Brisbane"},
        {100, 21, 4220, "Burleigh Dc", "Brisbane", 4303, "New Chum", "QLD"},
        {100, 6, 4303, "Riverview", "QLD", 4309, "Fassifern", "QLD"},
        {100, 6, 4309, "Fassifern Valley", "QLD", 4340, "The Bluff", "QLD"},
        {100, 9, 4340, "Woolshed", "QLD", 4350, "Toowoomba Dc", "QLD"},
        {100, 5, 4350, "Toowoomba East", "QLD", 4355, "Pierces Creek", "QLD"},
        {100, 12, 4355, "Pinelands", "QLD", 4370, "Leslie Dam", "QLD"},
        {100, 19, 4370, "Loch Lomond", "QLD", 4400, "Kingsthorpe", "QLD"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns091);
    ASSERT_GE(blocks.size(), BlockCount);
    ExpectBlockShapes(blocks, shapes, 91);
    // Postcodes never go down, and within one postcode the names strictly ascend by character
    // code (so "Warwick" comes before "Warwick Dc"), across block seams too.
    ExpectPostcodesNeverGoDown(blocks, BlockCount);
    ExpectNamesAscendWithinPostcodes(blocks, BlockCount);
    EXPECT_EQ(DistinctPostcodes(blocks, 0, BlockCount), 178u);
}

TEST_F(TownRows4017, RowsPerLabel)
{
    const auto blocks = RunBlocksFrom(LoadTowns091);
    ASSERT_GE(blocks.size(), BlockCount);
    std::map<QString, int> rowsPerLabel;
    std::map<QString, std::set<int>> postcodesPerLabel;
    for (std::size_t b = 0; b < BlockCount; ++b)
        for (const TownRow &row : blocks[b]) {
            const QString label = LabelOf(row);
            // Each text is the name, one comma, one no-break space and the label.
            EXPECT_EQ(TextOf(row), TownText(NameOf(row), label));
            EXPECT_EQ(label, row.Postcode <= 4287 ? "Brisbane" : "QLD") << row.Text;
            ++rowsPerLabel[label];
            postcodesPerLabel[label].insert(row.Postcode);
        }
    // Four full blocks and 85 rows of the fifth make 485; its other 15 rows and six more blocks
    // make 615. No postcode has two labels, so 124 and 54 below add up to the 178 postcodes.
    EXPECT_EQ(rowsPerLabel, (std::map<QString, int>{{"Brisbane", 485}, {"QLD", 615}}));
    EXPECT_EQ(postcodesPerLabel["Brisbane"].size(), 124u);
    EXPECT_EQ(postcodesPerLabel["QLD"].size(), 54u);

    // The label changes inside LoadTowns095, after its 85th row.
    const auto &mixed = blocks[4];
    EXPECT_EQ(TextOf(mixed[84]), TownText("Running Creek", "Brisbane"));
    EXPECT_EQ(TextOf(mixed[85]), TownText("Augustine Heights", "QLD"));
}

TEST_F(TownRows4017, StraddlingPostcodesTakeTheLaterBlocksText)
{
    // Each of the ten inner seams has an entry, since each block begins with the postcode on which
    // the one before it ended. 4303, for example, reads New Chum after five blocks and Riverview
    // after six.
    const Seam seams[] = {
        {4070, 1, "Anstead", "Moggill", "Brisbane"},
        {4122, 2, "Upper Mount Gravatt", "Wishart", "Brisbane"},
        {4207, 3, "Alberton", "Yatala Dc", "Brisbane"},
        {4220, 4, "Burleigh Bc", "Miami", "Brisbane"},
        {4303, 5, "New Chum", "Riverview", "QLD"},
        {4309, 6, "Fassifern", "Washpool", "QLD"},
        {4340, 7, "The Bluff", "Woolshed", "QLD"},
        {4350, 8, "Toowoomba Dc", "Wyalla Plaza", "QLD"},
        {4355, 9, "Pierces Creek", "Upper Pinelands", "QLD"},
        {4370, 10, "Leslie Dam", "Womina", "QLD"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns091);
    ASSERT_GE(blocks.size(), BlockCount);
    ExpectSeams(blocks, seams);
    ExpectTableKeepsLaterTexts(seams);

    // 4017 begins in LoadTowns090, whose one row of it these blocks overwrite.
    EXPECT_EQ(TextAfter(blocks, 1, 4017), TownText("Shorncliffe", "Brisbane"));
    // This second run begins one block earlier, so the 1 in its seam means after LoadTowns090. The
    // rows in blocks still come from the first run and are used again below.
    const auto fromEarlier = RunBlocksFrom(LoadTowns090);
    ExpectSeam(fromEarlier, {4017, 1, "Bracken Ridge", "Shorncliffe", "Brisbane"});

    // 4400 is not split: the next block, when present, begins with 4401 and leaves 4400 alone.
    EXPECT_EQ(TextAfter(blocks, BlockCount, 4400), TownText("Kingsthorpe", "QLD"));
    // Whether a twelfth block follows is left open, so front() is reached only when there is one.
    if (blocks.size() > BlockCount) {
        EXPECT_EQ(blocks[BlockCount].front().Postcode, 4401);
    }
    EXPECT_EQ(TownByPostcode[4400], TownText("Kingsthorpe", "QLD"));
}

TEST_F(TownRows4017, TableHoldsTheLastRowOfEachPostcode)
{
    const PostcodeTown cases[] = {
        {4017, "Shorncliffe", "Brisbane"},
        {4072, "University Of Queensland", "Brisbane"},
        {4077, "Richlands Dc", "Brisbane"},
        {4106, "Rocklea Dc", "Brisbane"},
        {4129, "Loganholme Dc", "Brisbane"},
        {4226, "Robina Dc", "Brisbane"},
        {4287, "Running Creek", "Brisbane"},
        {4300, "Springfield Lakes", "QLD"},
        {4352, "Yandilla", "QLD"},
        {4390, "Yagaburne", "QLD"},
        {4400, "Kingsthorpe", "QLD"},
    };
    RunBlocksFrom(LoadTowns091);
    ExpectTableTexts(cases);

    // 178 postcodes of 4017-4400 have rows; the other 206 stay empty.
    EXPECT_EQ(PostcodesWithText(4017, 4400), 178);
    ExpectNoTableText({4023, 4024, 4033, 4038, 4050, 4071, 4079, 4100, 4126, 4206, 4231, 4269,
                       4286, 4288, 4299, 4302, 4308, 4314, 4339, 4348, 4351, 4366, 4379, 4386,
                       4389, 4399});
}

TEST_F(TownRows4017, ListKeepsEveryRowWithItsOwnPostcode)
{
    const auto blocks = RunBlocksFrom(LoadTowns091);
    ASSERT_GE(blocks.size(), BlockCount);
    // The list holds the rows of the whole run, so those after the eleventh block are counted here
    // and taken off below.
    const std::size_t laterRows = RowCount(blocks, BlockCount, blocks.size());
    platform::SortedList &list = TownListItems();
    EXPECT_EQ(static_cast<std::size_t>(list.ListCount()) - laterRows, 1100u);

    // Equal texts under different postcodes are separate items; "Spring Creek" has a third
    // postcode, 4420, in the next block.
    const NameItems shared[] = {
        {"Newtown", {4305, 4350}},      {"Cannon Creek", {4310, 4380}},
        {"The Bluff", {4340, 4355}},    {"North Branch", {4356, 4370}},
        {"Spring Creek", {4343, 4361}},
    };
    for (const auto &s : shared) {
        // A multiset keeps repeated postcodes, so an item loaded twice would show as a difference.
        // It is a copy because a postcode may be added to it.
        std::multiset<int> expected = s.postcodes;
        // string_view compares characters, where == between two C strings would compare addresses.
        if (std::string_view(s.name) == "Spring Creek")
            expected.insert(4420);
        EXPECT_EQ(ItemDataOf(TownText(s.name, "QLD")), expected) << s.name;
    }
    // The last row of LoadTowns091 sorts before its first, and keeps its own postcode.
    const int anstead = list.FindString(TownText("Anstead", "Brisbane"));
    const int brighton = list.FindString(TownText("Brighton", "Brisbane"));
    // Only this index needs its own check: a negative brighton would fail the comparison that
    // follows.
    ASSERT_GE(anstead, 0);
    EXPECT_LT(anstead, brighton);
    EXPECT_EQ(list.ItemData(anstead), 4070);
    EXPECT_EQ(list.ItemData(brighton), 4017);
}

TEST_F(TownRows4017, NamesKeepTheirOwnSpelling)
{
    // These are looked up among the rows because the table keeps one text for each postcode: 4217
    // is here with two names, and 4352 with St Aubyn and Birnam although its table text is
    // Yandilla.
    const PostcodeTown cases[] = {
        {4021, "Kippa-ring", "Brisbane"},
        {4066, "Mount Coot-tha", "Brisbane"},
        {4211, "O'reilly", "Brisbane"},
        {4053, "Mcdowall", "Brisbane"},
        {4109, "Macgregor", "Brisbane"},
        {4072, "University Of Queensland", "Brisbane"},
        {4178, "Port Of Brisbane", "Brisbane"},
        {4217, "Isle Of Capri", "Brisbane"},
        {4217, "Gold Coast Mc", "Brisbane"},
        {4218, "Q Supercentre", "Brisbane"},
        {4025, "Cowan Cowan", "Brisbane"},
        {4309, "Obum Obum", "QLD"},
        {4352, "St Aubyn", "QLD"},
        {4370, "Warwick Dc", "QLD"},
        {4285, "Birnam", "Brisbane"},
        {4352, "Birnam", "QLD"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns091);
    ASSERT_GE(blocks.size(), BlockCount);
    ExpectRowsPresent(blocks, BlockCount, cases);
}

} // namespace
