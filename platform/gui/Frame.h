#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

namespace platform {

// A frame around a group of controls, with its caption on the top border: the border runs at
// half the caption's height, and the caption is drawn over it near the left, inside the frame's
// own rectangle, so that controls placed below the caption are clear of the border.
class Frame : public QWidget
{
    Q_OBJECT

public:
    Frame(const QString &caption, QWidget *parent = nullptr);

    QString Caption() const { return caption_; }
    // Where the caption is drawn and where the top border runs, in the frame's coordinates.
    QRect CaptionRect() const;
    int BorderTop() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString caption_;
};

} // namespace platform
