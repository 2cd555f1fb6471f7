#include "platform/Text.h"

namespace platform {

QString ProperCase(const QString &text)
{
    // Only these characters end a word: a no-break space or another Unicode space inside a
    // text is part of the word, as in the town texts' "name, label".
    const auto endsWord = [](QChar c) {
        switch (c.unicode()) {
        case u' ':
        case u'\t':
        case u'\n':
        case u'\v':
        case u'\f':
        case u'\r':
        case u'\0':
            return true;
        default:
            return false;
        }
    };
    QString result = text.toLower();
    bool wordStart = true;
    for (QChar &c : result) {
        if (endsWord(c)) {
            wordStart = true;
            continue;
        }
        if (wordStart)
            c = c.toUpper();
        wordStart = false;
    }
    return result;
}

QDate AddMonths(const QDate &date, int months)
{
    return date.addMonths(months);
}

namespace {

// The characters that windows-1252 puts at 0x80-0x9F; 0 where it has none.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

} // namespace

QByteArray ToWindows1252(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(static_cast<char>(u));
            continue;
        }
        char byte = '?';
        for (int i = 0; i < 32; ++i)
            if (Cp1252High[i] != 0 && Cp1252High[i] == u)
                byte = static_cast<char>(0x80 + i);
        out.append(byte);
    }
    return out;
}

} // namespace platform
