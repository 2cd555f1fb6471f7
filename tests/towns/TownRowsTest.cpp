#include "TownRowRanges.h"

#include "QtPrinters.h"

#include <QStringList>

#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

// Test output names a range by its name.
void PrintTo(const TownRowRange *range, std::ostream *os)
{
    *os << range->name;
}

// Each range of the town rows, checked against what TownRowRanges() says it holds. The chain
// always runs on from a range's first block to its end, as it does at start-up.

namespace {

class TownRows : public ::testing::TestWithParam<const TownRowRange *>
{
protected:
    void SetUp() override { ClearTowns(); }
    void TearDown() override { ClearTowns(); }

    static const TownRowRange &Range() { return *GetParam(); }
    static std::size_t OwnBlocks() { return Range().shapes.size(); }

    // The chain from the range's first block: its own blocks, then every later one.
    static TownBlocks RunRange()
    {
        TownBlocks blocks = RunBlocksFrom(Range().firstBlock);
        EXPECT_EQ(blocks.size(), 171 - Range().firstBlockNumber);
        return blocks;
    }

    // The postcodes the item checks look at.
    static std::pair<int, int> ItemScopePostcodes()
    {
        if (Range().itemScope == ItemScope::Range)
            return {Range().firstPostcode, Range().lastPostcode};
        return {0, TownTableSize - 1};
    }
};

// No postcode straddles the seam; the table keeps the earlier block's text of the postcode that
// ends it.
void ExpectWholeSeam(const TownBlocks &blocks, const WholeSeam &seam)
{
    SCOPED_TRACE(seam.lastBefore.postcode);
    const TownRow &lastRow = blocks.at(seam.laterBlock - 1).back();
    EXPECT_EQ(TextAfter(blocks, seam.laterBlock, seam.lastBefore.postcode),
              TownText(seam.lastBefore.name, seam.lastBefore.label));
    ExpectNoPostcodeAcrossSeam(blocks, seam.laterBlock, seam.lastBefore, seam.firstAfter);
    EXPECT_EQ(lastRow.Postcode, seam.lastBefore.postcode);
    EXPECT_EQ(TownByPostcode[seam.lastBefore.postcode],
              TownText(seam.lastBefore.name, seam.lastBefore.label));
}

// The seam's checks over the blocks, and over the table and list once the chain has run.
void ExpectSplitSeam(const TownBlocks &blocks, const Seam &seam)
{
    SCOPED_TRACE(seam.postcode);
    ASSERT_LT(seam.laterBlock, blocks.size());
    ExpectSeam(blocks, seam);
    EXPECT_EQ(TownByPostcode[seam.postcode], TownText(seam.after, seam.label));
    EXPECT_EQ(ItemDataOf(TownText(seam.after, seam.label)).count(seam.postcode), 1u);
    if (seam.items != 0) {
        EXPECT_EQ(ItemCount(seam.postcode), seam.items);
    }
}

// Each text and postcode is one item of the list.
void ExpectListedOnce(const std::vector<PostcodeTown> &towns)
{
    for (const PostcodeTown &t : towns)
        EXPECT_EQ(ItemDataOf(TownText(t.name, t.label)).count(t.postcode), 1u) << t.postcode << " " << t.name;
}

TEST_P(TownRows, BlocksHaveTheirShapesAndRows)
{
    const TownRowRange &range = Range();
    const auto blocks = RunRange();
    ASSERT_GE(blocks.size(), OwnBlocks());
    ExpectBlockShapes(blocks, range.shapes, static_cast<int>(range.firstBlockNumber));

    for (const BlockSpan &s : range.rowCounts)
        EXPECT_EQ(RowCount(blocks, s.from, s.to), s.count) << s.from << "-" << s.to;
    for (const BlockSpan &s : range.distinctPostcodes)
        EXPECT_EQ(DistinctPostcodes(blocks, s.from, s.to), s.count) << s.from << "-" << s.to;
    for (const RowAt &at : range.rowsAt) {
        ASSERT_LT(at.row, blocks[at.block].size()) << at.town.name;
        const TownRow &row = blocks[at.block][at.row];
        EXPECT_EQ(row.Postcode, at.town.postcode) << at.town.name;
        EXPECT_EQ(TextOf(row), TownText(at.town.name, at.town.label));
    }

    auto rows = RowsPerPostcode(blocks, OwnBlocks());
    for (const PostcodeRows &p : range.rowsPerPostcode)
        EXPECT_EQ(rows[p.postcode], p.rows) << p.postcode;
}

// Each text is the name, one comma, one no-break space and the label. The postcodes ascend and
// stay within the range; within a postcode the rows follow their names by character code, across
// block seams too, so a postcode's last row is its alphabetically last locality.
TEST_P(TownRows, RowsAreWellFormedAndInOrder)
{
    const TownRowRange &range = Range();
    const auto blocks = RunRange();
    ASSERT_GE(blocks.size(), OwnBlocks());
    for (std::size_t b = 0; b < OwnBlocks(); ++b)
        for (const TownRow &row : blocks[b]) {
            const QString text = TextOf(row);
            EXPECT_EQ(text.count(','), 1) << row.Text;
            EXPECT_EQ(text.count(QChar(0xA0)), 1) << row.Text;
            EXPECT_EQ(text.indexOf(QChar(0xA0)), text.indexOf(',') + 1) << row.Text;
            EXPECT_EQ(text, TownText(NameOf(row), LabelOf(row)));
            EXPECT_GE(row.Postcode, range.firstPostcode) << row.Text;
            EXPECT_LE(row.Postcode, range.lastPostcode) << row.Text;
        }
    if (range.plainWordNames)
        ExpectPlainWordNames(blocks, OwnBlocks());
    ExpectNamesAscendWithinPostcodes(blocks, OwnBlocks(), range.repeatedNames);
    ExpectPostcodesNeverGoDown(blocks, OwnBlocks());
}

TEST_P(TownRows, LabelsFollowThePostcodes)
{
    const TownRowRange &range = Range();
    const auto blocks = RunRange();
    ASSERT_GE(blocks.size(), OwnBlocks());
    std::map<QString, int> rowsPerLabel;
    std::map<int, std::map<QString, int>> labelsOf;
    std::map<QString, std::set<int>> postcodesOf;
    std::map<QString, std::vector<std::pair<int, QString>>> rowsUnder;
    std::set<int> postcodes;
    for (std::size_t b = 0; b < OwnBlocks(); ++b)
        for (const TownRow &row : blocks[b]) {
            const QString label = LabelOf(row);
            ++rowsPerLabel[label];
            ++labelsOf[row.Postcode][label];
            postcodesOf[label].insert(row.Postcode);
            rowsUnder[label].emplace_back(row.Postcode, TextOf(row));
            postcodes.insert(row.Postcode);

            if (range.labelRuns.empty())
                continue;
            const auto run =
                std::find_if(range.labelRuns.begin(), range.labelRuns.end(), [&row](const LabelRun &r) {
                    return r.first <= row.Postcode && row.Postcode <= r.last;
                });
            if (run == range.labelRuns.end()) {
                ADD_FAILURE() << "no label run for " << row.Text;
                continue;
            }
            const bool exception = std::any_of(
                range.labelExceptions.begin(), range.labelExceptions.end(), [&row](const PostcodeTown &t) {
                    return t.postcode == row.Postcode && TextOf(row) == TownText(t.name, t.label);
                });
            if (!exception) {
                EXPECT_TRUE(QString::fromUtf8(run->labels).split('/').contains(label)) << row.Text;
            }
        }

    if (range.runsBeginAndEndWithRows)
        for (const LabelRun &run : range.labelRuns) {
            EXPECT_TRUE(postcodes.count(run.first)) << run.first;
            EXPECT_TRUE(postcodes.count(run.last)) << run.last;
        }
    if (!range.rowsPerLabel.empty()) {
        EXPECT_EQ(rowsPerLabel, range.rowsPerLabel);
    }
    for (const LabelPostcodes &p : range.postcodesPerLabel) {
        EXPECT_EQ(postcodesOf[p.label].size(), p.count) << p.label;
        if (!p.postcodes.empty()) {
            EXPECT_EQ(postcodesOf[p.label], p.postcodes) << p.label;
        }
    }
    for (const LabelRows &l : range.rowsUnderLabel) {
        std::vector<std::pair<int, QString>> expected;
        for (const PostcodeTown &t : l.rows)
            expected.emplace_back(t.postcode, TownText(t.name, t.label));
        EXPECT_EQ(rowsUnder[l.label], expected) << l.label;
    }
    for (const MixedPostcode &m : range.mixedLabels) {
        SCOPED_TRACE(m.postcode);
        EXPECT_EQ(labelsOf[m.postcode], m.labels);
        EXPECT_EQ(TownByPostcode[m.postcode].section(QChar(0xA0), 1), m.tableLabel);
    }
    if (range.mixedPostcodes >= 0) {
        int mixed = 0;
        for (const auto &[postcode, labels] : labelsOf)
            mixed += labels.size() > 1;
        EXPECT_EQ(mixed, range.mixedPostcodes);
    }
}

TEST_P(TownRows, TableHoldsTheLastRowOfEachPostcode)
{
    const TownRowRange &range = Range();
    const auto blocks = RunRange();
    ASSERT_GE(blocks.size(), OwnBlocks());
    ExpectTableTexts(range.tableTexts);
    for (int postcode : range.noText)
        EXPECT_TRUE(TownByPostcode[postcode].isEmpty()) << postcode;
    for (const PostcodeSpan &s : range.postcodesWithText)
        EXPECT_EQ(PostcodesWithText(s.first, s.last), s.withText) << s.first << "-" << s.last;

    if (range.keptBelowGreatest >= 0) {
        std::map<int, QString> greatest;
        for (std::size_t b = 0; b < OwnBlocks(); ++b)
            for (const TownRow &row : blocks[b])
                greatest[row.Postcode] = std::max(greatest[row.Postcode], TextOf(row));
        int keptBelowGreatest = 0;
        for (const auto &[postcode, text] : greatest)
            keptBelowGreatest += TextAfter(blocks, OwnBlocks(), postcode) != text;
        EXPECT_EQ(keptBelowGreatest, range.keptBelowGreatest);
    }
}

// A postcode whose rows fill the end of one block and the start of the next: the table holds the
// earlier block's last row of it until the later block runs, and each row is an item of its own.
TEST_P(TownRows, StraddlingPostcodesTakeTheLaterBlocksText)
{
    const TownRowRange &range = Range();
    const auto blocks = RunRange();
    ASSERT_GE(blocks.size(), OwnBlocks());
    for (const Seam &seam : range.seams) {
        EXPECT_LT(seam.laterBlock, OwnBlocks()) << seam.postcode;
        ExpectSplitSeam(blocks, seam);
    }
    for (const WholeSeam &seam : range.wholeSeams)
        ExpectWholeSeam(blocks, seam);
}

// The seam with the range before: either one postcode goes on across it, or none does.
TEST_P(TownRows, SeamWithTheRangeBefore)
{
    const TownRowRange &range = Range();
    if (!range.blockBefore) {
        EXPECT_EQ(range.firstBlockNumber, 1u);
        return;
    }
    const Seam &split = range.splitBefore;
    EXPECT_NE(split.postcode != 0, range.wholeBefore.laterBlock != 0)
        << "a seam either splits a postcode or not";
    if (split.postcode != 0) {
        const auto own = RunRange();
        EXPECT_EQ(TextAfter(own, 1, split.postcode), TownText(split.after, split.label));
        if (split.rowsAfter != 0) {
            EXPECT_EQ(RowsOf(own.at(0), split.postcode), split.rowsAfter);
        }
    }

    const auto blocks = RunBlocksFrom(range.blockBefore);
    ASSERT_EQ(blocks.size(), 172 - range.firstBlockNumber);
    if (split.postcode != 0) {
        EXPECT_EQ(split.laterBlock, 1u);
        ExpectSplitSeam(blocks, split);
    }
    if (range.wholeBefore.laterBlock != 0) {
        EXPECT_EQ(range.wholeBefore.laterBlock, 1u);
        ExpectWholeSeam(blocks, range.wholeBefore);
    }
    const auto [first, last] = ItemScopePostcodes();
    ExpectItemData(range.itemsFromBlockBefore, first, last);
    ExpectListedOnce(range.listedOnceFromBlockBefore);
}

// The list gains one item per row, each carrying its row's postcode.
TEST_P(TownRows, ListGainsOneItemPerRow)
{
    const TownRowRange &range = Range();
    const auto blocks = RunRange();
    ASSERT_GE(blocks.size(), OwnBlocks());
    const std::vector<int> countAtBlockStart = ItemCountsAtBlockStarts(range.firstBlock);
    ASSERT_EQ(countAtBlockStart.size(), blocks.size() + 1);
    int expected = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        EXPECT_EQ(countAtBlockStart[b], expected) << b;
        expected += b < OwnBlocks() ? range.shapes[b].rows : static_cast<int>(blocks[b].size());
    }
    EXPECT_EQ(countAtBlockStart.back(), expected);

    // The range's own postcodes: its own rows, and the rows of the block after that end its last
    // postcode.
    std::size_t laterRows = 0;
    for (std::size_t b = OwnBlocks(); b < blocks.size(); ++b)
        for (const TownRow &row : blocks[b])
            laterRows += row.Postcode <= range.lastPostcode;
    const int items = ItemCount(range.firstPostcode, range.lastPostcode);
    EXPECT_EQ(static_cast<std::size_t>(items), RowCount(blocks, 0, OwnBlocks()) + laterRows);
    if (range.itemsInRange >= 0) {
        EXPECT_EQ(items, range.itemsInRange);
    }
    if (range.postcodesInList >= 0) {
        EXPECT_EQ(static_cast<int>(ItemsPerPostcode(range.firstPostcode, range.lastPostcode).size()),
                  range.postcodesInList);
    }
}

// Every row adds its own item carrying its postcode, also where rows of several postcodes share
// a text, and where the table no longer holds that text.
TEST_P(TownRows, ItemsCarryThePostcodesOfTheirRows)
{
    const TownRowRange &range = Range();
    RunRange();
    ExpectItemCounts(range.itemCounts);
    const auto [first, last] = ItemScopePostcodes();
    ExpectItemData(range.itemData, first, last);
    ExpectListedOnce(range.listedOnce);

    const platform::SortedList &list = TownListItems();
    int previous = -1;
    for (const PostcodeTown &t : range.foundItems) {
        const int found = list.FindString(TownText(t.name, t.label));
        ASSERT_GE(found, 0) << t.name;
        EXPECT_GT(found, previous) << t.name;
        EXPECT_EQ(list.ItemData(found), t.postcode) << t.name;
        previous = found;
    }

    if (!range.textRows.empty()) {
        const auto chain = RunBlocksFrom(LoadTowns001);
        for (const TextRows &t : range.textRows) {
            int rows = 0;
            for (std::size_t b = t.firstBlock - 1; b < t.lastBlock && b < chain.size(); ++b)
                for (const TownRow &row : chain[b])
                    rows += TextOf(row) == TownText(t.name, t.label);
            EXPECT_EQ(rows, t.rows) << t.name;
        }
    }
}

// Names kept exactly as listed: capitals inside words stay small, abbreviations are words of their
// own, a small letter follows an apostrophe or hyphen, odd spellings stand.
TEST_P(TownRows, NamesAreStoredAsListed)
{
    const auto blocks = RunRange();
    ASSERT_GE(blocks.size(), OwnBlocks());
    ExpectRowsOnce(blocks, OwnBlocks(), Range().names);
}

std::vector<const TownRowRange *> RangePointers()
{
    std::vector<const TownRowRange *> pointers;
    for (const TownRowRange &range : TownRowRanges())
        pointers.push_back(&range);
    return pointers;
}

INSTANTIATE_TEST_SUITE_P(, TownRows, ::testing::ValuesIn(RangePointers()),
                         [](const ::testing::TestParamInfo<const TownRowRange *> &tested) {
                             return std::string(tested.param->name);
                         });

} // namespace
