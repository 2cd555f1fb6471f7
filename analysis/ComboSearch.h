#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

class QComboBox;
namespace platform {
class SortedComboBox;
}

// The search of the suburb list, and the mapping between region labels and region codes.

// The index of the first item after `start` (-1: from the first item) whose text begins with
// the text, ignoring case, or with `exact` whose whole text equals it; -1 when none does.
std::int16_t FindListItem(platform::SortedComboBox &control, const QString &text, int start, bool exact);

// The part of a text after its first comma; the whole text when it has none.
QString TextAfterComma(const QString &text);

// A town text has no region label after its comma.
class NoRegionLabel : public std::runtime_error
{
public:
    NoRegionLabel() : std::runtime_error("no region label after the comma") {}
};

// The region code of the label at the end of a town text (1-8 the states and territories,
// 11-18 the capitals); 0 for any other label. Throws NoRegionLabel when nothing follows the
// first comma.
std::int16_t RegionCodeOf(const QString &townText);

// A no-break space and the label of a region code; empty for a code without a label.
QString RegionLabelOf(int regionCode);
