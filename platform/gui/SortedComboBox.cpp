#include "platform/gui/SortedComboBox.h"

#include "platform/gui/Geometry.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QLineEdit>

namespace platform {

SortedComboBox::SortedComboBox(SortedList &items, QWidget *parent) : QComboBox(parent), items_(items)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    setMaxVisibleItems(16);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    connect(lineEdit(), &QLineEdit::textChanged, this, [this] {
        if (!quiet_ && Change)
            Change();
    });
    connect(this, qOverload<int>(&QComboBox::activated), this, [this] {
        if (!quiet_ && Click)
            Click();
    });
    view()->installEventFilter(this);
}

bool SortedComboBox::eventFilter(QObject *watched, QEvent *event)
{
    // Enter in the open list picks the highlighted item and closes the list as soon as the key
    // is seen (its shortcut check); the key press itself then reaches the box. It is the key of
    // the pick, not Enter typed in the box.
    if (watched == view() && view()->isVisible() &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            pickKey_ = key->timestamp();
    }
    return QComboBox::eventFilter(watched, event);
}

bool SortedComboBox::PickedBy(const QKeyEvent &key)
{
    const bool picked = pickKey_ && *pickKey_ == key.timestamp() &&
                        (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter);
    pickKey_.reset();
    return picked;
}

void SortedComboBox::AttachItems()
{
    // The list is shown from the shared items only once the window is up, so that filling it
    // at start-up costs no view updates; attaching selects no item and keeps the text.
    if (attached_)
        return;
    attached_ = true;
    const QString text = lineEdit()->text();
    const int cursor = lineEdit()->cursorPosition();
    quiet_ = true;
    setModel(&items_);
    setCurrentIndex(-1);
    lineEdit()->setText(text);
    lineEdit()->setCursorPosition(cursor);
    quiet_ = false;
}

void SortedComboBox::showEvent(QShowEvent *event)
{
    AttachItems();
    QComboBox::showEvent(event);
}

void SortedComboBox::showPopup()
{
    AttachItems();
    if (DropDown)
        DropDown();
    QComboBox::showPopup();
    // The list opens at the first item that begins with the text typed in the box, highlighted
    // and at the top of the list where it can; the box's text and picked item stay as they are
    // until an item is picked.
    const QString text = Text();
    const int first = text.isEmpty() ? -1 : items_.FindString(text);
    if (first < 0 || !view() || !view()->selectionModel())
        return;
    const QModelIndex index = items_.index(first);
    view()->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    view()->scrollTo(index, QAbstractItemView::PositionAtTop);
}

double SortedComboBox::HeightForFont() const
{
    // "MS Sans Serif" 8.25 pt gets a box 21 pixels high; what is left of that after the font's
    // line height is the box's border and padding, the same for every font size. Measured with
    // the font that actually draws, so that a stand-in font gets its own border.
    static const int border = ToPixels(315) - QFontMetrics(DesignFont(8.25)).height();
    return ToTwips(QFontMetrics(font()).height() + border);
}

QString SortedComboBox::Text() const
{
    return lineEdit()->text();
}

void SortedComboBox::SetText(const QString &text)
{
    lineEdit()->setText(text);
}

int SortedComboBox::SelStart() const
{
    return lineEdit()->hasSelectedText() ? lineEdit()->selectionStart() : lineEdit()->cursorPosition();
}

int SortedComboBox::SelLength() const
{
    return static_cast<int>(lineEdit()->selectedText().size());
}

void SortedComboBox::SetSel(int start, int length)
{
    if (length > 0)
        lineEdit()->setSelection(start, length);
    else
        lineEdit()->setCursorPosition(start);
}

} // namespace platform
