#pragma once

#include "platform/Runtime.h"

#include <QDateTime>
#include <QMessageBox>
#include <QRect>
#include <QSize>
#include <QString>

#include <ostream>

// Lets test failures show Qt values, and the program's own, as text.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QDateTime &moment, std::ostream *os)
{
    *os << moment.toString(Qt::ISODate).toStdString();
}

inline void PrintTo(const QSize &size, std::ostream *os)
{
    *os << size.width() << 'x' << size.height();
}

inline void PrintTo(const QRect &rect, std::ostream *os)
{
    *os << rect.width() << 'x' << rect.height() << " at (" << rect.x() << ", " << rect.y() << ')';
}

// The desktop's message box icon by its name.
inline void PrintTo(QMessageBox::Icon icon, std::ostream *os)
{
    switch (icon) {
    case QMessageBox::NoIcon:
        *os << "NoIcon";
        return;
    case QMessageBox::Information:
        *os << "Information";
        return;
    case QMessageBox::Warning:
        *os << "Warning";
        return;
    case QMessageBox::Critical:
        *os << "Critical";
        return;
    case QMessageBox::Question:
        *os << "Question";
        return;
    }
    *os << "QMessageBox::Icon " << static_cast<int>(icon);
}

namespace platform {

// The program's message icon by its name.
inline void PrintTo(MessageIcon icon, std::ostream *os)
{
    switch (icon) {
    case vbInformation:
        *os << "vbInformation";
        return;
    case vbExclamation:
        *os << "vbExclamation";
        return;
    case vbCritical:
        *os << "vbCritical";
        return;
    }
    *os << "MessageIcon " << static_cast<int>(icon);
}

// When a message box takes the clerk's answer, by its name.
inline void PrintTo(Answer answer, std::ostream *os)
{
    switch (answer) {
    case Answer::AtOnce:
        *os << "Answer::AtOnce";
        return;
    case Answer::OnceTheKeyboardIsStill:
        *os << "Answer::OnceTheKeyboardIsStill";
        return;
    }
    *os << "Answer " << static_cast<int>(answer);
}

} // namespace platform
