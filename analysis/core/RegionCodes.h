#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

// The mapping between the region labels at the end of the town texts and the region codes
// under which the analysis counts them.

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
