/*
 * Exchanges the pickers' whole values, times included, when they are out of order.
 */
#include "analysis/Analysis.h"

#include "ui/main/Entry.h"

void EnsureDateOrder()
{
    Entry *entry = Entry::Existing();
    const QDateTime first = entry->From_Date->Value();
    const QDateTime last = entry->To_Date->Value();
    if (first > last) {
        entry->From_Date->SetValue(last);
        entry->To_Date->SetValue(first);
    }
}

void From_Date_Click()
{
    EnsureDateOrder();
    // Only after the exchange, which may have brought the other picker's 23:59:59 here.
    Entry::Existing()->From_Date->SetStartOfDay();
}

void To_Date_Click()
{
    EnsureDateOrder();
    Entry::Existing()->To_Date->SetEndOfDay();
}
