// The check of the whole file: entries wait for its verdict, closing cuts it short, it runs once
// a run, and a damaged file is neither analysed nor written to.
#include "SurveyFileFixture.h"

namespace {

using platform::dao::Database;

// An entry stored while the check of the whole file runs on its own thread waits for the
// check: it goes into a sound file, and a damaged file is left as it was.
TEST_F(SurveyFile, AnEntryStoredWhileTheCheckRunsWaitsForItsVerdict)
{
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "sound");
        QFile::remove(SurveyDatabasePath());
        messages.clear();
        if (damaged)
            MakeDamagedStore(SurveyDatabasePath(), 30000, 600);
        else
            MakeStore(SurveyDatabasePath(), 30000);
        const QByteArray before = BytesOrMarker(SurveyDatabasePath());
        OpenSurveyDatabase();
        StartSurveyCheck();
        StoreEntries({"3000"});
        EXPECT_TRUE(SurveyCheckEnded());
        if (damaged) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_TRUE(
                messages[0].text.contains(QDir::toNativeSeparators(SurveyDatabasePath()) + " is damaged"))
                << messages[0].text.toStdString();
            EXPECT_THROW(RequireIntactSurvey(), StoreError);
            CloseSurveyStore();
            EXPECT_EQ(BytesOrMarker(SurveyDatabasePath()), before);
        } else {
            EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
            EXPECT_NO_THROW(RequireIntactSurvey());
            EXPECT_EQ(SurveyRows().size(), 30001u);
        }
    }
}

// Closing the program while the check of the whole file still runs cuts the check short, so
// that the file is let go at once: the check does not read the file on to its end first.
TEST_F(SurveyFile, ClosingCutsARunningCheckShort)
{
    MakeStore(SurveyDatabasePath(), 400000);
    const qint64 size = QFileInfo(SurveyDatabasePath()).size();
    OpenSurveyDatabase();
    const qint64 before = BytesRead();
    StartSurveyCheck();
    CloseSurveyStore();
    EXPECT_LT(BytesRead() - before, size / 4);
    // The file is free for another program as soon as the store is closed.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(SurveyDatabasePath().toUtf8().constData(), &other), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
}

// The whole file is read through once a run: an entry stored before the window's check began
// checks the file itself, and the window's check then has nothing left to do.
TEST_F(SurveyFile, TheWholeFileIsCheckedOnceARun)
{
    MakeStore(SurveyDatabasePath(), 100000);
    const qint64 size = QFileInfo(SurveyDatabasePath()).size();
    OpenSurveyDatabase();
    qint64 before = BytesRead();
    StoreEntries({"3000"});
    ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
    EXPECT_GE(BytesRead() - before, size / 2) << "the entry did not wait for a check of the file";
    before = BytesRead();
    StartSurveyCheck();
    ASSERT_WAIT(SurveyCheckEnded());
    StoreEntries({"4000"});
    EXPECT_LT(BytesRead() - before, size / 4);
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
}

// Damage in the middle of the file: the analysis says the file is damaged, names it, and shows
// no report, rather than counting the entries before the damage as if they were all; an entry
// is not added to it. The file stays as it was found.
TEST_F(SurveyFileAnalysis, ADamagedFileIsNeitherAnalysedNorWrittenTo)
{
    Reopen([] { MakeDamagedStore(SurveyDatabasePath(), 30000, 3 * 4096); });
    const QByteArray before = BytesOrMarker(SurveyDatabasePath());
    const QString damaged = QDir::toNativeSeparators(SurveyDatabasePath()) + " is damaged";
    AnalyseDecember();
    EXPECT_TRUE(shown.empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(damaged)) << messages[0].text.toStdString();
    EXPECT_EQ(messages[0].icon, platform::vbExclamation);
    EXPECT_EQ(BytesOrMarker(SurveyDatabasePath()), before);
    // The entry is refused as the file is: the clerk is told, and the program ends.
    messages.clear();
    entry->Code_Text->setText("2000");
    AddSurveyEntry();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("The postcode 2000 was not saved."))
        << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.contains(damaged)) << messages[0].text.toStdString();
    EXPECT_EQ(messages[0].title, "Kestrova");
    EXPECT_EQ(messages[0].icon, platform::vbCritical);
    EXPECT_TRUE(Entry::SurveyFileRefused());
    EXPECT_FALSE(entry->isVisible());
    EXPECT_EQ(BytesOrMarker(SurveyDatabasePath()), before);
}

// The check of the whole file runs while the window is up: a damaged file is refused as soon as
// the check finds it, without the clerk doing anything, as it would be at start.
TEST_F(SurveyFileAnalysis, ADamagedFileIsRefusedOnceTheWindowIsUp)
{
    Entry::Release();
    CloseSurveyStore();
    QFile::remove(SurveyDatabasePath());
    MakeDamagedStore(SurveyDatabasePath(), 30000, 600);
    const QByteArray before = BytesOrMarker(SurveyDatabasePath());
    entry = Entry::Instance();
    ASSERT_NE(entry, nullptr);
    entry->show();
    // The window closes itself, and is gone once events have run.
    const QPointer<Entry> window = entry;
    entry = nullptr;
    ASSERT_WAIT(!messages.empty());
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QDir::toNativeSeparators(SurveyDatabasePath()) + " is damaged"))
        << messages[0].text.toStdString();
    EXPECT_EQ(messages[0].title, "Kestrova");
    EXPECT_EQ(messages[0].icon, platform::vbCritical);
    EXPECT_TRUE(Entry::SurveyFileRefused());
    EXPECT_TRUE(!window || !window->isVisible());
    EXPECT_EQ(BytesOrMarker(SurveyDatabasePath()), before);
}

// Damage that comes after the check of the start passed: the analysis reads the file again, as
// it is on the disk then, and counts nothing of a file damaged since, nor writes to it.
TEST_F(SurveyFileAnalysis, DamageAfterTheStartsCheckIsFoundByTheAnalysis)
{
    Reopen([] { MakeStore(SurveyDatabasePath(), 30000); });
    StartSurveyCheck();
    ASSERT_WAIT(SurveyCheckEnded());
    ASSERT_NO_THROW(RequireIntactSurvey());
    AnalyseDecember();
    ASSERT_EQ(shown.size(), 1u) << (messages.empty() ? "" : messages.back().text.toStdString());
    DamageMiddlePage(SurveyDatabasePath(), 3 * 4096);
    const QByteArray damaged = BytesOrMarker(SurveyDatabasePath());
    AnalyseDecember();
    EXPECT_EQ(shown.size(), 1u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QDir::toNativeSeparators(SurveyDatabasePath()) + " is damaged"))
        << messages[0].text.toStdString();
    EXPECT_TRUE(BytesOrMarker(SurveyDatabasePath()) == damaged) << "the analysis wrote to the damaged file";
}

} // namespace
