// The main window's magnifier: switches the window between normal and large type and rescales
// it and its controls by the ratio of the type sizes.
#include "ui/main/Entry.h"

#include "platform/gui/Geometry.h"
#include "platform/gui/Scale.h"
#include "platform/gui/ScreenKeeping.h"
#include "platform/gui/Tags.h"

#include <QMenuBar>

#include <algorithm>
#include <cmath>

using namespace platform;

void Entry::Magnifier_Click()
{
    ApplyFontSize(ToggleMagnifier(Magnifier));
}

double Entry::TypeThatFits(unsigned char size) const
{
    const double current = FontSize(this);
    if (size <= current)
        return size;
    // The window grows by the ratio of the type sizes: its width with the fixed part of it, and
    // the area below the menu bar, which "Analyse This!" grows further unless it has grown it
    // already.
    const QSize room = LargestInside(this);
    const double widthRatio = (ToTwips(room.width()) + NonClientWidth) / OuterWidth();
    const bool compact = Analyse->text() == QStringLiteral("Analyse This!");
    const double heightRatio = ToTwips(room.height() - menuBar()->sizeHint().height()) /
                               (Height(client_) * (compact ? GrowFactor : 1));
    return std::clamp(std::floor(current * std::min(widthRatio, heightRatio)), current,
                      static_cast<double>(size));
}

void Entry::ApplyFontSize(unsigned char size)
{
    // The type is made as large as asked where the screen has room for the window at it, and
    // otherwise as large as the room allows, so that the window stays whole on the screen.
    const double type = TypeThatFits(size);
    const float r = static_cast<float>(type) / static_cast<float>(FontSize(this));
    const auto times = [r](double value) { return static_cast<float>(value) * r; };

    ScaleControl(Label1, r, ScaleSize, type);
    Label1->update();

    ScaleControl(Label5, r, ScaleSize, type);
    SetLeft(Label5, Width(Label1) + 345);
    Label5->update();

    SetTop(Code_Text, Height(Label1) + 15);
    ScaleControl(Code_Text, r, ScaleWidth, type);

    SetTop(TownList, Height(Label1) + 15);
    SetLeft(TownList, Width(Code_Text) + 225);
    SetWidth(TownList, static_cast<float>(Width(TownList)) * std::pow(r, 1.25f));
    SetFontSize(TownList, type);
    // The combo box's height follows its font.
    SetHeight(TownList, TownList->HeightForFont());

    SetHeight(Code_Text, Height(TownList));
    Code_Text->update();
    TownList->update();

    ScaleControl(Frame2, r, ScaleTop | ScaleSize, type);

    for (QLabel *label : {Label6, Label7})
        ScaleControl(label, r, ScaleAll, type);

    SetTop(From_Date, Height(Label6) + Top(Label6));
    ScaleControl(From_Date, r, ScaleSize, type);

    SetTop(To_Date, Top(From_Date));
    SetHeight(To_Date, Height(From_Date));
    SetWidth(To_Date, Width(From_Date));
    ScaleControl(To_Date, r, ScaleLeft, type);

    // The progress bar keeps its own type size.
    ScaleControl(Progress, r, ScaleTop | ScaleSize, std::nullopt);

    for (QLabel *label : {Label8, Label3})
        ScaleControl(label, r, ScaleAll, type);

    ScaleControl(AnalyseSales, r, ScaleAll, type);

    SetOuterWidth(times(OuterWidth()));
    SetOuterHeight((OuterHeight() - NonClientHeight) * r + NonClientHeight);
    SetFontSize(this, type);

    SetLeft(Magnifier, Left(Frame2) + Width(Frame2) - 555);
    SetTop(Magnifier, Top(TownList) + Height(TownList) - 555);
    SetLeft(cmdEnter, Left(Frame2) + Width(Frame2) - 1200);
    SetTop(cmdEnter, Top(TownList) + Height(TownList) - 555);

    MoveOnScreen(this);
    update();
}
