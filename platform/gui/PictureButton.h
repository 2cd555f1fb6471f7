#pragma once

#include <QIcon>
#include <QString>
#include <QToolButton>

namespace platform {

// A picture button; its picture is drawn by the program.
class PictureButton : public QToolButton
{
    Q_OBJECT

public:
    PictureButton(const QIcon &picture, const QString &caption, QWidget *parent = nullptr);
};

} // namespace platform
