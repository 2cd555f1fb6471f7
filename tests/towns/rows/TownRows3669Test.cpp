#include "towns/TownTestSupport.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

namespace {

using TownRows3669 = FreshTowns;

constexpr std::size_t OwnBlocks = 11; // LoadTowns080 to LoadTowns090

QString LabelOf(const TownRow &row)
{
    return QString::fromUtf8(row.Text).section(QChar(0xA0), 1);
}

std::string_view NameOf(const TownRow &row)
{
    const std::string_view text(row.Text);
    return text.substr(0, text.find(','));
}

int RowsOf(std::span<const TownRow> rows, int postcode)
{
    return static_cast<int>(
        std::count_if(rows.begin(), rows.end(), [postcode](const TownRow &row) { return row.Postcode == postcode; }));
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

TEST_F(TownRows3669, EachBlockHasItsRowsAndLabels)
{
    const struct
    {
        int rows;
        int postcodes;
        int firstPostcode;
        QString firstText;
        int lastPostcode;
        QString lastText;
        std::map<QString, int> labels;
    } shapes[] = {
        {100, 14, 3669, TownText("Creek Junction", "VIC"), 3688, TownText("Indigo Valley", "VIC"), {{"VIC", 100}}},
        {100, 21, 3689, TownText("Wodonga", "VIC"), 3717, TownText("Ghin Ghin", "VIC"), {{"VIC", 99}, {"NSW", 1}}},
        {100, 21, 3717, TownText("Glenburn", "VIC"), 3741, TownText("Hotham Heights", "VIC"), {{"VIC", 100}}},
        {100, 43, 3741, TownText("Mount Hotham", "VIC"), 3799, TownText("Reefton", "Melbourne"),
         {{"VIC", 11}, {"Melbourne", 89}}},
        {100, 23, 3799, TownText("Warburton", "Melbourne"), 3825, TownText("Thalloo", "VIC"),
         {{"Melbourne", 22}, {"VIC", 78}}},
        {100, 18, 3825, TownText("Thomson", "VIC"), 3858, TownText("Arbuckle", "VIC"), {{"VIC", 100}}},
        {100, 12, 3858, TownText("Billabong", "VIC"), 3875, TownText("Goon Nure", "VIC"), {{"VIC", 100}}},
        {100, 15, 3875, TownText("Granite Rock", "VIC"), 3896, TownText("Nunniong", "VIC"), {{"VIC", 100}}},
        {100, 40, 3896, TownText("Swifts Creek", "VIC"), 3950, TownText("Strzelecki", "VIC"),
         {{"VIC", 55}, {"Melbourne", 45}}},
        {100, 18, 3950, TownText("Whitelaw", "VIC"), 3977, TownText("Junction Village", "Melbourne"),
         {{"VIC", 89}, {"Melbourne", 11}}},
        {100, 29, 3977, TownText("Sandhurst", "Melbourne"), 4017, TownText("Bracken Ridge", "Brisbane"),
         {{"Melbourne", 15}, {"VIC", 44}, {"Brisbane", 41}}},
    };
    const auto blocks = RunBlocksFrom(LoadTowns080);
    ASSERT_GE(blocks.size(), OwnBlocks);
    for (std::size_t b = 0; b < OwnBlocks; ++b) {
        SCOPED_TRACE(80 + b);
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
        EXPECT_EQ(labels, shape.labels);
        EXPECT_EQ(rows.front().Postcode, shape.firstPostcode);
        EXPECT_EQ(QString::fromUtf8(rows.front().Text), shape.firstText);
        EXPECT_EQ(rows.back().Postcode, shape.lastPostcode);
        EXPECT_EQ(QString::fromUtf8(rows.back().Text), shape.lastText);
    }
}

// Within a postcode the rows follow their names by character code ("Lake Tyers Beach" before
// "Lakes Entrance", "Rosebud" before "Rosebud Plaza"), so the table keeps the last name.
TEST_F(TownRows3669, RowsOfAPostcodeFollowTheirNames)
{
    const auto blocks = RunBlocksFrom(LoadTowns080);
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

TEST_F(TownRows3669, StraddlingPostcodesTakeTheLaterBlocksText)
{
    const struct
    {
        int postcode;
        std::size_t laterBlock; // index among the blocks run from LoadTowns080
        int rowsBefore;
        QString before;
        int rowsAfter;
        QString after;
    } seams[] = {
        {3717, 2, 2, TownText("Ghin Ghin", "VIC"), 6, TownText("Yea", "VIC")},
        {3741, 3, 5, TownText("Hotham Heights", "VIC"), 2, TownText("Smoko", "VIC")},
        {3799, 4, 5, TownText("Reefton", "Melbourne"), 2, TownText("Wesburn", "Melbourne")},
        {3825, 5, 22, TownText("Thalloo", "VIC"), 8, TownText("Yallourn North", "VIC")},
        {3858, 6, 1, TownText("Arbuckle", "VIC"), 19, TownText("Yangoura", "VIC")},
        {3875, 7, 13, TownText("Goon Nure", "VIC"), 16, TownText("Wy Yung", "VIC")},
        {3896, 8, 3, TownText("Nunniong", "VIC"), 2, TownText("Tongio", "VIC")},
        {3950, 9, 4, TownText("Strzelecki", "VIC"), 1, TownText("Whitelaw", "VIC")},
        {3977, 10, 8, TownText("Junction Village", "Melbourne"), 2, TownText("Skye", "Melbourne")},
    };
    const auto blocks = RunBlocksFrom(LoadTowns080);
    ASSERT_GE(blocks.size(), OwnBlocks);
    for (const auto &seam : seams) {
        SCOPED_TRACE(seam.postcode);
        EXPECT_EQ(RowsOf(blocks[seam.laterBlock - 1], seam.postcode), seam.rowsBefore);
        EXPECT_EQ(RowsOf(blocks[seam.laterBlock], seam.postcode), seam.rowsAfter);
        EXPECT_EQ(TextAfter(blocks, seam.laterBlock, seam.postcode), seam.before);
        EXPECT_EQ(TextAfter(blocks, seam.laterBlock + 1, seam.postcode), seam.after);
    }
    // 3688 ends the first block whole; 3689 starts the second.
    EXPECT_EQ(TextAfter(blocks, 1, 3688), TownText("Indigo Valley", "VIC"));
    EXPECT_TRUE(TextAfter(blocks, 1, 3689).isEmpty());
}

// 3669 begins with Boho and Boho South in the block before; this subsystem loads its other
// eight rows, ending with Violet Town.
TEST_F(TownRows3669, FirstBlockCompletes3669)
{
    {
        const auto blocks = RunBlocksFrom(LoadTowns080);
        ASSERT_GE(blocks.size(), 1u);
        EXPECT_EQ(RowsOf(blocks[0], 3669), 8);
        EXPECT_EQ(TextAfter(blocks, 1, 3669), TownText("Violet Town", "VIC"));
    }
    if (!LoadTowns079)
        GTEST_SKIP() << "the block holding the first rows of 3669 is not part of this build";
    const auto blocks = RunBlocksFrom(LoadTowns079);
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ(TextAfter(blocks, 1, 3669), TownText("Boho South", "VIC"));
    EXPECT_EQ(TextAfter(blocks, 2, 3669), TownText("Violet Town", "VIC"));
    EXPECT_EQ(TownByPostcode[3669], TownText("Violet Town", "VIC"));
    int items = 0;
    for (int i = 0; i < TownListItems().ListCount(); ++i)
        items += TownListItems().ItemData(i) == 3669;
    EXPECT_EQ(items, 10);
}

TEST_F(TownRows3669, LastBlockLeaves4017ToTheNextBlock)
{
    const auto blocks = RunBlocksFrom(LoadTowns080);
    ASSERT_GE(blocks.size(), OwnBlocks);
    EXPECT_EQ(TextAfter(blocks, OwnBlocks, 4017), TownText("Bracken Ridge", "Brisbane"));
    if (!LoadTowns091)
        GTEST_SKIP() << "the block holding the other rows of 4017 is not part of this build";
    EXPECT_EQ(TextAfter(blocks, OwnBlocks + 1, 4017), TownText("Shorncliffe", "Brisbane"));
}

// The label changes only between postcodes, in runs; the one exception is Bringenbrong, the
// New South Wales row among the Victorian rows of 3707.
TEST_F(TownRows3669, LabelsRunByPostcode)
{
    const struct
    {
        int first;
        int last;
        const char *label;
    } runs[] = {
        {3669, 3749, "VIC"},       {3750, 3810, "Melbourne"}, {3812, 3909, "VIC"},
        {3910, 3920, "Melbourne"}, {3921, 3925, "VIC"},       {3926, 3944, "Melbourne"},
        {3945, 3971, "VIC"},       {3975, 3978, "Melbourne"}, {3979, 3979, "VIC"},
        {3980, 3981, "Melbourne"}, {3984, 3996, "VIC"},       {4000, 4017, "Brisbane"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns080);
    ASSERT_GE(blocks.size(), OwnBlocks);
    std::map<QString, int> labels;
    std::set<int> postcodes;
    std::size_t rows = 0;
    for (std::size_t b = 0; b < OwnBlocks; ++b)
        for (const TownRow &row : blocks[b]) {
            ++rows;
            postcodes.insert(row.Postcode);
            const QString label = LabelOf(row);
            ++labels[label];
            const auto run = std::find_if(std::begin(runs), std::end(runs), [&row](const auto &r) {
                return r.first <= row.Postcode && row.Postcode <= r.last;
            });
            ASSERT_NE(run, std::end(runs)) << row.Text;
            if (QString::fromUtf8(row.Text) == TownText("Bringenbrong", "NSW"))
                EXPECT_EQ(row.Postcode, 3707);
            else
                EXPECT_EQ(label, run->label) << row.Text;
        }
    for (const auto &run : runs) {
        EXPECT_TRUE(postcodes.count(run.first)) << run.first;
        EXPECT_TRUE(postcodes.count(run.last)) << run.last;
    }
    EXPECT_EQ(rows, 1100u);
    EXPECT_EQ(postcodes.size(), 245u);
    EXPECT_EQ(labels, (std::map<QString, int>{{"VIC", 876}, {"Melbourne", 182}, {"Brisbane", 41}, {"NSW", 1}}));
}

TEST_F(TownRows3669, TableHoldsTheLastRowOfEachPostcode)
{
    const struct
    {
        int postcode;
        const char *name;
        const char *label;
    } cases[] = {
        {3678, "Whitlands", "VIC"},
        {3707, "Towong Upper", "VIC"},
        {3749, "Yackandandah", "VIC"},
        {3750, "Wollert", "Melbourne"},
        {3810, "Rythdale", "Melbourne"},
        {3812, "Nar Nar Goon North", "VIC"},
        {3853, "Sale", "VIC"},
        {3898, "Shannonvale", "VIC"},
        {3909, "Toorloo Arm", "VIC"},
        {3920, "Hmas Cerberus", "Melbourne"},
        {3921, "Tankerton", "VIC"},
        {3939, "Rosebud Plaza", "Melbourne"},
        {3971, "Yarram", "VIC"},
        {3975, "Lyndhurst", "Melbourne"},
        {3979, "Korrine", "VIC"},
        {3981, "Yannathan", "Melbourne"},
        {3996, "Pound Creek", "VIC"},
        {4000, "Spring Hill", "Brisbane"},
        {4014, "Virginia Dc", "Brisbane"},
    };
    RunBlocksFrom(LoadTowns080);
    for (const auto &c : cases)
        EXPECT_EQ(TownByPostcode[c.postcode], TownText(c.name, c.label)) << c.postcode;
    for (int empty : {3674, 3716, 3742, 3811, 3855, 3914, 3924, 3974, 3999, 4015, 4016})
        EXPECT_TRUE(TownByPostcode[empty].isEmpty()) << empty;
}

// Names copied as written, and texts that several postcodes share: every row is its own item,
// carrying its own postcode.
TEST_F(TownRows3669, ListItemsCarryTheirOwnPostcodes)
{
    const struct
    {
        const char *name;
        const char *label;
        std::multiset<int> postcodes;
    } cases[] = {
        {"Bringenbrong", "NSW", {3707}},
        {"Mcmahons Creek", "Melbourne", {3799}},
        {"Healesville Main Street", "Melbourne", {3777}},
        {"Mt Baw Baw", "VIC", {3833}},
        {"Gippsland Mc", "VIC", {3841}},
        {"Sale East Raaf", "VIC", {3852}},
        {"Mcloughlins Beach", "VIC", {3874}},
        {"W Tree", "VIC", {3885}},
        {"Hmas Cerberus", "Melbourne", {3920}},
        {"Mccrae", "Melbourne", {3938}},
        {"Koo Wee Rup North", "Melbourne", {3981}},
        {"Brisbane Gpo", "Brisbane", {4000}},
        {"Fortitude Valley Bc", "Brisbane", {4006}},
        {"Benalla", "VIC", {3671, 3672}},
        {"Wangaratta", "VIC", {3676, 3677}},
        {"Wodonga", "VIC", {3689, 3690}},
        {"Mansfield", "VIC", {3722, 3724}},
        {"Myrtleford", "VIC", {3736, 3737}},
        {"Merrijig", "VIC", {3723, 3875}},
        {"Sale", "VIC", {3850, 3853}},
        {"Spring Hill", "Brisbane", {4000, 4004}},
    };
    const auto blocks = RunBlocksFrom(LoadTowns080);
    std::size_t rows = 0;
    for (const auto &block : blocks)
        rows += block.size();
    EXPECT_EQ(TownListItems().ListCount(), static_cast<int>(rows));
    for (const auto &c : cases)
        EXPECT_EQ(ItemDataOf(TownText(c.name, c.label)), c.postcodes) << c.name << " " << c.label;
}

} // namespace
