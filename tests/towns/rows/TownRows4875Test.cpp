#include "towns/TownTestSupport.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

using TownRows4875 = FreshTowns;

// The blocks LoadTowns124 to LoadTowns130.
constexpr std::size_t OwnBlocks = 7;

QString NameOf(const TownRow &row)
{
    return QString::fromUtf8(row.Text).section(',', 0, 0);
}

QString LabelOf(const TownRow &row)
{
    return QString::fromUtf8(row.Text).section(QChar(0xA0), 1);
}

// The item data of every list item whose text is exactly the given one, among the postcodes of
// these blocks.
std::multiset<int> ItemDataOf(const QString &text)
{
    std::multiset<int> postcodes;
    platform::SortedList &list = TownListItems();
    for (int i = 0; i < list.ListCount(); ++i)
        if (list.List(i) == text && list.ItemData(i) >= 4875 && list.ItemData(i) <= 5223)
            postcodes.insert(list.ItemData(i));
    return postcodes;
}

TEST_F(TownRows4875, EachBlockHasItsRowsInOrder)
{
    const struct
    {
        int postcodes;
        int firstPostcode;
        const char *firstText;
        int lastPostcode;
        const char *lastText;
    } shapes[OwnBlocks] = {
        {20, 4875, "Yam Island,\u00A0QLD", 5005, "University Of Adelaide,\u00A0Adelaide"},
        {25, 5006, "North Adelaide,\u00A0Adelaide", 5035, "Keswick,\u00A0Adelaide"},
        {23, 5035, "Keswick Terminal,\u00A0Adelaide", 5066, "Waterfall Gully,\u00A0Adelaide"},
        {26, 5066, "Wattle Park,\u00A0Adelaide", 5095, "The Levels,\u00A0Adelaide"},
        {22, 5096, "Gulfview Heights,\u00A0Adelaide", 5131, "Upper Hermitage,\u00A0Adelaide"},
        {34, 5132, "Paracombe,\u00A0Adelaide", 5172, "Willunga South,\u00A0Adelaide"},
        {16, 5172, "Yundi,\u00A0Adelaide", 5223, "Seal Bay,\u00A0SA"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns124);
    ASSERT_GE(blocks.size(), OwnBlocks);
    std::set<int> allPostcodes;
    const TownRow *previous = nullptr;
    for (std::size_t b = 0; b < OwnBlocks; ++b) {
        SCOPED_TRACE(124 + b);
        const auto &shape = shapes[b];
        const auto &rows = blocks[b];
        ASSERT_EQ(rows.size(), 100u);
        std::set<int> postcodes;
        for (const TownRow &row : rows) {
            postcodes.insert(row.Postcode);
            // Within a postcode the rows ascend by name alone ("Para Hills" before "Para Hills
            // West", "D'estrees Bay" before "De Mole River"), across a seam as well.
            if (previous && previous->Postcode == row.Postcode) {
                EXPECT_LT(NameOf(*previous), NameOf(row)) << row.Text;
            }
            previous = &row;
        }
        allPostcodes.insert(postcodes.begin(), postcodes.end());
        EXPECT_EQ(static_cast<int>(postcodes.size()), shape.postcodes);
        EXPECT_EQ(rows.front().Postcode, shape.firstPostcode);
        EXPECT_EQ(QString::fromUtf8(rows.front().Text), QString::fromUtf8(shape.firstText));
        EXPECT_EQ(rows.back().Postcode, shape.lastPostcode);
        EXPECT_EQ(QString::fromUtf8(rows.back().Text), QString::fromUtf8(shape.lastText));
    }
    EXPECT_EQ(allPostcodes.size(), 163u);
}

TEST_F(TownRows4875, RowsPerLabel)
{
    const struct
    {
        int qld;
        int adelaide;
        int sa;
    } perBlock[OwnBlocks] = {
        {87, 13, 0}, {0, 100, 0}, {0, 100, 0}, {0, 100, 0}, {0, 100, 0}, {0, 100, 0}, {0, 7, 93},
    };
    const auto blocks = RunBlocksFrom(LoadTowns124);
    ASSERT_GE(blocks.size(), OwnBlocks);
    std::map<int, std::set<QString>> labelsPerPostcode;
    for (std::size_t b = 0; b < OwnBlocks; ++b) {
        SCOPED_TRACE(124 + b);
        std::map<QString, int> counts;
        for (const TownRow &row : blocks[b]) {
            ++counts[LabelOf(row)];
            labelsPerPostcode[row.Postcode].insert(LabelOf(row));
        }
        EXPECT_EQ(counts["QLD"], perBlock[b].qld);
        EXPECT_EQ(counts["Adelaide"], perBlock[b].adelaide);
        EXPECT_EQ(counts["SA"], perBlock[b].sa);
        EXPECT_EQ(counts.size(), 3u) << "an unexpected label";
    }
    for (const auto &[postcode, labels] : labelsPerPostcode)
        EXPECT_EQ(labels.size(), 1u) << postcode;

    // Where the label changes: the last QLD row and the first Adelaide row in LoadTowns124, the
    // last Adelaide row and the first SA row in LoadTowns130 (row numbers from 1).
    const struct
    {
        std::size_t block;
        std::size_t row;
        int postcode;
        const char *text;
    } changes[] = {
        {0, 87, 4895, "Wujal Wujal,\u00A0QLD"},
        {0, 88, 5000, "Adelaide,\u00A0Adelaide"},
        {6, 7, 5174, "Sellicks Hill,\u00A0Adelaide"},
        {6, 8, 5201, "Blackfellows Creek,\u00A0SA"},
    };
    for (const auto &c : changes) {
        const TownRow &row = blocks[c.block][c.row - 1];
        EXPECT_EQ(row.Postcode, c.postcode) << c.text;
        EXPECT_EQ(QString::fromUtf8(row.Text), QString::fromUtf8(c.text));
    }
}

TEST_F(TownRows4875, SeamPostcodesTakeTheLaterBlocksText)
{
    // The postcode shared by block k and block k + 1 (counted from LoadTowns124), with the text
    // the table holds after block k and after block k + 1.
    const struct
    {
        int postcode;
        std::size_t earlierBlocks;
        const char *before;
        const char *after;
    } seams[] = {
        {5035, 2, "Keswick", "Keswick Terminal"},
        {5066, 3, "Waterfall Gully", "Wattle Park"},
        {5172, 6, "Willunga South", "Yundi"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns124);
    ASSERT_GE(blocks.size(), OwnBlocks);
    for (const auto &seam : seams) {
        SCOPED_TRACE(seam.postcode);
        EXPECT_EQ(TextAfter(blocks, seam.earlierBlocks, seam.postcode),
                  TownText(seam.before, "Adelaide"));
        EXPECT_EQ(TextAfter(blocks, seam.earlierBlocks + 1, seam.postcode),
                  TownText(seam.after, "Adelaide"));
    }
    EXPECT_EQ(TextAfter(blocks, 1, 4875), TownText("Yorke Island", "QLD"));
    EXPECT_EQ(TextAfter(blocks, OwnBlocks, 5223), TownText("Seal Bay", "SA"));
    if (LoadTowns131) {
        ASSERT_GT(blocks.size(), OwnBlocks);
        EXPECT_EQ(TextAfter(blocks, OwnBlocks + 1, 5223), TownText("Wisanger", "SA"));
    }
}

TEST_F(TownRows4875, FirstPostcodeContinuesFromTheBlockBefore)
{
    if (!LoadTowns123)
        GTEST_SKIP() << "LoadTowns123 is not part of this build";
    const auto blocks = RunBlocksFrom(LoadTowns123);
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ(TextAfter(blocks, 1, 4875), TownText("Warraber Island", "QLD"));
    EXPECT_EQ(TextAfter(blocks, 2, 4875), TownText("Yorke Island", "QLD"));
}

TEST_F(TownRows4875, TableHoldsTheLastRowOfEachPostcode)
{
    // The last row by name, which is not always the greatest whole text ("Para Hills,..." sorts
    // after "Para Hills West,...").
    const struct
    {
        int postcode;
        const char *name;
        const char *label;
    } cases[] = {
        {4875, "Yorke Island", "QLD"},
        {4878, "Yorkeys Knob", "QLD"},
        {4895, "Wujal Wujal", "QLD"},
        {5000, "Sturt Street", "Adelaide"},
        {5001, "Adelaide", "Adelaide"},
        {5005, "University Of Adelaide", "Adelaide"},
        {5010, "Regency Park Bc", "Adelaide"},
        {5067, "Rose Park", "Adelaide"},
        {5071, "Kent Town Dc", "Adelaide"},
        {5096, "Para Hills West", "Adelaide"},
        {5108, "Salisbury North Whites Road", "Adelaide"},
        {5174, "Sellicks Hill", "Adelaide"},
        {5202, "Myponga Beach", "SA"},
        {5222, "Willson River", "SA"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns124);
    ASSERT_GE(blocks.size(), OwnBlocks);
    for (const auto &c : cases)
        EXPECT_EQ(TownByPostcode[c.postcode], TownText(c.name, c.label)) << c.postcode;
    for (int empty : {4889, 4892, 4894, 4896, 4999, 5002, 5004, 5026, 5030, 5036, 5053, 5060,
                      5077, 5080, 5099, 5105, 5119, 5122, 5124, 5128, 5130, 5135, 5143, 5145,
                      5149, 5175, 5200, 5205, 5209, 5215, 5219})
        EXPECT_TRUE(TownByPostcode[empty].isEmpty()) << empty;

    // 27 postcodes keep a text that is not their greatest whole text.
    std::map<int, QString> greatest;
    for (std::size_t b = 0; b < OwnBlocks; ++b)
        for (const TownRow &row : blocks[b])
            greatest[row.Postcode] = std::max(greatest[row.Postcode], QString::fromUtf8(row.Text));
    int keptBelowGreatest = 0;
    for (const auto &[postcode, text] : greatest)
        keptBelowGreatest += TextAfter(blocks, OwnBlocks, postcode) != text;
    EXPECT_EQ(keptBelowGreatest, 27);
}

TEST_F(TownRows4875, ListItemsCarryTheirOwnPostcode)
{
    const auto blocks = RunBlocksFrom(LoadTowns124);
    ASSERT_GE(blocks.size(), OwnBlocks);

    // One item per row: the later blocks add only the last rows of 5223 to this range.
    std::size_t laterRows = 0;
    for (std::size_t b = OwnBlocks; b < blocks.size(); ++b)
        for (const TownRow &row : blocks[b])
            laterRows += row.Postcode <= 5223;
    platform::SortedList &list = TownListItems();
    std::size_t items = 0;
    for (int i = 0; i < list.ListCount(); ++i)
        items += list.ItemData(i) >= 4875 && list.ItemData(i) <= 5223;
    EXPECT_EQ(items, 700 + laterRows);

    // Texts under several postcodes, and a name under two labels.
    const struct
    {
        const char *name;
        const char *label;
        std::multiset<int> postcodes;
    } cases[] = {
        {"Adelaide", "Adelaide", {5000, 5001}},
        {"Kent Town", "Adelaide", {5067, 5071}},
        {"Regency Park", "Adelaide", {5010}},
        {"Smithfield", "QLD", {4878}},
        {"Smithfield", "Adelaide", {5114}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ItemDataOf(TownText(c.name, c.label)), c.postcodes) << c.name << " " << c.label;
}

TEST_F(TownRows4875, NamesAreStoredExactly)
{
    // Apostrophes, "Mc" names, capitalised short words, and city words inside names.
    const std::pair<int, const char *> cases[] = {
        {4886, "Millaa Millaa,\u00A0QLD"},
        {5000, "Adelaide Bc,\u00A0Adelaide"},
        {5005, "The University Of Adelaide,\u00A0Adelaide"},
        {5006, "North Adelaide Melbourne St,\u00A0Adelaide"},
        {5010, "Regency Park Bc,\u00A0Adelaide"},
        {5109, "Salisbury East Northbri Ave,\u00A0Adelaide"},
        {5150, "Eagle On The Hill,\u00A0Adelaide"},
        {5157, "Mcharg Creek,\u00A0Adelaide"},
        {5158, "O'halloran Hill Dc,\u00A0Adelaide"},
        {5166, "O'sullivan Beach,\u00A0Adelaide"},
        {5171, "Mclaren Vale,\u00A0Adelaide"},
        {5211, "Mccracken,\u00A0SA"},
        {5223, "Bay Of Shoals,\u00A0SA"},
        {5223, "Brownlow Ki,\u00A0SA"},
        {5223, "D'estrees Bay,\u00A0SA"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns124);
    ASSERT_GE(blocks.size(), OwnBlocks);
    std::multiset<std::pair<int, QString>> rows;
    for (std::size_t b = 0; b < OwnBlocks; ++b)
        for (const TownRow &row : blocks[b])
            rows.insert({row.Postcode, QString::fromUtf8(row.Text)});
    for (const auto &[postcode, text] : cases)
        EXPECT_EQ(rows.count({postcode, QString::fromUtf8(text)}), 1u) << postcode << " " << text;
}

} // namespace
