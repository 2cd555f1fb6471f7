#pragma once

#include "ListViewTestSupport.h"
#include "QtPrinters.h"
#include "analysis/Analysis.h"
#include "platform/Sqlite.h"
#include "store/StoreFixture.h"
#include "towns/LoadTowns.h"
#include "ui/main/Entry.h"
#include "ui/report/Report.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>

#include <vector>

// The main window loaded over a program folder of its own (with the whole town table), a
// recorder in place of the desktop's "open", and the report window shown to the test instead
// of to a person.
class AnalysisFixture : public StoreFixture
{
protected:
    explicit AnalysisFixture(FolderFor who = FolderFor::TheTest) : StoreFixture(who) {}

    // What a report window held when it was shown.
    struct Shown
    {
        std::vector<QStringList> regions;   // LVS rows in the order shown: text, count
        std::vector<QStringList> postcodes; // LVW rows in the order shown: postcode, town, count
        int selected = 0;                   // selected items of both lists
        QString from;                       // the captions of Label3 and Label4
        QString to;
        QString period; // DateRangeText
    };

    void SetUp() override
    {
        StoreFixture::SetUp();
        ClearTowns();
        entry = Entry::Instance();
        ASSERT_NE(entry, nullptr);
        // The file opens, unless the test gives why it does not.
        previousShell =
            platform::SetShellHandler([this](const QString &path, const platform::OpenDone &done) {
                opened.push_back(path);
                if (done)
                    done(openFails);
            });
        previousShow = ShowReportModal;
        // The report is shown, not modal, and closed again once the test has read it.
        ShowReportModal = [this](Report &report) {
            report.show();
            shown.push_back(Capture(report));
            if (onShow)
                onShow(report);
            report.close();
        };
    }

    void TearDown() override
    {
        // Calls meant for a run that did not take them run now, not in the next test.
        QCoreApplication::processEvents();
        ShowReportModal = previousShow;
        platform::SetShellHandler(previousShell);
        Entry::Release();
        ClearTowns();
        StoreFixture::TearDown();
    }

    // The rows are read as the shown lists hold them (see ListViewTestSupport.h).
    static Shown Capture(Report &report)
    {
        Shown s;
        for (int i = 1; i <= report.LVS->ItemCount(); ++i) {
            const QTreeWidgetItem *item = Row(*report.LVS, i);
            s.regions.push_back({item->text(0), item->text(1)});
            s.selected += item->isSelected();
        }
        for (int i = 1; i <= report.LVW->ItemCount(); ++i) {
            const QTreeWidgetItem *item = Row(*report.LVW, i);
            s.postcodes.push_back({item->text(0), item->text(1), item->text(2)});
            s.selected += item->isSelected();
        }
        s.from = report.Label3->text();
        s.to = report.Label4->text();
        s.period = report.DateRangeText();
        return s;
    }

    // Stores an entry of a postcode at a moment, as the store does.
    void Store(const QDateTime &moment, int postcode)
    {
        auto survey = SurveyDatabase->OpenRecordset(QStringLiteral("Survey"), platform::dao::dbOpenDynaset);
        survey->AddNew();
        survey->SetValue(QStringLiteral("Date"), moment);
        survey->SetValue(QStringLiteral("Code"), postcode);
        survey->Update();
    }

    void SetRange(const QDateTime &from, const QDateTime &to)
    {
        entry->From_Date->SetValue(from);
        entry->To_Date->SetValue(to);
    }

    // Runs a call once the analysis first lets window events through: while it reads the file
    // through, before it counts.
    static void DuringTheRun(std::function<void()> call)
    {
        QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
    }

    // Runs a call once the analysis counts: once it has read the file through and made its table
    // of counters. Each time the run lets window events through before that, the call waits for
    // the next time. A table Analysis may be there before the run (one the test made, or an
    // earlier run left), and the check may end while the run still lets events through in it:
    // the run's own table is told by the file's schema, which has changed since the call was
    // set up only once the run has made it. (The connection is asked only once the check has
    // ended: until then it is the check's.)
    static void DuringTheCount(std::function<void()> call)
    {
        DuringTheCountFrom(SchemaVersion(), std::move(call));
    }

    static void DuringTheCountFrom(qint64 before, std::function<void()> call)
    {
        DuringTheRun([before, call = std::move(call)]() mutable {
            if (SurveyCheckEnded() && SurveyDatabase && SchemaVersion() != before &&
                SurveyDatabase->HasTable(QStringLiteral("Analysis")))
                call();
            else
                DuringTheCountFrom(before, std::move(call));
        });
    }

    // The survey file's schema version, which the engine counts up with every table made or
    // dropped; -1 without a survey database.
    static qint64 SchemaVersion()
    {
        if (!SurveyDatabase)
            return -1;
        platform::sqlite::Statement version(SurveyDatabase->Handle(), "PRAGMA schema_version");
        return platform::sqlite::Scalar(version).value_or(-1);
    }

    // The two parts of a run in which it lets window events through before its report shows:
    // while it reads the file through, and while it counts.
    struct RunPart
    {
        const char *name;
        void (*during)(std::function<void()> call);
    };
    static constexpr RunPart BeforeTheReport[] = {{"while the file is read through", DuringTheRun},
                                                  {"while counting", DuringTheCount}};

    // A moment of a day of March 2026, at noon unless given.
    static QDateTime At(int day, int hour = 12, int minute = 0, int second = 0)
    {
        return QDateTime(QDate(2026, 3, day), QTime(hour, minute, second));
    }

    static QString Town(int postcode) { return TownByPostcode[static_cast<std::size_t>(postcode)]; }

    Entry *entry = nullptr;
    std::vector<Shown> shown;
    std::function<void(Report &)> onShow;
    std::vector<QString> opened;
    // Why the desktop does not open a file it is asked to open; empty: it opens it.
    QString openFails;
    platform::ShellHandler previousShell;
    std::function<void(Report &)> previousShow;
};
