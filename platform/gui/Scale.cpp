/*
 * Rescales one control in place from its current rectangle, not a stored design, so the ratios of
 * successive calls compound.
 */
#include "platform/gui/Scale.h"

#include "platform/gui/Geometry.h"

namespace platform {

void ScaleControl(QWidget *control, float ratio, unsigned parts, std::optional<double> typeSize)
{
    // Narrowed before the product, so the multiplication itself is in float: 1200 twips at ratio
    // 1.25 give 1500.
    const auto times = [ratio](double twips) { return static_cast<float>(twips) * ratio; };
    if (parts & ScaleLeft)
        SetLeft(control, times(Left(control)));
    if (parts & ScaleTop)
        SetTop(control, times(Top(control)));
    if (parts & ScaleWidth)
        SetWidth(control, times(Width(control)));
    if (parts & ScaleHeight)
        SetHeight(control, times(Height(control)));
    // An absolute size, so the ratio is not applied to it.
    if (typeSize)
        SetFontSize(control, *typeSize);
}

} // namespace platform
