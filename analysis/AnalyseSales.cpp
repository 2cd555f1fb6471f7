#include "analysis/Analysis.h"

#include "analysis/ComboSearch.h"
#include "platform/Runtime.h"
#include "store/SurveyStore.h"
#include "towns/LoadTowns.h"
#include "ui/main/Entry.h"
#include "ui/report/Report.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

using namespace platform;
using namespace platform::dao;

std::function<void(Report &report)> ShowReportModal = [](Report &report) { report.exec(); };

namespace {

const QString AnalysisTable = QStringLiteral("Analysis");
const QString SalesField = QStringLiteral("Sales");
const QString CodeField = QStringLiteral("Code");
const QString DateField = QStringLiteral("Date");

// One counter row per key: 1-19 the regions (of which 1-8 and 11-18 are used), 20-9999 the
// postcodes.
constexpr int CounterRows = 9999;
constexpr int FirstPostcodeCounter = 20;

// Set while a run is going. The run lets window events through while it counts and fills, and
// one of them may be another click on the analysis button: that click is ignored, as a second
// run would rebuild the table the first one is counting in.
bool Running = false;

// The main window was closed while the run let window events through; the run stops.
struct MainWindowClosed
{
};

// Lets the pending window events run, and stops the run when they closed the main window.
void LetEventsRun(const QPointer<Entry> &entry)
{
    QCoreApplication::processEvents();
    if (!entry)
        throw MainWindowClosed{};
}

// Raises the counter of a key by one and returns the count it held before.
int RaiseCounter(Recordset &counters, int key)
{
    counters.SetAbsolutePosition(key - 1);
    const int before = counters.Value(SalesField).toInt();
    counters.Edit();
    counters.SetValue(SalesField, before + 1);
    counters.Update();
    return before;
}

// Keeps the largest count read from a counter before it was raised.
void KeepLargest(std::optional<int> &largest, int before)
{
    if (before > largest.value_or(0))
        largest = before;
}

// Counts are padded to one more character than the largest count read before a raise, so that
// they all take the width of the largest final count, or 1 when every count is 1.
int PadWidth(const std::optional<int> &largest)
{
    return largest ? static_cast<int>(QString::number(*largest).size()) + 1 : 1;
}

// What the counting keeps between entries.
struct Tally
{
    // The largest counts read from a region counter and from a postcode counter before they
    // were raised; unset while none was above 0.
    std::optional<int> largestRegion;
    std::optional<int> largestPostcode;
    // The region of each postcode's town text, worked out at its first entry (-1 until then):
    // the town table does not change while the program runs.
    std::vector<int> regionOf = std::vector<int>(TownTableSize, -1);
};

// Counts one Survey entry of the range into its region's counter and then its postcode's
// counter. An entry without a valid date or postcode, or whose postcode has no town text with a
// known region, counts nowhere; a database error leaves the entry counted no further.
void CountEntry(Recordset &entries, Recordset &counters, const QString &first, const QString &last, Tally &tally)
{
    // Dates are kept as sortable text: comparing the texts compares the moments, both ends
    // included.
    const QString date = entries.DateText(DateField);
    if (date.isEmpty() || date > last || date < first)
        return;
    const QVariant code = entries.Value(CodeField);
    bool isNumber = false;
    const int postcode = code.toInt(&isNumber);
    if (code.isNull() || !isNumber || postcode < 0 || postcode >= TownTableSize)
        return;
    int &region = tally.regionOf[static_cast<std::size_t>(postcode)];
    if (region < 0) {
        // A postcode without a town text has no region.
        const QString &town = TownByPostcode[static_cast<std::size_t>(postcode)];
        region = town.isEmpty() ? 0 : RegionCodeOf(town);
    }
    if (region == 0)
        return;
    KeepLargest(tally.largestRegion, RaiseCounter(counters, region));
    KeepLargest(tally.largestPostcode, RaiseCounter(counters, postcode));
}

// Drops the table Analysis when it is there; a table left by a run that never finished is
// never counted in.
void DropAnalysisTable()
{
    if (AnalysisRecordset)
        AnalysisRecordset->Close();
    AnalysisRecordset.reset();
    if (SurveyDatabase && SurveyDatabase->HasTable(AnalysisTable))
        SurveyDatabase->DeleteTableDef(AnalysisTable);
}

void Run(const QPointer<Entry> &entry, std::unique_ptr<Report> &report,
         std::unique_ptr<Recordset> &entries)
{
    // The date range: in order, from 00:00:00 of its first day to 23:59:59 of its last. It is
    // read once: the pickers may be changed or reset while the run lets events through, and the
    // run counts the range it started with.
    EnsureDateOrder();
    entry->To_Date->SetHour(23);
    entry->To_Date->SetMinute(59);
    entry->To_Date->SetSecond(59);
    entry->From_Date->SetHour(0);
    entry->From_Date->SetMinute(0);
    entry->From_Date->SetSecond(0);
    const QDateTime first = entry->From_Date->Value();
    const QDateTime last = entry->To_Date->Value();
    const QString firstText = first.toString(DateFormat);
    const QString lastText = last.toString(DateFormat);

    // A fresh table of counters; whatever an earlier run left is dropped first.
    try {
        if (SurveyRecordset)
            SurveyRecordset->Close();
    } catch (const Error &) {
    }
    DropAnalysisTable();
    if (SurveyDatabase->HasTable(AnalysisTable))
        throw Error(Failure::AlreadyExists, QStringLiteral("The table Analysis of an earlier analysis cannot be removed."));
    CreateTableByScratchDef(AnalysisTable, {{CodeField, dbInteger}, {SalesField, dbLong}});

    // The walk has a recordset of its own: storing an entry meanwhile replaces SurveyRecordset,
    // and the walk covers the entries that were there when it began.
    OpenSurveyTable();
    entries = std::move(SurveyRecordset);

    AnalysisRecordset = SurveyDatabase->OpenRecordset(AnalysisTable, dbOpenDynaset);
    PopulateRecordset(*AnalysisRecordset);
    Recordset &counters = *AnalysisRecordset;

    // The counters and the counting are one transaction: one write to the disk, not one per
    // counter.
    SurveyDatabase->BeginTrans();
    for (int key = 1; key <= CounterRows; ++key) {
        counters.AddNew();
        counters.SetValue(CodeField, key);
        counters.SetValue(SalesField, 0);
        counters.Update();
    }

    // Counting.
    Tally tally;
    const long countingTotal = entries->RecordCount() + 1;
    if (entries->RecordCount() != 0)
        entries->MoveFirst();
    entry->Progress->setValue(0);
    entry->Label3->setText(QStringLiteral("Analysing Data"));
    long pass = 0;
    while (!entries->EOF_()) {
        LetEventsRun(entry);
        try {
            CountEntry(*entries, counters, firstText, lastText, tally);
        } catch (const NoRegionLabel &) {
        } catch (const Error &) {
        } catch (const sqlite::Error &) {
        }
        ++pass;
        entry->Progress->setValue(static_cast<int>(static_cast<float>(pass) * 100 / countingTotal));
        entries->MoveNext();
    }
    entry->Progress->setValue(0);
    // An entry stored meanwhile commits the counting so far and begins the transaction anew;
    // when that new beginning failed, the rest was counted straight into the file.
    if (SurveyDatabase->InTransaction())
        SurveyDatabase->CommitTrans();

    // Filling the report window.
    report = std::make_unique<Report>();
    report->Form_Load();
    counters.MoveFirst();
    long fillPass = 1;
    const int postcodeWidth = PadWidth(tally.largestPostcode);
    const int regionWidth = PadWidth(tally.largestRegion);
    entry->Label3->setText(QStringLiteral("Compiling Report"));
    const long fillingTotal = counters.RecordCount();
    const int maximum = entry->Progress->maximum();
    while (!counters.EOF_()) {
        LetEventsRun(entry);
        const int code = counters.Value(CodeField).toInt();
        const int sales = counters.Value(SalesField).toInt();
        if (code < FirstPostcodeCounter) {
            const QString label = RegionLabelOf(code);
            if (!label.isEmpty() && sales > 0) {
                QTreeWidgetItem *item = report->LVS->AddItem(label);
                item->setText(1, PadLeft(QStringLiteral(" "), QString::number(sales), regionWidth));
                item->setSelected(false);
            }
        } else {
            const QString &town = TownByPostcode[static_cast<std::size_t>(code)];
            if (!town.isEmpty() && sales > 0) {
                QTreeWidgetItem *item = report->LVW->AddItem(QString::number(code));
                item->setText(1, town);
                item->setText(2, PadLeft(QStringLiteral(" "), QString::number(sales), postcodeWidth));
                item->setSelected(false);
            }
        }
        counters.MoveNext();
        if (static_cast<float>(fillPass + 1) / fillingTotal * maximum < maximum)
            ++fillPass;
        entry->Progress->setValue(static_cast<int>(static_cast<float>(fillPass) / fillingTotal * maximum));
    }
    entry->Label3->setText(QString());
    entry->Progress->setValue(0);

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
    if (Running || !Entry::Existing() || !SurveyDatabase)
        return;
    Running = true;
    const QPointer<Entry> entry = Entry::Existing();
    std::unique_ptr<Report> report;
    std::unique_ptr<Recordset> entries;
    QString failure;
    try {
        Run(entry, report, entries);
    } catch (const MainWindowClosed &) {
    } catch (const Error &error) {
        failure = error.message();
    } catch (...) {
        failure = FailureText();
    }

    // The report window is discarded, the table of counters dropped, and the main window left
    // as it was before the run, whether the run ended normally or not.
    report.reset();
    try {
        if (SurveyDatabase && SurveyDatabase->InTransaction())
            SurveyDatabase->Rollback();
    } catch (...) {
    }
    try {
        DropAnalysisTable();
    } catch (...) {
        // A table that stays behind is dropped by the next run.
    }
    if (entries && (!SurveyRecordset || !SurveyRecordset->IsOpen()))
        SurveyRecordset = std::move(entries);
    if (entry) {
        entry->Label3->setText(QString());
        entry->Progress->setValue(0);
    }
    Running = false;
    if (!failure.isEmpty())
        MsgBox(QStringLiteral("The analysis could not be completed.\n\n%1").arg(failure), vbExclamation,
               QStringLiteral("Kestrova"));
}
