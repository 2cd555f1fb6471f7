#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

// The program's text helpers: the case of words, the windows-1252 code page, and whole months
// added to a date.
namespace platform {

// The first letter of every word in capitals, every other letter small. A word begins at the
// start of the text and after a space, tab, line feed, vertical tab, form feed, carriage return
// or NUL; no other character (an apostrophe, a hyphen, a no-break space) begins one.
QString ProperCase(const QString &text);

// Adds whole months to a date; a day the target month lacks becomes its last day.
QDate AddMonths(const QDate &date, int months);

// A text in the windows-1252 code page; a character it cannot hold becomes "?".
QByteArray ToWindows1252(const QString &text);

} // namespace platform
