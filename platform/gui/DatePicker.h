#pragma once

#include <QDateTime>
#include <QDateTimeEdit>
#include <QRect>

#include <functional>

namespace platform {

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

} // namespace platform
