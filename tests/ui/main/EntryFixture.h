#pragma once

#include "QtPrinters.h"
#include "platform/SortedList.h"
#include "store/StoreFixture.h"
#include "towns/LoadTowns.h"
#include "ui/main/Entry.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

// A loaded main window in a program folder of its own, with the store fixture's fixed clock and
// record of the messages shown instead of message boxes.
class EntryFixture : public StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        clock = QDateTime(QDate(2026, 3, 15), QTime(10, 20, 30));
        ClearTowns();
        entry = Entry::Instance();
        ASSERT_NE(entry, nullptr);
    }

    void TearDown() override
    {
        Entry::Release();
        entry = nullptr;
        ClearTowns();
        StoreFixture::TearDown();
    }

    // Shows the window and makes it the active one, as the clerk finds it.
    void ShowActive()
    {
        entry->show();
        entry->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(entry));
    }

    // The postcodes stored so far, read from the file after the program lets go of it.
    std::vector<int> StoredCodes()
    {
        Entry::Release();
        entry = nullptr;
        std::vector<int> codes;
        for (const auto &[date, code] : SurveyRows())
            codes.push_back(code.toInt());
        return codes;
    }

    // Replaces the suburb list by a few rows of the test's own.
    void UseTowns(const std::vector<TownRow> &rows)
    {
        ClearTowns();
        LoadTownRows(rows.data(), rows.size());
    }

    Entry *entry = nullptr;
};
