#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QString>

#include <functional>

// The runtime services the program relies on: its folder, the clock, text helpers, the
// message box and the desktop's "open". Whatever leaves the program goes through a hook that a
// test can replace.
namespace platform {

// The folder the program runs from; tests point it elsewhere.
QString App_Path();
void SetAppPath(const QString &folder);

// The current local date and time, to the second.
QDateTime Now();
// Replaces the clock; an empty function restores the real one.
void SetClock(std::function<QDateTime()> clock);

// The first letter of every word in capitals, every other letter small. A word begins at the
// start of the text and after a space, tab, line feed, vertical tab, form feed, carriage return
// or NUL; no other character (an apostrophe, a hyphen, a no-break space) begins one.
QString ProperCase(const QString &text);

// Lets the other pending events (painting, timers, the window system's own messages) run now
// and then during a long piece of work on the user-interface thread, while the user's keys and
// clicks stay in the platform's queue: they are handled, in the order they came, once the work
// is done and the program is back in its event loop. The events run by time, at most once per
// interval (10 ms), however often the work offers them a pass.
class InputHeldBack
{
public:
    InputHeldBack();
    // Runs the pending events other than input when the interval has gone by since the last
    // run (or since the work began); true when they ran.
    bool LetEventsRun();

private:
    QElapsedTimer sinceLastRun_;
};
// Sets the interval between two runs of pending events; 0 runs them at every pass.
void SetPendingEventsInterval(int milliseconds);

// Adds whole months to a date; a day the target month lacks becomes its last day.
QDate AddMonths(const QDate &date, int months);

// A text in the windows-1252 code page; a character it cannot hold becomes "?".
QByteArray ToWindows1252(const QString &text);

// Information message boxes: an OK button, the information icon and a title.
enum MessageIcon { vbInformation = 64, vbCritical = 16, vbExclamation = 48 };
using MessageHandler = std::function<void(const QString &text, MessageIcon icon, const QString &title)>;
void MsgBox(const QString &text, MessageIcon icon, const QString &title);
// Replaces how messages are shown; returns the handler it replaced.
MessageHandler SetMessageHandler(MessageHandler handler);

// Asks the desktop to open a file with its default program; false when it could not.
using ShellHandler = std::function<bool(const QString &path)>;
bool ShellOpen(const QString &path);
ShellHandler SetShellHandler(ShellHandler handler);

// Why the failure being handled happened, in words for the user. Only for use inside a catch
// block: it looks at the exception in flight, of whatever type.
QString FailureText();

} // namespace platform
