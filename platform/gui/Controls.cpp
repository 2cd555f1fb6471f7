#include "platform/gui/Controls.h"

#include "platform/Runtime.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QUrl>

#include <cmath>

namespace platform {

int ToPixels(double twips)
{
    return std::max(0, static_cast<int>(std::lround(twips / TwipsPerPixel)));
}

double ToTwips(int pixels)
{
    return pixels * static_cast<double>(TwipsPerPixel);
}

double Left(const QWidget *w)
{
    return ToTwips(w->x());
}

double Top(const QWidget *w)
{
    return ToTwips(w->y());
}

double Width(const QWidget *w)
{
    return ToTwips(w->width());
}

double Height(const QWidget *w)
{
    return ToTwips(w->height());
}

void SetLeft(QWidget *w, double twips)
{
    w->move(static_cast<int>(std::lround(twips / TwipsPerPixel)), w->y());
}

void SetTop(QWidget *w, double twips)
{
    w->move(w->x(), static_cast<int>(std::lround(twips / TwipsPerPixel)));
}

void SetWidth(QWidget *w, double twips)
{
    w->setFixedWidth(ToPixels(twips));
}

void SetHeight(QWidget *w, double twips)
{
    w->setFixedHeight(ToPixels(twips));
}

void Place(QWidget *w, double left, double top, double width, double height)
{
    SetLeft(w, left);
    SetTop(w, top);
    SetWidth(w, width);
    SetHeight(w, height);
}

double FontSize(const QWidget *w)
{
    return w->font().pointSizeF();
}

void SetFontSize(QWidget *w, double points)
{
    QFont font = w->font();
    font.setPointSizeF(points);
    w->setFont(font);
}

QFont DesignFont(double points, bool bold)
{
    // Where "MS Sans Serif" is missing, a sans serif of about its width stands in.
    // The stand-ins are wider than the original, so they are drawn a little narrower to keep
    // the captions within the sizes the windows give them.
    //
    // The family is chosen once from the installed families and then asked for by name: a
    // family that is not installed would send every new font through the font matcher's
    // search for a replacement, and finding out which one it picks would load a font of its
    // own, all before the first window shows.
    static const auto [family, original] = []() -> std::pair<QString, bool> {
        const QString design = QStringLiteral("MS Sans Serif");
        const QStringList standIns = {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                      QStringLiteral("DejaVu Sans")};
        QFont::insertSubstitutions(design, standIns);
        const QStringList installed = QFontDatabase::families();
        if (installed.contains(design))
            return {design, true};
        for (const QString &standIn : standIns)
            if (installed.contains(standIn))
                return {standIn, false};
        return {design, false};
    }();
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    if (!original)
        font.setStretch(85);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QLabel *MakeLabel(const QString &caption, QWidget *parent)
{
    auto *label = new QLabel(caption, parent);
    label->setFont(parent->font());
    return label;
}

QString Tag(const QWidget *w)
{
    return w->property("Tag").toString();
}

void SetTag(QWidget *w, const QString &tag)
{
    w->setProperty("Tag", tag);
}

unsigned char ToggleMagnifier(QWidget *button)
{
    if (Tag(button) == QStringLiteral("0")) {
        SetTag(button, QStringLiteral("1"));
        button->setToolTip(QStringLiteral("Shrink"));
        return 14;
    }
    SetTag(button, QStringLiteral("0"));
    button->setToolTip(QStringLiteral("Magnify"));
    return 8;
}

namespace {

// Watches the key presses that the platform delivers to a control (the focus widget) and
// applies the handler's changes to the text box that the control edits: the box itself, or the
// edit field of an editable combo box, which keeps the focus and passes the keys on to its
// field by a direct call that no filter on the field sees.
class KeyPressFilter : public QObject
{
public:
    // passOver: keys that the control has used already and that are neither reported nor
    // applied.
    KeyPressFilter(QWidget *control, QLineEdit *edit, KeyPressHandler handler,
                   std::function<bool(const QKeyEvent &)> passOver = {})
        : QObject(control), control_(control), edit_(edit), handler_(std::move(handler)),
          passOver_(std::move(passOver))
    {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != control_ || event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (passOver_ && passOver_(*key))
            return true;
        int code;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            code = key->modifiers() & Qt::ControlModifier ? 10 : 13;
            break;
        case Qt::Key_Backspace:
            code = 8;
            break;
        case Qt::Key_Escape:
            code = 27;
            break;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        // Delete edits the text but types no character, though some window systems give it the
        // text of the DEL character.
        case Qt::Key_Delete:
            return false;
        default:
            if (key->text().size() != 1)
                return false;
            code = key->text().at(0).unicode();
        }
        const int typed = code;
        handler_(code);
        if (code == 0 || typed == 13 || typed == 10)
            return true;
        if (code == typed)
            return false;
        if (code == 8) {
            edit_->backspace();
            return true;
        }
        edit_->insert(QString(QChar(code)));
        return true;
    }

private:
    QWidget *control_;
    QLineEdit *edit_;
    KeyPressHandler handler_;
    std::function<bool(const QKeyEvent &)> passOver_;
};

// Runs a handler at every event of one type that reaches a control, and lets the event go on.
class EventNotifier : public QObject
{
public:
    EventNotifier(QWidget *w, QEvent::Type type, std::function<void()> handler)
        : QObject(w), type_(type), handler_(std::move(handler))
    {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == type_)
            handler_();
        return false;
    }

private:
    QEvent::Type type_;
    std::function<void()> handler_;
};

} // namespace

void OnKeyPress(QLineEdit *edit, KeyPressHandler handler)
{
    edit->installEventFilter(new KeyPressFilter(edit, edit, std::move(handler)));
}

void OnKeyPress(SortedComboBox *box, KeyPressHandler handler)
{
    box->installEventFilter(new KeyPressFilter(box, box->lineEdit(), std::move(handler),
                                               [box](const QKeyEvent &key) { return box->PickedBy(key); }));
}

void OnLostFocus(QWidget *w, std::function<void()> handler)
{
    w->installEventFilter(new EventNotifier(w, QEvent::FocusOut, std::move(handler)));
}

void OnClick(QWidget *w, std::function<void()> handler)
{
    w->installEventFilter(new EventNotifier(w, QEvent::MouseButtonRelease, std::move(handler)));
}

// ---------------------------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------------------------

DatePicker::DatePicker(QWidget *parent) : QDateTimeEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
    value_ = QDateTime(QDate::currentDate(), QTime(0, 0));
    Show();
    // The date text is a text box of its own inside the picker: clicks into it reach that box,
    // not the picker, and are a click on the picker all the same.
    lineEdit()->installEventFilter(this);
    connect(this, &QDateTimeEdit::dateChanged, this, [this](const QDate &date) {
        if (!showing_)
            value_ = QDateTime(date, value_.time());
    });
}

QCalendarWidget *DatePicker::calendarWidget()
{
    // The drop-down calendar is a window of its own and costs more to make than the rest of the
    // picker, so it is made when first wanted: when it drops down or is asked for.
    QCalendarWidget *calendar = QDateTimeEdit::calendarWidget();
    if (calendar && !dropDown_) {
        dropDown_ = calendar->window();
        dropDown_->installEventFilter(this);
        // A day is picked by a click on it or by Enter; the calendar closes itself then.
        connect(calendar, &QCalendarWidget::clicked, this, &DatePicker::Pick);
        connect(calendar, &QCalendarWidget::activated, this, &DatePicker::Pick);
    }
    return calendar;
}

void DatePicker::Pick(QDate date)
{
    // One pick, however the calendar reports it: where a single click activates, a click on a
    // day comes as a click and as an activation.
    if (!std::exchange(awaitingPick_, false))
        return;
    SetValue(QDateTime(date, value_.time()));
    // The click notification runs once the calendar has closed.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (Click)
                Click();
        },
        Qt::QueuedConnection);
}

QRect DatePicker::ArrowRect() const
{
    QStyleOptionComboBox option;
    option.initFrom(this);
    option.editable = true;
    option.frame = true;
    option.subControls = QStyle::SC_All;
    return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
}

void DatePicker::DropDownCalendar()
{
    // The base class drops the calendar down, placed below the picker, on a press of the arrow;
    // the keys stand for that press.
    calendarWidget();
    const QPoint arrow = ArrowRect().center();
    QMouseEvent press(QEvent::MouseButtonPress, arrow, mapToGlobal(arrow), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QDateTimeEdit::mousePressEvent(&press);
}

void DatePicker::keyPressEvent(QKeyEvent *event)
{
    // Alt+Down and F4 drop the calendar down, as in the desktop's date pickers. Left to the base
    // class, Alt+Down would step the date back as Down does.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Down && modifiers == Qt::AltModifier) ||
        (event->key() == Qt::Key_F4 && modifiers == Qt::NoModifier)) {
        event->accept();
        DropDownCalendar();
        return;
    }
    QDateTimeEdit::keyPressEvent(event);
}

void DatePicker::Show()
{
    // Only the date is shown: a change of the time alone leaves the display as it is.
    if (date() == value_.date())
        return;
    showing_ = true;
    setDate(value_.date());
    showing_ = false;
}

void DatePicker::SetValue(const QDateTime &value)
{
    value_ = value;
    Show();
}

void DatePicker::SetHour(int hour)
{
    const QTime t = value_.time();
    SetValue(QDateTime(value_.date(), QTime(hour, t.minute(), t.second())));
}

void DatePicker::SetMinute(int minute)
{
    const QTime t = value_.time();
    SetValue(QDateTime(value_.date(), QTime(t.hour(), minute, t.second())));
}

void DatePicker::SetSecond(int second)
{
    const QTime t = value_.time();
    SetValue(QDateTime(value_.date(), QTime(t.hour(), t.minute(), second)));
}

// The whole time at once: one conversion of the local time instead of three.
void DatePicker::SetStartOfDay()
{
    SetValue(QDateTime(value_.date(), QTime(0, 0, 0)));
}

void DatePicker::SetEndOfDay()
{
    SetValue(QDateTime(value_.date(), QTime(23, 59, 59)));
}

bool DatePicker::focusNextPrevChild(bool next)
{
    // Tab leaves the picker; the arrow keys move between its day, month and year.
    return QWidget::focusNextPrevChild(next);
}

void DatePicker::mousePressEvent(QMouseEvent *event)
{
    // Only the arrow drops down the calendar. A press anywhere else puts the cursor into the
    // date, as in a text box: left to the base class, a press in the text of a picker with a
    // drop-down calendar steps the date back by one.
    if (ArrowRect().contains(event->position().toPoint())) {
        // The calendar that drops down is made now, when first wanted.
        calendarWidget();
        QDateTimeEdit::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    QMouseEvent press(event->type(), lineEdit()->mapFrom(this, event->position()), event->scenePosition(),
                      event->globalPosition(), event->button(), event->buttons(), event->modifiers());
    QCoreApplication::sendEvent(lineEdit(), &press);
    event->accept();
}

bool DatePicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == dropDown_) {
        // The calendar's window tells the picker of every day the calendar highlights, as the
        // arrow keys move it. While the calendar is open these are held back, so that the
        // picker keeps its value until a day is picked; Escape then leaves the value as it was.
        if (event->type() == QEvent::Show) {
            awaitingPick_ = true;
            dropDown_->blockSignals(true);
        } else if (event->type() == QEvent::Hide) {
            dropDown_->blockSignals(false);
        }
        return false;
    }
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && Click)
        Click();
    return QDateTimeEdit::eventFilter(watched, event);
}

void DatePicker::mouseReleaseEvent(QMouseEvent *event)
{
    QDateTimeEdit::mouseReleaseEvent(event);
    if (Click)
        Click();
}

// ---------------------------------------------------------------------------------------------

namespace {

// Orders items by the text of the sort column, ignoring case.
class ListViewItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        return text(column).compare(other.text(column), Qt::CaseInsensitive) < 0;
    }
};

} // namespace

ListView::ListView(QWidget *parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setColumnCount(0);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    header()->setSortIndicatorShown(true);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (ColumnClick)
            ColumnClick(section + 1);
    });
}

void ListView::AddColumn(const QString &caption, double widthTwips)
{
    const int column = columnCount();
    setColumnCount(column + 1);
    headerItem()->setText(column, caption);
    SetColumnWidth(column + 1, widthTwips);
}

double ListView::ColumnWidth(int column) const
{
    return ToTwips(columnWidth(column - 1));
}

void ListView::SetColumnWidth(int column, double twips)
{
    setColumnWidth(column - 1, ToPixels(twips));
}

QTreeWidgetItem *ListView::AddItem(const QString &text)
{
    auto *item = new ListViewItem(QStringList{text});
    addTopLevelItem(item);
    sorted_ = false;
    return item;
}

QTreeWidgetItem *ListView::Item(int position)
{
    EnsureSorted();
    return topLevelItem(position - 1);
}

void ListView::SetSortKey(int key)
{
    sortKey_ = key;
    sorted_ = false;
    if (isVisible())
        EnsureSorted();
}

void ListView::SetSortOrder(int order)
{
    sortOrder_ = order;
    sorted_ = false;
    if (isVisible())
        EnsureSorted();
}

void ListView::EnsureSorted()
{
    if (sorted_)
        return;
    sorted_ = true;
    const Qt::SortOrder order = sortOrder_ == 0 ? Qt::AscendingOrder : Qt::DescendingOrder;
    sortItems(sortKey_, order);
    header()->setSortIndicator(sortKey_, order);
}

void ListView::showEvent(QShowEvent *event)
{
    EnsureSorted();
    QTreeWidget::showEvent(event);
}

void ListView::updateGeometries()
{
    QTreeWidget::updateGeometries();
    // The scroll bars are worked out for the room that the rows and columns have beside the
    // bars already shown. Once both show, each can be needed only for the room the other takes,
    // and both stay after the list has grown big enough for everything, the last row half
    // hidden under one of them. When everything fits the list without them, neither has
    // anything to scroll: the list then takes them away, as it does on any change of range.
    QScrollBar *across = horizontalScrollBar();
    QScrollBar *down = verticalScrollBar();
    if ((across->maximum() > across->minimum() || down->maximum() > down->minimum()) &&
        FitsWithoutScrollBars()) {
        across->setRange(0, 0);
        down->setRange(0, 0);
    }
}

bool ListView::FitsWithoutScrollBars() const
{
    const QSize room = maximumViewportSize();
    int rowsHeight = 0;
    if (const int count = topLevelItemCount())
        rowsHeight =
            visualItemRect(topLevelItem(count - 1)).bottom() - visualItemRect(topLevelItem(0)).top() + 1;
    return header()->length() <= room.width() && rowsHeight <= room.height();
}

// ---------------------------------------------------------------------------------------------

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
    p.drawRect(border.translated(1, 1));
    // The caption interrupts the top border.
    const QRect caption = CaptionRect();
    p.fillRect(caption, palette().color(QPalette::Window));
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(caption, Qt::AlignCenter | Qt::TextSingleLine, caption_);
}

// ---------------------------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------------------------

void InstallDesktopServices()
{
    SetMessageHandler([](const QString &text, MessageIcon icon, const QString &title) {
        QMessageBox box(icon == vbInformation   ? QMessageBox::Information
                        : icon == vbExclamation ? QMessageBox::Warning
                                                : QMessageBox::Critical,
                        title, text, QMessageBox::Ok);
        // The text is shown as it is: a suburb text, a file's path or the engine's words may hold
        // characters that rich text would take as markup.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    });
    SetShellHandler([](const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
}

} // namespace platform
