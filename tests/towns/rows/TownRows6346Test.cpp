#include "towns/TownTestSupport.h"

#include <algorithm>
#include <set>

namespace {

constexpr std::size_t BlockCount = 9; // LoadTowns152 to LoadTowns160

QString LabelOf(const TownRow &row)
{
    return QString::fromUtf8(row.Text).section(QChar(0xA0), 1);
}

// The item data of every list item with exactly this text, in list order.
std::multiset<int> ItemsWithText(const QString &text)
{
    platform::SortedList &list = TownListItems();
    std::multiset<int> postcodes;
    for (int i = 0; i < list.ListCount(); ++i)
        if (list.List(i) == text)
            postcodes.insert(list.ItemData(i));
    return postcodes;
}

using TownRows6346 = FreshTowns;

TEST_F(TownRows6346, EachBlockHasItsRowsInOrder)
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
        {100, 29, 6346, "Fitzgerald River National Park", "WA", 6393, "Cordering", "WA"},
        {100, 26, 6393, "Duranillin", "WA", 6426, "South Yilgarn", "WA"},
        {100, 20, 6426, "Southern Cross", "WA", 6450, "Monjingup", "WA"},
        {100, 27, 6450, "Munglinup", "WA", 6503, "Neergabby", "WA"},
        {100, 23, 6503, "Orange Springs", "WA", 6532, "Binnu", "WA"},
        {100, 11, 6532, "Bootenal", "WA", 6567, "Julimar", "WA"},
        {100, 31, 6567, "Moondyne", "WA", 6701, "Woodleigh", "WA"},
        {100, 21, 6701, "Wooramel", "WA", 6751, "Karijini", "WA"},
        {100, 85, 6751, "Mount Sheila", "WA", 6955, "Willetton", "Perth"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns152);
    ASSERT_GE(blocks.size(), BlockCount);
    for (std::size_t b = 0; b < BlockCount; ++b) {
        SCOPED_TRACE(152 + b);
        const auto &shape = shapes[b];
        const auto &rows = blocks[b];
        ASSERT_EQ(static_cast<int>(rows.size()), shape.rows);
        std::set<int> postcodes;
        for (const TownRow &row : rows)
            postcodes.insert(row.Postcode);
        EXPECT_EQ(static_cast<int>(postcodes.size()), shape.postcodes);
        EXPECT_EQ(rows.front().Postcode, shape.firstPostcode);
        EXPECT_EQ(QString::fromUtf8(rows.front().Text), TownText(shape.firstName, shape.firstLabel));
        EXPECT_EQ(rows.back().Postcode, shape.lastPostcode);
        EXPECT_EQ(QString::fromUtf8(rows.back().Text), TownText(shape.lastName, shape.lastLabel));
    }

    // The blocks add one list item per row: 900, whatever later blocks the build has.
    std::size_t laterRows = 0;
    for (std::size_t b = BlockCount; b < blocks.size(); ++b)
        laterRows += blocks[b].size();
    EXPECT_EQ(static_cast<std::size_t>(TownListItems().ListCount()) - laterRows, 900u);
}

TEST_F(TownRows6346, TableHoldsTheLastRowOfEachPostcode)
{
    const struct
    {
        int postcode;
        const char *name;
        const char *label;
    } cases[] = {
        {6346, "West River", "WA"},
        {6365, "Kulin West", "WA"},
        {6401, "Wongamine", "WA"},
        {6430, "Yilkari", "WA"},
        {6433, "Kalgoorlie", "WA"},
        {6443, "Widgiemooltha", "WA"},
        {6530, "Woorree", "WA"},
        {6531, "Geraldton", "WA"},
        {6566, "West Toodyay", "WA"},
        {6630, "Woolgorong", "WA"},
        {6714, "Stove Hill", "WA"},
        {6726, "Cable Beach", "WA"},
        {6770, "Tanami", "WA"},
        {6799, "West Island Cocos (keeling) Islands", "WA"},
        {6832, "Perth East St Georges Tce", "Perth"},
        {6916, "Osborne Park Dc", "Perth"},
        {6955, "Willetton", "Perth"},
    };
    RunBlocksFrom(LoadTowns152);
    for (const auto &c : cases)
        EXPECT_EQ(TownByPostcode[c.postcode], TownText(c.name, c.label)) << c.postcode;

    // 265 of the 610 postcodes 6346-6955 have rows; the others stay empty.
    int filled = 0;
    for (int postcode = 6346; postcode <= 6955; ++postcode)
        filled += !TownByPostcode[postcode].isEmpty();
    EXPECT_EQ(filled, 265);
    for (int empty : {6347, 6382, 6417, 6453, 6500, 6529, 6555, 6647, 6700, 6750, 6797, 6801, 6950})
        EXPECT_TRUE(TownByPostcode[empty].isEmpty()) << empty;
}

TEST_F(TownRows6346, StraddlingPostcodesTakeTheLaterBlocksText)
{
    const struct
    {
        std::size_t laterBlock; // index among the blocks run, 0 being LoadTowns152
        int postcode;
        const char *before;
        const char *after;
    } cases[] = {
        {1, 6393, "Cordering", "Trigwell"},
        {2, 6426, "South Yilgarn", "Yellowdine"},
        {3, 6450, "Monjingup", "Windabout"},
        {4, 6503, "Neergabby", "Yeal"},
        {5, 6532, "Binnu", "Yuna"},
        {6, 6567, "Julimar", "Moondyne"},
        {7, 6701, "Woodleigh", "Yandoo Creek"},
        {8, 6751, "Karijini", "Wittenoom"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns152);
    ASSERT_GE(blocks.size(), BlockCount);
    for (const auto &c : cases) {
        EXPECT_EQ(TextAfter(blocks, c.laterBlock, c.postcode), TownText(c.before, "WA")) << c.postcode;
        EXPECT_EQ(TextAfter(blocks, c.laterBlock + 1, c.postcode), TownText(c.after, "WA"))
            << c.postcode;
        EXPECT_EQ(TownByPostcode[c.postcode], TownText(c.after, "WA")) << c.postcode;
    }
}

TEST_F(TownRows6346, EveryRowGivesAnItemWithItsPostcode)
{
    const struct
    {
        int postcode;
        int items;
    } cases[] = {
        {6393, 4}, {6401, 18}, {6426, 14}, {6433, 3},  {6450, 23}, {6503, 20},
        {6530, 23}, {6532, 59}, {6567, 3},  {6701, 28}, {6714, 20}, {6751, 10},
    };
    RunBlocksFrom(LoadTowns152);
    platform::SortedList &list = TownListItems();
    for (const auto &c : cases) {
        int items = 0;
        for (int i = 0; i < list.ListCount(); ++i)
            items += list.ItemData(i) == c.postcode;
        EXPECT_EQ(items, c.items) << c.postcode;
    }
}

TEST_F(TownRows6346, EqualTextsKeepAnItemPerRow)
{
    const struct
    {
        const char *name;
        const char *label;
        std::multiset<int> postcodes;
    } cases[] = {
        // 6433 really lists Kalgoorlie twice.
        {"Kalgoorlie", "WA", {6430, 6433, 6433}},
        {"Hannans", "WA", {6430, 6433}},
        {"Geraldton", "WA", {6530, 6531}},
        {"Perth", "Perth",
         {6800, 6809, 6817, 6820, 6827, 6830, 6837, 6838, 6839, 6840, 6841, 6842, 6843, 6844, 6845,
          6846, 6847, 6848}},
        {"Tuart Hill", "Perth", {6937, 6938, 6939, 6940}},
        {"Leederville", "Perth", {6900, 6902, 6903}},
        {"Osborne Park", "Perth", {6916, 6917}},
    };
    RunBlocksFrom(LoadTowns152);
    for (const auto &c : cases)
        EXPECT_EQ(ItemsWithText(TownText(c.name, c.label)), c.postcodes) << c.name;
}

TEST_F(TownRows6346, LabelTurnsFromWaToPerthAt6800)
{
    const auto blocks = RunBlocksFrom(LoadTowns152);
    ASSERT_GE(blocks.size(), BlockCount);
    int wa = 0, perth = 0;
    for (std::size_t b = 0; b < BlockCount; ++b)
        for (const TownRow &row : blocks[b]) {
            const QString label = LabelOf(row);
            EXPECT_EQ(label, row.Postcode < 6800 ? "WA" : "Perth") << row.Text;
            wa += label == "WA";
            perth += label == "Perth";
        }
    EXPECT_EQ(wa, 823);
    EXPECT_EQ(perth, 77);
    // In the last block the first 23 rows are WA, up to the Cocos Islands of 6799.
    EXPECT_EQ(QString::fromUtf8(blocks[8][22].Text),
              TownText("West Island Cocos (keeling) Islands", "WA"));
    EXPECT_EQ(QString::fromUtf8(blocks[8][23].Text), TownText("Perth", "Perth"));
}

TEST_F(TownRows6346, NamesAreStoredAsWritten)
{
    const struct
    {
        int postcode;
        const char *name;
        const char *label;
    } cases[] = {
        {6450, "Cape Le Grand", "WA"},
        {6722, "De Grey", "WA"},
        {6728, "St George Ranges", "WA"},
        {6770, "Mcbeath", "WA"},
        {6799, "Home Island Cocos (keeling) Islands", "WA"},
        {6798, "Christmas Island", "WA"},
        {6831, "Perth St Georges Tce", "Perth"},
        {6849, "Perth Bc", "Perth"},
        {6919, "Joondalup Dc", "Perth"},
        {6365, "Kulin", "WA"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns152);
    ASSERT_GE(blocks.size(), BlockCount);
    for (const auto &c : cases) {
        const QString text = TownText(c.name, c.label);
        bool found = false;
        for (std::size_t b = 0; b < BlockCount && !found; ++b)
            found = std::any_of(blocks[b].begin(), blocks[b].end(), [&](const TownRow &row) {
                return row.Postcode == c.postcode && QString::fromUtf8(row.Text) == text;
            });
        EXPECT_TRUE(found) << c.postcode << " " << c.name;
    }
}

} // namespace
