#include "towns/TownTestSupport.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

constexpr std::size_t BlockCount = 10; // LoadTowns161 to LoadTowns170, the end of the chain

QString LabelOf(const TownRow &row)
{
    return QString::fromUtf8(row.Text).section(QChar(0xA0), 1);
}

// The item data of every list item with exactly this text.
std::multiset<int> ItemsWithText(const QString &text)
{
    platform::SortedList &list = TownListItems();
    std::multiset<int> postcodes;
    for (int i = 0; i < list.ListCount(); ++i)
        if (list.List(i) == text)
            postcodes.insert(list.ItemData(i));
    return postcodes;
}

std::multiset<int> Range(int first, int last)
{
    std::multiset<int> postcodes;
    for (int postcode = first; postcode <= last; ++postcode)
        postcodes.insert(postcode);
    return postcodes;
}

std::multiset<int> Join(std::multiset<int> a, const std::multiset<int> &b)
{
    a.insert(b.begin(), b.end());
    return a;
}

using TownRows6956 = FreshTowns;

TEST_F(TownRows6956, EachBlockHasItsRowsInOrder)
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
    } shapes[] = {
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
    std::set<int> allPostcodes;
    for (std::size_t b = 0; b < BlockCount; ++b) {
        SCOPED_TRACE(161 + b);
        const auto &shape = shapes[b];
        const auto &rows = blocks[b];
        ASSERT_EQ(static_cast<int>(rows.size()), shape.rows);
        std::set<int> postcodes;
        for (const TownRow &row : rows)
            postcodes.insert(row.Postcode);
        allPostcodes.insert(postcodes.begin(), postcodes.end());
        EXPECT_EQ(static_cast<int>(postcodes.size()), shape.postcodes);
        EXPECT_EQ(rows.front().Postcode, shape.firstPostcode);
        EXPECT_EQ(QString::fromUtf8(rows.front().Text), TownText(shape.firstName, shape.firstLabel));
        EXPECT_EQ(rows.back().Postcode, shape.lastPostcode);
        EXPECT_EQ(QString::fromUtf8(rows.back().Text), TownText(shape.lastName, shape.lastLabel));
    }
    // 923 rows of 260 postcodes, one list item per row.
    EXPECT_EQ(allPostcodes.size(), 260u);
    EXPECT_EQ(TownListItems().ListCount(), 923);
}

TEST_F(TownRows6956, LabelsFollowThePostcodeRanges)
{
    const auto blocks = RunBlocksFrom(LoadTowns161);
    ASSERT_EQ(blocks.size(), BlockCount);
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
    EXPECT_EQ(rowsPerLabel,
              (std::map<QString, int>{{"Perth", 29}, {"TAS", 827}, {"Melbourne", 45}, {"Brisbane", 22}}));
}

TEST_F(TownRows6956, TableHoldsTheLastRowOfEachPostcode)
{
    const struct
    {
        int postcode;
        const char *name;
        const char *label;
    } cases[] = {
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
    for (const auto &c : cases)
        EXPECT_EQ(TownByPostcode[c.postcode], TownText(c.name, c.label)) << c.postcode;
    for (int empty : {6962, 6998, 7003, 7029, 7251, 7801, 7924, 8000, 8866, 8872, 9003, 9727, 9730, 9999})
        EXPECT_TRUE(TownByPostcode[empty].isEmpty()) << empty;
}

TEST_F(TownRows6956, StraddlingPostcodesTakeTheLaterBlocksText)
{
    const struct
    {
        std::size_t laterBlock; // index among the blocks run, 0 being LoadTowns161
        int postcode;
        const char *before;
        const char *after;
        int rows;
    } cases[] = {
        {1, 7030, "Bagdad North", "Wilburville", 34},
        {2, 7120, "Andover", "York Plains", 19},
        {3, 7170, "Roches Beach", "Seven Mile Beach", 5},
        {4, 7249, "Kings Meadows", "Youngtown", 4},
        {6, 7304, "Mole Creek", "Western Creek", 29},
        {7, 7320, "Brooklyn", "Wivenhoe", 19},
        {8, 7330, "West Montagu", "Woolnorth", 28},
    };
    const auto blocks = RunBlocksFrom(LoadTowns161);
    ASSERT_EQ(blocks.size(), BlockCount);
    platform::SortedList &list = TownListItems();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.postcode);
        EXPECT_EQ(TextAfter(blocks, c.laterBlock, c.postcode), TownText(c.before, "TAS"));
        EXPECT_EQ(TextAfter(blocks, c.laterBlock + 1, c.postcode), TownText(c.after, "TAS"));
        EXPECT_EQ(TownByPostcode[c.postcode], TownText(c.after, "TAS"));
        int items = 0;
        for (int i = 0; i < list.ListCount(); ++i)
            items += list.ItemData(i) == c.postcode;
        EXPECT_EQ(items, c.rows);
    }
}

// The previous block ends with 6955 and this run begins with 6956: no postcode straddles the seam.
TEST_F(TownRows6956, SeamWithThePreviousBlockSplitsNoPostcode)
{
    if (!LoadTowns160)
        GTEST_SKIP() << "LoadTowns160 is not in this build";
    const auto blocks = RunBlocksFrom(LoadTowns160);
    ASSERT_EQ(blocks.size(), BlockCount + 1);
    EXPECT_EQ(blocks[0].back().Postcode, 6955);
    EXPECT_EQ(TextAfter(blocks, 1, 6955), TownText("Willetton", "Perth"));
    EXPECT_EQ(TextAfter(blocks, 2, 6955), TownText("Willetton", "Perth"));
    EXPECT_EQ(TextAfter(blocks, 1, 6956), QString());
    EXPECT_EQ(TextAfter(blocks, 2, 6956), TownText("Melville", "Perth"));
}

TEST_F(TownRows6956, EqualTextsKeepAnItemPerRow)
{
    const struct
    {
        const char *name;
        const char *label;
        std::multiset<int> postcodes;
    } cases[] = {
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
    for (const auto &c : cases)
        EXPECT_EQ(ItemsWithText(TownText(c.name, c.label)), c.postcodes) << c.name;
}

TEST_F(TownRows6956, NamesAreStoredAsWritten)
{
    const struct
    {
        int postcode;
        const char *name;
        const char *label;
    } cases[] = {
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
    for (const auto &c : cases) {
        const QString text = TownText(c.name, c.label);
        const bool found = std::any_of(blocks.begin(), blocks.end(), [&](const auto &rows) {
            return std::any_of(rows.begin(), rows.end(), [&](const TownRow &row) {
                return row.Postcode == c.postcode && QString::fromUtf8(row.Text) == text;
            });
        });
        EXPECT_TRUE(found) << c.postcode << " " << c.name;
    }
}

// With every block present, the chain loads the whole town data.
TEST_F(TownRows6956, WholeChainHoldsEveryTown)
{
    if (PresentTownBlocks() != 170)
        GTEST_SKIP() << "only " << PresentTownBlocks() << " of the 170 blocks are in this build";
    const auto blocks = RunBlocksFrom(LoadTowns001);
    ASSERT_EQ(blocks.size(), 170u);
    EXPECT_EQ(TownListItems().ListCount(), 16922);
    int filled = 0;
    for (const QString &text : TownByPostcode)
        filled += !text.isEmpty();
    EXPECT_EQ(filled, 3313);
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
    for (const auto &c : cases)
        EXPECT_EQ(static_cast<int>(ItemsWithText(TownText(c.name, c.label)).size()), c.items) << c.name;
}

} // namespace
