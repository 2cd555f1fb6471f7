#include "towns/TownTestSupport.h"

#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace {

using TownRows5223 = FreshTowns;

// The eleven blocks of the South Australian rows 5223-5710, LoadTowns131 to LoadTowns141.
constexpr std::size_t OwnBlocks = 11;

QString NameOf(const TownRow &row)
{
    return QString::fromUtf8(row.Text).section(',', 0, 0);
}

QString LabelOf(const TownRow &row)
{
    return QString::fromUtf8(row.Text).section(QChar(0xA0), 1);
}

// Every item of the list as its text and item data, so that exact texts (case included) and
// repeated texts under several postcodes can be counted.
std::multiset<std::pair<QString, int>> ListItems()
{
    std::multiset<std::pair<QString, int>> items;
    const platform::SortedList &list = TownListItems();
    for (int i = 0; i < list.ListCount(); ++i)
        items.emplace(list.List(i), list.ItemData(i));
    return items;
}

TEST_F(TownRows5223, EachBlockHasItsRowsInOrder)
{
    const struct
    {
        int postcodes;
        int firstPostcode;
        const char *firstName;
        int lastPostcode;
        const char *lastName;
    } shapes[OwnBlocks] = {
        {20, 5223, "Seddon", 5253, "Murray Bridge South"},
        {13, 5253, "Northern Heights", 5267, "Wirrega"},
        {14, 5268, "Bangham", 5291, "Burrungule"},
        {16, 5291, "Canunda", 5330, "Devlins Pound"},
        {18, 5330, "Good Hope Landing", 5356, "Annadale"},
        {20, 5356, "Dutton", 5419, "Wonna"},
        {17, 5420, "Canowie Belt", 5464, "Brinkworth"},
        {23, 5464, "Bungaree", 5550, "Port Wakefield"},
        {17, 5550, "Proof Range", 5582, "Stansbury"},
        {17, 5583, "Coobowie", 5641, "Pinkawillinie"},
        {16, 5641, "Solomon", 5710, "Glendambo"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns131);
    ASSERT_GE(blocks.size(), OwnBlocks);

    std::set<int> firstSix;
    const TownRow *previous = nullptr;
    for (std::size_t b = 0; b < OwnBlocks; ++b) {
        SCOPED_TRACE(131 + b);
        const auto &shape = shapes[b];
        const auto &rows = blocks[b];
        ASSERT_EQ(rows.size(), 100u);
        std::set<int> postcodes;
        for (const TownRow &row : rows) {
            postcodes.insert(row.Postcode);
            if (b < 6)
                firstSix.insert(row.Postcode);
            EXPECT_EQ(LabelOf(row), "SA") << row.Text;
            // Postcodes ascend; within one postcode the names (not the whole texts, where the
            // comma would sort after a space) ascend by character code.
            if (previous) {
                EXPECT_GE(row.Postcode, previous->Postcode) << row.Text;
                if (row.Postcode == previous->Postcode) {
                    EXPECT_LT(std::strcmp(NameOf(*previous).toUtf8().constData(),
                                          NameOf(row).toUtf8().constData()),
                              0)
                        << row.Text;
                }
            }
            previous = &row;
        }
        EXPECT_EQ(static_cast<int>(postcodes.size()), shape.postcodes);
        EXPECT_EQ(rows.front().Postcode, shape.firstPostcode);
        EXPECT_EQ(QString::fromUtf8(rows.front().Text), TownText(shape.firstName, "SA"));
        EXPECT_EQ(rows.back().Postcode, shape.lastPostcode);
        EXPECT_EQ(QString::fromUtf8(rows.back().Text), TownText(shape.lastName, "SA"));
    }
    EXPECT_EQ(firstSix.size(), 97u);

    // With every earlier block present the list holds 12,999 items before LoadTowns131 and
    // 14,099 after LoadTowns141: one item per row, each with its row's postcode. The block after
    // these adds seven more rows of 5710.
    const platform::SortedList &list = TownListItems();
    int ownItems = 0;
    for (int i = 0; i < list.ListCount(); ++i)
        ownItems += list.ItemData(i) >= 5223 && list.ItemData(i) <= 5710;
    EXPECT_EQ(ownItems, 14099 - 12999 + (LoadTowns142 ? 7 : 0));
}

TEST_F(TownRows5223, TableHoldsTheLastRowOfEachPostcode)
{
    const struct
    {
        int postcode;
        const char *name;
    } cases[] = {
        // The greatest name, not the greatest whole text.
        {5238, "Younghusband Holdings"},
        {5259, "Wellington East"},
        {5290, "Mount Gambier Dc"},
        {5321, "Cadell Lagoon"},
        {5381, "Worlds End Creek"},
        {5490, "Caltowie West"},
        {5523, "Wandearah West"},
        // Texts that also stand at another postcode.
        {5235, "Taunton"},
        {5353, "Towitta"},
        {5254, "Zadows Landing"},
        {5260, "Tailem Bend"},
        {5606, "Port Lincoln"},
        {5607, "Yallunda Flat"},
        {5700, "Wami Kata"},
        // Many rows, or a single one.
        {5453, "Stanley Flat"},
        {5501, "Windsor"},
        {5540, "Warnertown"},
        {5558, "Yelta"},
        {5575, "Wool Bay"},
        {5680, "Yanerbie"},
        {5690, "Yalata"},
        {5273, "Avenue Range"},
        {5455, "Hilltown"},
        {5580, "Curramulka"},
        {5601, "Iron Knob"},
        {5419, "Wonna"},
        {5582, "Stansbury"},
    };
    RunBlocksFrom(LoadTowns131);
    for (const auto &c : cases)
        EXPECT_EQ(TownByPostcode[c.postcode], TownText(c.name, "SA")) << c.postcode;
    for (int empty : {5222, 5224, 5230, 5239, 5300, 5399, 5409, 5463, 5500, 5551, 5584, 5643, 5709})
        EXPECT_TRUE(TownByPostcode[empty].isEmpty()) << empty;
}

TEST_F(TownRows5223, StraddlingPostcodesTakeTheLaterBlocksText)
{
    const struct
    {
        std::size_t laterBlock; // counted from LoadTowns131 = 0
        int postcode;
        const char *before;
        const char *after;
    } cases[] = {
        {1, 5253, "Murray Bridge South", "Woods Point"},
        {3, 5291, "Burrungule", "Yahl"},
        {4, 5330, "Devlins Pound", "Woolpunda"},
        {5, 5356, "Annadale", "Truro"},
        {7, 5464, "Brinkworth", "Rochester"},
        {8, 5550, "Port Wakefield", "South Hummocks"},
        {10, 5641, "Pinkawillinie", "Yalanda"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns131);
    ASSERT_GE(blocks.size(), OwnBlocks);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.postcode);
        EXPECT_EQ(TextAfter(blocks, c.laterBlock, c.postcode), TownText(c.before, "SA"));
        EXPECT_EQ(TextAfter(blocks, c.laterBlock + 1, c.postcode), TownText(c.after, "SA"));
    }
    // 5710 goes on in the next block, when that block is part of the build.
    EXPECT_EQ(TextAfter(blocks, OwnBlocks, 5710), TownText("Glendambo", "SA"));
    if (LoadTowns142) {
        EXPECT_EQ(TextAfter(blocks, OwnBlocks + 1, 5710), TownText("Woolundunga", "SA"));
    }
}

TEST_F(TownRows5223, FirstPostcodeContinuesTheBlockBefore)
{
    if (!LoadTowns130)
        GTEST_SKIP() << "LoadTowns130 is not part of this build";
    const auto blocks = RunBlocksFrom(LoadTowns130);
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ(TextAfter(blocks, 1, 5223), TownText("Seal Bay", "SA"));
    EXPECT_EQ(TextAfter(blocks, 2, 5223), TownText("Wisanger", "SA"));
    const auto items = ListItems();
    int items5223 = 0;
    for (const auto &[text, data] : items)
        items5223 += data == 5223;
    EXPECT_EQ(items5223, 30);
}

TEST_F(TownRows5223, EveryRowIsAnItemWithItsPostcode)
{
    RunBlocksFrom(LoadTowns131);
    const auto items = ListItems();

    // Equal texts under two postcodes are two items, told apart by their item data.
    const struct
    {
        const char *name;
        int firstPostcode;
        int secondPostcode;
    } twice[] = {
        {"Flaxman Valley", 5235, 5353},
        {"Murray Bridge", 5253, 5254},
        {"Tailem Bend", 5259, 5260},
        {"Mount Gambier", 5290, 5291},
        {"Port Lincoln", 5606, 5607},
    };
    for (const auto &t : twice) {
        const QString text = TownText(t.name, "SA");
        EXPECT_EQ(items.count({text, t.firstPostcode}), 1u) << t.name;
        EXPECT_EQ(items.count({text, t.secondPostcode}), 1u) << t.name;
    }
    EXPECT_EQ(items.count({TownText("Port Augusta", "SA"), 5700}), 1u);

    // Names with marks or capitals of their own, kept exactly as they are.
    const struct
    {
        int postcode;
        const char *name;
    } exact[] = {
        {5223, "Stun'sail Boom"},
        {5231, "Chain Of Ponds"},
        {5259, "Point Mcleay"},
        {5259, "East Wellington"},
        {5261, "Ki Ki"},
        {5267, "Mccallum"},
        {5275, "Kingston Se"},
        {5279, "Mount Mcintyre"},
        {5291, "Mil-lel"},
        {5291, "O B Flat"},
        {5331, "Kingston On Murray"},
        {5353, "Mount Mckenzie"},
        {5357, "Mcbean Pound"},
        {5371, "Shea-oak Log"},
        {5502, "Red Banks"},
        {5521, "Redhill"},
        {5556, "Warburto"},
        {5558, "Paramatta"},
        {5581, "Sheaoak Flat"},
        {5600, "Whyalla Dc"},
        {5661, "Pimbaacla"},
        {5690, "Fowlers Bay"},
        {5700, "Blanche Harbor"},
    };
    for (const auto &e : exact)
        EXPECT_EQ(items.count({TownText(e.name, "SA"), e.postcode}), 1u) << e.name;

    // Items per postcode, split postcodes counted over both of their blocks.
    std::map<int, int> perPostcode;
    for (const auto &[text, data] : items)
        ++perPostcode[data];
    const std::pair<int, int> counts[] = {
        {5223, 6},  {5238, 33}, {5253, 25}, {5291, 34}, {5330, 14}, {5356, 7},  {5453, 16},
        {5464, 8},  {5550, 8},  {5575, 17}, {5607, 46}, {5641, 13}, {5680, 20}, {5690, 19},
    };
    for (const auto &[postcode, count] : counts)
        EXPECT_EQ(perPostcode[postcode], count) << postcode;
    EXPECT_EQ(perPostcode[5710], LoadTowns142 ? 11 : 4);
}

} // namespace
