// The postcode entry: the postcode box's keys and edits, the suburb box's Enter and comma
// space, the store rule that every way of storing an entry goes through, and the postcode box
// after an entry that was not saved.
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

// Shows the town of the postcode that the leading digits of a text make in the suburb box, or
// empties it when the postcode has none. The box's item is then that postcode's own among the
// items of the town's text (Darwin is listed under 0800 and 0801), so that the list opens at it
// and the box's keys move on from it.
void ShowTownIn(SortedComboBox &box, const QString &text)
{
    const QString town = TownOf(text);
    box.SetText(town);
    if (town.isEmpty())
        return;
    const SortedList &items = box.Items();
    const int number = PostcodeNumber(text);
    const int first = items.FindString(town);
    int item = first;
    for (int k = first; k >= 0 && k < items.ListCount() && items.List(k) == town; ++k) {
        if (items.ItemData(k) == number) {
            item = k;
            break;
        }
    }
    box.SetFoundItem(item);
}

} // namespace

bool Entry::SubmitPostcode(const QString &message, const QString &title)
{
    const QString postcode = Code_Text->text();
    if (!TownList->Text().isEmpty() && postcode.size() == 4 && !TownOf(postcode).isEmpty()) {
        AddSurveyEntry();
        return true;
    }
    MsgBox(message, vbInformation, title, Answer::OnceTheKeyboardIsStill);
    return false;
}

void SelectKeptPostcode()
{
    // The window may have gone while the message box was up; a survey file refused ends the
    // program, and its windows are out of sight.
    Entry *entry = Entry::Existing();
    if (!entry || Entry::SurveyFileRefused())
        return;
    // The postcode box takes the focus from wherever the entry was made (the suburb box, the
    // Enter button): at once where the window is active again by now, otherwise as the window's
    // focus when the desktop activates it again once the message box has gone. A focus that
    // leaves or comes with the window's activation leaves a line edit's selection as it is.
    entry->Code_Text->setFocus();
    entry->Code_Text->selectAll();
}

void Entry::ShowTownOfPostcode()
{
    const QString typed = Code_Text->text();
    if (typed.size() != 4)
        return;
    const QScopedValueRollback<unsigned char> busy(TownListBusy, 1);
    ShowTownIn(*TownList, typed);
}

void Entry::SubmitTypedPostcode(bool fromSuburbBox)
{
    // Enter is typed into the postcode box, and neither the menu command nor a click on the Enter
    // button takes the focus, so the town is shown here, as leaving the box would show it: the
    // store rule sees the town of the postcode the box holds, also after a key the box refused,
    // which empties the suburb box. Submitted with the focus in the suburb box, the suburb box
    // keeps the text it has.
    if (Code_Text->hasFocus())
        ShowTownOfPostcode();
    // The postcode refused stays in its box, selected, as after an entry not saved: the next
    // postcode typed replaces it, where the full box would refuse its digits and its Enter would
    // bring the same message back. Submitted from the suburb box by the menu, the focus stays
    // there: leaving it would put the postcode of the suburb it holds into the postcode box.
    if (!SubmitPostcode(NoSuchPostcode, IncorrectPostcodeEntry) && !fromSuburbBox)
        SelectKeptPostcode();
}

void Entry::Add_Click()
{
    SubmitTypedPostcode(TownList->hasFocus());
}

void Entry::cmdEnter_Click()
{
    // Wherever the focus is, the postcode box takes it after the message, as it did when the
    // button took the focus at its click.
    SubmitTypedPostcode();
}

void Entry::PictureButton_KeyPress(int &keyAscii)
{
    if (keyAscii == 13) {
        keyAscii = 0;
        SubmitTypedPostcode();
    } else if (keyAscii >= '0' && keyAscii <= '9') {
        Code_Text->setFocus();
        Code_Text->selectAll();
        Code_Text_KeyPress(keyAscii);
    }
}

void Entry::Code_Text_KeyPress(int &keyAscii)
{
    const QString typed = Code_Text->text();
    const bool selected = Code_Text->hasSelectedText();
    const bool atEnd = !selected && Code_Text->cursorPosition() == typed.size();
    const QScopedValueRollback<unsigned char> busy(TownListBusy, 1);
    const bool digit = keyAscii >= '0' && keyAscii <= '9';
    const bool backspace = keyAscii == 8;
    // Enter submits whatever the box holds: fewer than four digits are told, as by the Enter
    // button, and stay selected, so that the next customer's postcode replaces them rather than
    // being cut to the four digits the box takes.
    const bool submit = keyAscii == 13;
    // The box takes a digit or a backspace here, in place of the selection or at the caret as
    // it would itself, so that every town looked up is that of the text it then holds, wherever
    // the caret was. No key reaches the box itself: Enter submits it, and every other key is
    // refused.
    if (backspace)
        Code_Text->backspace();
    else if (digit)
        Code_Text->insert(QString(QChar(keyAscii)));
    keyAscii = 0;
    const QString after = Code_Text->text();
    // After three characters the box's text shows the town of its number (a fourth digit makes
    // a postcode), except that a backspace taking the last of three digits shows the town of the
    // three; a digit typed over a selected digit of a full box shows the town of the postcode
    // it makes. Any other key empties the suburb box, a fifth digit too (the full box refuses
    // it); Enter in a full box shows the town again as it submits.
    if (typed.size() == 3)
        ShowTownIn(*TownList, backspace && atEnd ? typed : after);
    else if (digit && selected && after.size() == 4)
        ShowTownIn(*TownList, after);
    else
        TownList->SetText(QString());
    if (submit)
        SubmitTypedPostcode();
}

void Entry::Code_Text_Edited()
{
    const QString text = Code_Text->text();
    const QScopedValueRollback<unsigned char> busy(TownListBusy, 1);
    if (text.size() == 4)
        ShowTownIn(*TownList, text);
    else
        TownList->SetText(QString());
}

void Entry::Code_Text_LostFocus()
{
    ShowTownOfPostcode();
}

void SelectKeptSuburb()
{
    // As for the postcode kept: the window may have gone while the message box was up, and a
    // survey file refused ends the program.
    Entry *entry = Entry::Existing();
    if (!entry || Entry::SurveyFileRefused())
        return;
    entry->TownList->setFocus();
    entry->TownList->SetSel(0, static_cast<int>(entry->TownList->Text().size()));
}

void Entry::TownList_KeyPress(int &keyAscii)
{
    if (keyAscii == 13) {
        if (!SubmitPostcode(QStringLiteral("Check the dropdown list for the town of ") + TownList->Text(),
                            QStringLiteral("Incomplete Town Entry")))
            SelectKeptSuburb();
    } else if (TownList->Text().endsWith(',') && keyAscii == 32) {
        keyAscii = 160;
    }
}
