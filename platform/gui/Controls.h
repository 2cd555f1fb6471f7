#pragma once

#include "platform/SortedList.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// The desktop controls the windows are built from, with what the program expects of them:
// geometry in twips, font sizes, tags and hints, and change, click and key-press notifications.
namespace platform {

// Twips: 1/1440 inch; at 96 pixels per inch, 15 twips make a pixel.
inline constexpr int TwipsPerPixel = 15;
int ToPixels(double twips);
double ToTwips(int pixels);

// The part of a window's outer height, in twips, that stays fixed when the window is rescaled
// (grown, shrunk or magnified); only the rest is scaled.
inline constexpr double FixedOuterHeight = 777;

// A control's position and size in twips, relative to its parent.
double Left(const QWidget *w);
double Top(const QWidget *w);
double Width(const QWidget *w);
double Height(const QWidget *w);
void SetLeft(QWidget *w, double twips);
void SetTop(QWidget *w, double twips);
void SetWidth(QWidget *w, double twips);
void SetHeight(QWidget *w, double twips);
void Place(QWidget *w, double left, double top, double width, double height);

// The size of a control's font, in points.
double FontSize(const QWidget *w);
void SetFontSize(QWidget *w, double points);
// The font the windows ask for; the platform's sans serif stands in where it is missing.
QFont DesignFont(double points, bool bold = false);

// A label with the caption, in its parent's font.
QLabel *MakeLabel(const QString &caption, QWidget *parent);

// A control's tag: a text the program keeps with it.
QString Tag(const QWidget *w);
void SetTag(QWidget *w, const QString &tag);

// A magnifier button keeps its state in its tag and hint: "0" and "Magnify" for normal type,
// "1" and "Shrink" for large type. Switches it to the other state and returns the type size
// that state asks for, 14 or 8.
unsigned char ToggleMagnifier(QWidget *button);

// Key-press notification: the handler gets the character code of a typed key before the
// control applies it (8 backspace, 10 Ctrl+Enter, 13 Enter, 27 Escape, otherwise the
// character). It may change the code, and 0 swallows the key. Keys that type nothing (arrows,
// Delete, Tab) are not reported. Enter is never applied by the control itself.
using KeyPressHandler = std::function<void(int &keyAscii)>;
void OnKeyPress(QLineEdit *edit, KeyPressHandler handler);
class SortedComboBox;
// The same for the edit field of a sorted combo box: the keys are taken where the platform
// delivers them, at the combo box, which holds the focus for its field. The Enter that picks
// an item from the open list is not reported.
void OnKeyPress(SortedComboBox *box, KeyPressHandler handler);

// Binds a window's handlers to the window's life. A window destroys its controls after its own
// part is gone, and a control being destroyed still raises notifications (focus leaving it, the
// suburb box's pick on losing the focus); a handler bound here does nothing from the moment the
// window's destruction begins. Keep it as the window's last member, so that it goes first.
class HandlerGuard
{
public:
    HandlerGuard() : alive_(std::make_shared<bool>(true)) {}
    ~HandlerGuard() { *alive_ = false; }
    HandlerGuard(const HandlerGuard &) = delete;
    HandlerGuard &operator=(const HandlerGuard &) = delete;

    template <typename Handler>
    auto operator()(Handler handler) const
    {
        return [alive = alive_, handler = std::move(handler)](auto &&...args) {
            if (*alive)
                handler(std::forward<decltype(args)>(args)...);
        };
    }

private:
    std::shared_ptr<bool> alive_;
};

// Focus leaving a control.
void OnLostFocus(QWidget *w, std::function<void()> handler);
// A click on a control that has no click of its own (labels, a window's background).
void OnClick(QWidget *w, std::function<void()> handler);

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

// A date picker that shows a long date and drops down a calendar. Its value is a date with a
// time of day; the picker shows and edits the date and keeps the time.
class DatePicker : public QDateTimeEdit
{
    Q_OBJECT

public:
    explicit DatePicker(QWidget *parent = nullptr);

    QDateTime Value() const { return value_; }
    void SetValue(const QDateTime &value);
    void SetHour(int hour);
    void SetMinute(int minute);
    void SetSecond(int second);
    // Gives the value the first moment of its day (00:00:00) or the last (23:59:59).
    void SetStartOfDay();
    void SetEndOfDay();

    // The click notification: the user picked a date in the calendar (with the mouse, or with
    // Enter) or clicked the picker, its date text included.
    std::function<void()> Click;

    // The drop-down calendar, made on first use. It drops down on a click of the picker's arrow,
    // on Alt+Down and on F4. While it is open the arrow keys move its highlighted day, and the
    // picker keeps its value until a day is picked; Escape closes it and picks nothing.
    QCalendarWidget *calendarWidget();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void Show();
    QRect ArrowRect() const;
    void DropDownCalendar();
    void Pick(QDate date);
    QDateTime value_;
    bool showing_ = false;
    // The calendar's own window, once the calendar is made.
    QWidget *dropDown_ = nullptr;
    // The calendar has dropped down and no day has been picked in it since.
    bool awaitingPick_ = false;
};

// A list view in report view: items with sub-items under clickable column headers, sorted by
// the text of the column its sort key names.
class ListView : public QTreeWidget
{
    Q_OBJECT

public:
    explicit ListView(QWidget *parent = nullptr);

    void AddColumn(const QString &caption, double widthTwips);
    double ColumnWidth(int column) const; // twips, column from 1
    void SetColumnWidth(int column, double twips);

    // Adds an item; it takes its sorted place once the list is next read or shown.
    QTreeWidgetItem *AddItem(const QString &text);
    int ItemCount() const { return topLevelItemCount(); }
    // The item at a position counted from 1, in the order the list shows.
    QTreeWidgetItem *Item(int position);

    int SortKey() const { return sortKey_; }
    int SortOrder() const { return sortOrder_; }
    void SetSortKey(int key);
    void SetSortOrder(int order);

    // The column-header click notification, with the column counted from 1.
    std::function<void(int column)> ColumnClick;

protected:
    void showEvent(QShowEvent *event) override;
    void updateGeometries() override;

private:
    void EnsureSorted();
    // Whether every row and column has room in the list with neither scroll bar shown.
    bool FitsWithoutScrollBars() const;
    int sortKey_ = 0;
    int sortOrder_ = 0;
    bool sorted_ = true;
};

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

// A picture button; its picture is drawn by the program.
class PictureButton : public QToolButton
{
    Q_OBJECT

public:
    PictureButton(const QIcon &picture, const QString &caption, QWidget *parent = nullptr);
};

// Installs the message box and the desktop's "open" of the windowing platform.
void InstallDesktopServices();

} // namespace platform
