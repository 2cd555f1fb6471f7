#pragma once

#include "EntryFixture.h"
#include "FileTestSupport.h"
#include "analysis/Analysis.h"
#include "ui/report/Report.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <functional>

// The program over a survey file of its own, sound when the program opens it, that the test
// damages while the program runs; the program's check of the whole file then finds the damage
// and refuses the file. The check waits until the test lets it begin.
class RefusalFixture : public EntryFixture
{
public:
    void SetUp() override
    {
        EntryFixture::SetUp();
        previousReport = ShowReportModal;
        Entry::Release();
        CloseSurveyStore();
        ASSERT_TRUE(QFile::remove(SurveyDatabasePath()));
        ASSERT_NO_FATAL_FAILURE(MakeStore(SurveyDatabasePath(), 30000));
        entry = Entry::Instance();
        ASSERT_NE(entry, nullptr);
        // The check of the whole file begins at the first tick of the window's timer, which
        // waits for DamageAndCheck.
        check = entry->findChild<QTimer *>(QStringLiteral("SurveyCheck"));
        ASSERT_NE(check, nullptr);
        check->stop();
        ASSERT_NO_FATAL_FAILURE(ShowActive());
    }

    void TearDown() override
    {
        ShowReportModal = previousReport;
        EntryFixture::TearDown();
    }

    // Damages the file and lets the program's check of it begin. Pages that the program has read
    // already (the analysis reads them all) are let go first, so that the check reads the file as
    // it now is, as it does once other pages have taken their place.
    void DamageAndCheck()
    {
        Damage();
        sqlite3_db_release_memory(SurveyDatabase->Handle());
        check->start();
    }

    // Damages the file, as DamageAndCheck does, without starting the check.
    void Damage()
    {
        DamageMiddlePage(SurveyDatabasePath(), 600);
        damaged = Contents(SurveyDatabasePath());
    }

    // Whether the file holds what the damage left, once the program has let go of it: nothing
    // was written to it after.
    bool FileAsDamaged()
    {
        Helper::Release();
        Entry::Release();
        entry = nullptr;
        CloseSurveyStore();
        return Contents(SurveyDatabasePath()) == damaged;
    }

    using EntryFixture::ClickSuburbArrow;
    using EntryFixture::entry;
    using EntryFixture::messages;
    using EntryFixture::Press;
    using EntryFixture::Type;

    QTimer *check = nullptr;
    // The file as the damage left it.
    QByteArray damaged;
    std::function<void(Report &)> previousReport;
};
