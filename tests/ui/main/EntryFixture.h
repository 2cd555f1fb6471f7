#pragma once

#include "QtPrinters.h"
#include "platform/Runtime.h"
#include "platform/SortedList.h"
#include "store/SurveyStore.h"
#include "towns/LoadTowns.h"
#include "ui/main/Entry.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <vector>

// A loaded main window in a program folder of its own, a fixed clock, and a record of the
// messages shown instead of message boxes.
class EntryFixture : public ::testing::Test
{
protected:
    struct Message
    {
        QString text;
        QString title;
    };

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        platform::SetAppPath(folder.path());
        platform::SetClock([this] { return clock; });
        previousHandler = platform::SetMessageHandler(
            [this](const QString &text, platform::MessageIcon, const QString &title) {
                messages.push_back({text, title});
            });
        ClearTowns();
        entry = Entry::Instance();
        ASSERT_NE(entry, nullptr);
    }

    void TearDown() override
    {
        Entry::Release();
        CloseSurveyStore();
        ClearTowns();
        platform::SetMessageHandler(previousHandler);
        platform::SetClock(nullptr);
        platform::SetAppPath(QString());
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
        std::vector<int> codes;
        Entry::Release();
        CloseSurveyStore();
        entry = nullptr;
        sqlite3 *db = nullptr;
        sqlite3_open_v2(SurveyDatabasePath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT Code FROM Survey ORDER BY rowid", -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            codes.push_back(sqlite3_column_int(stmt, 0));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return codes;
    }

    // Replaces the suburb list by a few rows of the test's own.
    void UseTowns(const std::vector<TownRow> &rows)
    {
        ClearTowns();
        LoadTownRows(rows.data(), rows.size());
    }

    QTemporaryDir folder;
    QDateTime clock{QDate(2026, 3, 15), QTime(10, 20, 30)};
    std::vector<Message> messages;
    platform::MessageHandler previousHandler;
    Entry *entry = nullptr;
};
