#pragma once

#include "QtPrinters.h"
#include "platform/Runtime.h"
#include "store/SurveyStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <vector>

// A program folder of its own for each test, a fixed clock, and a record of the messages the
// store shows.
class StoreFixture : public ::testing::Test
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
        PostcodeBoxText = [this] { return postcodeBox; };
        EntryStored = [this] { ++resets; };
    }

    void TearDown() override
    {
        CloseSurveyStore();
        PostcodeBoxText = nullptr;
        EntryStored = nullptr;
        platform::SetMessageHandler(previousHandler);
        platform::SetClock(nullptr);
        platform::SetAppPath(QString());
    }

    // The Survey rows as the file holds them, read with a connection of the test's own.
    std::vector<std::pair<QString, QVariant>> SurveyRows()
    {
        std::vector<std::pair<QString, QVariant>> rows;
        SurveyDatabase.reset();
        SurveyRecordset.reset();
        sqlite3 *db = nullptr;
        sqlite3_open_v2(SurveyDatabasePath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT Date, Code FROM Survey ORDER BY rowid", -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const QString date = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
            const QVariant code = sqlite3_column_type(stmt, 1) == SQLITE_NULL
                                      ? QVariant()
                                      : QVariant(sqlite3_column_int(stmt, 1));
            rows.emplace_back(date, code);
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return rows;
    }

public:
    // Makes PostCodes.mdb with the given SQL before the program opens it.
    void PrepareFile(const char *sql)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(SurveyDatabasePath().toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

protected:
    QTemporaryDir folder;
    QDateTime clock{QDate(2026, 12, 12), QTime(9, 30, 15)};
    QString postcodeBox;
    int resets = 0;
    std::vector<Message> messages;
    platform::MessageHandler previousHandler;
};
