#include "ui/report/Report.h"

#include "platform/gui/Geometry.h"
#include "platform/gui/Notifiers.h"
#include "platform/gui/Scale.h"
#include "platform/gui/ScreenKeeping.h"
#include "platform/gui/Tags.h"
#include "ui/main/Entry.h"
#include "ui/main/Pictures.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

using namespace platform;

namespace {

// Of the window's outer width, what the lists leave besides their three margins: the window's
// side borders.
constexpr double ListsWidthAllowance = 111;
// Of the postcode list's width, what its three columns leave free: the list's frame and its
// scroll bar.
constexpr double PostcodeListSpareWidth = 387;
// From the left edge of one picture button to the next: a button's width and one twip.
constexpr double ButtonStep = 616;
// The width of each day of the period at design.
constexpr double DayWidth = 2175;
// What a day of the period keeps clear of the print button when it takes the room up to it.
constexpr double DayToButtonGap = 105;

// A click on a column header: the sort column again reverses the order, another column sorts
// by that column, ascending.
void SortByColumn(ListView &list, int column)
{
    if (column - 1 == list.SortKey()) {
        list.SetSortOrder(list.SortOrder() == 0 ? 1 : 0);
    } else {
        list.SetSortKey(column - 1);
        list.SetSortOrder(0);
    }
}

void Deselect(ListView &list)
{
    for (int position = 1; position <= list.ItemCount(); ++position) {
        QTreeWidgetItem *item = list.Item(position);
        if (item->isSelected())
            item->setSelected(false);
    }
}

} // namespace

Report::Report()
{
    setObjectName(QStringLiteral("Report"));
    setWindowTitle(QStringLiteral("Sales by Postcode Report"));
    setWindowIcon(Pictures::Tick());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setFont(DesignFont(8.25));
    GiveInside(QSize(ToPixels(7110), ToPixels(6300)));

    LVW = new ListView(this);
    LVW->setFont(font());
    LVW->AddColumn(QStringLiteral("Postcode"), 1000);
    LVW->AddColumn(QStringLiteral("A Suburb for this postcode is..."), 3600);
    LVW->AddColumn(QStringLiteral("District Sales"), 1467);
    Place(LVW, 60, 2400, 6975, 3795);

    // The two days are each as wide as the longest English long date ("Wednesday, 30 September
    // 2026") needs, with a little to spare, so that at normal type the last day ends clear of the
    // print button; "To:" and the last day stand at the same distances after the first day as
    // ever (225 and 105 twips).
    Label1 = MakeLabel(QStringLiteral("From:"), this);
    Place(Label1, 120, 180, 375, 255);
    Label2 = MakeLabel(QStringLiteral("To:"), this);
    Place(Label2, 3000, 180, 255, 255);
    Label3 = MakeLabel(QStringLiteral("Label3"), this);
    Place(Label3, 600, 180, DayWidth, 255);
    Label4 = MakeLabel(QStringLiteral("Label3"), this);
    Place(Label4, 3360, 180, DayWidth, 255);
    KeepLabelPlaces();

    Magnifier = new PictureButton(Pictures::Magnifier(), QString(), this);
    SetTag(Magnifier, QStringLiteral("0"));
    Magnifier->setToolTip(QStringLiteral("Magnify"));
    Place(Magnifier, 6420, 60, 615, 555);

    cmdPrint = new PictureButton(Pictures::Printer(), QString(), this);
    Place(cmdPrint, 5820, 60, 615, 555);

    LVS = new ListView(this);
    LVS->setFont(DesignFont(9.75, true));
    LVS->AddColumn(QStringLiteral("Metropolitan or Country Origin"), 3600);
    LVS->AddColumn(QStringLiteral("Region Sales"), 1800);
    Place(LVS, 60, 660, 6975, 1695);

    // Both lists open on their count column, the largest count first.
    LVS->SetSortKey(1);
    LVS->SetSortOrder(1);
    LVW->SetSortKey(2);
    LVW->SetSortOrder(1);

    const std::pair<QWidget *, const char *> names[] = {
        {LVW, "LVW"},       {Label1, "Label1"},       {Label2, "Label2"},     {Label3, "Label3"},
        {Label4, "Label4"}, {Magnifier, "Magnifier"}, {cmdPrint, "cmdPrint"}, {LVS, "LVS"}};
    for (const auto &[widget, name] : names)
        widget->setObjectName(QLatin1String(name));

    // Tab walks the list of postcodes, the two buttons and the list of regions; the focus
    // starts in the list of postcodes.
    QWidget::setTabOrder(LVW, Magnifier);
    QWidget::setTabOrder(Magnifier, cmdPrint);
    QWidget::setTabOrder(cmdPrint, LVS);
    LVW->setFocus();

    KeepOnScreen(this, [this] { FitToScreen(); });

    connect(Magnifier, &QToolButton::clicked, this, &Report::Magnifier_Click);
    connect(cmdPrint, &QToolButton::clicked, this, &Report::cmdPrint_Click);
    LVW->ColumnClick = live_([this](int column) { LVW_ColumnClick(column); });
    LVS->ColumnClick = live_([this](int column) { LVS_ColumnClick(column); });
    OnClick(Label1, live_([this] { Label1_Click(); }));
    OnClick(Label2, live_([this] { Label2_Click(); }));
    OnClick(Label3, live_([this] { Label3_Click(); }));
    OnClick(Label4, live_([this] { Label4_Click(); }));
}

void Report::Form_Load()
{
    // The report opens at the main window's type size: 8.25 points make 8, and an exact half
    // goes to the even neighbour.
    const Entry *entry = Entry::Existing();
    const double mainSize = entry ? FontSize(entry->Label1) : 8.25;
    ApplyFontSize(static_cast<unsigned char>(std::clamp(std::nearbyint(mainSize), 0.0, 255.0)));
}

double Report::OuterHeight() const
{
    return Height(this) + NonClientHeight;
}

void Report::SetOuterHeight(double twips)
{
    GiveInside(QSize(ScaledInside().width(), ToPixels(twips - NonClientHeight)));
}

double Report::OuterWidth() const
{
    return Width(this) + NonClientWidth;
}

void Report::SetOuterWidth(double twips)
{
    GiveInside(QSize(ToPixels(twips - NonClientWidth), ScaledInside().height()));
}

double Report::ScaledOuterHeight() const
{
    return ToTwips(ScaledInside().height()) + NonClientHeight;
}

double Report::ScaledOuterWidth() const
{
    return ToTwips(ScaledInside().width()) + NonClientWidth;
}

bool Report::KeepsGivenInside() const
{
    // The window system may round the size to its own pixels, which are smaller than the
    // window's at a scale factor.
    return std::abs(width() - givenInside_.width()) <= 1 && std::abs(height() - givenInside_.height()) <= 1;
}

QSize Report::ScaledInside() const
{
    return KeepsGivenInside() ? scaledInside_ : size();
}

void Report::GiveInside(QSize scaled)
{
    // A window larger than the screen's available area is given the area, and the layout places
    // the lists and the buttons within it.
    scaledInside_ = scaled;
    givenInside_ = scaled.boundedTo(LargestInside(this));
    resize(givenInside_);
}

void Report::FitToScreen()
{
    if (KeepsGivenInside())
        GiveInside(scaledInside_);
}

void Report::ApplyFontSize(unsigned char size)
{
    const float r = static_cast<float>(size) / static_cast<float>(FontSize(this));
    const auto times = [r](double value) { return static_cast<float>(value) * r; };

    // The labels are rescaled from their design places, not from where long dates put them.
    RestoreLabelPlaces();
    for (QLabel *label : {Label1, Label3, Label2, Label4}) {
        ScaleControl(label, r, ScaleLeft | ScaleSize, size);
        label->update();
    }
    KeepLabelPlaces();

    SetOuterWidth(times(ScaledOuterWidth()));
    SetOuterHeight(static_cast<float>(ScaledOuterHeight() - FixedOuterHeight) * r +
                   static_cast<float>(FixedOuterHeight));
    SetFontSize(this, size);

    SetTop(LVS, times(Top(LVS)));
    // The postcode list's top is rescaled with the region list's, though the layout then sets it
    // again: the layout lays the lists out only when the postcode list begins inside the window,
    // and judged by its top at the old type size, a window shrunk back with many regions would
    // keep the region list over all of it and the postcode list out of sight.
    SetTop(LVW, times(Top(LVW)));
    SetHeight(LVS, OuterHeight() - FixedOuterHeight - Top(LVS));
    SetWidth(LVS, OuterWidth() - 3 * Left(LVS) - ListsWidthAllowance);
    SetFontSize(LVS, size);
    LVS->SetColumnWidth(2, static_cast<float>(LVS->ColumnWidth(2) + 88) * r - 88);

    SetWidth(LVW, OuterWidth() - 3 * Left(LVW) - ListsWidthAllowance);
    SetFontSize(LVW, size);
    LVW->SetColumnWidth(1, times(LVW->ColumnWidth(1)));
    LVW->SetColumnWidth(3, static_cast<float>(LVW->ColumnWidth(3) + PostcodeListSpareWidth) * r -
                               static_cast<float>(PostcodeListSpareWidth));

    SetLeft(Magnifier, Left(LVW) + Width(LVW) - ButtonStep);
    SetTop(Magnifier, times(Top(Magnifier)));
    SetLeft(cmdPrint, Left(Magnifier) - ButtonStep);
    SetTop(cmdPrint, Top(Magnifier));

    Form_Resize();
    // Grown, the window may reach past the screen's edges.
    MoveOnScreen(this);
    update();
}

void Report::Form_Resize()
{
    if (!LVS)
        return;
    const double H = OuterHeight();
    const double W = OuterWidth();

    // Both lists are as wide as the window; the town column and the region column take the
    // width that the other columns leave, as long as there is any.
    SetWidth(LVW, W - 3 * Left(LVW) - ListsWidthAllowance);
    if (LVW->ColumnWidth(1) + LVW->ColumnWidth(3) + PostcodeListSpareWidth < Width(LVW))
        LVW->SetColumnWidth(2,
                            Width(LVW) - LVW->ColumnWidth(1) - LVW->ColumnWidth(3) - PostcodeListSpareWidth);
    SetWidth(LVS, Width(LVW));
    if (LVS->ColumnWidth(2) + 89 < Width(LVS))
        LVS->SetColumnWidth(1, Width(LVS) - LVS->ColumnWidth(2) - 88);

    // The region list is as tall as its rows need, whatever the type and the screen's scale;
    // the postcode list takes all the height that remains. A window too short for that keeps
    // the lists' heights. (The rows' need is taken from the list as laid out for its width just
    // above: a list narrower than its columns needs room for its scroll bar across.)
    if (Top(LVW) + FixedOuterHeight < H) {
        LVS->setFixedHeight(LVS->HeightForAllRows());
        SetTop(LVW, Top(LVS) + 45 + Height(LVS));
        SetHeight(LVW, H - FixedOuterHeight - Height(LVS) - Top(LVS));
    }

    SetLeft(Magnifier, Left(LVW) + Width(LVW) - ButtonStep);
    SetLeft(cmdPrint, Left(Magnifier) - ButtonStep);

    FitDates();
}

void Report::KeepLabelPlaces()
{
    const std::array labels{Label1, Label2, Label3, Label4};
    for (std::size_t i = 0; i < labels.size(); ++i)
        labelPlaces_[i] = labels[i]->geometry();
}

void Report::RestoreLabelPlaces()
{
    const std::array labels{Label1, Label2, Label3, Label4};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        labels[i]->move(labelPlaces_[i].topLeft());
        labels[i]->setFixedSize(labelPlaces_[i].size());
    }
}

void Report::FitDates()
{
    RestoreLabelPlaces();
    // A label needs the width of its whole text; it is not word-wrapped.
    const auto fits = [](const QLabel *label) { return label->sizeHint().width() <= label->width(); };
    if (fits(Label3) && fits(Label4) && Left(Label4) + Width(Label4) <= Left(cmdPrint))
        return;

    // A day too long for its label (the long date of some languages), or a window too narrow for
    // the row: "To:" and the last day go on a second row, under "From:" and the first day. The
    // two rows share the height above the region list, and each day takes the width up to the
    // print button.
    const int top = Label1->y();
    const int rowHeight = std::clamp((LVS->y() - top) / 2, 0, Label1->height());
    const int dayWidth = std::max(0, cmdPrint->x() - ToPixels(DayToButtonGap) - Label3->x());
    const auto place = [](QLabel *label, int x, int y, int width, int height) {
        label->move(x, y);
        label->setFixedSize(width, height);
    };
    place(Label1, Label1->x(), top, Label1->width(), rowHeight);
    place(Label3, Label3->x(), top, dayWidth, rowHeight);
    place(Label2, Label1->x(), top + rowHeight, Label2->width(), rowHeight);
    place(Label4, Label3->x(), top + rowHeight, dayWidth, rowHeight);
}

void Report::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    Form_Resize();
}

void Report::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        Form_Resize();
}

void Report::Magnifier_Click()
{
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
        return;
    ApplyFontSize(ToggleMagnifier(Magnifier));
}

void Report::LVW_ColumnClick(int column)
{
    SortByColumn(*LVW, column);
}

void Report::LVS_ColumnClick(int column)
{
    SortByColumn(*LVS, column);
}

void Report::ClearSelections()
{
    Deselect(*LVS);
    Deselect(*LVW);
}

void Report::mouseReleaseEvent(QMouseEvent *event)
{
    QDialog::mouseReleaseEvent(event);
    // Only a click on the background itself: a click on a label reaches the window too, after
    // the label's own handler.
    if (!childAt(event->position().toPoint()))
        Form_Click();
}

void Report::keyPressEvent(QKeyEvent *event)
{
    // The window closes with its close box only: Escape would discard the lists with their
    // selections and sort.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Report::Form_Click()
{
    ClearSelections();
}

void Report::Label1_Click()
{
    ClearSelections();
}

void Report::Label2_Click()
{
    ClearSelections();
}

void Report::Label3_Click()
{
    ClearSelections();
}

void Report::Label4_Click()
{
    ClearSelections();
}
