#include "platform/gui/DatePicker.h"

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <utility>

namespace platform {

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

} // namespace platform
