#include "platform/gui/SortedComboBox.h"

#include "platform/gui/Geometry.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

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
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        SetFoundItem(index);
        if (!quiet_ && Click)
            Click();
    });
    view()->installEventFilter(this);
}

namespace {

// Whether a key writes into an edit field: a character typed without Ctrl, Alt or Meta, or
// Backspace or Delete.
bool WritesText(const QKeyEvent &key)
{
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (key.key() == Qt::Key_Backspace || key.key() == Qt::Key_Delete)
        return true;
    return key.text().size() == 1 && key.text().at(0).isPrint();
}

bool IsEnter(const QKeyEvent &key)
{
    return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

} // namespace

bool SortedComboBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != view() || !view()->isVisible() ||
        (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress))
        return QComboBox::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (IsEnter(*key)) {
        // Enter in the open list picks the highlighted item and closes the list as soon as the
        // key is seen (its shortcut check); the key press itself then reaches the box. It is the
        // key of the pick, not Enter typed in the box. With nothing highlighted there is nothing
        // to pick: the list closes, and the key reaches the box as Enter typed in it, which
        // stores the entry or tells why it does not.
        if (view()->currentIndex().isValid()) {
            pickKey_ = key->timestamp();
        } else if (event->type() == QEvent::KeyPress) {
            hidePopup();
            QCoreApplication::sendEvent(this, event);
            return true;
        }
    } else if (event->type() == QEvent::KeyPress && WritesText(*key)) {
        // The text stays the box's while its list is open, as in the platform's editable
        // drop-down: the characters typed, Backspace and Delete go into it through the box's own
        // key handling, not into a search of the list, and the list highlights the item the text
        // now stands for. The keys that move through the list stay the list's.
        QCoreApplication::sendEvent(this, event);
        if (view()->isVisible())
            Highlight(FoundItem());
        return true;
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
    // The list opens at the box's item, highlighted and at the top of the list where it can; the
    // box's text and picked item stay as they are until an item is picked. Without an item
    // nothing is highlighted, not even the item picked last, so that the first key goes to the
    // first item, as it does in the closed box.
    const int item = FoundItem();
    Highlight(item);
    if (item < 0 && view())
        view()->scrollToTop();
}

void SortedComboBox::Highlight(int item)
{
    QItemSelectionModel *selection = view() ? view()->selectionModel() : nullptr;
    if (!selection)
        return;
    if (item < 0) {
        selection->clear();
        return;
    }
    const QModelIndex index = items_.index(item);
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    view()->scrollTo(index, QAbstractItemView::PositionAtTop);
}

int SortedComboBox::FoundItem() const
{
    const QString text = Text();
    if (text == foundText_)
        return found_;
    return text.isEmpty() ? -1 : items_.FindString(text);
}

void SortedComboBox::SetFoundItem(int index)
{
    found_ = index >= 0 && index < items_.ListCount() ? index : -1;
    foundText_ = Text();
    // When editing ends (the box loses the focus, the list opens), the platform's box picks the
    // first item whose text is exactly the box's text, unless its picked item has that text
    // already. The box's item is made the picked one where it has the box's text, so that leaving
    // the box picks no other item of the same text and the postcode box keeps the item's postcode.
    if (found_ >= 0 && itemText(found_) == foundText_ && itemText(currentIndex()) != foundText_)
        setCurrentIndex(found_);
}

void SortedComboBox::keyPressEvent(QKeyEvent *event)
{
    // The keys that move the closed box's pick, as the platform's box takes them: Up and Down
    // without Ctrl (which the edit field keeps) and Down without Alt (which opens the list), and
    // the page keys. The open list pages by the items it shows, less the one it pages from.
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int page = std::max(1, maxVisibleItems() - 1);
    switch (event->key()) {
    case Qt::Key_Up:
        if (ctrl)
            break;
        Step(-1);
        return;
    case Qt::Key_Down:
        if (ctrl || (event->modifiers() & Qt::AltModifier))
            break;
        Step(+1);
        return;
    case Qt::Key_PageUp:
        Step(-page);
        return;
    case Qt::Key_PageDown:
        Step(+page);
        return;
    default:
        break;
    }
    QComboBox::keyPressEvent(event);
}

void SortedComboBox::wheelEvent(QWheelEvent *event)
{
    // One item a turn of the wheel where the style lets the wheel move the box: turned towards
    // the clerk down the list, away from the clerk up the list. The open list scrolls by the
    // wheel itself.
    QStyleOptionComboBox option;
    initStyleOption(&option);
    if (!style()->styleHint(QStyle::SH_ComboBox_AllowWheelScrolling, &option, this)) {
        QComboBox::wheelEvent(event);
        return;
    }
    const int delta = event->angleDelta().y();
    if (delta != 0)
        Step(delta < 0 ? +1 : -1);
    event->accept();
}

void SortedComboBox::Step(int by)
{
    AttachItems();
    const int count = items_.ListCount();
    if (count == 0)
        return;
    const int from = FoundItem();
    const int to = from < 0 ? 0 : std::clamp(from + by, 0, count - 1);
    if (to == from)
        return;
    // As a pick from the list: the item becomes the picked one and its text the box's text (a
    // change of the text), then the click notification. The box may hold the item as its
    // picked one already, with other text typed since.
    setCurrentIndex(to);
    if (Text() != itemText(to))
        SetText(itemText(to));
    emit activated(to);
    emit textActivated(itemText(to));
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
