// The main window's magnifier: switches the window between normal and large type and rescales
// it and its controls by the ratio of the type sizes.
#include "ui/main/Entry.h"

#include "platform/gui/Geometry.h"
#include "platform/gui/Scale.h"
#include "platform/gui/Tags.h"

#include <cmath>

using namespace platform;

void Entry::Magnifier_Click()
{
    ApplyFontSize(ToggleMagnifier(Magnifier));
}

void Entry::ApplyFontSize(unsigned char size)
{
    const float r = static_cast<float>(size) / static_cast<float>(FontSize(this));
    const auto times = [r](double value) { return static_cast<float>(value) * r; };

    ScaleControl(Label1, r, ScaleSize, size);
    Label1->update();

    ScaleControl(Label5, r, ScaleSize, size);
    SetLeft(Label5, Width(Label1) + 345);
    Label5->update();

    SetTop(Code_Text, Height(Label1) + 15);
    ScaleControl(Code_Text, r, ScaleWidth, size);

    SetTop(TownList, Height(Label1) + 15);
    SetLeft(TownList, Width(Code_Text) + 225);
    SetWidth(TownList, static_cast<float>(Width(TownList)) * std::pow(r, 1.25f));
    SetFontSize(TownList, size);
    // The combo box's height follows its font.
    SetHeight(TownList, TownList->HeightForFont());

    SetHeight(Code_Text, Height(TownList));
    Code_Text->update();
    TownList->update();

    ScaleControl(Frame2, r, ScaleTop | ScaleSize, size);

    for (QLabel *label : {Label6, Label7})
        ScaleControl(label, r, ScaleAll, size);

    SetTop(From_Date, Height(Label6) + Top(Label6));
    ScaleControl(From_Date, r, ScaleSize, size);

    SetTop(To_Date, Top(From_Date));
    SetHeight(To_Date, Height(From_Date));
    SetWidth(To_Date, Width(From_Date));
    ScaleControl(To_Date, r, ScaleLeft, size);

    // The progress bar keeps its own type size.
    ScaleControl(Progress, r, ScaleTop | ScaleSize, std::nullopt);

    for (QLabel *label : {Label8, Label3})
        ScaleControl(label, r, ScaleAll, size);

    ScaleControl(AnalyseSales, r, ScaleAll, size);

    SetOuterWidth(times(OuterWidth()));
    SetOuterHeight((OuterHeight() - NonClientHeight) * r + NonClientHeight);
    SetFontSize(this, size);

    SetLeft(Magnifier, Left(Frame2) + Width(Frame2) - 555);
    SetTop(Magnifier, Top(TownList) + Height(TownList) - 555);
    SetLeft(cmdEnter, Left(Frame2) + Width(Frame2) - 1200);
    SetTop(cmdEnter, Top(TownList) + Height(TownList) - 555);

    update();
}
