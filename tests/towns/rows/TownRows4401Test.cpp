/*
 * Verifies the 1100 rows of LoadTowns102 to LoadTowns112, in which the label goes from QLD to
 * Brisbane and back to QLD. Each test runs the chain of loaders and then looks at the rows
 * returned for each block, at the postcode table or at the sorted list. The table shows the last
 * row loaded for a postcode, so its content depends on the order of rows and blocks, while the
 * list keeps a separate item for each row. 4701 is only begun here, and its text changes when the
 * next block runs.
 */
#include "towns/TownTestSupport.h"

#include <map>
#include <set>

namespace {

// The rows of the blocks LoadTowns102 to LoadTowns112, in the order they ran.
constexpr std::size_t BlockCount = 11;

using TownRows4401 = FreshTowns;

TEST_F(TownRows4401, EachBlockHasItsRowsInOrder)
{
    // The counts of different postcodes add up to 149. Eight postcodes stand in two neighbouring
    // blocks and are counted twice, which gives the 141 expected below.
    const BlockShape shapes[BlockCount] = {
        {100, 18, 4401, "Acland", "QLD", 4420, "Hornet Bank", "QLD"},
        {100, 26, 4420, "Peek-a-doo", "QLD", 4481, "Windorah", "QLD"},
        {100, 27, 4482, "Birdsville", "QLD", 4514, "Woodford", "Brisbane"},
        {100, 16, 4515, "Glenfern", "Brisbane", 4558, "Maroochydore Bc", "QLD"},
        {100, 13, 4558, "Maroochydore Dc", "QLD", 4570, "Gunalda", "QLD"},
        {100, 10, 4570, "Gympie", "QLD", 4601, "Manumbar", "QLD"},
        {100, 10, 4601, "Tansey", "QLD", 4615, "South Nanango", "QLD"},
        {100, 7, 4615, "Tarong", "QLD", 4630, "Moonford", "QLD"},
        {100, 5, 4630, "Mulgildie", "QLD", 4660, "Doolbi", "QLD"},
        {100, 4, 4660, "Eureka", "QLD", 4671, "Tirroan", "QLD"},
        {100, 13, 4671, "Wallaville", "QLD", 4701, "Central Queensland University", "QLD"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns102);
    ASSERT_GE(blocks.size(), BlockCount);
    ExpectBlockShapes(blocks, shapes, 102);
    // Postcodes never go down, and within one postcode the names strictly ascend by character
    // code (so "Bundaberg" comes before "Bundaberg Central"), across block seams too.
    ExpectPostcodesNeverGoDown(blocks, BlockCount);
    ExpectNamesAscendWithinPostcodes(blocks, BlockCount);
    EXPECT_EQ(DistinctPostcodes(blocks, 0, BlockCount), 141u);
}

TEST_F(TownRows4401, RowsPerLabel)
{
    const auto blocks = RunBlocksFrom(LoadTowns102);
    ASSERT_GE(blocks.size(), BlockCount);
    std::map<QString, int> rowsPerLabel;
    std::set<int> brisbanePostcodes;
    for (std::size_t b = 0; b < BlockCount; ++b)
        for (const TownRow &row : blocks[b]) {
            const QString label = LabelOf(row);
            // Each text is the name, one comma, one no-break space and the label.
            EXPECT_EQ(TextOf(row), TownText(NameOf(row), label));
            const bool brisbane = row.Postcode >= 4500 && row.Postcode <= 4521;
            EXPECT_EQ(label, brisbane ? "Brisbane" : "QLD") << row.Text;
            ++rowsPerLabel[label];
            if (brisbane)
                brisbanePostcodes.insert(row.Postcode);
        }
    // 62 rows in LoadTowns104 and 45 in LoadTowns105 make 107 for Brisbane and leave 993 of the
    // 1100 for QLD.
    EXPECT_EQ(rowsPerLabel, (std::map<QString, int>{{"Brisbane", 107}, {"QLD", 993}}));
    // 4500 to 4521 are 22 numbers, but 4513 has no row.
    EXPECT_EQ(brisbanePostcodes.size(), 21u);

    // The label changes twice, inside LoadTowns104 and inside LoadTowns105.
    const struct
    {
        std::size_t block;
        int brisbaneRows;
        const char *lastBeforeName;
        const char *lastBeforeLabel;
        const char *firstAfterName;
        const char *firstAfterLabel;
    } changes[] = {
        {2, 62, "Toobeah", "QLD", "Bray Park", "Brisbane"},
        {3, 45, "Rush Creek", "Brisbane", "Landsborough", "QLD"},
    };
    for (const auto &c : changes) {
        // Names the loader in a failure message: block 2 is reported as 104.
        SCOPED_TRACE(102 + c.block);
        const auto &rows = blocks[c.block];
        int brisbaneRows = 0;
        // 0 can stand for "no change found", because a change needs a row before it. If there were
        // several, the last one would stay.
        std::size_t change = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            brisbaneRows += LabelOf(rows[i]) == "Brisbane";
            // i > 0 is tested first, so rows[i - 1] is not evaluated for the first row.
            if (i > 0 && LabelOf(rows[i]) != LabelOf(rows[i - 1]))
                change = i;
        }
        EXPECT_EQ(brisbaneRows, c.brisbaneRows);
        // Stops the test before change - 1 could wrap round to a huge unsigned index. With 62
        // Brisbane rows at the end of LoadTowns104 the change is at index 38; with 45 at the start
        // of LoadTowns105 it is at 45.
        ASSERT_GT(change, 0u);
        EXPECT_EQ(TextOf(rows[change - 1]), TownText(c.lastBeforeName, c.lastBeforeLabel));
        EXPECT_EQ(TextOf(rows[change]), TownText(c.firstAfterName, c.firstAfterLabel));
    }
}

TEST_F(TownRows4401, StraddlingPostcodesTakeTheLaterBlocksText)
{
    // There is no entry for 2 or 3, because at those seams the postcode changes with the block:
    // 4481 to 4482 and 4514 to 4515.
    const Seam seams[] = {
        {4420, 1, "Hornet Bank", "Taroom", "QLD"},
        {4558, 4, "Maroochydore Bc", "Sunshine Plaza", "QLD"},
        {4570, 5, "Gunalda", "Woondum", "QLD"},
        {4601, 6, "Manumbar", "Wrattens Forest", "QLD"},
        {4615, 7, "South Nanango", "Wyalla", "QLD"},
        {4630, 8, "Moonford", "Yarrol", "QLD"},
        {4660, 9, "Doolbi", "Woodgate", "QLD"},
        {4671, 10, "Tirroan", "Wonbah Forest", "QLD"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns102);
    ASSERT_GE(blocks.size(), BlockCount);
    ExpectSeams(blocks, seams);
    // These texts outlast the later blocks too, since the next one starts at 4701, above each
    // postcode listed here.
    ExpectTableKeepsLaterTexts(seams);

    // 4701 goes on in LoadTowns113, whose last row of it stays.
    EXPECT_EQ(TextAfter(blocks, BlockCount, 4701), TownText("Central Queensland University", "QLD"));
    EXPECT_EQ(TextAfter(blocks, BlockCount + 1, 4701), TownText("The Common", "QLD"));

    // Nothing straddles the seam with LoadTowns101: it ends with 4400 and these begin with 4401.
    const auto fromEarlier = RunBlocksFrom(LoadTowns101);
    // Index 0 is now LoadTowns101 and index 1 is LoadTowns102; the seam needs both.
    ASSERT_GE(fromEarlier.size(), 2u);
    // Yargullen is the last row of 4401, not the first, which is Acland: each side is given with
    // the text its postcode ends up with.
    ExpectNoPostcodeAcrossSeam(fromEarlier, 1, {4400, "Kingsthorpe", "QLD"},
                               {4401, "Yargullen", "QLD"});
}

TEST_F(TownRows4401, TableHoldsTheLastRowOfEachPostcode)
{
    const PostcodeTown cases[] = {
        {4401, "Yargullen", "QLD"},
        {4455, "Wycombe", "QLD"},
        {4498, "Toobeah", "QLD"},
        {4500, "Warner", "Brisbane"},
        {4514, "Woodford", "Brisbane"},
        {4520, "Yugar", "Brisbane"},
        {4521, "Rush Creek", "Brisbane"},
        {4550, "Mount Mellum", "QLD"},
        {4560, "Towen Mountain", "QLD"},
        {4573, "Yaroomba", "QLD"},
        {4610, "Wattle Grove", "QLD"},
        {4625, "Yenda", "QLD"},
        {4650, "Yerra", "QLD"},
        {4670, "Woongarra", "QLD"},
        {4700, "West Rockhampton", "QLD"},
    };
    RunBlocksFrom(LoadTowns102);
    ExpectTableTexts(cases);

    // 141 postcodes of 4401-4701 have rows; the others stay empty.
    EXPECT_EQ(PostcodesWithText(4401, 4701), 141);
    ExpectNoTableText({4409, 4414, 4429, 4453, 4463, 4476, 4483, 4499, 4513, 4522, 4549, 4576,
                       4599, 4602, 4607, 4616, 4629, 4631, 4649, 4661, 4669, 4672, 4681, 4693,
                       4698});
}

TEST_F(TownRows4401, ListKeepsEveryRowWithItsOwnPostcode)
{
    const auto blocks = RunBlocksFrom(LoadTowns102);
    ASSERT_GE(blocks.size(), BlockCount);
    const std::size_t laterRows = RowCount(blocks, BlockCount, blocks.size());
    platform::SortedList &list = TownListItems();
    // The cast comes before the subtraction so that both operands are std::size_t.
    EXPECT_EQ(static_cast<std::size_t>(list.ListCount()) - laterRows, 1100u);

    // Equal texts under different postcodes of these blocks are separate items.
    const NameItems shared[] = {
        {"Highland Plains", {4401, 4454}},
        {"Cattle Creek", {4407, 4626}},
        {"Scrubby Creek", {4478, 4570}},
        {"Tablelands", {4605, 4680}},
    };
    ExpectItemData(shared, "QLD");

    // The first row loaded keeps its own postcode wherever it ends up.
    const int acland = list.FindString(TownText("Acland", "QLD"));
    ASSERT_GE(acland, 0);
    EXPECT_EQ(list.ItemData(acland), 4401);
}

TEST_F(TownRows4401, NamesKeepTheirOwnSpelling)
{
    // Several of these are not the last name of their postcode, so the rows are searched instead
    // of the table: Brendale Dc belongs to 4500, whose table text is Warner.
    const PostcodeTown cases[] = {
        {4420, "Peek-a-doo", "QLD"},
        {4680, "Gladstone-city", "QLD"},
        {4514, "D'aguilar", "Brisbane"},
        {4626, "O'bil Bil", "QLD"},
        {4680, "O'connell", "QLD"},
        {4570, "Mcintosh Creek", "QLD"},
        {4606, "Mount Mceuen", "QLD"},
        {4671, "Mcilwraith", "QLD"},
        {4406, "Macalister", "QLD"},
        {4606, "Mp Creek", "QLD"},
        {4465, "V Gate", "QLD"},
        {4487, "St George", "QLD"},
        {4560, "Sunshine Coast Mc", "QLD"},
        {4500, "Brendale Dc", "Brisbane"},
        {4650, "Pallas Street Maryborough", "QLD"},
        {4626, "Derri Derra", "QLD"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns102);
    ASSERT_GE(blocks.size(), BlockCount);
    ExpectRowsPresent(blocks, BlockCount, cases);
}

} // namespace
