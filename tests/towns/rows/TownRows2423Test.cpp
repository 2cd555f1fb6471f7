#include "towns/TownTestSupport.h"

#include <map>
#include <set>
#include <string>

namespace {

using TownRows2423 = FreshTowns;

// The blocks of the postcodes 2423-2537, LoadTowns025 to LoadTowns035.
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

// The postcodes (item data) of the list items that show each text, for the postcodes 2423-2537.
std::map<QString, std::multiset<int>> ItemsByText()
{
    std::map<QString, std::multiset<int>> items;
    platform::SortedList &list = TownListItems();
    for (int i = 0; i < list.ListCount(); ++i)
        if (list.ItemData(i) >= 2423 && list.ItemData(i) <= 2537)
            items[list.List(i)].insert(list.ItemData(i));
    return items;
}

TEST_F(TownRows2423, EachBlockHasItsRowsInOrder)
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
    } shapes[BlockCount] = {
        {100, 8, 2423, "Bombah Point", "NSW", 2430, "Cundletown", "NSW", 100, 0},
        {100, 5, 2430, "Diamond Beach", "NSW", 2441, "Eungai Creek", "NSW", 100, 0},
        {100, 7, 2441, "Eungai Rail", "NSW", 2447, "Scotts Head", "NSW", 100, 0},
        {100, 9, 2447, "Talarm", "NSW", 2456, "Upper Corindi", "NSW", 100, 0},
        {100, 3, 2456, "Woolgoolga", "NSW", 2462, "Minnie Water", "NSW", 100, 0},
        {100, 7, 2462, "Pillar Valley", "NSW", 2470, "Dyraaba", "NSW", 100, 0},
        {100, 7, 2470, "Ellangowan", "NSW", 2476, "The Glen", "NSW", 100, 0},
        {100, 5, 2476, "Woodenbong", "NSW", 2480, "South Gundurimba", "NSW", 100, 0},
        {100, 5, 2480, "South Lismore", "NSW", 2484, "Tygalgah", "NSW", 100, 0},
        {100, 22, 2484, "Uki", "NSW", 2527, "Calderwood", "Sydney", 35, 65},
        {100, 9, 2527, "Croom", "Sydney", 2537, "Kiora", "NSW", 68, 32},
    };
    const auto blocks = RunBlocksFrom(LoadTowns025);
    ASSERT_GE(blocks.size(), BlockCount);
    const TownRow *previous = nullptr;
    for (std::size_t b = 0; b < BlockCount; ++b) {
        SCOPED_TRACE(b + 25);
        const auto &shape = shapes[b];
        const auto &rows = blocks[b];
        ASSERT_EQ(static_cast<int>(rows.size()), shape.rows);
        std::set<int> postcodes;
        int nsw = 0, sydney = 0;
        for (const TownRow &row : rows) {
            postcodes.insert(row.Postcode);
            nsw += LabelOf(row) == "NSW";
            sydney += LabelOf(row) == "Sydney";
            // Within a postcode the names ascend by character code, also across a block seam.
            if (previous && previous->Postcode == row.Postcode) {
                EXPECT_LT(NameOf(*previous), NameOf(row)) << row.Text;
            }
            previous = &row;
        }
        EXPECT_EQ(static_cast<int>(postcodes.size()), shape.postcodes);
        EXPECT_EQ(nsw, shape.nsw);
        EXPECT_EQ(sydney, shape.sydney);
        EXPECT_EQ(rows.front().Postcode, shape.firstPostcode);
        EXPECT_EQ(QString::fromUtf8(rows.front().Text), TownText(shape.firstName, shape.firstLabel));
        EXPECT_EQ(rows.back().Postcode, shape.lastPostcode);
        EXPECT_EQ(QString::fromUtf8(rows.back().Text), TownText(shape.lastName, shape.lastLabel));
    }
}

TEST_F(TownRows2423, TableHoldsTheLastRowOfEachPostcode)
{
    const struct
    {
        int postcode;
        const char *name;
        const char *label;
    } cases[] = {
        {2423, "Yagon", "NSW"},
        {2431, "South West Rocks", "NSW"},
        {2442, "Mid North Coast Msc", "NSW"},
        {2448, "Valla Beach", "NSW"},
        {2453, "Wild Cattle Creek", "NSW"},
        {2454, "Valery", "NSW"},
        {2460, "Wombat Creek", "NSW"},
        {2463, "Woodford", "NSW"},
        {2471, "Tatham", "NSW"},
        {2477, "Wollongbar", "NSW"},
        {2481, "Tyagarah", "NSW"},
        {2485, "Tweed Heads West", "NSW"},
        {2490, "Tumbulgum", "NSW"},
        {2500, "Wollongong West", "Sydney"},
        {2520, "Wollongong", "Sydney"},
        {2522, "University Of Wollongong", "Sydney"},
        {2528, "Windang", "Sydney"},
        {2530, "Yallah", "Sydney"},
        {2533, "Saddleback Mountain", "NSW"},
        {2536, "Woodlands", "NSW"},
    };
    RunBlocksFrom(LoadTowns025);
    for (const auto &c : cases)
        EXPECT_EQ(TownByPostcode[c.postcode], TownText(c.name, c.label)) << c.postcode;
    for (int empty : {2432, 2438, 2451, 2457, 2461, 2467, 2468, 2491, 2499, 2501, 2507, 2514, 2521,
                      2524, 2531, 2532})
        EXPECT_TRUE(TownByPostcode[empty].isEmpty()) << empty;
}

TEST_F(TownRows2423, StraddlingPostcodesTakeTheLaterBlocksText)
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
        {2430, 1, 7, 31, "Cundletown", "Wallabi Point", "NSW"},
        {2441, 2, 8, 13, "Eungai Creek", "Yarrahapinni", "NSW"},
        {2447, 3, 10, 9, "Scotts Head", "Yarranbella", "NSW"},
        {2456, 4, 9, 1, "Upper Corindi", "Woolgoolga", "NSW"},
        {2462, 5, 7, 5, "Minnie Water", "Wooli", "NSW"},
        {2470, 6, 9, 18, "Dyraaba", "Yorklea", "NSW"},
        {2476, 7, 11, 1, "The Glen", "Woodenbong", "NSW"},
        {2480, 8, 56, 13, "South Gundurimba", "Wyrallah", "NSW"},
        {2484, 9, 51, 5, "Tygalgah", "Zara", "NSW"},
        {2527, 10, 3, 5, "Calderwood", "Yellow Rock", "Sydney"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns025);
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

// 2537 begins in LoadTowns035 and ends in LoadTowns036, the first block of the next range.
TEST_F(TownRows2423, PostcodeGoingOnInTheNextRangeEndsWithItsLastRow)
{
    const auto blocks = RunBlocksFrom(LoadTowns025);
    ASSERT_GE(blocks.size(), BlockCount);
    EXPECT_EQ(RowsOf(blocks[BlockCount - 1], 2537), 8);
    EXPECT_EQ(TextAfter(blocks, BlockCount, 2537), TownText("Kiora", "NSW"));
    if (!LoadTowns036)
        GTEST_SKIP() << "LoadTowns036 is not part of this build";
    ASSERT_GT(blocks.size(), BlockCount);
    EXPECT_EQ(RowsOf(blocks[BlockCount], 2537), 9);
    EXPECT_EQ(TextAfter(blocks, BlockCount + 1, 2537), TownText("Wamban", "NSW"));
    EXPECT_EQ(TownByPostcode[2537], TownText("Wamban", "NSW"));
}

// The Wollongong and Shellharbour postcodes 2500-2530 count as Sydney, every other one as NSW.
TEST_F(TownRows2423, SydneyLabelCoversExactly2500To2530)
{
    const auto blocks = RunBlocksFrom(LoadTowns025);
    ASSERT_GE(blocks.size(), BlockCount);
    int sydney = 0, nsw = 0;
    for (std::size_t b = 0; b < BlockCount; ++b)
        for (const TownRow &row : blocks[b]) {
            const bool metropolitan = row.Postcode >= 2500 && row.Postcode <= 2530;
            EXPECT_EQ(LabelOf(row), metropolitan ? "Sydney" : "NSW") << row.Text;
            sydney += metropolitan;
            nsw += !metropolitan;
        }
    EXPECT_EQ(sydney, 97);
    EXPECT_EQ(nsw, 1003);
}

// Names that are easy to mistype, and texts that stand at several postcodes: each row is an item
// of its own carrying its own postcode.
TEST_F(TownRows2423, ListHoldsEachRowAsAnItemWithItsPostcode)
{
    const struct
    {
        const char *name;
        const char *label;
        std::multiset<int> postcodes;
    } cases[] = {
        {"Bielsdown Hills", "NSW", {2453, 2454}},
        {"Wallingat", "NSW", {2423, 2428}},
        {"Sherwood", "NSW", {2440, 2450, 2474}},
        {"Smiths Creek", "NSW", {2460, 2474, 2484}},
        {"Back Creek", "NSW", {2480, 2484}},
        {"Washpool", "NSW", {2425, 2460}},
        {"Wollongong", "Sydney", {2500, 2520}},
        {"Mcleods Shoot", "NSW", {2479}},
        {"Mckees Hill", "NSW", {2480}},
        {"Mcleans Ridges", "NSW", {2480}},
        {"Kempsey Msc", "NSW", {2442}},
        {"Port Macquarie Bc", "NSW", {2444}},
        {"Wollongong Dc", "Sydney", {2500}},
        {"Oak Flats Dc", "Sydney", {2529}},
        {"University Of Wollongong", "Sydney", {2522}},
        {"Forster Shopping Village", "NSW", {2428}},
        {"Ghinni Ghinni", "NSW", {2430}},
        {"Ghinni Ghi", "NSW", {2474}},
        {"Carrs Peninsular", "NSW", {2460}},
        {"Horse Station Creek", "NSW", {2474}},
        {"Lansdowne Forest", "NSW", {2430}},
    };
    const auto blocks = RunBlocksFrom(LoadTowns025);
    ASSERT_GE(blocks.size(), BlockCount);
    const auto items = ItemsByText();
    for (const auto &c : cases) {
        const auto found = items.find(TownText(c.name, c.label));
        ASSERT_NE(found, items.end()) << c.name;
        EXPECT_EQ(found->second, c.postcodes) << c.name;
    }
}

// The list gains one item per row: 100 per block, 1,100 once LoadTowns035 has run.
TEST_F(TownRows2423, ListGrowsByOneItemPerRow)
{
    std::vector<int> countAtBlockStart;
    ClearTowns();
    TownRowsObserver = [&countAtBlockStart](const TownRow *, std::size_t) {
        countAtBlockStart.push_back(TownListItems().ListCount());
    };
    LoadTowns025();
    TownRowsObserver = nullptr;
    countAtBlockStart.push_back(TownListItems().ListCount());
    ASSERT_GT(countAtBlockStart.size(), BlockCount);
    for (std::size_t b = 0; b <= BlockCount; ++b)
        EXPECT_EQ(countAtBlockStart[b], static_cast<int>(100 * b)) << b;
}

} // namespace
