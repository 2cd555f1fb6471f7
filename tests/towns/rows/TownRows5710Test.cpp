#include "towns/TownTestSupport.h"

#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace {

using TownRows5710 = FreshTowns;

// The ten blocks of the rows 5710-6343, LoadTowns142 to LoadTowns151.
constexpr std::size_t OwnBlocks = 10;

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

TEST_F(TownRows5710, EachBlockHasItsRowsInOrder)
{
    const struct
    {
        int postcodes;
        int sa, adelaide, perth, wa; // rows per label
        int firstPostcode;
        const char *first;
        const char *firstLabel;
        int lastPostcode;
        const char *last;
        const char *lastLabel;
    } shapes[OwnBlocks] = {
        {70, 32, 52, 16, 0, 5710, "Kingoonya", "SA", 6008, "Subiaco East", "Perth"},
        {38, 0, 0, 100, 0, 6009, "Broadway Nedlands", "Perth", 6054, "Bassendean", "Perth"},
        {25, 0, 0, 100, 0, 6054, "Bassendean Dc", "Perth", 6083, "Morangup", "Perth"},
        {29, 0, 0, 100, 0, 6084, "Avon Valley National Park", "Perth", 6154, "Booragoon", "Perth"},
        {28, 0, 0, 100, 0, 6154, "Myaree", "Perth", 6208, "West Pinjarra", "Perth"},
        {21, 0, 0, 31, 69, 6209, "Barragup", "Perth", 6236, "Wellington Forest", "WA"},
        {17, 0, 0, 0, 100, 6236, "Wellington Mill", "WA", 6275, "Nannup", "WA"},
        {11, 0, 0, 0, 100, 6275, "Scott River East", "WA", 6304, "East Beverley", "WA"},
        {19, 0, 0, 0, 100, 6304, "Kokeby", "WA", 6328, "Green Range", "WA"},
        {11, 0, 0, 0, 100, 6328, "Kojaneerup South", "WA", 6343, "Pingrup", "WA"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns142);
    ASSERT_GE(blocks.size(), OwnBlocks);

    const TownRow *previous = nullptr;
    for (std::size_t b = 0; b < OwnBlocks; ++b) {
        SCOPED_TRACE(142 + b);
        const auto &shape = shapes[b];
        const auto &rows = blocks[b];
        ASSERT_EQ(rows.size(), 100u);
        std::set<int> postcodes;
        std::map<QString, int> labels;
        for (const TownRow &row : rows) {
            postcodes.insert(row.Postcode);
            ++labels[LabelOf(row)];
            // Each label belongs to its own run of postcodes.
            const char *label = row.Postcode <= 5734   ? "SA"
                                : row.Postcode <= 5950 ? "Adelaide"
                                : row.Postcode <= 6214 ? "Perth"
                                                       : "WA";
            EXPECT_EQ(LabelOf(row), label) << row.Text;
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
        EXPECT_EQ(labels["SA"], shape.sa);
        EXPECT_EQ(labels["Adelaide"], shape.adelaide);
        EXPECT_EQ(labels["Perth"], shape.perth);
        EXPECT_EQ(labels["WA"], shape.wa);
        EXPECT_EQ(rows.front().Postcode, shape.firstPostcode);
        EXPECT_EQ(QString::fromUtf8(rows.front().Text), TownText(shape.first, shape.firstLabel));
        EXPECT_EQ(rows.back().Postcode, shape.lastPostcode);
        EXPECT_EQ(QString::fromUtf8(rows.back().Text), TownText(shape.last, shape.lastLabel));
    }

    // With every earlier block present the list holds 14,099 items before LoadTowns142 and
    // 14,899 after LoadTowns149, and LoadTowns150 and LoadTowns151 add 200 more: one item per
    // row, each with its row's postcode (the blocks after these begin at 6346).
    const platform::SortedList &list = TownListItems();
    int ownItems = 0;
    for (int i = 0; i < list.ListCount(); ++i)
        ownItems += list.ItemData(i) >= 5710 && list.ItemData(i) <= 6343;
    EXPECT_EQ(ownItems, 14899 - 14099 + 200);
}

TEST_F(TownRows5710, TableHoldsTheLastRowOfEachPostcode)
{
    const struct
    {
        int postcode;
        const char *name;
        const char *label;
    } cases[] = {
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
    for (const auto &c : cases)
        EXPECT_EQ(TownByPostcode[c.postcode], TownText(c.name, c.label)) << c.postcode;
    for (int empty : {5711, 5721, 5799, 5859, 5905, 5919, 5999, 6002, 6013, 6075, 6085, 6177, 6212,
                      6216, 6238, 6276, 6303, 6305, 6342})
        EXPECT_TRUE(TownByPostcode[empty].isEmpty()) << empty;
}

TEST_F(TownRows5710, StraddlingPostcodesTakeTheLaterBlocksText)
{
    const struct
    {
        std::size_t laterBlock; // counted from LoadTowns142 = 0
        int postcode;
        const char *before;
        const char *after;
        const char *label;
    } cases[] = {
        {2, 6054, "Bassendean", "Lockridge", "Perth"},
        {4, 6154, "Booragoon", "Myaree", "Perth"},
        {6, 6236, "Wellington Forest", "Wellington Mill", "WA"},
        {7, 6275, "Nannup", "Yoganup", "WA"},
        {8, 6304, "East Beverley", "Westdale", "WA"},
        {9, 6328, "Green Range", "Wellstead", "WA"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns142);
    ASSERT_GE(blocks.size(), OwnBlocks);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.postcode);
        EXPECT_EQ(TextAfter(blocks, c.laterBlock, c.postcode), TownText(c.before, c.label));
        EXPECT_EQ(TextAfter(blocks, c.laterBlock + 1, c.postcode), TownText(c.after, c.label));
    }
}

TEST_F(TownRows5710, FirstPostcodeContinuesTheBlockBefore)
{
    if (!LoadTowns141)
        GTEST_SKIP() << "LoadTowns141 is not part of this build";
    const auto blocks = RunBlocksFrom(LoadTowns141);
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ(TextAfter(blocks, 1, 5710), TownText("Glendambo", "SA"));
    EXPECT_EQ(TextAfter(blocks, 2, 5710), TownText("Woolundunga", "SA"));
    // "Port Augusta" stands at 5700 and again at 5710: two items.
    const auto items = ListItems();
    EXPECT_EQ(items.count({TownText("Port Augusta", "SA"), 5700}), 1u);
    EXPECT_EQ(items.count({TownText("Port Augusta", "SA"), 5710}), 1u);
    int items5710 = 0;
    for (const auto &[text, data] : items)
        items5710 += data == 5710;
    EXPECT_EQ(items5710, 11);
}

TEST_F(TownRows5710, EveryRowIsAnItemWithItsPostcode)
{
    RunBlocksFrom(LoadTowns142);
    const auto items = ListItems();

    // Equal texts under several postcodes are separate items, told apart by their item data.
    const QString mailCentre = TownText("Adelaide Mail Centre", "Adelaide");
    for (int postcode = 5860; postcode <= 5904; ++postcode)
        EXPECT_EQ(items.count({mailCentre, postcode}), 1u) << postcode;
    EXPECT_EQ(items.count({mailCentre, 5920}), 1u);
    const struct
    {
        int postcode;
        const char *name;
        const char *label;
    } expected[] = {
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
        EXPECT_EQ(items.count({TownText(e.name, e.label), e.postcode}), 1u) << e.postcode;

    // Items per postcode, split postcodes counted over both of their blocks.
    std::map<int, int> perPostcode;
    for (const auto &[text, data] : items)
        ++perPostcode[data];
    const std::pair<int, int> counts[] = {
        {5710, 7},  {5731, 9},  {6027, 8},  {6054, 6},  {6056, 17}, {6065, 18}, {6154, 3},
        {6225, 18}, {6236, 8},  {6258, 22}, {6275, 10}, {6280, 34}, {6302, 23}, {6304, 7},
        {6328, 8},  {6330, 50},
    };
    for (const auto &[postcode, count] : counts)
        EXPECT_EQ(perPostcode[postcode], count) << postcode;
}

} // namespace
