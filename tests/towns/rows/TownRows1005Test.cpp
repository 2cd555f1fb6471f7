#include "towns/TownTestSupport.h"

#include <QRegularExpression>

#include <cstring>
#include <set>

namespace {

using TownRows1005 = FreshTowns;

// The blocks of the postcodes 1005-2281, LoadTowns005 to LoadTowns015.
constexpr std::size_t OwnBlocks = 11;

QString LabelOf(const TownRow &row)
{
    return QString::fromUtf8(row.Text).section(QChar(0xA0), 1);
}

// The item data of the suburb list's items with exactly this text, up to 2281: later blocks,
// when present, do not change what these blocks add.
std::multiset<int> ItemDataOf(const QString &text)
{
    platform::SortedList &list = TownListItems();
    std::multiset<int> postcodes;
    for (int i = list.FindString(text); i >= 0 && i < list.ListCount() && list.List(i) == text; ++i)
        if (list.ItemData(i) <= 2281)
            postcodes.insert(list.ItemData(i));
    return postcodes;
}

TEST_F(TownRows1005, EachBlockHasItsRowsInOrder)
{
    const struct
    {
        int rows;
        int postcodes;
        int firstPostcode;
        const char *firstName;
        int lastPostcode;
        const char *lastName;
        const char *lastLabel;
    } shapes[] = {
        {100, 100, 1005, "Sydney", 1170, "Sydney", "Sydney"},
        {100, 100, 1171, "Sydney", 1330, "Eastern Suburbs Mc", "Sydney"},
        {100, 100, 1331, "Eastern Suburbs Mc", 1826, "Lidcombe", "Sydney"},
        {100, 49, 1830, "Granville", 2037, "Forest Lodge", "Sydney"},
        {100, 42, 2037, "Glebe", 2083, "Bar Point", "Sydney"},
        {100, 31, 2083, "Brooklyn", 2114, "Melrose Park", "Sydney"},
        {100, 41, 2114, "West Ryde", 2155, "Beaumont Hills", "Sydney"},
        {100, 31, 2155, "Kellyville", 2196, "Punchbowl", "Sydney"},
        {100, 34, 2196, "Roselands", 2232, "Loftus", "Sydney"},
        {100, 10, 2232, "Sutherland", 2259, "Hamlyn Terrace", "Sydney"},
        {100, 11, 2259, "Jilliby", 2281, "Middle Camp", "NSW"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns005);
    ASSERT_GE(blocks.size(), OwnBlocks);
    for (std::size_t b = 0; b < OwnBlocks; ++b) {
        SCOPED_TRACE(b + 5);
        const auto &shape = shapes[b];
        const auto &rows = blocks[b];
        ASSERT_EQ(static_cast<int>(rows.size()), shape.rows);
        std::set<int> postcodes;
        for (const TownRow &row : rows)
            postcodes.insert(row.Postcode);
        EXPECT_EQ(static_cast<int>(postcodes.size()), shape.postcodes);
        EXPECT_EQ(rows.front().Postcode, shape.firstPostcode);
        EXPECT_EQ(QString::fromUtf8(rows.front().Text), TownText(shape.firstName, "Sydney"));
        EXPECT_EQ(rows.back().Postcode, shape.lastPostcode);
        EXPECT_EQ(QString::fromUtf8(rows.back().Text), TownText(shape.lastName, shape.lastLabel));
    }

    // The three blocks from 1830 share 120 postcodes between them.
    std::set<int> from1830;
    for (std::size_t b = 3; b < 6; ++b)
        for (const TownRow &row : blocks[b])
            from1830.insert(row.Postcode);
    EXPECT_EQ(from1830.size(), 120u);

    // 300 rows up to 1826 and 600 up to 2114 come on top of the 399 rows of 0200-1004, for the
    // 699 and 999 items the list holds at those points; 1100 rows in all.
    std::size_t rows = 0;
    for (std::size_t b = 0; b < OwnBlocks; ++b) {
        rows += blocks[b].size();
        if (b == 2) {
            EXPECT_EQ(rows, 300u);
        }
        if (b == 5) {
            EXPECT_EQ(rows, 600u);
        }
    }
    EXPECT_EQ(rows, 1100u);
}

// Within a postcode the rows follow their names by character code, across block seams too, so a
// postcode's last row is its alphabetically last locality. Every name is words of one capital and
// small letters, single-spaced; only a hyphen may join small-letter parts ("Brighton-le-sands").
TEST_F(TownRows1005, RowsAreWellFormedAndInOrder)
{
    static const QRegularExpression nameShape(
        QStringLiteral("^[A-Z][a-z]*(-[a-z]+)*( [A-Z][a-z]*(-[a-z]+)*)*$"));
    const auto blocks = RunBlocksFrom(LoadTowns005);
    ASSERT_GE(blocks.size(), OwnBlocks);
    const TownRow *previous = nullptr;
    for (std::size_t b = 0; b < OwnBlocks; ++b)
        for (const TownRow &row : blocks[b]) {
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

TEST_F(TownRows1005, TableHoldsTheLastRowOfEachPostcode)
{
    const struct
    {
        int postcode;
        const char *name;
        const char *label;
    } cases[] = {
        {1005, "Sydney", "Sydney"},
        {1208, "Haymarket", "Sydney"},
        {1391, "Ato Activity Statements", "Sydney"},
        {1826, "Lidcombe", "Sydney"},
        {2000, "The Rocks", "Sydney"},
        {2001, "Sydney", "Sydney"},
        {2004, "Eastern Suburbs Mc", "Sydney"},
        {2036, "Port Botany", "Sydney"},
        {2060, "Waverton", "Sydney"},
        {2107, "Whale Beach", "Sydney"},
        {2123, "Parramatta", "Sydney"},
        {2150, "Parramatta Westfield", "Sydney"},
        {2170, "Warwick Farm", "Sydney"},
        {2190, "Mount Lewis", "Sydney"},
        {2229, "Warumbul", "Sydney"},
        {2250, "Wyoming", "Sydney"},
        {2252, "Central Coast Mc", "Sydney"},
        {2263, "Toukley", "Sydney"},
        {2264, "Yarrawonga Park", "NSW"},
        {2278, "Wakefield", "NSW"},
        {2280, "Valentine", "NSW"},
    };
    RunBlocksFrom(LoadTowns005);
    for (const auto &c : cases)
        EXPECT_EQ(TownByPostcode[c.postcode], TownText(c.name, c.label)) << c.postcode;

    // Postcodes without rows stay empty: 522 of 1005-1826 and 165 of 1830-2114, and more gaps up
    // to 2281.
    const struct
    {
        int first;
        int last;
        int empty;
    } ranges[] = {{1005, 1826, 522}, {1827, 1829, 3}, {1830, 2114, 165}};
    for (const auto &r : ranges) {
        int empty = 0;
        for (int postcode = r.first; postcode <= r.last; ++postcode)
            empty += TownByPostcode[postcode].isEmpty();
        EXPECT_EQ(empty, r.empty) << r.first;
    }
    for (int empty : {1012, 1024, 1047, 1099, 1241, 1290, 1301, 1310, 1903, 1999, 2003, 2098, 2149,
                      2169, 2180, 2189, 2201, 2202, 2215, 2235, 2249, 2253, 2255, 2266, 2268, 2277,
                      2279})
        EXPECT_TRUE(TownByPostcode[empty].isEmpty()) << empty;
}

TEST_F(TownRows1005, StraddlingPostcodesTakeTheLaterBlocksText)
{
    const struct
    {
        int postcode;
        std::size_t laterBlock; // counted from LoadTowns005 as 1
        const char *before;
        const char *after;
        int rows; // of the postcode in both blocks
    } seams[] = {
        {2037, 5, "Forest Lodge", "Glebe", 2},
        {2083, 6, "Bar Point", "Mooney Mooney", 7},
        {2114, 7, "Melrose Park", "West Ryde", 5},
        {2155, 8, "Beaumont Hills", "Rouse Hill", 4},
        {2196, 9, "Punchbowl", "Roselands", 2},
        {2232, 10, "Loftus", "Woronora", 8},
        {2259, 11, "Hamlyn Terrace", "Yarramalong", 42},
    };
    const auto blocks = RunBlocksFrom(LoadTowns005);
    ASSERT_GE(blocks.size(), OwnBlocks);
    for (const auto &s : seams) {
        SCOPED_TRACE(s.postcode);
        EXPECT_EQ(TextAfter(blocks, s.laterBlock - 1, s.postcode), TownText(s.before, "Sydney"));
        EXPECT_EQ(TextAfter(blocks, s.laterBlock, s.postcode), TownText(s.after, "Sydney"));
        int rows = 0;
        for (std::size_t b = s.laterBlock - 2; b < s.laterBlock; ++b)
            for (const TownRow &row : blocks[b])
                rows += row.Postcode == s.postcode;
        EXPECT_EQ(rows, s.rows);
        EXPECT_EQ(static_cast<int>(ItemDataOf(TownText(s.after, "Sydney")).count(s.postcode)), 1);
    }

    // No postcode goes on from the block before: 1004 ends LoadTowns004.
    EXPECT_EQ(blocks[0].front().Postcode, 1005);

    // 2281 goes on in LoadTowns016, which ends it with Swansea Heads.
    EXPECT_EQ(TextAfter(blocks, OwnBlocks, 2281), TownText("Middle Camp", "NSW"));
    if (LoadTowns016) {
        EXPECT_EQ(TextAfter(blocks, OwnBlocks + 1, 2281), TownText("Swansea Heads", "NSW"));
    }
}

TEST_F(TownRows1005, LabelTurnsFromSydneyToNswAfter2263)
{
    const auto blocks = RunBlocksFrom(LoadTowns005);
    ASSERT_GE(blocks.size(), OwnBlocks);
    int sydney = 0, nsw = 0, sydneyInLast = 0;
    for (std::size_t b = 0; b < OwnBlocks; ++b)
        for (const TownRow &row : blocks[b]) {
            const QString label = LabelOf(row);
            EXPECT_EQ(label, row.Postcode <= 2263 ? "Sydney" : "NSW") << row.Text;
            sydney += label == "Sydney";
            nsw += label == "NSW";
            sydneyInLast += b == OwnBlocks - 1 && label == "Sydney";
        }
    EXPECT_EQ(sydney, 1066); // 600 up to 2114, 466 from 2114 to 2263
    EXPECT_EQ(nsw, 34);
    EXPECT_EQ(sydneyInLast, 66);
}

TEST_F(TownRows1005, SharedTextsAreSeparateItems)
{
    const auto blocks = RunBlocksFrom(LoadTowns001);
    ASSERT_GE(blocks.size(), 4 + OwnBlocks);
    // "Sydney" stands under 1001-1004, 146 postcodes from 1005 to 1299, 2000 and 2001.
    int sydney = 0;
    for (std::size_t b = 0; b < 4 + OwnBlocks; ++b)
        for (const TownRow &row : blocks[b])
            sydney += QString::fromUtf8(row.Text) == TownText("Sydney", "Sydney");
    EXPECT_EQ(sydney, 152);

    const struct
    {
        const char *name;
        const char *label;
        std::multiset<int> postcodes;
    } cases[] = {
        {"Parramatta", "Sydney", {1740, 1741, 2123, 2124, 2150}},
        {"Eastern Suburbs Mc", "Sydney", {1311, 1312, 1313, 1314, 1315, 1316, 1317, 1318,
                                          1319, 1320, 1321, 1322, 1323, 1324, 1325, 1326,
                                          1327, 1328, 1329, 1330, 1331, 1332, 1333, 1334, 2004}},
        {"Haymarket", "Sydney", {1208, 1236, 1237, 1238, 1239, 1240, 2000}},
        {"North Sydney", "Sydney", {2055, 2059, 2060}},
        {"Mount Lewis", "Sydney", {2190, 2200}},
        {"Sutherland", "Sydney", {1499, 2232}},
        {"Silverwater", "Sydney", {1811, 2128}},
        {"Silverwater", "NSW", {2264}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ItemDataOf(TownText(c.name, c.label)), c.postcodes) << c.name;
}

// Names kept exactly as listed: capitals inside words stay small, abbreviations are words of their
// own, and a hyphen is followed by small letters.
TEST_F(TownRows1005, NamesAreStoredAsListed)
{
    const struct
    {
        int postcode;
        const char *name;
        const char *label;
    } cases[] = {
        {1391, "Ato Activity Statements", "Sydney"},
        {1466, "Unsw Sydney", "Sydney"},
        {1851, "Wetherill Park Dc", "Sydney"},
        {2006, "The University Of Sydney", "Sydney"},
        {2011, "Hmas Kuttabul", "Sydney"},
        {2060, "Mcmahons Point", "Sydney"},
        {2080, "Mount Kuring-gai", "Sydney"},
        {2216, "Brighton-le-sands", "Sydney"},
        {2251, "Macmasters Beach", "Sydney"},
        {2257, "St Huberts Island", "Sydney"},
        {2259, "Wyong Creek", "Sydney"},
        {2259, "Wyongah", "Sydney"},
    };
    const auto blocks = RunBlocksFrom(LoadTowns005);
    ASSERT_GE(blocks.size(), OwnBlocks);
    for (const auto &c : cases) {
        const QString text = TownText(c.name, c.label);
        int found = 0;
        for (std::size_t b = 0; b < OwnBlocks; ++b)
            for (const TownRow &row : blocks[b])
                found += row.Postcode == c.postcode && QString::fromUtf8(row.Text) == text;
        EXPECT_EQ(found, 1) << c.name;
    }
}

} // namespace
