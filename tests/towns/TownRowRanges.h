#pragma once

#include "TownTestSupport.h"

#include <QString>

#include <cstddef>
#include <map>
#include <set>
#include <span>
#include <vector>

// What the town rows of one range of postcodes must hold: one source of rows, a few blocks of the
// loading chain. Every list may be empty, and every number below 0 is not checked; block indexes
// count from the range's first block, 0.

// No postcode straddles the seam before the block with index laterBlock: the block before ends
// with lastBefore's postcode and the later block begins with firstAfter's.
struct WholeSeam
{
    std::size_t laterBlock = 0; // 0: not checked
    PostcodeTown lastBefore = {};
    PostcodeTown firstAfter = {};
};

// The rows of postcodes first to last carry one of the labels, separated by '/' ("NSW/ACT").
struct LabelRun
{
    int first;
    int last;
    const char *labels;
};

// The postcodes whose rows carry a label: how many, and which when given.
struct LabelPostcodes
{
    const char *label;
    std::size_t count;
    std::set<int> postcodes = {};
};

// Every row under a label, in the order the blocks load them.
struct LabelRows
{
    const char *label;
    std::vector<PostcodeTown> rows;
};

// A postcode whose rows carry more than one label: the rows per label, and the label of the text
// the table keeps, which decides the region the postcode is counted in.
struct MixedPostcode
{
    int postcode;
    std::map<QString, int> labels;
    const char *tableLabel;
};

// The row at a place in a block (row from 0).
struct RowAt
{
    std::size_t block;
    std::size_t row;
    PostcodeTown town;
};

// A number over the blocks with indexes from `from` up to (not including) `to`.
struct BlockSpan
{
    std::size_t from;
    std::size_t to;
    std::size_t count;
};

// How many of the postcodes first to last have a text in the table.
struct PostcodeSpan
{
    int first;
    int last;
    int withText;
};

struct PostcodeRows
{
    int postcode;
    int rows;
};

// How many rows of the blocks firstBlock to lastBlock of the whole chain (numbered from 1) have
// the text.
struct TextRows
{
    const char *name;
    const char *label;
    std::size_t firstBlock;
    std::size_t lastBlock;
    int rows;
};

enum class ItemScope {
    Range,     // items of the range's own postcodes
    WholeList, // every item in the list
};

struct TownRowRange
{
    const char *name; // names the range in test names
    void (*firstBlock)();
    void (*blockBefore)(); // null for the first range
    std::size_t firstBlockNumber;
    int firstPostcode;
    int lastPostcode;

    // The blocks
    std::vector<BlockShape> shapes = {};
    std::vector<BlockSpan> rowCounts = {};
    std::vector<BlockSpan> distinctPostcodes = {};
    std::vector<RowAt> rowsAt = {};
    bool plainWordNames = false;
    RepeatedNames repeatedNames = RepeatedNames::Forbidden;

    // The labels
    std::vector<LabelRun> labelRuns = {};
    std::vector<PostcodeTown> labelExceptions = {}; // rows whose label is not their run's
    bool runsBeginAndEndWithRows = false;
    std::map<QString, int> rowsPerLabel = {};
    std::vector<LabelPostcodes> postcodesPerLabel = {};
    std::vector<LabelRows> rowsUnderLabel = {};
    std::vector<MixedPostcode> mixedLabels = {};
    int mixedPostcodes = -1;

    std::vector<PostcodeRows> rowsPerPostcode = {};

    // The table
    std::vector<PostcodeTown> tableTexts = {};
    std::vector<int> noText = {};
    std::vector<PostcodeSpan> postcodesWithText = {};
    int keptBelowGreatest = -1; // postcodes whose kept text is not their greatest whole text

    // Seams: between the range's own blocks, and with the range before
    std::vector<Seam> seams = {};
    std::vector<WholeSeam> wholeSeams = {};
    Seam splitBefore = {}; // postcode 0: no postcode goes on from the range before
    WholeSeam wholeBefore = {};
    std::vector<TextItems> itemsFromBlockBefore = {};
    std::vector<PostcodeTown> listedOnceFromBlockBefore = {};

    // The suburb list
    ItemScope itemScope = ItemScope::Range;
    int itemsInRange = -1;
    int postcodesInList = -1;
    std::vector<PostcodeItems> itemCounts = {};
    std::vector<TextItems> itemData = {};
    std::vector<PostcodeTown> listedOnce = {}; // an item with the text and postcode, once
    std::vector<PostcodeTown> foundItems = {}; // found by their text, in this order in the list
    std::vector<TextRows> textRows = {};

    // Names kept exactly as listed: each of these rows stands once in the range's blocks.
    std::vector<PostcodeTown> names = {};
};

// Every range of the town rows, from 0200 to 9729.
std::span<const TownRowRange> TownRowRanges();
