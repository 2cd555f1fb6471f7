#include "platform/gui/PictureButton.h"

namespace platform {

PictureButton::PictureButton(const QIcon &picture, const QString &caption, QWidget *parent)
    : QToolButton(parent)
{
    setIcon(picture);
    setText(caption);
    setToolButtonStyle(caption.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
    setIconSize(caption.isEmpty() ? QSize(24, 24) : QSize(18, 18));
    setFocusPolicy(Qt::StrongFocus);
    setAutoRaise(false);
}

} // namespace platform
