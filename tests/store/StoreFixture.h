#pragma once

#include "FileTestSupport.h"
#include "QtPrinters.h"
#include "platform/Runtime.h"
#include "store/SurveyStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

// Runs SQL on the file (creating it when missing) as another tool would, one with an order of
// texts of its own, SHOPORDER (texts by their bytes, backwards), which the program does not have.
inline void ExecAsToolWithItsOwnOrder(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_create_collation(
        db, "SHOPORDER", SQLITE_UTF8, nullptr, [](void *, int a, const void *x, int b, const void *y) {
            const int common = std::memcmp(x, y, static_cast<std::size_t>(std::min(a, b)));
            return -(common != 0 ? common : a - b);
        });
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// A program folder of its own for each test, a fixed clock, and a record of the messages the
// store shows, each with its title, its icon and when it takes the clerk's answer.
class StoreFixture : public ::testing::Test
{
protected:
    // Who enters the test's program folder: the test alone, or also a child that the test runs
    // as Nobody (InChild with unprivileged), a user who owns none of the test's files, as a
    // clerk's account would. That child reaches the folder only through folders open to it,
    // which the system's temporary folder need not be.
    enum class FolderFor { TheTest, AlsoNobody };

    explicit StoreFixture(FolderFor who = FolderFor::TheTest) : folder(FolderTemplate(who)) {}

    struct Message
    {
        QString text;
        QString title;
        platform::MessageIcon icon;
        platform::Answer answer = platform::Answer::AtOnce;
    };

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        platform::SetAppPath(folder.path());
        platform::SetClock([this] { return clock; });
        previousHandler = platform::SetMessageHandler([this](const QString &text, platform::MessageIcon icon,
                                                             const QString &title, platform::Answer answer) {
            messages.push_back({text, title, icon, answer});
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
        SurveyDatabase.reset();
        SurveyRecordset.reset();
        std::vector<std::pair<QString, QVariant>> rows;
        for (const auto &row :
             QueryFile(SurveyDatabasePath(), "SELECT Date, Code FROM Survey ORDER BY rowid")) {
            const QVariant &code = row.at(1);
            rows.emplace_back(row.at(0).toString(), code.isValid() ? QVariant(code.toInt()) : QVariant());
        }
        return rows;
    }

    // Checks that a message tells the clerk that the postcode was not saved, as the store tells
    // it: a warning titled "Entry Not Saved", naming the survey file, with the reason that says,
    // in a box that keys typed ahead do not close.
    static void ExpectNotSaved(const Message &message, const QString &postcode, const QString &says)
    {
        EXPECT_EQ(message.title, "Entry Not Saved");
        EXPECT_EQ(message.icon, platform::vbExclamation);
        EXPECT_EQ(message.answer, platform::Answer::OnceTheKeyboardIsStill);
        EXPECT_TRUE(
            message.text.startsWith(QStringLiteral("The postcode %1 was not saved.\n\n").arg(postcode)))
            << message.text.toStdString();
        EXPECT_TRUE(message.text.contains(QDir::toNativeSeparators(SurveyDatabasePath())))
            << message.text.toStdString();
        EXPECT_TRUE(message.text.contains(says)) << message.text.toStdString();
    }

public:
    // Makes PostCodes.mdb with the given SQL before the program opens it, as another tool would.
    void PrepareFile(const char *sql) { ExecAsToolWithItsOwnOrder(SurveyDatabasePath(), sql); }
    // Starts a case of a table test afresh: the store closed, the file made anew by the SQL, and
    // nothing told or reset yet.
    void PrepareFileAnew(const QByteArray &sql)
    {
        CloseSurveyStore();
        QFile::remove(SurveyDatabasePath());
        messages.clear();
        resets = 0;
        PrepareFile(sql.constData());
    }

protected:
    // Where the test's program folder is made, named as QTemporaryDir names its folders.
    static QString FolderTemplate(FolderFor who)
    {
        const QString base = who == FolderFor::AlsoNobody ? TemporaryFolderNobodyReaches() : QDir::tempPath();
        return QDir(base).filePath(QCoreApplication::applicationName() + QStringLiteral("-XXXXXX"));
    }

    // Whether a child run as Nobody reaches the program folder: the folders above it let that
    // user through. (The folder's own permissions are each test's to set.)
    bool NobodyReachesFolder() const { return NobodyPassesThrough(QFileInfo(folder.path()).absolutePath()); }

    QTemporaryDir folder;
    QDateTime clock{QDate(2026, 12, 12), QTime(9, 30, 15)};
    QString postcodeBox;
    int resets = 0;
    std::vector<Message> messages;
    platform::MessageHandler previousHandler;
};
