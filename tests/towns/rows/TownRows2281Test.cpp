#include "towns/TownTestSupport.h"

#include <QRegularExpression>

#include <cstring>
#include <map>
#include <set>

namespace {

using TownRows2281 = FreshTowns;

// The blocks of the postcodes 2281-2422, LoadTowns016 to LoadTowns024.
constexpr std::size_t OwnBlocks = 9;

QString NswText(const char *name)
{
    return TownText(name, "NSW");
}

// The item data of the suburb list's items with exactly this text, within 2281-2422: other
// blocks, when present, may list the same text under postcodes of their own.
std::multiset<int> ItemDataOf(const QString &text)
{
    platform::SortedList &list = TownListItems();
    std::multiset<int> postcodes;
    for (int i = list.FindString(text); i >= 0 && i < list.ListCount() && list.List(i) == text; ++i)
        if (list.ItemData(i) >= 2281 && list.ItemData(i) <= 2422)
            postcodes.insert(list.ItemData(i));
    return postcodes;
}

TEST_F(TownRows2281, EachBlockHasItsRowsInOrder)
{
    const struct
    {
        int rows;
        int postcodes;
        int firstPostcode;
        const char *firstName;
        int lastPostcode;
        const char *lastName;
    } shapes[] = {
        {100, 22, 2281, "Murrays Beach", 2304, "Sandgate"},
        {100, 18, 2304, "Warabrook", 2322, "Lenaghan"},
        {100, 9, 2322, "Stockrington", 2330, "Camberwell"},
        {100, 7, 2330, "Carrowbrook", 2337, "Middle Brook"},
        {100, 10, 2337, "Moobi", 2346, "Rushes Creek"},
        {100, 14, 2346, "Upper Manilla", 2360, "Howell"},
        {100, 7, 2360, "Inverell", 2372, "Leechs Gully"},
        {100, 19, 2372, "Liston", 2404, "Bangheet"},
        {100, 11, 2404, "Bingara", 2422, "Woko"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns016);
    ASSERT_GE(blocks.size(), OwnBlocks);
    std::size_t rows = 0;
    for (std::size_t b = 0; b < OwnBlocks; ++b) {
        SCOPED_TRACE(b + 16);
        const auto &shape = shapes[b];
        const auto &block = blocks[b];
        ASSERT_EQ(static_cast<int>(block.size()), shape.rows);
        std::set<int> postcodes;
        for (const TownRow &row : block)
            postcodes.insert(row.Postcode);
        EXPECT_EQ(static_cast<int>(postcodes.size()), shape.postcodes);
        EXPECT_EQ(block.front().Postcode, shape.firstPostcode);
        EXPECT_EQ(QString::fromUtf8(block.front().Text), NswText(shape.firstName));
        EXPECT_EQ(block.back().Postcode, shape.lastPostcode);
        EXPECT_EQ(QString::fromUtf8(block.back().Text), NswText(shape.lastName));
        rows += block.size();
    }
    EXPECT_EQ(rows, 900u);
}

// Every row is labelled NSW. Within a postcode the rows follow their names by character code,
// across block seams too; every name is words of one capital and small letters, single-spaced.
TEST_F(TownRows2281, RowsAreWellFormedAndInOrder)
{
    static const QRegularExpression nameShape(
        QStringLiteral("^[A-Z][a-z]*(-[a-z]+)*( [A-Z][a-z]*(-[a-z]+)*)*$"));
    const auto blocks = RunBlocksFrom(LoadTowns016);
    ASSERT_GE(blocks.size(), OwnBlocks);
    const TownRow *previous = nullptr;
    for (std::size_t b = 0; b < OwnBlocks; ++b)
        for (const TownRow &row : blocks[b]) {
            const QString text = QString::fromUtf8(row.Text);
            EXPECT_EQ(text.section(QChar(0xA0), 1), "NSW") << row.Text;
            const QByteArray name = QByteArray(row.Text).split(',').front();
            EXPECT_TRUE(nameShape.match(QString::fromUtf8(name)).hasMatch()) << row.Text;
            if (previous && previous->Postcode == row.Postcode) {
                const QByteArray before = QByteArray(previous->Text).split(',').front();
                EXPECT_LT(std::strcmp(before.constData(), name.constData()), 0) << row.Text;
            } else if (previous) {
                EXPECT_LT(previous->Postcode, row.Postcode) << row.Text;
            }
            previous = &row;
        }
}

TEST_F(TownRows2281, PostcodesHaveAllTheirRows)
{
    // Rows per postcode within these blocks; 2281 has six more in LoadTowns015.
    const std::map<int, int> expected = {
        {2281, 6},  {2330, 63}, {2337, 25}, {2340, 39}, {2341, 1},  {2346, 11}, {2348, 1},
        {2351, 1},  {2353, 1},  {2356, 1},  {2360, 27}, {2372, 32}, {2404, 9},  {2405, 2},
        {2406, 2},  {2408, 1},  {2409, 2},  {2410, 3},  {2411, 2},  {2415, 5},  {2420, 23},
        {2421, 6},  {2422, 46},
    };
    const auto blocks = RunBlocksFrom(LoadTowns016);
    ASSERT_GE(blocks.size(), OwnBlocks);
    std::map<int, int> rows;
    for (std::size_t b = 0; b < OwnBlocks; ++b)
        for (const TownRow &row : blocks[b])
            ++rows[row.Postcode];
    for (const auto &[postcode, count] : expected)
        EXPECT_EQ(rows[postcode], count) << postcode;
}

TEST_F(TownRows2281, TableHoldsTheLastRowOfEachPostcode)
{
    const struct
    {
        int postcode;
        const char *name;
    } cases[] = {
        {2281, "Swansea Heads"},
        {2283, "Toronto"},
        {2300, "The Hill"},
        {2304, "Warabrook"},
        {2320, "Windella"},
        {2321, "Woodville"},
        {2322, "Woodberry"},
        {2324, "Twelve Mile Creek"},
        {2329, "Uarbry"},
        {2330, "Wylies Flat"},
        {2331, "Singleton Milpo"},
        {2334, "Greta"},
        {2337, "Woolooma"},
        {2340, "Woolomin"},
        {2341, "Werris Creek"},
        {2343, "Yannergee"},
        {2346, "Wongo Creek"},
        {2350, "Wongwibinda"},
        {2351, "University Of New England"},
        {2358, "Yarrowyck"},
        {2360, "Woodstock"},
        {2361, "Pindaroi"},
        {2365, "Wandsworth"},
        {2369, "Tingha"},
        {2370, "Yarrowford"},
        {2371, "Yellow Dam"},
        {2372, "Wylie Creek"},
        {2390, "Turrawan"},
        {2400, "Yarraman"},
        {2402, "Warialda Rail"},
        {2404, "Upper Bingara"},
        {2405, "Garah"},
        {2422, "Woko"},
    };
    RunBlocksFrom(LoadTowns016);
    for (const auto &c : cases)
        EXPECT_EQ(TownByPostcode[c.postcode], NswText(c.name)) << c.postcode;
    for (int empty : {2288, 2301, 2313, 2332, 2349, 2362, 2363, 2364, 2366, 2367, 2368, 2373,
                      2378, 2383, 2385, 2389, 2391, 2394, 2407, 2412, 2414, 2416, 2419})
        EXPECT_TRUE(TownByPostcode[empty].isEmpty()) << empty;
}

TEST_F(TownRows2281, StraddlingPostcodesTakeTheLaterBlocksText)
{
    const struct
    {
        int postcode;
        std::size_t laterBlock; // counted from LoadTowns016 as 1
        const char *before;
        const char *after;
    } seams[] = {
        {2304, 2, "Sandgate", "Warabrook"},       {2322, 3, "Lenaghan", "Woodberry"},
        {2330, 4, "Camberwell", "Wylies Flat"},   {2337, 5, "Middle Brook", "Woolooma"},
        {2346, 6, "Rushes Creek", "Wongo Creek"}, {2360, 7, "Howell", "Woodstock"},
        {2372, 8, "Leechs Gully", "Wylie Creek"}, {2404, 9, "Bangheet", "Upper Bingara"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns016);
    ASSERT_GE(blocks.size(), OwnBlocks);
    for (const auto &s : seams) {
        SCOPED_TRACE(s.postcode);
        EXPECT_EQ(TextAfter(blocks, s.laterBlock - 1, s.postcode), NswText(s.before));
        EXPECT_EQ(TextAfter(blocks, s.laterBlock, s.postcode), NswText(s.after));
    }

    // 2422 ends with LoadTowns024: the next block, when present, starts on a later postcode.
    if (blocks.size() > OwnBlocks) {
        EXPECT_GT(blocks[OwnBlocks].front().Postcode, 2422);
    }
}

// 2281 begins in LoadTowns015 (Blacksmiths to Middle Camp) and ends here.
TEST_F(TownRows2281, PostcodeFromThePreviousBlockGoesOn)
{
    if (!LoadTowns015)
        GTEST_SKIP() << "LoadTowns015 is not part of this build";
    const auto blocks = RunBlocksFrom(LoadTowns015);
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ(TextAfter(blocks, 1, 2281), NswText("Middle Camp"));
    EXPECT_EQ(TextAfter(blocks, 2, 2281), NswText("Swansea Heads"));
    int rows = 0;
    for (std::size_t b = 0; b < 2; ++b)
        for (const TownRow &row : blocks[b])
            rows += row.Postcode == 2281;
    EXPECT_EQ(rows, 12);
    EXPECT_EQ(ItemDataOf(NswText("Middle Camp")), std::multiset<int>{2281});
    EXPECT_EQ(ItemDataOf(NswText("Murrays Beach")), std::multiset<int>{2281});
}

TEST_F(TownRows2281, SharedTextsAreSeparateItems)
{
    const struct
    {
        const char *name;
        std::multiset<int> postcodes;
    } cases[] = {
        {"Hillsborough", {2290, 2320}}, {"Carrington", {2294, 2324}},
        {"Green Hills", {2323, 2365}},  {"Gowrie", {2330, 2340}},
        {"Aberdeen", {2336, 2359}},     {"Lambs Valley", {2335, 2370}},
        {"Rocky River", {2358, 2372}},  {"Torryburn", {2358, 2421}},
        {"Bakers Creek", {2358, 2422}}, {"The Gulf", {2365, 2371}},
        {"Rocky Creek", {2371, 2390}},  {"Back Creek", {2372, 2390, 2422}},
    };
    RunBlocksFrom(LoadTowns016);
    for (const auto &c : cases)
        EXPECT_EQ(ItemDataOf(NswText(c.name)), c.postcodes) << c.name;
}

// Names kept exactly as listed: capitals inside words stay small, abbreviations are words of their
// own, and odd spellings stand.
TEST_F(TownRows2281, NamesAreStoredAsListed)
{
    const struct
    {
        int postcode;
        const char *name;
    } cases[] = {
        {2308, "Newcastle University"}, {2310, "Hunter Region Mc"},
        {2314, "Williamtown Raaf"},     {2323, "Metford Dc"},
        {2330, "Mcdougalls Hill"},      {2333, "Mccullys Gap"},
        {2337, "Waverly"},              {2343, "Coomoo Coomoo"},
        {2348, "New England Mc"},       {2351, "University Of New England"},
        {2372, "Boonoo Boonoo"},        {2415, "Upper Karuah River"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns016);
    ASSERT_GE(blocks.size(), OwnBlocks);
    for (const auto &c : cases) {
        const QString text = NswText(c.name);
        int found = 0;
        for (std::size_t b = 0; b < OwnBlocks; ++b)
            for (const TownRow &row : blocks[b])
                found += row.Postcode == c.postcode && QString::fromUtf8(row.Text) == text;
        EXPECT_EQ(found, 1) << c.name;
    }
}

} // namespace
