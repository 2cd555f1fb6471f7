#include "platform/gui/Geometry.h"

#include <QFontDatabase>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform {

int ToPixels(double twips)
{
    return std::max(0, static_cast<int>(std::lround(twips / TwipsPerPixel)));
}

double ToTwips(int pixels)
{
    return pixels * static_cast<double>(TwipsPerPixel);
}

double Left(const QWidget *w)
{
    return ToTwips(w->x());
}

double Top(const QWidget *w)
{
    return ToTwips(w->y());
}

double Width(const QWidget *w)
{
    return ToTwips(w->width());
}

double Height(const QWidget *w)
{
    return ToTwips(w->height());
}

void SetLeft(QWidget *w, double twips)
{
    w->move(static_cast<int>(std::lround(twips / TwipsPerPixel)), w->y());
}

void SetTop(QWidget *w, double twips)
{
    w->move(w->x(), static_cast<int>(std::lround(twips / TwipsPerPixel)));
}

void SetWidth(QWidget *w, double twips)
{
    w->setFixedWidth(ToPixels(twips));
}

void SetHeight(QWidget *w, double twips)
{
    w->setFixedHeight(ToPixels(twips));
}

void Place(QWidget *w, double left, double top, double width, double height)
{
    SetLeft(w, left);
    SetTop(w, top);
    SetWidth(w, width);
    SetHeight(w, height);
}

double FontSize(const QWidget *w)
{
    return w->font().pointSizeF();
}

void SetFontSize(QWidget *w, double points)
{
    QFont font = w->font();
    font.setPointSizeF(points);
    w->setFont(font);
}

QFont DesignFont(double points, bool bold)
{
    // Where "MS Sans Serif" is missing, a sans serif of about its width stands in.
    // The stand-ins are wider than the original, so they are drawn a little narrower to keep
    // the captions within the sizes the windows give them.
    //
    // The family is chosen once from the installed families and then asked for by name: a
    // family that is not installed would send every new font through the font matcher's
    // search for a replacement, and finding out which one it picks would load a font of its
    // own, all before the first window shows.
    static const auto [family, original] = []() -> std::pair<QString, bool> {
        const QString design = QStringLiteral("MS Sans Serif");
        const QStringList standIns = {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                      QStringLiteral("DejaVu Sans")};
        QFont::insertSubstitutions(design, standIns);
        const QStringList installed = QFontDatabase::families();
        if (installed.contains(design))
            return {design, true};
        for (const QString &standIn : standIns)
            if (installed.contains(standIn))
                return {standIn, false};
        return {design, false};
    }();
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    if (!original)
        font.setStretch(85);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QLabel *MakeLabel(const QString &caption, QWidget *parent)
{
    auto *label = new QLabel(caption, parent);
    label->setFont(parent->font());
    return label;
}

} // namespace platform
