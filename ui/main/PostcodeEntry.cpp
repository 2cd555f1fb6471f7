// The postcode entry: the postcode box's keys and edits, the suburb box's Enter and comma
// space, and the store rule that every way of storing an entry goes through.
#include "ui/main/Entry.h"

#include "platform/Runtime.h"
#include "store/SurveyStore.h"
#include "towns/LoadTowns.h"

#include <QScopedValueRollback>

using namespace platform;

namespace {

const QString NoSuchPostcode = QStringLiteral("No such postcode in Australia!");
const QString IncorrectPostcodeEntry = QStringLiteral("Incorrect Postcode Entry");

} // namespace

int PostcodeNumber(const QString &text)
{
    int number = 0;
    for (const QChar c : text) {
        if (c < '0' || c > '9')
            break;
        number = number * 10 + (c.unicode() - '0');
        if (number > 9999)
            return -1;
    }
    return number;
}

namespace {

// The town text of the postcode that the leading digits of a text make; empty when it has none.
QString TownOf(const QString &text)
{
    const int number = PostcodeNumber(text);
    return number >= 0 ? TownByPostcode.at(static_cast<std::size_t>(number)) : QString();
}

} // namespace

void Entry::SubmitPostcode(const QString &message, const QString &title)
{
    const QString postcode = Code_Text->text();
    if (!TownList->Text().isEmpty() && postcode.size() == 4 && !TownOf(postcode).isEmpty())
        AddSurveyEntry();
    else
        MsgBox(message, vbInformation, title);
}

void Entry::Add_Click()
{
    SubmitPostcode(NoSuchPostcode, IncorrectPostcodeEntry);
}

void Entry::cmdEnter_Click()
{
    SubmitPostcode(NoSuchPostcode, IncorrectPostcodeEntry);
}

void Entry::Code_Text_KeyPress(int &keyAscii)
{
    const QString typed = Code_Text->text();
    const bool selected = Code_Text->hasSelectedText();
    const bool atEnd = !selected && Code_Text->cursorPosition() == typed.size();
    const QScopedValueRollback<unsigned char> busy(TownListBusy, 1);
    if (typed.size() == 4 && (keyAscii == 13 || keyAscii == 10 || keyAscii == 9))
        TownList->SetText(TownOf(typed));
    else if (!(keyAscii >= '0' && keyAscii <= '9') && keyAscii != 8)
        keyAscii = 0;
    // The box takes a digit or a backspace here, in place of the selection or at the caret as
    // it would itself, so that every town looked up is that of the text it then holds, wherever
    // the caret was.
    const bool backspace = keyAscii == 8;
    const bool applied = backspace || (keyAscii >= '0' && keyAscii <= '9');
    if (applied) {
        const QScopedValueRollback<bool> applying(applyingKey_, true);
        if (backspace)
            Code_Text->backspace();
        else
            Code_Text->insert(QString(QChar(keyAscii)));
        keyAscii = 0;
    }
    const QString after = Code_Text->text();
    // Four digits made by the key, also by a digit typed over a selection, show their town (a
    // fifth digit, which a full box refuses, makes none); after three, the box's text shows the
    // town of its number, except that a backspace taking the last of three digits shows the
    // town of the three.
    if (applied && (after != typed || selected) && after.size() == 4)
        TownList->SetText(TownOf(after));
    else if (typed.size() == 3)
        TownList->SetText(TownOf(backspace && atEnd ? typed : after));
    else if (typed.size() != 4 || keyAscii != 13)
        TownList->SetText(QString());
    if (keyAscii == 13)
        SubmitPostcode(NoSuchPostcode, IncorrectPostcodeEntry);
}

void Entry::Code_Text_Edited()
{
    // A typed digit or backspace has shown its town already.
    if (applyingKey_)
        return;
    const QString text = Code_Text->text();
    const QScopedValueRollback<unsigned char> busy(TownListBusy, 1);
    TownList->SetText(text.size() == 4 ? TownOf(text) : QString());
}

void Entry::Code_Text_LostFocus()
{
    const QString typed = Code_Text->text();
    if (typed.size() != 4)
        return;
    const QScopedValueRollback<unsigned char> busy(TownListBusy, 1);
    TownList->SetText(TownOf(typed));
}

void Entry::TownList_KeyPress(int &keyAscii)
{
    if (keyAscii == 13) {
        SubmitPostcode(QStringLiteral("Check the dropdown list for the town of ") + TownList->Text(),
                       QStringLiteral("Incomplete Town Entry"));
    } else if (TownList->Text().endsWith(',') && keyAscii == 32) {
        keyAscii = 160;
    }
}
