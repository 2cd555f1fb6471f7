#include "platform/gui/PictureButton.h"

namespace platform {

PictureButton::PictureButton(const QIcon &picture, const QString &caption, QWidget *parent)
    : QToolButton(parent)
{
    setIcon(picture);
    setText(caption);
    setToolButtonStyle(caption.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
    setIconSize(caption.isEmpty() ? QSize(24, 24) : QSize(18, 18));
    // Tab reaches the button, and Space then presses it; a click presses it and leaves the focus
    // where it was, in the box the user was typing in, so that the keys typed next go there.
    setFocusPolicy(Qt::TabFocus);
    setAutoRaise(false);
}

} // namespace platform
