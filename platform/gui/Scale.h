#pragma once

#include <optional>

class QWidget;

// Rescaling a control when its window changes its type size (the magnifiers).
namespace platform {

// The parts of a control's rectangle that a rescale multiplies by its ratio.
enum ScaledPart : unsigned {
    ScaleLeft = 1,
    ScaleTop = 2,
    ScaleWidth = 4,
    ScaleHeight = 8,
    ScaleSize = ScaleWidth | ScaleHeight,
    ScaleAll = ScaleLeft | ScaleTop | ScaleSize,
};

// Multiplies the chosen parts of a control's rectangle by the ratio of the new type size to the
// old: each is read in twips, multiplied in single precision and set, which brings it to whole
// pixels. Then the control takes the new type size, unless it is given none (a control that keeps
// its own type size). The parts that a window takes from other controls it sets itself.
void ScaleControl(QWidget *control, float ratio, unsigned parts, std::optional<double> typeSize);

} // namespace platform
