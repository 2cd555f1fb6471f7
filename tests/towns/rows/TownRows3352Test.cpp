#include "towns/TownTestSupport.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using TownRows3352 = FreshTowns;

constexpr std::size_t OwnBlocks = 11; // LoadTowns069 to LoadTowns079

QString LabelOf(const TownRow &row)
{
    return QString::fromUtf8(row.Text).section(QChar(0xA0), 1);
}

std::string_view NameOf(const TownRow &row)
{
    const std::string_view text(row.Text);
    return text.substr(0, text.find(','));
}

// The item data of every suburb-list item whose text is exactly the given text.
std::multiset<int> ItemDataOf(const QString &text)
{
    platform::SortedList &list = TownListItems();
    std::multiset<int> postcodes;
    for (int i = list.FindString(text);
         i >= 0 && i < list.ListCount() && list.List(i).startsWith(text, Qt::CaseInsensitive); ++i)
        if (list.List(i) == text)
            postcodes.insert(list.ItemData(i));
    return postcodes;
}

TEST_F(TownRows3352, EachBlockHasItsRowsAndLabels)
{
    const struct
    {
        int rows;
        int postcodes;
        int firstPostcode;
        const char *firstName;
        int lastPostcode;
        const char *lastName;
        int vic;
        int melbourne;
        int nsw;
    } shapes[] = {
        {100, 15, 3352, "Yendon", 3377, "Warrak", 100, 0, 0},
        {100, 16, 3378, "Tatyoon", 3401, "Riverside", 100, 0, 0},
        {100, 28, 3401, "Rocklands", 3444, "Mia Mia", 68, 32, 0},
        {100, 14, 3444, "Myrtle Creek", 3465, "Bowenvale", 100, 0, 0},
        {100, 8, 3465, "Bung Bong", 3480, "Rich Avon East", 100, 0, 0},
        {100, 24, 3480, "Rich Avon West", 3518, "Wedderburn Junction", 99, 0, 1},
        {100, 18, 3518, "Wehla", 3550, "Bendigo South", 100, 0, 0},
        {100, 13, 3550, "Diamond Hill", 3564, "Echuca East", 100, 0, 0},
        {100, 17, 3564, "Echuca South", 3585, "Speewa", 99, 0, 1},
        {100, 28, 3585, "Swan Hill", 3631, "Kialla West", 99, 0, 1},
        {100, 26, 3631, "Lemnos", 3669, "Boho South", 98, 0, 2},
    };
    const auto blocks = RunBlocksFrom(LoadTowns069);
    ASSERT_GE(blocks.size(), OwnBlocks);
    for (std::size_t b = 0; b < OwnBlocks; ++b) {
        SCOPED_TRACE(69 + b);
        const auto &shape = shapes[b];
        const auto &rows = blocks[b];
        ASSERT_EQ(static_cast<int>(rows.size()), shape.rows);
        std::set<int> postcodes;
        std::map<QString, int> labels;
        for (const TownRow &row : rows) {
            postcodes.insert(row.Postcode);
            ++labels[LabelOf(row)];
        }
        EXPECT_EQ(static_cast<int>(postcodes.size()), shape.postcodes);
        std::map<QString, int> expectedLabels;
        for (const auto &[label, count] : {std::pair{"VIC", shape.vic}, std::pair{"Melbourne", shape.melbourne},
                                           std::pair{"NSW", shape.nsw}})
            if (count > 0)
                expectedLabels[label] = count;
        EXPECT_EQ(labels, expectedLabels);
        EXPECT_EQ(rows.front().Postcode, shape.firstPostcode);
        EXPECT_EQ(QString::fromUtf8(rows.front().Text), TownText(shape.firstName, "VIC"));
        EXPECT_EQ(rows.back().Postcode, shape.lastPostcode);
        EXPECT_EQ(QString::fromUtf8(rows.back().Text), TownText(shape.lastName, "VIC"));
    }
}

// Within a postcode the rows follow their names by character code, so that the table keeps the
// alphabetically last name; a name that begins a longer one comes first ("Wendouree" before
// "Wendouree Village"), which comparing the whole text with its comma would get wrong.
TEST_F(TownRows3352, RowsOfAPostcodeFollowTheirNames)
{
    const auto blocks = RunBlocksFrom(LoadTowns069);
    ASSERT_GE(blocks.size(), OwnBlocks);
    const TownRow *previous = nullptr;
    for (std::size_t b = 0; b < OwnBlocks; ++b)
        for (const TownRow &row : blocks[b]) {
            if (previous && previous->Postcode == row.Postcode) {
                EXPECT_LT(NameOf(*previous), NameOf(row)) << row.Postcode;
            }
            previous = &row;
        }
}

TEST_F(TownRows3352, StraddlingPostcodesTakeTheLaterBlocksText)
{
    const struct
    {
        int postcode;
        std::size_t laterBlock; // index among the blocks run from LoadTowns069
        int rowsBefore;
        const char *before;
        int rowsAfter;
        const char *after;
    } seams[] = {
        {3401, 2, 24, "Riverside", 10, "Zumsteins"},
        {3444, 3, 13, "Mia Mia", 9, "Tylden South"},
        {3465, 4, 3, "Bowenvale", 20, "Wareek"},
        {3480, 5, 19, "Rich Avon East", 2, "Swanwater West"},
        {3518, 6, 13, "Wedderburn Junction", 3, "Woosang"},
        {3550, 7, 2, "Bendigo South", 14, "White Hills"},
        {3564, 8, 3, "Echuca East", 10, "Wharparilla"},
        {3585, 9, 12, "Speewa", 4, "Winlaton"},
        {3631, 10, 9, "Kialla West", 5, "Shepparton North"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns069);
    ASSERT_GE(blocks.size(), OwnBlocks);
    const auto rowsIn = [](std::span<const TownRow> rows, int postcode) {
        return static_cast<int>(std::count_if(rows.begin(), rows.end(),
                                              [postcode](const TownRow &row) { return row.Postcode == postcode; }));
    };
    for (const auto &seam : seams) {
        SCOPED_TRACE(seam.postcode);
        EXPECT_EQ(rowsIn(blocks[seam.laterBlock - 1], seam.postcode), seam.rowsBefore);
        EXPECT_EQ(rowsIn(blocks[seam.laterBlock], seam.postcode), seam.rowsAfter);
        EXPECT_EQ(TextAfter(blocks, seam.laterBlock, seam.postcode), TownText(seam.before, "VIC"));
        EXPECT_EQ(TextAfter(blocks, seam.laterBlock + 1, seam.postcode), TownText(seam.after, "VIC"));
    }
    // 3377 ends the first block whole; 3378 starts the second.
    EXPECT_EQ(TextAfter(blocks, 1, 3377), TownText("Warrak", "VIC"));
    EXPECT_TRUE(TextAfter(blocks, 1, 3378).isEmpty());
}

TEST_F(TownRows3352, FirstRowFollowsTheRowsOfTheBlockBefore)
{
    if (!LoadTowns068)
        GTEST_SKIP() << "the block holding the first rows of 3352 is not part of this build";
    const auto blocks = RunBlocksFrom(LoadTowns068);
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ(TextAfter(blocks, 1, 3352), TownText("Windermere", "VIC"));
    EXPECT_EQ(TextAfter(blocks, 2, 3352), TownText("Yendon", "VIC"));
    EXPECT_EQ(ItemDataOf(TownText("Yendon", "VIC")), std::multiset<int>{3352});
}

TEST_F(TownRows3352, LastBlockLeaves3669ToTheNextBlock)
{
    const auto blocks = RunBlocksFrom(LoadTowns069);
    ASSERT_GE(blocks.size(), OwnBlocks);
    EXPECT_EQ(TextAfter(blocks, OwnBlocks, 3669), TownText("Boho South", "VIC"));
    if (!LoadTowns080)
        GTEST_SKIP() << "the block holding the other rows of 3669 is not part of this build";
    EXPECT_EQ(TextAfter(blocks, OwnBlocks + 1, 3669), TownText("Violet Town", "VIC"));
    EXPECT_EQ(TownByPostcode[3669], TownText("Violet Town", "VIC"));
}

TEST_F(TownRows3352, TableHoldsTheLastRowOfEachPostcode)
{
    const struct
    {
        int postcode;
        const char *name;
        const char *label;
    } cases[] = {
        {3352, "Yendon", "VIC"},
        {3355, "Wendouree Village", "VIC"},
        {3378, "Yalla-y-poora", "VIC"},
        {3402, "Horsham", "VIC"},
        {3424, "Yaapeet", "VIC"},
        {3427, "Diggers Rest", "Melbourne"},
        {3434, "Springfield", "Melbourne"},
        {3442, "Woodend North", "Melbourne"},
        {3500, "Paringi", "NSW"},
        {3502, "Mildura", "VIC"},
        {3549, "Wemen", "VIC"},
        {3551, "Woodstock On Loddon", "VIC"},
        {3554, "Bendigo Dc", "VIC"},
        {3586, "Tyntynder South", "VIC"},
        {3644, "Yarroweyah", "VIC"},
        {3666, "Tarcombe", "VIC"},
    };
    RunBlocksFrom(LoadTowns069);
    for (const auto &c : cases)
        EXPECT_EQ(TownByPostcode[c.postcode], TownText(c.name, c.label)) << c.postcode;
    for (int empty : {3351, 3358, 3403, 3436, 3439, 3443, 3553, 3560, 3587, 3642, 3668})
        EXPECT_TRUE(TownByPostcode[empty].isEmpty()) << empty;
}

TEST_F(TownRows3352, LabelsOtherThanVictoria)
{
    const auto blocks = RunBlocksFrom(LoadTowns069);
    ASSERT_GE(blocks.size(), OwnBlocks);
    std::map<QString, int> labels;
    std::set<int> melbourne;
    std::vector<std::pair<int, QString>> nsw;
    std::size_t rows = 0;
    for (std::size_t b = 0; b < OwnBlocks; ++b)
        for (const TownRow &row : blocks[b]) {
            ++rows;
            const QString label = LabelOf(row);
            ++labels[label];
            if (label == "Melbourne")
                melbourne.insert(row.Postcode);
            if (label == "NSW")
                nsw.emplace_back(row.Postcode, QString::fromUtf8(row.Text));
        }
    EXPECT_EQ(rows, 1100u);
    EXPECT_EQ(labels, (std::map<QString, int>{{"VIC", 1063}, {"Melbourne", 32}, {"NSW", 5}}));
    EXPECT_EQ(melbourne, (std::set<int>{3427, 3428, 3429, 3430, 3431, 3432, 3433, 3434, 3435, 3437,
                                        3438, 3440, 3441, 3442}));
    const std::vector<std::pair<int, QString>> expectedNsw = {
        {3500, TownText("Paringi", "NSW")},  {3585, TownText("Murray Downs", "NSW")},
        {3586, TownText("Mallan", "NSW")},   {3644, TownText("Barooga", "NSW")},
        {3644, TownText("Lalalty", "NSW")},
    };
    EXPECT_EQ(nsw, expectedNsw);
}

// Names copied as written, and texts that several postcodes share: every row is its own item,
// carrying its own postcode.
TEST_F(TownRows3352, ListItemsCarryTheirOwnPostcodes)
{
    const struct
    {
        const char *name;
        const char *label;
        std::multiset<int> postcodes;
    } cases[] = {
        {"Yalla-y-poora", "VIC", {3378}},
        {"Ballarat Mc", "VIC", {3354}},
        {"Mckenzie Creek", "VIC", {3401}},
        {"St Helens Plains", "VIC", {3401}},
        {"Bridgewater On Loddon", "VIC", {3516}},
        {"Robinvale Irrigation District Section B", "VIC", {3549}},
        {"The Settlement", "VIC", {3561}},
        {"Mcevoys", "VIC", {3564}},
        {"Ky West", "VIC", {3621}},
        {"Puckapunyal Milpo", "VIC", {3662}},
        {"Springfield", "Melbourne", {3434}},
        {"Springfield", "VIC", {3531}},
        {"Mildura East", "VIC", {3500}},
        {"Murray Downs", "NSW", {3585}},
        {"Barooga", "NSW", {3644}},
        {"Horsham", "VIC", {3400, 3401, 3402}},
        {"Mildura", "VIC", {3500, 3502}},
        {"Bendigo", "VIC", {3550, 3552}},
        {"Kyabram", "VIC", {3619, 3620}},
        {"Cobram", "VIC", {3643, 3644}},
        {"Seymour", "VIC", {3660, 3661}},
    };
    const auto blocks = RunBlocksFrom(LoadTowns069);
    std::size_t rows = 0;
    for (const auto &block : blocks)
        rows += block.size();
    EXPECT_EQ(TownListItems().ListCount(), static_cast<int>(rows));
    for (const auto &c : cases)
        EXPECT_EQ(ItemDataOf(TownText(c.name, c.label)), c.postcodes) << c.name << " " << c.label;
}

} // namespace
