#pragma once

#include "platform/gui/ListView.h"
#include "platform/gui/Notifiers.h"
#include "platform/gui/PictureButton.h"

#include <QDialog>
#include <QLabel>
#include <QRect>

#include <array>

// The sales report window: the region list and the postcode list of one analysis with the two
// days of its period, column sorting, the magnifier and the HTML report. The analysis creates it
// hidden, fills it and shows it modal; it is discarded when the user closes it.
class Report : public QDialog
{
    Q_OBJECT

public:
    // A window built from its definition: empty lists, design sizes and fonts, not shown.
    Report();

    // Opens the window at the main window's current type size.
    void Form_Load();
    // Places the lists and the buttons for the window's current size.
    void Form_Resize();
    // Rescales the window and its texts to a type size (8 normal, 14 large).
    void ApplyFontSize(unsigned char size);
    void Magnifier_Click();
    void LVW_ColumnClick(int column);
    void LVS_ColumnClick(int column);
    // Deselects every item of both lists.
    void ClearSelections();
    void Form_Click();
    void Label1_Click();
    void Label2_Click();
    void Label3_Click();
    void Label4_Click();
    // Writes the HTML report of the lists beside the program and opens it.
    void cmdPrint_Click();
    // The period of the main window's pickers as "ISO:(YYYYMMDD to YYYYMMDD)".
    QString DateRangeText() const;
    // Where cmdPrint_Click writes the report.
    QString ReportPath() const;

    // The outer size, title bar and borders included, in twips.
    double OuterHeight() const;
    double OuterWidth() const;
    // Rescales the outer size. The window gets at most what fits the screen's available area;
    // rescaling goes on from the size set, as long as the window keeps the size it got.
    void SetOuterHeight(double twips);
    void SetOuterWidth(double twips);
    // The outer size that rescaling goes on from: the size set last while the window still has
    // the size it got for it, otherwise (the user has resized it) the window's own.
    double ScaledOuterHeight() const;
    double ScaledOuterWidth() const;

    // The title bar and borders, which the outer height and width count besides the window's
    // inside. (The part of the outer height that rescaling keeps fixed is FixedOuterHeight.)
    static constexpr double NonClientHeight = 600;
    static constexpr double NonClientWidth = 120;

    platform::ListView *LVW = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    platform::PictureButton *Magnifier = nullptr;
    platform::PictureButton *cmdPrint = nullptr;
    platform::ListView *LVS = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The labels of the period at the places the design and the rescaling give them, and back
    // from the places FitDates gave them.
    void KeepLabelPlaces();
    void RestoreLabelPlaces();
    // Puts both days of the period where their whole texts show, clear of the buttons.
    void FitDates();
    // The inside that rescaling goes on from (see ScaledOuterHeight), and giving the window an
    // inside of a rescaled size, at most what fits the screen.
    QSize ScaledInside() const;
    void GiveInside(QSize scaled);
    // Whether the window still has the inside it got.
    bool KeepsGivenInside() const;
    // Gives the window its rescaled size again, bounded by the screen as the window's frame now
    // is, unless the user has resized it.
    void FitToScreen();

    // Label1, Label2, Label3 and Label4 as the design and the rescaling place them, in pixels:
    // FitDates may move them for long dates, and rescaling starts again from these places.
    std::array<QRect, 4> labelPlaces_;
    // The inside of the size set last, and the inside the window got for it.
    QSize scaledInside_;
    QSize givenInside_;
    // Last, so that the handlers stop before anything else of the window goes.
    platform::HandlerGuard live_;
};
