#include "towns/TownTestSupport.h"

#include <set>

namespace {

using TownRows5710 = FreshTowns;

// The ten blocks of the rows 5710-6343, LoadTowns142 to LoadTowns151.
constexpr std::size_t OwnBlocks = 10;

TEST_F(TownRows5710, EachBlockHasItsRowsInOrder)
{
    const BlockShape shapes[OwnBlocks] = {
        {100, 70, 5710, "Kingoonya", "SA", 6008, "Subiaco East", "Perth",
         {{"SA", 32}, {"Adelaide", 52}, {"Perth", 16}}},
        {100, 38, 6009, "Broadway Nedlands", "Perth", 6054, "Bassendean", "Perth",
         {{"Perth", 100}}},
        {100, 25, 6054, "Bassendean Dc", "Perth", 6083, "Morangup", "Perth", {{"Perth", 100}}},
        {100, 29, 6084, "Avon Valley National Park", "Perth", 6154, "Booragoon", "Perth",
         {{"Perth", 100}}},
        {100, 28, 6154, "Myaree", "Perth", 6208, "West Pinjarra", "Perth", {{"Perth", 100}}},
        {100, 21, 6209, "Barragup", "Perth", 6236, "Wellington Forest", "WA",
         {{"Perth", 31}, {"WA", 69}}},
        {100, 17, 6236, "Wellington Mill", "WA", 6275, "Nannup", "WA", {{"WA", 100}}},
        {100, 11, 6275, "Scott River East", "WA", 6304, "East Beverley", "WA", {{"WA", 100}}},
        {100, 19, 6304, "Kokeby", "WA", 6328, "Green Range", "WA", {{"WA", 100}}},
        {100, 11, 6328, "Kojaneerup South", "WA", 6343, "Pingrup", "WA", {{"WA", 100}}},
    };
    const auto blocks = RunBlocksFrom(LoadTowns142);
    ASSERT_GE(blocks.size(), OwnBlocks);
    ExpectBlockShapes(blocks, shapes, 142);
    // Each label belongs to its own run of postcodes.
    for (std::size_t b = 0; b < OwnBlocks; ++b)
        for (const TownRow &row : blocks[b]) {
            const char *label = row.Postcode <= 5734   ? "SA"
                                : row.Postcode <= 5950 ? "Adelaide"
                                : row.Postcode <= 6214 ? "Perth"
                                                       : "WA";
            EXPECT_EQ(LabelOf(row), label) << row.Text;
        }
    // Postcodes ascend; within one postcode the names (not the whole texts, where the comma
    // would sort after a space) ascend by character code.
    ExpectPostcodesNeverGoDown(blocks, OwnBlocks);
    ExpectNamesAscendWithinPostcodes(blocks, OwnBlocks);

    // With every earlier block present the list holds 14,099 items before LoadTowns142 and
    // 14,899 after LoadTowns149, and LoadTowns150 and LoadTowns151 add 200 more: one item per
    // row, each with its row's postcode (the blocks after these begin at 6346).
    EXPECT_EQ(ItemCount(5710, 6343), 14899 - 14099 + 200);
}

TEST_F(TownRows5710, TableHoldsTheLastRowOfEachPostcode)
{
    const PostcodeTown cases[] = {
        {5731, "Witchelina", "SA"},
        {5734, "Oodnadatta", "SA"},
        // A name equal to its label, and one name over a run of postcodes.
        {5800, "Adelaide", "Adelaide"},
        {5839, "Adelaide", "Adelaide"},
        {5860, "Adelaide Mail Centre", "Adelaide"},
        {5882, "Adelaide Mail Centre", "Adelaide"},
        {5904, "Adelaide Mail Centre", "Adelaide"},
        {5920, "Adelaide Mail Centre", "Adelaide"},
        {5950, "Export Park", "Adelaide"},
        {6000, "Perth Gpo", "Perth"},
        {6001, "Perth", "Perth"},
        {6008, "Subiaco East", "Perth"},
        // The greatest name, not the greatest whole text.
        {6009, "Nedlands Dc", "Perth"},
        {6017, "Osborne Park Dc", "Perth"},
        {6073, "Mundaring Dc", "Perth"},
        {6168, "Rockingham Dc", "Perth"},
        {6018, "Woodlands", "Perth"},
        {6060, "Yokine", "Perth"},
        {6065, "Wanneroo", "Perth"},
        {6107, "Wilson", "Perth"},
        {6111, "Westfield", "Perth"},
        {6167, "Wandi", "Perth"},
        // Either side of the change from Perth to WA.
        {6210, "Wannanup", "Perth"},
        {6214, "West Coolup", "Perth"},
        {6215, "Waroona", "WA"},
        {6225, "Yourdamung Lake", "WA"},
        // Texts that also stand at another postcode.
        {6230, "Withers", "WA"},
        {6231, "Bunbury", "WA"},
        {6330, "Youngs Siding", "WA"},
        {6332, "Albany", "WA"},
        {6258, "Yanmah", "WA"},
        {6280, "Yoongarillup", "WA"},
        {6302, "York", "WA"},
        {6343, "Pingrup", "WA"},
    };
    RunBlocksFrom(LoadTowns142);
    ExpectTableTexts(cases);
    ExpectNoTableText({5711, 5721, 5799, 5859, 5905, 5919, 5999, 6002, 6013, 6075, 6085, 6177,
                       6212, 6216, 6238, 6276, 6303, 6305, 6342});
}

TEST_F(TownRows5710, StraddlingPostcodesTakeTheLaterBlocksText)
{
    const Seam seams[] = {
        {6054, 2, "Bassendean", "Lockridge", "Perth"},
        {6154, 4, "Booragoon", "Myaree", "Perth"},
        {6236, 6, "Wellington Forest", "Wellington Mill", "WA"},
        {6275, 7, "Nannup", "Yoganup", "WA"},
        {6304, 8, "East Beverley", "Westdale", "WA"},
        {6328, 9, "Green Range", "Wellstead", "WA"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns142);
    ASSERT_GE(blocks.size(), OwnBlocks);
    ExpectSeams(blocks, seams);
}

TEST_F(TownRows5710, FirstPostcodeContinuesTheBlockBefore)
{
    const auto blocks = RunBlocksFrom(LoadTowns141);
    ASSERT_GE(blocks.size(), 2u);
    ExpectSeam(blocks, {5710, 1, "Glendambo", "Woolundunga", "SA"});
    // "Port Augusta" stands at 5700 and again at 5710: two items.
    const std::multiset<int> portAugusta = ItemDataOf(TownText("Port Augusta", "SA"));
    EXPECT_EQ(portAugusta.count(5700), 1u);
    EXPECT_EQ(portAugusta.count(5710), 1u);
    EXPECT_EQ(ItemCount(5710), 11);
}

TEST_F(TownRows5710, EveryRowIsAnItemWithItsPostcode)
{
    RunBlocksFrom(LoadTowns142);

    // Equal texts under several postcodes are separate items, told apart by their item data.
    const std::multiset<int> mailCentre = ItemDataOf(TownText("Adelaide Mail Centre", "Adelaide"));
    for (int postcode = 5860; postcode <= 5904; ++postcode)
        EXPECT_EQ(mailCentre.count(postcode), 1u) << postcode;
    EXPECT_EQ(mailCentre.count(5920), 1u);
    const PostcodeTown expected[] = {
        {5800, "Adelaide", "Adelaide"},
        {5810, "Adelaide", "Adelaide"},
        {5839, "Adelaide", "Adelaide"},
        {6000, "Perth", "Perth"},
        {6001, "Perth", "Perth"},
        {6230, "Bunbury", "WA"},
        {6231, "Bunbury", "WA"},
        {6330, "Albany", "WA"},
        {6332, "Albany", "WA"},
        // Names with marks or capitals of their own, kept exactly as they are.
        {5710, "Port Augusta", "SA"},
        {5731, "Coopers Creek", "SA"},
        {5731, "Merty Merty", "SA"},
        {6000, "City Delivery Centre", "Perth"},
        {6000, "Perth Gpo", "Perth"},
        {6005, "Kings Park", "Perth"},
        {6009, "Broadway Nedlands", "Perth"},
        {6020, "Watermans Bay", "Perth"},
        {6027, "Joondalup Dc", "Perth"},
        {6030, "Quinns Rocks", "Perth"},
        {6065, "Wangara Dc", "Perth"},
        {6069, "The Vines", "Perth"},
        {6074, "Sawyers Valley", "Perth"},
        {6076, "Hacketts Gully", "Perth"},
        {6102, "Bentley Dc", "Perth"},
        {6102, "St James", "Perth"},
        {6151, "South Perth Angelo St", "Perth"},
        {6154, "Myaree", "Perth"},
        {6163, "O'connor", "Perth"},
        {6207, "Myara", "Perth"},
        {6210, "Mandurah Dc", "Perth"},
        {6225, "Mcalinden", "WA"},
        {6237, "The Plains", "WA"},
        {6244, "Scotts Brook", "WA"},
        {6302, "St Ronans", "WA"},
        {6330, "Mckail", "WA"},
        {6331, "Albany Dc", "WA"},
        {6333, "Hay", "WA"},
        {6338, "Stirling Range National Park", "WA"},
        // Names that stand with SA in the rows before, here under a city label.
        {6020, "North Beach", "Perth"},
        {6036, "Butler", "Perth"},
        {6153, "Brentwood", "Perth"},
        {6153, "Mount Pleasant", "Perth"},
        {6210, "Erskine", "Perth"},
    };
    for (const auto &e : expected)
        EXPECT_EQ(ItemDataOf(TownText(e.name, e.label)).count(e.postcode), 1u) << e.postcode;

    // Items per postcode, split postcodes counted over both of their blocks.
    const PostcodeItems counts[] = {
        {5710, 7},  {5731, 9},  {6027, 8},  {6054, 6},  {6056, 17}, {6065, 18}, {6154, 3},
        {6225, 18}, {6236, 8},  {6258, 22}, {6275, 10}, {6280, 34}, {6302, 23}, {6304, 7},
        {6328, 8},  {6330, 50},
    };
    ExpectItemCounts(counts);
}

} // namespace
