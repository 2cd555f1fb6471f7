#include "analysis/Analysis.h"

#include "analysis/core/SalesCount.h"
#include "platform/PendingEvents.h"
#include "platform/Runtime.h"
#include "platform/Sqlite.h"
#include "store/SurveyStore.h"
#include "ui/main/Entry.h"
#include "ui/report/Report.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QScopedValueRollback>

#include <memory>
#include <optional>

#include <sys/stat.h>

using namespace platform;
using namespace platform::dao;

std::function<void(Report &report)> ShowReportModal = [](Report &report) { report.exec(); };

namespace {

const QString AnalysisTable = QStringLiteral("Analysis");
const QString SalesField = QStringLiteral("Sales");
const QString CodeField = QStringLiteral("Code");

// Set while a run is going. The run lets window events through while it counts and fills, and
// one of them may be another click on the analysis button: that click is ignored, as a second
// run would rebuild, and at its end drop, the table the first one writes its counters into.
bool Running = false;

// The main window was closed, or the survey file refused, while the run let window events
// through; the run stops.
struct MainWindowClosed
{};

// Lets the pending window events run when they are due, and stops the run when they closed the
// main window or refused the survey file. Each phase of the run lets them run at its first pass,
// so that its caption shows at once, and then about every 10 ms; the clerk's keys and clicks go
// through as they come. Returns whether they ran, so that the caller shows its progress then.
bool LetEventsRun(const QPointer<Entry> &entry, PendingEvents &events)
{
    if (!events.LetRun())
        return false;
    if (!entry || Entry::SurveyFileRefused())
        throw MainWindowClosed{};
    return true;
}

// Closes the recordset on the table Analysis and drops the table when it is there.
void DropAnalysisTable()
{
    if (AnalysisRecordset)
        AnalysisRecordset->Close();
    AnalysisRecordset.reset();
    if (SurveyDatabase && SurveyDatabase->HasTable(AnalysisTable))
        SurveyDatabase->DeleteTableDef(AnalysisTable);
}

// The range, in order, from 00:00:00 of its first day to 23:59:59 of its last, as the pickers
// show it. It is read once: the pickers may be changed or reset while the run lets events
// through, and the run counts the range it started with.
std::pair<QDateTime, QDateTime> FixDateRange(Entry &entry)
{
    EnsureDateOrder();
    entry.To_Date->SetEndOfDay();
    entry.From_Date->SetStartOfDay();
    return {entry.From_Date->Value(), entry.To_Date->Value()};
}

// A fresh, empty table of counters; whatever an earlier run left is dropped first.
void RebuildAnalysisTable()
{
    try {
        if (SurveyRecordset)
            SurveyRecordset->Close();
    } catch (const std::exception &) {
    }
    DropAnalysisTable();
    if (SurveyDatabase->HasTable(AnalysisTable))
        throw Error(Failure::AlreadyExists,
                    QStringLiteral("The table Analysis of an earlier analysis cannot be removed."));
    CreateTableByScratchDef(AnalysisTable, {{CodeField, dbInteger}, {SalesField, dbLong}});
}

// The file that the walk read was written by someone else while it was counted (a copy put over it
// in place): the walk read part of it as the old file and part as the new, and what it counted,
// or the damage the engine found in that mix, says nothing of either. The file is not refused: the
// next run opens it again with every check of a start and reads it through, as a copy put back.
[[noreturn]] void ChangedUnderTheCount()
{
    throw Error(Failure::WrittenByOther,
                QStringLiteral("%1 was written by another program while Kestrova counted it (a copy put over "
                               "it, say), so the count read part of the old file and part of the new, and is "
                               "not shown. Kestrova has written nothing more to it. Start the analysis "
                               "again: it opens the file anew, with every check of a start, reads it "
                               "through and counts it.")
                    .arg(QDir::toNativeSeparators(SurveyDatabasePath())));
}

// Another file was put at the survey's path while the walk counted the file held (a copy made under
// a name of its own and renamed over it, as many copy tools put a file in place): the walk read the
// old file through, and its count is not that of the survey there now. The file now there is
// opened by the next run with every check of a start, as a copy put back is.
[[noreturn]] void ReplacedUnderTheCount()
{
    throw Error(
        Failure::Moved,
        QStringLiteral("%1 was replaced by another file while Kestrova counted it (a copy put in its "
                       "place, say), so the count is of the file that was there before, and is not "
                       "shown. Kestrova has written nothing to the file now there. Start the analysis "
                       "again: it opens that file, with every check of a start, reads it through and "
                       "counts it.")
            .arg(QDir::toNativeSeparators(SurveyDatabasePath())));
}

// Whether a regular file stands at the path, every link followed. Looked at with the system's stat:
// Qt's look (statx) takes a sandbox that refuses that call, as some container runtimes do, for
// nothing there.
bool RegularFileAt(const QString &path)
{
    struct stat there = {};
    return ::stat(QFile::encodeName(path).constData(), &there) == 0 && S_ISREG(there.st_mode);
}

// Counts the entries of the range, with the status line and the progress bar showing how far
// the walk has come.
SalesTally CountRange(const QPointer<Entry> &entry, const QDateTime &first, const QDateTime &last)
{
    SalesTally tally;
    entry->Progress->setValue(0);
    entry->Label3->setText(QStringLiteral("Analysing Data"));
    PendingEvents events(UserInput::LetThrough, FirstRun::AtFirstPass);
    const std::shared_ptr<Database> database = SurveyDatabase;
    std::optional<sqlite::Error> failed;
    try {
        CountSurveyEntries(database->Handle(), first.toString(DateFormat), last.toString(DateFormat), tally,
                           [&](std::uint64_t walked, std::uint64_t span) {
                               if (LetEventsRun(entry, events))
                                   entry->Progress->setValue(WalkedPart(walked, span, 100));
                           });
    } catch (const sqlite::Error &error) {
        failed = error;
    }
    // Whether the file is still as the program's own last write left it is looked at once the walk
    // has ended, however it ended: a file written by someone else meanwhile is told so, and so is
    // another file put in its place; one moved away, with nothing in its place, as the program
    // tells it before every write. Only of a file found as left is what the engine reported in the
    // walk told, as every other failure of the file is, by its cause and with the file's path:
    // damage found in a file that nobody else wrote is the file's.
    try {
        database->RequireAsLeft();
    } catch (const Error &error) {
        if (error.failure() == Failure::WrittenByOther)
            ChangedUnderTheCount();
        if (error.failure() == Failure::Moved && RegularFileAt(SurveyDatabasePath()))
            ReplacedUnderTheCount();
        throw;
    }
    if (failed)
        database->Raise(*failed);
    entry->Progress->setValue(0);
    return tally;
}

// Writes the counters into the table Analysis, the k-th row holding key k and its count, in
// one transaction: one write to the disk, not one per counter. No window events run while the
// transaction is open, so the clerk never stores an entry inside it.
void StoreCounters(const SalesTally &tally)
{
    AnalysisRecordset = SurveyDatabase->OpenRecordset(AnalysisTable, dbOpenDynaset);
    PopulateRecordset(*AnalysisRecordset);
    Recordset &counters = *AnalysisRecordset;
    SurveyDatabase->BeginTrans();
    for (int key = 1; key <= CounterRows; ++key) {
        counters.AddNew();
        counters.SetValue(CodeField, key);
        counters.SetValue(SalesField, tally.sales[static_cast<std::size_t>(key)]);
        counters.Update();
    }
    SurveyDatabase->CommitTrans();
}

// Fills the report window's two lists with the counted regions and postcodes.
void FillReport(const QPointer<Entry> &entry, Report &report, const SalesTally &tally)
{
    entry->Label3->setText(QStringLiteral("Compiling Report"));
    const std::vector<RegionTotal> regions = RegionTotals(tally);
    const std::vector<PostcodeTotal> postcodes = PostcodeTotals(tally);
    const std::size_t items = regions.size() + postcodes.size();
    const int maximum = entry->Progress->maximum();
    PendingEvents events(UserInput::LetThrough, FirstRun::AtFirstPass);
    const auto step = [&](std::size_t done) {
        // The bar stays below its maximum, as while counting.
        if (LetEventsRun(entry, events))
            entry->Progress->setValue(
                static_cast<int>(static_cast<double>(done) / static_cast<double>(items + 1) * maximum));
    };
    std::size_t done = 0;
    for (const RegionTotal &total : regions) {
        step(done++);
        QTreeWidgetItem *item = report.LVS->AddItem(total.label);
        item->setText(1, total.sales);
        item->setSelected(false);
    }
    for (const PostcodeTotal &total : postcodes) {
        step(done++);
        QTreeWidgetItem *item = report.LVW->AddItem(total.postcode);
        item->setText(1, total.town);
        item->setText(2, total.sales);
        item->setSelected(false);
    }
    step(done);
    entry->Label3->setText(QString());
    entry->Progress->setValue(0);
}

// Reads the survey file through before it is counted, with the window's events let through as
// while counting: the clerk's keys and clicks go on, and the main window closed meanwhile cuts
// the check short at once, before the run has written anything.
void CheckBeforeCounting(const QPointer<Entry> &entry)
{
    entry->Progress->setValue(0);
    entry->Label3->setText(QStringLiteral("Analysing Data"));
    PendingEvents events(UserInput::LetThrough, FirstRun::AtFirstPass);
    CheckSurveyDatabase([&] { LetEventsRun(entry, events); });
}

// Runs the analysis. rebuilding is set once the run begins to make its table of counters, which
// the run's end then drops; before that the run has written nothing.
void Run(const QPointer<Entry> &entry, std::unique_ptr<Report> &report, bool &rebuilding)
{
    const auto [first, last] = FixDateRange(*entry);
    // The engine's walk stops quietly at damage in the file, so a damaged file would be counted
    // only in part: it is checked first, and then no report is shown.
    CheckBeforeCounting(entry);
    rebuilding = true;
    RebuildAnalysisTable();
    // The table Survey is opened (or made) as for storing an entry; the count covers the
    // entries there when it begins.
    OpenSurveyTable();
    const SalesTally tally = CountRange(entry, first, last);
    StoreCounters(tally);

    report = std::make_unique<Report>();
    report->Form_Load();
    FillReport(entry, *report, tally);

    // The report names the period that was counted; the pickers show it again as well, since
    // the HTML report takes its period from them.
    entry->From_Date->SetValue(first);
    entry->To_Date->SetValue(last);
    report->Label3->setText(QLocale().toString(first.date(), QLocale::LongFormat));
    report->Label4->setText(QLocale().toString(last.date(), QLocale::LongFormat));

    ShowReportModal(*report);
}

} // namespace

void AnalyseSales_Click()
{
    if (Running || !Entry::Existing())
        return;
    QString failure;
    {
        const QScopedValueRollback running(Running, true);
        const QPointer<Entry> entry = Entry::Existing();
        std::unique_ptr<Report> report;
        bool rebuilding = false;
        try {
            Run(entry, report, rebuilding);
        } catch (const MainWindowClosed &) {
        } catch (const Error &error) {
            failure = error.message();
        } catch (...) {
            failure = FailureText();
        }

        // The report window is discarded, the table of counters dropped, and the main window
        // left as it was before the run, whether the run ended normally or not. A survey file
        // refused meanwhile is not written to again (a rollback writes nothing): a table of
        // counters left in it is dropped by the next run. A run that ended before it began to
        // make its table (during the check, cut short by a close) writes nothing at all.
        report.reset();
        const bool refused = Entry::SurveyFileRefused();
        try {
            if (SurveyDatabase && SurveyDatabase->InTransaction())
                SurveyDatabase->Rollback();
        } catch (...) {
            // The table of counters is dropped next, whatever the rollback left.
        }
        try {
            if (rebuilding && !refused)
                DropAnalysisTable();
        } catch (...) {
            // A table that stays behind is dropped by the next run.
        }
        if (entry) {
            entry->Label3->setText(QString());
            entry->Progress->setValue(0);
        }
    }
    // Once the file is refused, the program is ending and the clerk has been told why.
    if (!failure.isEmpty() && !Entry::SurveyFileRefused())
        MsgBox(QStringLiteral("The analysis could not be completed.\n\n%1").arg(failure), vbExclamation,
               QStringLiteral("Kestrova"));
}
