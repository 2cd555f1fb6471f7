#include "towns/TownTestSupport.h"

#include <map>
#include <set>
#include <string>

namespace {

using TownRows2537 = FreshTowns;

// The blocks of the postcodes 2537-2680, LoadTowns036 to LoadTowns046.
constexpr std::size_t BlockCount = 11;

QString LabelOf(const TownRow &row)
{
    return QString::fromUtf8(row.Text).section(QChar(0xA0), 1);
}

std::string NameOf(const TownRow &row)
{
    const std::string text = row.Text;
    return text.substr(0, text.find(','));
}

int RowsOf(std::span<const TownRow> rows, int postcode)
{
    int count = 0;
    for (const TownRow &row : rows)
        count += row.Postcode == postcode;
    return count;
}

// The postcodes (item data) of the list items that show each text, for the postcodes 2537-2680.
std::map<QString, std::multiset<int>> ItemsByText()
{
    std::map<QString, std::multiset<int>> items;
    platform::SortedList &list = TownListItems();
    for (int i = 0; i < list.ListCount(); ++i)
        if (list.ItemData(i) >= 2537 && list.ItemData(i) <= 2680)
            items[list.List(i)].insert(list.ItemData(i));
    return items;
}

TEST_F(TownRows2537, EachBlockHasItsRowsInOrder)
{
    const struct
    {
        int rows;
        int postcodes;
        int firstPostcode;
        const char *firstName;
        const char *firstLabel;
        int lastPostcode;
        const char *lastName;
        const char *lastLabel;
        int nsw;
        int sydney;
        int act;
    } shapes[BlockCount] = {
        {100, 4, 2537, "Meringo", "NSW", 2540, "Tullarwalla", "NSW", 98, 0, 2},
        {100, 7, 2540, "Twelve Mile Peg", "NSW", 2550, "Towamba", "NSW", 100, 0, 0},
        {100, 17, 2550, "Verona", "NSW", 2571, "Maldon", "Sydney", 23, 77, 0},
        {100, 10, 2571, "Mowbray Park", "Sydney", 2580, "Roslyn", "NSW", 89, 11, 0},
        {100, 8, 2580, "Run-o-waters", "NSW", 2587, "Prunevale", "NSW", 100, 0, 0},
        {100, 18, 2587, "Wombat", "NSW", 2614, "Scullin", "ACT", 22, 0, 78},
        {100, 9, 2614, "Weetangera", "ACT", 2622, "Mulloon", "NSW", 71, 0, 29},
        {100, 10, 2622, "Murrengenburg", "NSW", 2631, "Boco", "NSW", 100, 0, 0},
        {100, 10, 2631, "Creewah", "NSW", 2646, "Rennie", "NSW", 100, 0, 0},
        {100, 8, 2646, "Ringwood", "NSW", 2653, "Paddys River", "NSW", 100, 0, 0},
        {100, 17, 2653, "Taradale", "NSW", 2680, "Griffith Dc", "NSW", 100, 0, 0},
    };
    const auto blocks = RunBlocksFrom(LoadTowns036);
    ASSERT_GE(blocks.size(), BlockCount);
    std::set<int> allPostcodes;
    const TownRow *previous = nullptr;
    for (std::size_t b = 0; b < BlockCount; ++b) {
        SCOPED_TRACE(b + 36);
        const auto &shape = shapes[b];
        const auto &rows = blocks[b];
        ASSERT_EQ(static_cast<int>(rows.size()), shape.rows);
        std::set<int> postcodes;
        int nsw = 0, sydney = 0, act = 0;
        for (const TownRow &row : rows) {
            postcodes.insert(row.Postcode);
            nsw += LabelOf(row) == "NSW";
            sydney += LabelOf(row) == "Sydney";
            act += LabelOf(row) == "ACT";
            // Within a postcode the names ascend by character code, also across a block seam;
            // the one name that repeats is "Uriarra" of 2611, under two labels.
            if (previous && previous->Postcode == row.Postcode) {
                EXPECT_LE(NameOf(*previous), NameOf(row)) << row.Text;
            }
            previous = &row;
        }
        allPostcodes.insert(postcodes.begin(), postcodes.end());
        EXPECT_EQ(static_cast<int>(postcodes.size()), shape.postcodes);
        EXPECT_EQ(nsw, shape.nsw);
        EXPECT_EQ(sydney, shape.sydney);
        EXPECT_EQ(act, shape.act);
        EXPECT_EQ(rows.front().Postcode, shape.firstPostcode);
        EXPECT_EQ(QString::fromUtf8(rows.front().Text), TownText(shape.firstName, shape.firstLabel));
        EXPECT_EQ(rows.back().Postcode, shape.lastPostcode);
        EXPECT_EQ(QString::fromUtf8(rows.back().Text), TownText(shape.lastName, shape.lastLabel));
    }
    EXPECT_EQ(allPostcodes.size(), 108u);
}

TEST_F(TownRows2537, TableHoldsTheLastRowOfEachPostcode)
{
    const struct
    {
        int postcode;
        const char *name;
        const char *label;
    } cases[] = {
        {2537, "Wamban", "NSW"},
        {2538, "Woodstock", "NSW"},
        {2539, "Yatte Yattah", "NSW"},
        {2541, "West Nowra", "NSW"},
        {2549, "South Pambula", "NSW"},
        {2551, "Wonboyn North", "NSW"},
        {2555, "Badgerys Creek", "Sydney"},
        {2560, "Woodbine", "Sydney"},
        {2570, "Werombi", "Sydney"},
        {2574, "Yanderra", "Sydney"},
        {2575, "Yerrinbool", "NSW"},
        {2577, "Yarrunga", "NSW"},
        {2583, "Wheeo", "NSW"},
        {2594, "Young", "NSW"},
        {2600, "Yarralumla", "ACT"},
        {2601, "City", "ACT"},
        {2616, "Belconnen", "ACT"},
        {2617, "University Of Canberra", "ACT"},
        {2619, "Jerrabomberra", "NSW"},
        {2630, "Wambrook", "NSW"},
        {2643, "Howlong", "NSW"},
        {2650, "Yathella", "NSW"},
        {2660, "Morven", "NSW"},
        {2678, "Riverina Msc", "NSW"},
    };
    RunBlocksFrom(LoadTowns036);
    for (const auto &c : cases)
        EXPECT_EQ(TownByPostcode[c.postcode], TownText(c.name, c.label)) << c.postcode;
    for (int empty : {2542, 2544, 2547, 2552, 2554, 2561, 2562, 2589, 2591, 2595, 2599, 2613, 2634,
                      2639, 2654, 2657, 2662, 2679})
        EXPECT_TRUE(TownByPostcode[empty].isEmpty()) << empty;
}

TEST_F(TownRows2537, StraddlingPostcodesTakeTheLaterBlocksText)
{
    const struct
    {
        int postcode;
        std::size_t laterBlock; // index of the block that ends the postcode
        int rowsBefore;
        int rowsAfter;
        const char *before;
        const char *after;
        const char *label;
    } cases[] = {
        {2540, 1, 57, 11, "Tullarwalla", "Yerriyong", "NSW"},
        {2550, 2, 45, 9, "Towamba", "Yowrie", "NSW"},
        {2571, 3, 4, 4, "Maldon", "Wilton", "Sydney"},
        {2580, 4, 24, 14, "Roslyn", "Yarra", "NSW"},
        {2587, 5, 10, 1, "Prunevale", "Wombat", "NSW"},
        {2614, 6, 7, 1, "Scullin", "Weetangera", "ACT"},
        {2622, 7, 34, 18, "Mulloon", "Wyanbene", "NSW"},
        {2631, 8, 2, 10, "Boco", "Winifred", "NSW"},
        {2646, 9, 16, 3, "Rennie", "Savernake", "NSW"},
        {2653, 10, 7, 3, "Paddys River", "Willigobung", "NSW"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns036);
    ASSERT_GE(blocks.size(), BlockCount);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.postcode);
        EXPECT_EQ(RowsOf(blocks[c.laterBlock - 1], c.postcode), c.rowsBefore);
        EXPECT_EQ(RowsOf(blocks[c.laterBlock], c.postcode), c.rowsAfter);
        EXPECT_EQ(TextAfter(blocks, c.laterBlock, c.postcode), TownText(c.before, c.label));
        EXPECT_EQ(TextAfter(blocks, c.laterBlock + 1, c.postcode), TownText(c.after, c.label));
        EXPECT_EQ(TownByPostcode[c.postcode], TownText(c.after, c.label));
    }
}

// 2537 begins in LoadTowns035, the last block of the range before, and ends here.
TEST_F(TownRows2537, PostcodeComingFromThePreviousRangeEndsHere)
{
    if (!LoadTowns035)
        GTEST_SKIP() << "LoadTowns035 is not part of this build";
    const auto blocks = RunBlocksFrom(LoadTowns035);
    ASSERT_GT(blocks.size(), 1u);
    EXPECT_EQ(RowsOf(blocks[0], 2537), 8);
    EXPECT_EQ(RowsOf(blocks[1], 2537), 9);
    EXPECT_EQ(TextAfter(blocks, 1, 2537), TownText("Kiora", "NSW"));
    EXPECT_EQ(TextAfter(blocks, 2, 2537), TownText("Wamban", "NSW"));
}

// 2680 begins in LoadTowns046 and ends in LoadTowns047, the first block of the next range.
TEST_F(TownRows2537, PostcodeGoingOnInTheNextRangeEndsWithItsLastRow)
{
    const auto blocks = RunBlocksFrom(LoadTowns036);
    ASSERT_GE(blocks.size(), BlockCount);
    EXPECT_EQ(RowsOf(blocks[BlockCount - 1], 2680), 5);
    EXPECT_EQ(TextAfter(blocks, BlockCount, 2680), TownText("Griffith Dc", "NSW"));
    if (!LoadTowns047)
        GTEST_SKIP() << "LoadTowns047 is not part of this build";
    ASSERT_GT(blocks.size(), BlockCount);
    EXPECT_EQ(RowsOf(blocks[BlockCount], 2680), 11);
    EXPECT_EQ(TextAfter(blocks, BlockCount + 1, 2680), TownText("Yoogali", "NSW"));
    EXPECT_EQ(TownByPostcode[2680], TownText("Yoogali", "NSW"));
}

// Sydney covers exactly 2555-2574 and ACT lies within 2540 and 2600-2620. Four postcodes mix
// labels; the last row decides the label the table keeps, and so the region it is counted in.
TEST_F(TownRows2537, LabelsFollowTheirPostcodes)
{
    const struct
    {
        int postcode;
        int nsw;
        int act;
        const char *tableLabel;
    } mixed[] = {
        {2540, 66, 2, "NSW"},
        {2611, 4, 13, "ACT"},
        {2618, 3, 1, "NSW"},
        {2620, 26, 5, "NSW"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns036);
    ASSERT_GE(blocks.size(), BlockCount);
    std::map<QString, int> rowsPerLabel;
    std::map<int, std::map<QString, int>> labelsOf;
    for (std::size_t b = 0; b < BlockCount; ++b)
        for (const TownRow &row : blocks[b]) {
            const QString label = LabelOf(row);
            ++rowsPerLabel[label];
            ++labelsOf[row.Postcode][label];
            const bool metropolitan = row.Postcode >= 2555 && row.Postcode <= 2574;
            EXPECT_EQ(label == "Sydney", metropolitan) << row.Text;
            if (label == "ACT") {
                EXPECT_TRUE(row.Postcode == 2540 || (row.Postcode >= 2600 && row.Postcode <= 2620))
                    << row.Text;
            }
        }
    EXPECT_EQ(rowsPerLabel, (std::map<QString, int>{{"NSW", 903}, {"ACT", 109}, {"Sydney", 88}}));
    int mixedCount = 0;
    for (const auto &[postcode, labels] : labelsOf)
        mixedCount += labels.size() > 1;
    EXPECT_EQ(mixedCount, 4);
    for (const auto &m : mixed) {
        SCOPED_TRACE(m.postcode);
        EXPECT_EQ(labelsOf[m.postcode], (std::map<QString, int>{{"NSW", m.nsw}, {"ACT", m.act}}));
        EXPECT_EQ(TownByPostcode[m.postcode].section(QChar(0xA0), 1), m.tableLabel);
    }
}

// Names that are easy to mistype, rows that carry a label of their own, and texts that stand at
// several postcodes: each row is an item of its own carrying its own postcode.
TEST_F(TownRows2537, ListHoldsEachRowAsAnItemWithItsPostcode)
{
    const struct
    {
        const char *name;
        const char *label;
        std::multiset<int> postcodes;
    } cases[] = {
        {"Hmas Creswell", "ACT", {2540}},
        {"Jervis Bay", "ACT", {2540}},
        {"Hmas Albatross", "NSW", {2540}},
        {"Nowra Naval Po", "NSW", {2540}},
        {"St Georges Basin", "NSW", {2540}},
        {"Uriarra", "ACT", {2611}},
        {"Uriarra", "NSW", {2611}},
        {"Bimberi", "NSW", {2611}},
        {"Hall", "ACT", {2618}},
        {"Top Naas", "ACT", {2620}},
        {"Canberra", "ACT", {2600, 2601}},
        {"Belconnen", "ACT", {2616, 2617}},
        {"Griffith", "ACT", {2603}},
        {"Griffith", "NSW", {2680}},
        {"O'connor", "ACT", {2602}},
        {"O'malley", "ACT", {2606}},
        {"Mckellar", "ACT", {2617}},
        {"University Of Canberra", "ACT", {2617}},
        {"Canberra International Airport", "ACT", {2609}},
        {"Run-o-waters", "NSW", {2580}},
        {"Mcalister", "NSW", {2580}},
        {"Mcmahons Reef", "NSW", {2587}},
        {"Wagga Wagga Raaf", "NSW", {2651}},
        {"Mayfield", "NSW", {2540, 2580}},
        {"Burra", "NSW", {2620, 2653}},
        {"Paddys River", "NSW", {2577, 2653}},
        {"Back Creek", "NSW", {2622, 2671}},
        {"Ingleburn", "Sydney", {2565}},
    };
    const auto blocks = RunBlocksFrom(LoadTowns036);
    ASSERT_GE(blocks.size(), BlockCount);
    const auto items = ItemsByText();
    for (const auto &c : cases) {
        const auto found = items.find(TownText(c.name, c.label));
        ASSERT_NE(found, items.end()) << c.name << " " << c.label;
        EXPECT_EQ(found->second, c.postcodes) << c.name << " " << c.label;
    }
}

// The list gains one item per row: 100 per block, 1,100 once LoadTowns046 has run.
TEST_F(TownRows2537, ListGrowsByOneItemPerRow)
{
    std::vector<int> countAtBlockStart;
    ClearTowns();
    TownRowsObserver = [&countAtBlockStart](const TownRow *, std::size_t) {
        countAtBlockStart.push_back(TownListItems().ListCount());
    };
    LoadTowns036();
    TownRowsObserver = nullptr;
    countAtBlockStart.push_back(TownListItems().ListCount());
    ASSERT_GT(countAtBlockStart.size(), BlockCount);
    for (std::size_t b = 0; b <= BlockCount; ++b)
        EXPECT_EQ(countAtBlockStart[b], static_cast<int>(100 * b)) << b;
}

} // namespace
