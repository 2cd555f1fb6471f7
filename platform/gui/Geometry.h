#pragma once

#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// Where the windows' controls stand and how big they and their type are: positions and sizes in
// twips, font sizes in points, the font the windows are designed in.
namespace platform {

// Twips: 1/1440 inch; at 96 pixels per inch, 15 twips make a pixel.
inline constexpr int TwipsPerPixel = 15;
int ToPixels(double twips);
double ToTwips(int pixels);

// The part of a window's outer height, in twips, that stays fixed when the window is rescaled
// (grown, shrunk or magnified); only the rest is scaled.
inline constexpr double FixedOuterHeight = 777;

// A control's position and size in twips, relative to its parent.
double Left(const QWidget *w);
double Top(const QWidget *w);
double Width(const QWidget *w);
double Height(const QWidget *w);
void SetLeft(QWidget *w, double twips);
void SetTop(QWidget *w, double twips);
void SetWidth(QWidget *w, double twips);
void SetHeight(QWidget *w, double twips);
void Place(QWidget *w, double left, double top, double width, double height);

// The size of a control's font, in points.
double FontSize(const QWidget *w);
void SetFontSize(QWidget *w, double points);
// The font the windows ask for; the platform's sans serif stands in where it is missing.
QFont DesignFont(double points, bool bold = false);

// A label with the caption, in its parent's font.
QLabel *MakeLabel(const QString &caption, QWidget *parent);

} // namespace platform
