#pragma once

#include "platform/SortedList.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QString>

#include <functional>
#include <optional>

namespace platform {

// A drop-down combo box with an editable text and a sorted list whose items carry item data.
class SortedComboBox : public QComboBox
{
    Q_OBJECT

public:
    SortedComboBox(SortedList &items, QWidget *parent = nullptr);

    SortedList &Items() { return items_; }
    QString Text() const;
    // Sets the edit text; a change of text raises the change notification.
    void SetText(const QString &text);
    int SelStart() const;
    int SelLength() const;
    void SetSel(int start, int length);
    // The index of the item picked last, -1 when none is.
    int ListIndex() const { return currentIndex(); }

    // The height, in twips, that the desktop gives a drop-down combo box for its current font:
    // the font's line height and a fixed border and padding around the edit field. The border is
    // measured so that the windows' design font gives the design height of 315 twips.
    double HeightForFont() const;

    std::function<void()> Change;
    std::function<void()> Click;
    std::function<void()> DropDown;

    // Opens the list at the first item that begins with the box's text, if any.
    void showPopup() override;

    // Whether a key press that reaches the box is the Enter that has just picked an item from
    // the open list.
    bool PickedBy(const QKeyEvent &key);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void AttachItems();

    SortedList &items_;
    bool attached_ = false;
    bool quiet_ = false;
    // The time stamp of the Enter key that picked from the open list, until the box sees a key.
    std::optional<quint64> pickKey_;
};

} // namespace platform
