#pragma once

#include <QDateTime>
#include <QString>

#include <ostream>

// Qt values in failure messages, readable.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QDateTime &moment, std::ostream *os)
{
    *os << moment.toString(Qt::ISODate).toStdString();
}
