// The main window's magnifier: switches the window between normal and large type and rescales
// it and its controls by the ratio of the type sizes.
#include "ui/main/Entry.h"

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

    SetHeight(Label1, times(Height(Label1)));
    SetWidth(Label1, times(Width(Label1)));
    SetFontSize(Label1, size);
    Label1->update();

    SetHeight(Label5, times(Height(Label5)));
    SetWidth(Label5, times(Width(Label5)));
    SetLeft(Label5, Width(Label1) + 345);
    SetFontSize(Label5, size);
    Label5->update();

    SetTop(Code_Text, Height(Label1) + 15);
    SetWidth(Code_Text, times(Width(Code_Text)));
    SetFontSize(Code_Text, size);

    SetTop(TownList, Height(Label1) + 15);
    SetLeft(TownList, Width(Code_Text) + 225);
    SetWidth(TownList, static_cast<float>(Width(TownList)) * std::pow(r, 1.25f));
    SetFontSize(TownList, size);
    // The combo box's height follows its font.
    SetHeight(TownList, TownList->HeightForFont());

    SetHeight(Code_Text, Height(TownList));
    Code_Text->update();
    TownList->update();

    SetFontSize(Frame2, size);
    SetWidth(Frame2, times(Width(Frame2)));
    SetHeight(Frame2, times(Height(Frame2)));
    SetTop(Frame2, times(Top(Frame2)));

    for (QLabel *label : {Label6, Label7}) {
        SetLeft(label, times(Left(label)));
        SetTop(label, times(Top(label)));
        SetWidth(label, times(Width(label)));
        SetHeight(label, times(Height(label)));
        SetFontSize(label, size);
    }

    SetTop(From_Date, Height(Label6) + Top(Label6));
    SetHeight(From_Date, times(Height(From_Date)));
    SetWidth(From_Date, times(Width(From_Date)));
    SetFontSize(From_Date, size);

    SetTop(To_Date, Top(From_Date));
    SetHeight(To_Date, Height(From_Date));
    SetWidth(To_Date, Width(From_Date));
    SetFontSize(To_Date, size);
    SetLeft(To_Date, times(Left(To_Date)));

    SetTop(Progress, times(Top(Progress)));
    SetWidth(Progress, times(Width(Progress)));
    SetHeight(Progress, times(Height(Progress)));

    for (QLabel *label : {Label8, Label3}) {
        SetLeft(label, times(Left(label)));
        SetTop(label, times(Top(label)));
        SetWidth(label, times(Width(label)));
        SetHeight(label, times(Height(label)));
        SetFontSize(label, size);
    }

    SetLeft(AnalyseSales, times(Left(AnalyseSales)));
    SetTop(AnalyseSales, times(Top(AnalyseSales)));
    SetHeight(AnalyseSales, times(Height(AnalyseSales)));
    SetWidth(AnalyseSales, times(Width(AnalyseSales)));
    SetFontSize(AnalyseSales, size);

    SetOuterWidth(times(OuterWidth()));
    SetOuterHeight((OuterHeight() - NonClientHeight) * r + NonClientHeight);
    SetFontSize(this, size);

    SetLeft(Magnifier, Left(Frame2) + Width(Frame2) - 555);
    SetTop(Magnifier, Top(TownList) + Height(TownList) - 555);
    SetLeft(cmdEnter, Left(Frame2) + Width(Frame2) - 1200);
    SetTop(cmdEnter, Top(TownList) + Height(TownList) - 555);

    update();
}
