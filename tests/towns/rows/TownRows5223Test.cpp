#include "towns/TownTestSupport.h"

#include <set>

namespace {

using TownRows5223 = FreshTowns;

// The eleven blocks of the South Australian rows 5223-5710, LoadTowns131 to LoadTowns141.
constexpr std::size_t OwnBlocks = 11;

TEST_F(TownRows5223, EachBlockHasItsRowsInOrder)
{
    const BlockShape shapes[OwnBlocks] = {
        {100, 20, 5223, "Seddon", "SA", 5253, "Murray Bridge South", "SA"},
        {100, 13, 5253, "Northern Heights", "SA", 5267, "Wirrega", "SA"},
        {100, 14, 5268, "Bangham", "SA", 5291, "Burrungule", "SA"},
        {100, 16, 5291, "Canunda", "SA", 5330, "Devlins Pound", "SA"},
        {100, 18, 5330, "Good Hope Landing", "SA", 5356, "Annadale", "SA"},
        {100, 20, 5356, "Dutton", "SA", 5419, "Wonna", "SA"},
        {100, 17, 5420, "Canowie Belt", "SA", 5464, "Brinkworth", "SA"},
        {100, 23, 5464, "Bungaree", "SA", 5550, "Port Wakefield", "SA"},
        {100, 17, 5550, "Proof Range", "SA", 5582, "Stansbury", "SA"},
        {100, 17, 5583, "Coobowie", "SA", 5641, "Pinkawillinie", "SA"},
        {100, 16, 5641, "Solomon", "SA", 5710, "Glendambo", "SA"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns131);
    ASSERT_GE(blocks.size(), OwnBlocks);
    ExpectBlockShapes(blocks, shapes, 131);
    for (std::size_t b = 0; b < OwnBlocks; ++b)
        for (const TownRow &row : blocks[b])
            EXPECT_EQ(LabelOf(row), "SA") << row.Text;
    // Postcodes ascend; within one postcode the names (not the whole texts, where the comma
    // would sort after a space) ascend by character code.
    ExpectPostcodesNeverGoDown(blocks, OwnBlocks);
    ExpectNamesAscendWithinPostcodes(blocks, OwnBlocks);
    EXPECT_EQ(DistinctPostcodes(blocks, 0, 6), 97u);

    // With every earlier block present the list holds 12,999 items before LoadTowns131 and
    // 14,099 after LoadTowns141: one item per row, each with its row's postcode. The block after
    // these adds seven more rows of 5710.
    EXPECT_EQ(ItemCount(5223, 5710), 14099 - 12999 + 7);
}

TEST_F(TownRows5223, TableHoldsTheLastRowOfEachPostcode)
{
    const PostcodeName cases[] = {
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
    ExpectTableTexts(cases, "SA");
    ExpectNoTableText({5222, 5224, 5230, 5239, 5300, 5399, 5409, 5463, 5500, 5551, 5584, 5643,
                       5709});
}

TEST_F(TownRows5223, StraddlingPostcodesTakeTheLaterBlocksText)
{
    const Seam seams[] = {
        {5253, 1, "Murray Bridge South", "Woods Point", "SA"},
        {5291, 3, "Burrungule", "Yahl", "SA"},
        {5330, 4, "Devlins Pound", "Woolpunda", "SA"},
        {5356, 5, "Annadale", "Truro", "SA"},
        {5464, 7, "Brinkworth", "Rochester", "SA"},
        {5550, 8, "Port Wakefield", "South Hummocks", "SA"},
        {5641, 10, "Pinkawillinie", "Yalanda", "SA"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns131);
    ASSERT_GE(blocks.size(), OwnBlocks);
    ExpectSeams(blocks, seams);
    // 5710 goes on in the next block, when that block is part of the build.
    EXPECT_EQ(TextAfter(blocks, OwnBlocks, 5710), TownText("Glendambo", "SA"));
    EXPECT_EQ(TextAfter(blocks, OwnBlocks + 1, 5710), TownText("Woolundunga", "SA"));
}

TEST_F(TownRows5223, FirstPostcodeContinuesTheBlockBefore)
{
    const auto blocks = RunBlocksFrom(LoadTowns130);
    ASSERT_GE(blocks.size(), 2u);
    ExpectSeam(blocks, {5223, 1, "Seal Bay", "Wisanger", "SA"});
    EXPECT_EQ(ItemCount(5223), 30);
}

TEST_F(TownRows5223, EveryRowIsAnItemWithItsPostcode)
{
    RunBlocksFrom(LoadTowns131);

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
        const std::multiset<int> postcodes = ItemDataOf(TownText(t.name, "SA"));
        EXPECT_EQ(postcodes.count(t.firstPostcode), 1u) << t.name;
        EXPECT_EQ(postcodes.count(t.secondPostcode), 1u) << t.name;
    }
    EXPECT_EQ(ItemDataOf(TownText("Port Augusta", "SA")).count(5700), 1u);

    // Names with marks or capitals of their own, kept exactly as they are.
    const PostcodeName exact[] = {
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
        EXPECT_EQ(ItemDataOf(TownText(e.name, "SA")).count(e.postcode), 1u) << e.name;

    // Items per postcode, split postcodes counted over both of their blocks.
    const PostcodeItems counts[] = {
        {5223, 6},  {5238, 33}, {5253, 25}, {5291, 34}, {5330, 14}, {5356, 7},  {5453, 16},
        {5464, 8},  {5550, 8},  {5575, 17}, {5607, 46}, {5641, 13}, {5680, 20}, {5690, 19},
    };
    ExpectItemCounts(counts);
    EXPECT_EQ(ItemCount(5710), 11);
}

} // namespace
