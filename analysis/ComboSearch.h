#pragma once

#include "analysis/core/RegionCodes.h"

#include <QString>

#include <cstdint>

class QComboBox;
namespace platform {
class SortedComboBox;
}

// The search of the suburb list. The mapping between region labels and region codes, which
// the analysis counts by, comes with it.

// The index of the first item after `start` (-1: from the first item) whose text begins with
// the text, ignoring case, or with `exact` whose whole text equals it; -1 when none does.
std::int16_t FindListItem(platform::SortedComboBox &control, const QString &text, int start, bool exact);
