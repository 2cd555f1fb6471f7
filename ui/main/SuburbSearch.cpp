// The suburb search: finds the postcode of a suburb typed into the suburb box, or picked from its
// list, and puts it into the postcode box. The scan over the list lets pending events run, so it
// holds the clerk's input back meanwhile and survives the window being closed under it.
#include "ui/main/Entry.h"

#include "platform/PendingEvents.h"
#include "platform/Text.h"
#include "store/SurveyStore.h"

#include <QPointer>
#include <QScopedValueRollback>

#include <cstdint>

using namespace platform;

namespace {

// The index of the first item after `start` (-1: from the first item) whose text begins with
// the text, ignoring case, or with `exact` whose whole text equals it; -1 when none does.
std::int16_t FindListItem(platform::SortedComboBox &control, const QString &text, int start, bool exact)
{
    const platform::SortedList &items = control.Items();
    const int count = items.ListCount();
    if (!exact && start < 0)
        return static_cast<std::int16_t>(items.FindString(text));
    // From the item after start to the end, then round from the top, as the list's own search
    // does.
    for (int step = 0; step < count; ++step) {
        const int k = (start + 1 + step) % count;
        const QString item = items.List(k);
        if (exact ? item.compare(text, Qt::CaseInsensitive) == 0 : item.startsWith(text, Qt::CaseInsensitive))
            return static_cast<std::int16_t>(k);
    }
    return -1;
}

} // namespace

void Entry::TownList_Change()
{
    if (TownListBusy)
        return;
    const QScopedValueRollback<unsigned char> busy(TownListBusy, 1);
    const int caret = TownList->SelStart() + TownList->SelLength();
    const QString text = TownList->Text();
    const int comma = static_cast<int>(text.indexOf(','));
    TownList->SetText(comma >= 0 ? ProperCase(text.left(comma + 1)) + text.mid(comma + 1) : ProperCase(text));
    const QString search = TownList->Text();
    // An empty suburb box means no suburb: the postcode box is emptied rather than given the
    // postcode of the list's first item.
    const int found = search.isEmpty() ? -1 : FindListItem(*TownList, search, -1, false);
    int best = found;
    if (found < 0) {
        Code_Text->setText(QString());
    } else {
        // The scans let painting and timers run now and then but hold the clerk's keys and
        // clicks back until the search has written its result: a key typed meanwhile is
        // handled after it, with a search of its own, and is never overwritten by this one.
        PendingEvents heldBack(UserInput::HeldBack, FirstRun::AfterInterval);
        // The window may be closed while pending events run: its deletion waits until the
        // search is over (see event()), and the search stops at once, leaving the boxes as they
        // are; should the window be gone all the same, the search touches nothing of it.
        const QPointer<Entry> self(this);
        searching_ = true;
        SortedList &items = TownList->Items();
        const auto scan = [&](int step) {
            for (int k = found; k >= 0 && k < items.ListCount(); k += step) {
                const QString item = items.List(k);
                if (!item.contains(search, Qt::CaseInsensitive))
                    break;
                if (heldBack.LetRun() && (!self || deleteAfterSearch_))
                    return false;
                if (item.size() < items.List(best).size())
                    best = k;
            }
            return true;
        };
        const bool finished = scan(+1) && scan(-1);
        if (!self)
            return;
        searching_ = false;
        if (!finished) {
            if (deleteAfterSearch_)
                deleteLater();
            return;
        }
        Code_Text->setText(PadLeft(QStringLiteral("0"), QString::number(items.ItemData(best)), 4));
    }
    TownList->SetText(search);
    TownList->SetSel(caret, 0);
    // The item whose postcode the postcode box now shows is the one the list opens at and the
    // box's keys move on from.
    TownList->SetFoundItem(best);
}

void Entry::TownList_Click()
{
    if (TownListBusy)
        return;
    const int picked = TownList->ListIndex();
    if (picked < 0)
        return;
    Code_Text->setText(PadLeft(QStringLiteral("0"), QString::number(TownList->Items().ItemData(picked)), 4));
}
