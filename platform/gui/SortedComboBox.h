#pragma once

#include "platform/SortedList.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QString>
#include <QWheelEvent>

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

    // The item that the box's text stands for: the list opens at it, and the arrow keys, Page Up,
    // Page Down and the wheel of the closed box move on from it. An item picked from the list or
    // reached by those keys is the box's item while the box holds its text; the owner tells the
    // box which item it found for a text it has put there or searched for (SetFoundItem), until
    // the text changes again. For any other text it is the first item that begins with the text,
    // ignoring case. -1 for none: an empty text, or one that no item begins with.
    int FoundItem() const;
    void SetFoundItem(int index);

    // Opens the list at the box's item, highlighted; without one, at the top with nothing
    // highlighted.
    void showPopup() override;

    // Whether a key press that reaches the box is the Enter that has just picked an item from
    // the open list.
    bool PickedBy(const QKeyEvent &key);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void AttachItems();
    // Moves the closed box by a number of items from its item, as the open list moves: the item
    // reached is picked, its text put into the box and the click notification raised. Without
    // an item, the first item is reached; at either end of the list nothing changes.
    void Step(int by);
    // Highlights an item in the open list, where the list shows it first if it can; -1: none.
    void Highlight(int item);

    SortedList &items_;
    bool attached_ = false;
    bool quiet_ = false;
    // The box's item and the text the box held when it became its item.
    int found_ = -1;
    QString foundText_;
    // The time stamp of the Enter key that picked from the open list, until the box sees a key.
    std::optional<quint64> pickKey_;
};

} // namespace platform
