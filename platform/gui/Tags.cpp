/*
 * Keeps a widget's text in its Qt property "Tag", which the magnifier toggle reads to choose the
 * next state.
 */
#include "platform/gui/Tags.h"

#include <QVariant>
#include <QWidget>

namespace platform {

QString Tag(const QWidget *w)
{
    return w->property("Tag").toString();
}

void SetTag(QWidget *w, const QString &tag)
{
    w->setProperty("Tag", tag);
}

unsigned char ToggleMagnifier(QWidget *button)
{
    if (Tag(button) == QStringLiteral("0")) {
        SetTag(button, QStringLiteral("1"));
        button->setToolTip(QStringLiteral("Shrink"));
        return 14;
    }
    // Any tag but "0" comes here, so a button with none set, read as empty, first becomes "0" and
    // gives 8.
    SetTag(button, QStringLiteral("0"));
    button->setToolTip(QStringLiteral("Magnify"));
    return 8;
}

} // namespace platform
