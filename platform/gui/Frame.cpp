/*
 * Draws an etched border broken by a caption, measuring both afresh from the current font, so no
 * stored geometry can go stale.
 */
#include "platform/gui/Frame.h"

#include <QFontMetrics>
#include <QPainter>

namespace platform {

Frame::Frame(const QString &caption, QWidget *parent) : QWidget(parent), caption_(caption)
{
    setFocusPolicy(Qt::NoFocus);
}

QRect Frame::CaptionRect() const
{
    const QFontMetrics metrics(font());
    const int pad = 2;
    return QRect(6, 0, metrics.horizontalAdvance(caption_) + 2 * pad, metrics.height());
}

int Frame::BorderTop() const
{
    return QFontMetrics(font()).height() / 2;
}

void Frame::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // An etched border: a shadow line with a light line beside it.
    const QRect border = rect().adjusted(0, BorderTop(), -2, -2);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(border);
    p.setPen(palette().color(QPalette::Light));
    // A one-pixel pen reaches one past the rectangle's width: 100 pixels wide, the shadow ends at
    // x 98 and this at 99, the last column.
    p.drawRect(border.translated(1, 1));
    // The caption interrupts the top border.
    const QRect caption = CaptionRect();
    // Must follow the border, which it erases, and precede the text.
    p.fillRect(caption, palette().color(QPalette::Window));
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(caption, Qt::AlignCenter | Qt::TextSingleLine, caption_);
}

} // namespace platform
