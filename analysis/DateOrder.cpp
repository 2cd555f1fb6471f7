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
    platform::DatePicker *picker = Entry::Existing()->From_Date;
    picker->SetHour(0);
    picker->SetMinute(0);
    picker->SetSecond(0);
}

void To_Date_Click()
{
    EnsureDateOrder();
    platform::DatePicker *picker = Entry::Existing()->To_Date;
    picker->SetHour(23);
    picker->SetMinute(59);
    picker->SetSecond(59);
}
