#pragma once

#include <QIcon>
#include <QString>
#include <QToolButton>

namespace platform {

// A picture button; its picture is drawn by the program. It takes the focus from the keyboard
// (Tab) only, not from a click of any mouse button.
class PictureButton : public QToolButton
{
    Q_OBJECT

public:
    PictureButton(const QIcon &picture, const QString &caption, QWidget *parent = nullptr);
};

} // namespace platform
