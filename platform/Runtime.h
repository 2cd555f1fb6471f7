#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

// The runtime services the program relies on: its folder, the clock, the message box and the
// desktop's "open". Whatever leaves the program goes through a hook that a test can replace.
namespace platform {

// The folder the program runs from; tests point it elsewhere.
QString App_Path();
void SetAppPath(const QString &folder);

// The current local date and time, to the second.
QDateTime Now();
// Replaces the clock; an empty function restores the real one.
void SetClock(std::function<QDateTime()> clock);

// Information message boxes: an OK button, the information icon and a title.
enum MessageIcon { vbInformation = 64, vbCritical = 16, vbExclamation = 48 };
// When a box takes the clerk's answer. A box that tells the clerk that what they typed was not
// stored, or after which the program ends, can come up while the clerk is typing the next entry,
// and must be read: it takes no answer until the keyboard has been still for a moment, so that an
// Enter typed ahead does not close it unread.
enum class Answer { AtOnce, OnceTheKeyboardIsStill };
using MessageHandler =
    std::function<void(const QString &text, MessageIcon icon, const QString &title, Answer answer)>;
void MsgBox(const QString &text, MessageIcon icon, const QString &title, Answer answer = Answer::AtOnce);
// Replaces how messages are shown; returns the handler it replaced.
MessageHandler SetMessageHandler(MessageHandler handler);

// Asks the desktop to open a file with its default program. The opening may go on after the
// call returns; once it has ended, done is called with an empty text when the file was opened,
// and otherwise with why it was not, in the words of the program that was to open it where it
// gave any (at once where no such program is there).
using OpenDone = std::function<void(const QString &failure)>;
using ShellHandler = std::function<void(const QString &path, OpenDone done)>;
void ShellOpen(const QString &path, OpenDone done);
ShellHandler SetShellHandler(ShellHandler handler);

// Why the failure being handled happened, in words for the user. Only for use inside a catch
// block: it looks at the exception in flight, of whatever type.
QString FailureText();

} // namespace platform
