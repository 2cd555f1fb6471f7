// The benchmarks of Kestrova. Each figure times the program's own code and a plain baseline
// that does the same job with nothing around it, in the same run, and prints both with their
// ratio. It is built in a folder of its own, configured with -DKESTROVA_BENCH=ON (see the
// README), and run as ./build-bench/bench/kestrova_bench; it needs no display. It runs every
// figure on all cores, then once more in a process limited to two cores (taskset -c 0,1), as on
// a shop's small computer, and ends with one table of both. --only with some of
// startup,fresh,keystroke,box,store,analysis runs those figures alone (to profile one), and with steps
// prints the start's steps one by one; --once leaves out the run on two cores.
//
// The stores are made in a temporary folder: one of 1,000,000 entries spread over 2023-2025 and
// one of 1,000, each with a copy for the baseline's inserts.

#include "bench/Support.h"

#include "analysis/Analysis.h"
#include "platform/Runtime.h"
#include "platform/dao/Beside.h"
#include "platform/dao/Errors.h"
#include "platform/dao/NewFile.h"
#include "platform/gui/DesktopServices.h"
#include "store/SurveyStore.h"
#include "towns/LoadTowns.h"
#include "ui/main/Entry.h"
#include "ui/report/Report.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <qpa/qwindowsysteminterface.h>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>

using namespace bench;

namespace {

constexpr int BigStore = 1'000'000;
constexpr int SmallStore = 1'000;
constexpr int StartupRounds = 21;

QTextStream out(stdout);

void Say(const QString &line)
{
    out << line << '\n';
    out.flush();
}

// One figure of the summary table.
struct Figure
{
    QString name;
    QString ours;
    QString baseline;
    QString ratio;
    QString target;
    QString verdict;
};

// Ends the program's main window and store and empties the town table, as before start-up.
void TearDownProgram()
{
    Entry::Release();
    CloseSurveyStore();
    ClearTowns();
    TownListBusy = 0;
    QCoreApplication::processEvents();
}

// Starts the program's main window on the store in the folder, as the program starts.
Entry *StartProgram(const QString &folder)
{
    platform::SetAppPath(folder);
    Entry *entry = Entry::Instance();
    if (!entry) {
        Say(QStringLiteral("The program could not start on %1.").arg(folder));
        std::exit(1);
    }
    ShowAndWait(entry);
    return entry;
}

// The baseline window: a bare window holding a plain combo box given the texts in one call.
std::unique_ptr<QWidget> StartBaselineWindow(const QStringList &texts)
{
    auto window = std::make_unique<QWidget>();
    auto *box = new QComboBox(window.get());
    box->setEditable(true);
    box->addItems(texts);
    ShowAndWait(window.get());
    return window;
}

// ---------------------------------------------------------------------------------------------
// A child process that starts one of the two windows and tells its peak memory.

int ChildMain(int argc, char **argv, const QString &which, const QString &folder, const QString &textsFile)
{
    QStringList texts;
    if (which == QLatin1String("baseline")) {
        QFile file(textsFile);
        file.open(QIODevice::ReadOnly);
        texts = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QApplication app(argc, argv);
    const auto start = Clock::now();
    std::unique_ptr<QWidget> baseline;
    if (which == QLatin1String("ours")) {
        // As the program's own main() does.
        QApplication::setApplicationName(QStringLiteral("Kestrova"));
        platform::InstallDesktopServices();
        StartProgram(folder);
    } else {
        baseline = StartBaselineWindow(texts);
    }
    const double seconds = Since(start);
    std::printf("rss_kib=%ld seconds=%.6f\n", PeakRssKiB(), seconds);
    std::fflush(stdout);
    std::_Exit(0);
}

struct ChildResult
{
    long rssKiB = -1;
    double seconds = 0;      // from the child's QApplication to its ready window
    double spawnToReady = 0; // from starting the process to its ready window
};

ChildResult RunChild(const QString &which, const QString &folder, const QString &textsFile)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto start = Clock::now();
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), which, folder, textsFile});
    // The child writes its one line as soon as its window is ready.
    child.waitForReadyRead(120000);
    ChildResult result;
    result.spawnToReady = Since(start);
    child.waitForFinished(120000);
    for (const QByteArray &field : child.readAllStandardOutput().trimmed().split(' ')) {
        if (field.startsWith("rss_kib="))
            result.rssKiB = field.mid(8).toLong();
        else if (field.startsWith("seconds="))
            result.seconds = field.mid(8).toDouble();
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Fresh process: start-up from starting the process to the ready window, and the peak memory
// once the window is up.

constexpr int FreshRounds = 11;

std::pair<Figure, Figure> FreshProcessFigures(const QString &folder, const QString &textsFile)
{
    std::vector<double> ours, baseline, oursTime, baselineTime, oursInside, baselineInside;
    RunChild(QStringLiteral("ours"), folder, textsFile);
    RunChild(QStringLiteral("baseline"), folder, textsFile); // once each to warm the file cache
    for (int round = 0; round < FreshRounds; ++round) {
        ChildResult o, b;
        if (round % 2) {
            o = RunChild(QStringLiteral("ours"), folder, textsFile);
            b = RunChild(QStringLiteral("baseline"), folder, textsFile);
        } else {
            b = RunChild(QStringLiteral("baseline"), folder, textsFile);
            o = RunChild(QStringLiteral("ours"), folder, textsFile);
        }
        ours.push_back(static_cast<double>(o.rssKiB));
        baseline.push_back(static_cast<double>(b.rssKiB));
        oursTime.push_back(o.spawnToReady);
        baselineTime.push_back(b.spawnToReady);
        oursInside.push_back(o.seconds);
        baselineInside.push_back(b.seconds);
    }
    const double o = Median(ours), b = Median(baseline);
    const double ot = Median(oursTime), bt = Median(baselineTime);
    Say(QStringLiteral(
            "Start-up in a fresh process, from starting it to the ready window (median of %1): ours %2 "
            "(min %3), baseline %4 (min %5); of that, from QApplication on: ours %6, baseline %7")
            .arg(FreshRounds)
            .arg(Duration(ot), Duration(*std::min_element(oursTime.begin(), oursTime.end())), Duration(bt),
                 Duration(*std::min_element(baselineTime.begin(), baselineTime.end())),
                 Duration(Median(oursInside)), Duration(Median(baselineInside))));
    Say(QStringLiteral("Memory: peak RSS after start-up in a fresh process (median of %1): ours %2 MiB, "
                       "baseline %3 MiB")
            .arg(FreshRounds)
            .arg(o / 1024, 0, 'f', 1)
            .arg(b / 1024, 0, 'f', 1));
    const Figure startup{QStringLiteral("Start-up"),
                         Duration(ot),
                         Duration(bt),
                         Ratio(ot, bt),
                         QStringLiteral("at most 1.3x"),
                         ot <= 1.3 * bt ? QStringLiteral("met") : QStringLiteral("missed")};
    const Figure memory{QStringLiteral("Memory (peak RSS)"),
                        QStringLiteral("%1 MiB").arg(o / 1024, 0, 'f', 1),
                        QStringLiteral("%1 MiB").arg(b / 1024, 0, 'f', 1),
                        Ratio(o, b),
                        QStringLiteral("at most 1.1x"),
                        o <= 1.1 * b ? QStringLiteral("met") : QStringLiteral("missed")};
    return {startup, memory};
}

// ---------------------------------------------------------------------------------------------
// Start-up in process: the main window from nothing to ready, store opened and town chain run,
// in a process that has started the program before.

Figure StartupFigure(const QString &folder, const QStringList &texts)
{
    const auto ours = [&] {
        const auto start = Clock::now();
        StartProgram(folder);
        const double seconds = Since(start);
        TearDownProgram();
        return seconds;
    };
    const auto baseline = [&] {
        const auto start = Clock::now();
        auto window = StartBaselineWindow(texts);
        const double seconds = Since(start);
        window.reset();
        QCoreApplication::processEvents();
        return seconds;
    };
    ours();
    baseline(); // once each to warm fonts, styles and caches
    std::vector<double> o, b;
    for (int round = 0; round < StartupRounds; ++round) {
        if (round % 2) {
            o.push_back(ours());
            b.push_back(baseline());
        } else {
            b.push_back(baseline());
            o.push_back(ours());
        }
    }
    const double mo = Median(o), mb = Median(b);
    Say(QStringLiteral(
            "Start-up in process (median of %1, store of %2 entries): ours %3 (min %4), baseline %5 (min %6)")
            .arg(StartupRounds)
            .arg(BigStore)
            .arg(Duration(mo), Duration(*std::min_element(o.begin(), o.end())), Duration(mb),
                 Duration(*std::min_element(b.begin(), b.end()))));
    return {QStringLiteral("Start-up in process"),
            Duration(mo),
            Duration(mb),
            Ratio(mo, mb),
            QStringLiteral("at most 1.5x"),
            mo <= 1.5 * mb ? QStringLiteral("met") : QStringLiteral("missed")};
}

// ---------------------------------------------------------------------------------------------
// The start in process step by step: the store's opening, with each of its looks at the file and
// what stands beside it before the engine's first read, timed one by one as the start takes
// them; the town chain; and the window's making (the whole start less those two). Printed, not
// part of the table.

void StartupSteps(const QString &folder)
{
    using namespace platform::dao;
    platform::SetAppPath(folder);
    const QString path = SurveyDatabasePath();
    const auto timed = [](const std::function<void()> &step) {
        const auto start = Clock::now();
        step();
        return Since(start);
    };
    struct Step
    {
        const char *name;
        std::vector<double> times;
    };
    std::vector<Step> steps = {{"the walk beside the file (Beside::Look)", {}},
                               {"the attributes of the file, what stands beside it and its folder", {}},
                               {"what stands beside it, as the engine made it (FirstNotMade)", {}},
                               {"a making's second name (RemoveMakingNames)", {}},
                               {"the store's opening (OpenSurveyDatabase), looks included", {}},
                               {"what an interrupted making left (RemoveUnfinishedNewFiles)", {}},
                               {"the town chain", {}},
                               {"the whole start (store, towns, window shown and ready)", {}}};
    StartProgram(folder);
    TearDownProgram();
    for (int round = 0; round < StartupRounds; ++round) {
        const Beside beside = Beside::Look(Beside::NameOf(path));
        steps[0].times.push_back(timed([&] { (void)Beside::Look(Beside::NameOf(path)); }));
        steps[1].times.push_back(timed([&] {
            std::vector<QString> kept{path};
            for (const BesideFile *at : beside.All())
                if (at->kind == BesideFile::Kind::Regular)
                    kept.push_back(QFile::decodeName(at->name));
            kept.push_back(QFileInfo(path).absolutePath());
            (void)FirstWithAttribute(kept);
        }));
        steps[2].times.push_back(timed([&] {
            struct stat survey = {};
            if (::stat(beside.file.constData(), &survey) == 0)
                (void)beside.FirstNotMade(survey);
        }));
        steps[3].times.push_back(timed([&] { RemoveMakingNames(path); }));
        steps[4].times.push_back(timed([] { OpenSurveyDatabase(); }));
        steps[5].times.push_back(timed([] { SurveyDatabase->RemoveUnfinishedNewFiles(); }));
        CloseSurveyStore();
        steps[6].times.push_back(timed([] { LoadTowns001(); }));
        ClearTowns();
        steps[7].times.push_back(timed([&] { StartProgram(folder); }));
        TearDownProgram();
    }
    Say(QStringLiteral("The start in process step by step (medians of %1):").arg(StartupRounds));
    for (const Step &step : steps)
        Say(QStringLiteral("  %1: %2").arg(QString::fromUtf8(step.name), Duration(Median(step.times))));
    Say(QStringLiteral(
            "  the window's making (the whole start less the store's opening and the town chain): %1")
            .arg(Duration(Median(steps[7].times) - Median(steps[4].times) - Median(steps[6].times))));
    Say(QString());
}

// ---------------------------------------------------------------------------------------------
// Suburb keystroke: one run of the suburb search.

Figure KeystrokeFigure(Entry *entry, const QStringList &townTexts)
{
    struct Case
    {
        QString text;
        QString expect; // the postcode the search must give; empty when not checked
    };
    // "b" is the single letter whose run of neighbouring items is longest (1,942 items).
    const Case cases[] = {{QStringLiteral("b"), {}},
                          {QStringLiteral("kensington"), QStringLiteral("4670")},
                          {QStringLiteral("darwin river"), QStringLiteral("0841")},
                          {QStringLiteral("arat"), QStringLiteral("3377")}};

    // The baseline: a sorted vector and a case-insensitive binary search for the prefix.
    std::vector<QString> sorted(townTexts.begin(), townTexts.end());
    const auto less = [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    };
    std::stable_sort(sorted.begin(), sorted.end(), less);
    [[maybe_unused]] static volatile long found = 0; // keeps the baseline's result in use
    const auto baselineSearch = [&](const QString &text) {
        const auto at = std::lower_bound(sorted.begin(), sorted.end(), text, less);
        if (at != sorted.end() && at->startsWith(text, Qt::CaseInsensitive))
            found = at - sorted.begin();
    };

    constexpr int Rounds = 150;
    std::vector<std::vector<double>> ours(std::size(cases)), baseline(std::size(cases));
    std::vector<double> allOurs, allBaseline;
    QStringList wrong;
    for (int round = 0; round < Rounds; ++round) {
        for (std::size_t c = 0; c < std::size(cases); ++c) {
            QCoreApplication::processEvents();
            // The typed text arrives in the box; the change handler is then run by hand.
            TownListBusy = 1;
            entry->TownList->SetText(cases[c].text);
            TownListBusy = 0;
            auto start = Clock::now();
            entry->TownList_Change();
            const double o = Since(start);
            if (round == 0 && !cases[c].expect.isEmpty() && entry->Code_Text->text() != cases[c].expect)
                wrong << QStringLiteral("%1 gave %2, not %3")
                             .arg(cases[c].text, entry->Code_Text->text(), cases[c].expect);
            start = Clock::now();
            baselineSearch(cases[c].text);
            const double b = Since(start);
            ours[c].push_back(o);
            baseline[c].push_back(b);
            allOurs.push_back(o);
            allBaseline.push_back(b);
        }
    }
    TownListBusy = 1;
    entry->TownList->SetText(QString());
    entry->Code_Text->setText(QString());
    TownListBusy = 0;
    QCoreApplication::processEvents();

    Say(QStringLiteral("Suburb keystroke (%1 runs of each text):").arg(Rounds));
    for (std::size_t c = 0; c < std::size(cases); ++c)
        Say(QStringLiteral("  %1 ours median %2, p99 %3; baseline median %4, p99 %5")
                .arg(QStringLiteral("\"%1\"").arg(cases[c].text), -15)
                .arg(Duration(Median(ours[c])), Duration(Percentile(ours[c], 0.99)),
                     Duration(Median(baseline[c])), Duration(Percentile(baseline[c], 0.99))));
    for (const QString &w : wrong)
        Say(QStringLiteral("  WRONG RESULT: ") + w);
    const double p99 = Percentile(allOurs, 0.99), b99 = Percentile(allBaseline, 0.99);
    return {QStringLiteral("Suburb keystroke"),
            QStringLiteral("p99 ") + Duration(p99),
            QStringLiteral("p99 ") + Duration(b99),
            Ratio(p99, b99),
            QStringLiteral("p99 under 1 ms"),
            p99 < 1e-3 && wrong.isEmpty() ? QStringLiteral("met") : QStringLiteral("missed")};
}

// ---------------------------------------------------------------------------------------------
// Keys into a box: a box that must be read, up over the main window, and a burst of keys that the
// program reads from the window system in one go, as it does after it has been held up while the
// clerk typed on (or a key was held down). The box tells every key typed below its own text. Timed
// from the keys queued to the box laid out for them all; against the least a box must do, a bare
// message box given the whole text told at once and laid out for it.

constexpr int BurstKeys = 200;

// Queues a burst of keys for a window, as the platform queues keys read while the program was busy.
void QueueBurst(QWindow *window)
{
    const QString zero(QChar::fromLatin1('0'));
    for (int i = 0; i < BurstKeys; ++i)
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
            QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
                window, type, Qt::Key_0, Qt::NoModifier, zero);
}

// Lets the queued input and what it posts run until none is left.
void Settle()
{
    while (QWindowSystemInterface::windowSystemEventsQueued() > 0)
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

// Lets events run until a window is active, or a second has passed.
bool AwaitActive(QWidget *window)
{
    const auto until = Clock::now() + std::chrono::seconds(1);
    while (!window->isActiveWindow() && Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    return window->isActiveWindow();
}

Figure BoxKeysFigure()
{
    platform::InstallDesktopServices();
    constexpr int Rounds = 7;
    const QString text = QStringLiteral("No such postcode in Australia!");
    std::vector<double> ours, baseline;
    QString told;
    for (int round = 0; round < Rounds; ++round) {
        // A timer of its own: a box that must be read runs none until it is up, whereas a zero-time
        // single shot is posted and would run before it.
        QTimer up;
        up.setSingleShot(true);
        QObject::connect(&up, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (!AwaitActive(box)) {
                box->close();
                return;
            }
            const auto start = Clock::now();
            QueueBurst(box->windowHandle());
            Settle();
            ours.push_back(Since(start));
            told = box->informativeText();
            box->close();
        });
        up.start(0);
        platform::MsgBox(text, platform::vbExclamation, QStringLiteral("Incorrect Postcode Entry"),
                         platform::Answer::OnceTheKeyboardIsStill);
        QMessageBox bare(QMessageBox::Warning, QStringLiteral("Incorrect Postcode Entry"), text);
        ShowAndWait(&bare);
        const auto start = Clock::now();
        bare.setInformativeText(told);
        Settle();
        baseline.push_back(Since(start));
        bare.close();
    }
    const bool whole = ours.size() == Rounds && told.endsWith(QString(BurstKeys, QLatin1Char('0')));
    if (!whole)
        Say(QStringLiteral("  WRONG RESULT: %1 of %2 boxes took the keys, the last told %3")
                .arg(ours.size())
                .arg(Rounds)
                .arg(told.left(80)));
    if (ours.empty())
        return {QStringLiteral("Keys into a box"),
                {},
                {},
                {},
                QStringLiteral("none set"),
                QStringLiteral("wrong")};
    const double o = Median(ours), b = Median(baseline);
    Say(QStringLiteral("Keys into a box (%1 keys read at once, median of %2): ours %3, baseline %4")
            .arg(BurstKeys)
            .arg(Rounds)
            .arg(Duration(o), Duration(b)));
    return {QStringLiteral("Keys into a box"),
            Duration(o),
            Duration(b),
            Ratio(o, b),
            QStringLiteral("none set"),
            whole ? QStringLiteral("told whole") : QStringLiteral("wrong")};
}

// ---------------------------------------------------------------------------------------------
// Store one entry: AddSurveyEntry against what a store must do, through the sqlite3 C API into a
// copy of the same file: the look at the file's path that the program takes before every store
// (the file there is still the one it holds, and nobody else has written it since its own last
// write: its status and the header's change counter), then BEGIN, the header's write mark (a new
// user version, which every store of the program gives the file), the INSERT, the read-back of
// the row and COMMIT, then taking the file's stamp anew (its time set, its status and counter
// read). The bare INSERT is timed beside them.

struct StorePair
{
    double ours;
    double baseline;
    double bare;
    // The processor time of a store, the system's calls included (medians).
    double oursCpu;
    double baselineCpu;
};

StorePair TimeStores(Entry *entry, const QString &ourFolder, const QString &baselineFolder, int rounds)
{
    // Our store on its file.
    CloseSurveyStore();
    platform::SetAppPath(ourFolder);
    OpenSurveyDatabase();
    // The baseline on its copy, with the same file settings: full sync, rollback journal, held
    // exclusively.
    sqlite3 *db = nullptr;
    const QByteArray baselinePath = QDir(baselineFolder).filePath(QStringLiteral("PostCodes.mdb")).toUtf8();
    sqlite3_open_v2(baselinePath.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=FULL; PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
    sqlite3_file *file = nullptr;
    // The file's stamp: its status at the path and the header's change counter.
    struct Stamp
    {
        struct stat info = {};
        unsigned char counter[4] = {};
    };
    const auto stampNow = [&] {
        Stamp stamp;
        ::stat(baselinePath.constData(), &stamp.info);
        if (!file)
            sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file);
        if (file)
            file->pMethods->xRead(file, stamp.counter, sizeof stamp.counter, 24);
        return stamp;
    };
    Stamp left = stampNow();
    const auto asLeft = [&] {
        const Stamp now = stampNow();
        return now.info.st_dev == left.info.st_dev && now.info.st_ino == left.info.st_ino &&
               now.info.st_size == left.info.st_size &&
               now.info.st_mtim.tv_nsec == left.info.st_mtim.tv_nsec &&
               now.info.st_mtim.tv_sec == left.info.st_mtim.tv_sec &&
               now.info.st_ctim.tv_nsec == left.info.st_ctim.tv_nsec &&
               now.info.st_ctim.tv_sec == left.info.st_ctim.tv_sec &&
               std::memcmp(now.counter, left.counter, sizeof now.counter) == 0;
    };
    const auto takeStamp = [&] {
        timespec times[2] = {{0, UTIME_OMIT}, {}};
        ::clock_gettime(CLOCK_REALTIME, &times[1]);
        ::utimensat(AT_FDCWD, baselinePath.constData(), times, 0);
        left = stampNow();
    };
    sqlite3_stmt *begin = nullptr, *commit = nullptr, *insert = nullptr, *readBack = nullptr;
    sqlite3_prepare_v2(db, "BEGIN", -1, &begin, nullptr);
    sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO Survey (Date, Code) VALUES (?, ?)", -1, &insert, nullptr);
    sqlite3_prepare_v2(
        db,
        "SELECT EXISTS (SELECT 1 FROM Survey WHERE rowid = ?1 AND Date IS ?2 COLLATE BINARY AND "
        "Code IS ?3 COLLATE BINARY)",
        -1, &readBack, nullptr);
    const auto run = [&](sqlite3_stmt *statement) {
        const int rc = sqlite3_step(statement);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            Say(QStringLiteral("baseline store failed: ") + QString::fromUtf8(sqlite3_errmsg(db)));
        const bool yes = rc == SQLITE_ROW && sqlite3_column_int(statement, 0) == 1;
        sqlite3_reset(statement);
        return yes;
    };
    unsigned marks = 0;
    // The bare INSERT alone, or with all a store does around it.
    const auto baselineInsert = [&](bool whole) {
        char date[32];
        timespec fine{};
        clock_gettime(CLOCK_REALTIME, &fine);
        const std::time_t now = fine.tv_sec;
        std::tm parts{};
        localtime_r(&now, &parts);
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &parts);
        if (whole) {
            if (!asLeft())
                Say(QStringLiteral("baseline file is not as it was left"));
            run(begin);
            // A number other than the one the header holds, as the program's write mark is.
            char mark[64];
            std::snprintf(mark, sizeof mark, "PRAGMA user_version=%d", static_cast<int>(++marks));
            if (sqlite3_exec(db, mark, nullptr, nullptr, nullptr) != SQLITE_OK)
                Say(QStringLiteral("baseline write mark failed: ") + QString::fromUtf8(sqlite3_errmsg(db)));
        }
        sqlite3_bind_text(insert, 1, date, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, 2000);
        run(insert);
        if (whole) {
            sqlite3_bind_int64(readBack, 1, sqlite3_last_insert_rowid(db));
            sqlite3_bind_text(readBack, 2, date, -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(readBack, 3, 2000);
            if (!run(readBack))
                Say(QStringLiteral("baseline row does not read back"));
            run(commit);
            takeStamp();
        }
    };
    std::vector<double> oursCpu, baselineCpu;
    const auto ourInsert = [&] {
        entry->Code_Text->setText(QStringLiteral("2000"));
        const double cpu = ThreadCpuSeconds();
        const auto start = Clock::now();
        AddSurveyEntry();
        const double took = Since(start);
        oursCpu.push_back(ThreadCpuSeconds() - cpu);
        return took;
    };
    // Once each first: the first write of a connection takes its lock and fills its caches.
    ourInsert();
    baselineInsert(true);
    std::vector<double> o, b, bare;
    const std::function<void()> timings[] = {
        [&] { o.push_back(ourInsert()); },
        [&] {
            const double cpu = ThreadCpuSeconds();
            const auto start = Clock::now();
            baselineInsert(true);
            b.push_back(Since(start));
            baselineCpu.push_back(ThreadCpuSeconds() - cpu);
        },
        [&] {
            const auto start = Clock::now();
            baselineInsert(false);
            bare.push_back(Since(start));
            // Untimed: the whole store that comes next finds the file as this insert left it.
            takeStamp();
        },
    };
    for (int round = 0; round < rounds; ++round) {
        QCoreApplication::processEvents();
        // Each takes each place in the round in turn, so that none gains from coming after
        // another.
        for (int k = 0; k < 3; ++k)
            timings[(round + k) % 3]();
    }
    for (sqlite3_stmt *statement : {begin, commit, insert, readBack})
        sqlite3_finalize(statement);
    sqlite3_close(db);
    return {Median(o), Median(b), Median(bare), Median(oursCpu), Median(baselineCpu)};
}

Figure StoreFigure(Entry *entry, const QString &big, const QString &bigCopy, const QString &small,
                   const QString &smallCopy)
{
    constexpr int Rounds = 300;
    const StorePair atSmall = TimeStores(entry, small, smallCopy, Rounds / 2);
    const StorePair atBig = TimeStores(entry, big, bigCopy, Rounds);
    Say(QStringLiteral("Store one entry (medians of %1 and %2): at %3 entries ours %4, baseline %5 (%6); "
                       "at %7 entries ours %8, baseline %9 (%10)")
            .arg(Rounds)
            .arg(Rounds / 2)
            .arg(BigStore)
            .arg(Duration(atBig.ours), Duration(atBig.baseline), Ratio(atBig.ours, atBig.baseline))
            .arg(SmallStore)
            .arg(Duration(atSmall.ours), Duration(atSmall.baseline), Ratio(atSmall.ours, atSmall.baseline)));
    Say(QStringLiteral(
            "  the bare INSERT, without the look at the path: at %1 entries %2 (ours %3 of it); at "
            "%4 entries %5 (ours %6)")
            .arg(BigStore)
            .arg(Duration(atBig.bare), Ratio(atBig.ours, atBig.bare))
            .arg(SmallStore)
            .arg(Duration(atSmall.bare), Ratio(atSmall.ours, atSmall.bare)));
    const double moreCpu = atBig.oursCpu - atBig.baselineCpu;
    Say(QStringLiteral("  processor time of a store at %1 entries, the system's calls included: ours %2, "
                       "baseline %3 (ours %4 %5)")
            .arg(BigStore)
            .arg(Duration(atBig.oursCpu), Duration(atBig.baselineCpu), Duration(std::abs(moreCpu)),
                 moreCpu >= 0 ? QStringLiteral("more") : QStringLiteral("less")));
    Say(QStringLiteral("  growth from %1 to %2 entries: ours %3, baseline %4")
            .arg(SmallStore)
            .arg(BigStore)
            .arg(Ratio(atBig.ours, atSmall.ours), Ratio(atBig.baseline, atSmall.baseline)));
    const bool flat = atBig.ours / atSmall.ours <= 1.1 * (atBig.baseline / atSmall.baseline);
    return {QStringLiteral("Store one entry"),
            Duration(atBig.ours),
            Duration(atBig.baseline),
            Ratio(atBig.ours, atBig.baseline),
            QStringLiteral("at most 1.1x, flat"),
            atBig.ours <= 1.1 * atBig.baseline && flat ? QStringLiteral("met") : QStringLiteral("missed")};
}

// ---------------------------------------------------------------------------------------------
// Analysis: a year's counts from a store of a million entries, against the engine's GROUP BY
// alone over the same range and file.

Figure AnalysisFigure(Entry *entry, const QString &folder)
{
    const QDateTime from = QDateTime::fromString(QString::fromLatin1(RangeFrom), platform::dao::DateFormat);
    const QDateTime to = QDateTime::fromString(QString::fromLatin1(RangeTo), platform::dao::DateFormat);
    long regions = -1, postcodes = -1;
    ShowReportModal = [&](Report &report) {
        regions = report.LVS->ItemCount();
        postcodes = report.LVW->ItemCount();
    };
    long wakeUps = 0;
    const auto counter = QObject::connect(QAbstractEventDispatcher::instance(),
                                          &QAbstractEventDispatcher::awake, [&] { ++wakeUps; });

    const auto ours = [&] {
        CloseSurveyStore();
        platform::SetAppPath(folder);
        OpenSurveyDatabase();
        QCoreApplication::processEvents();
        entry->From_Date->SetValue(from);
        entry->To_Date->SetValue(to);
        wakeUps = 0;
        const auto start = Clock::now();
        AnalyseSales_Click();
        return std::make_pair(Since(start), wakeUps);
    };
    const auto sql = [&] {
        CloseSurveyStore(); // the program holds its file exclusively
        sqlite3 *db = nullptr;
        const auto start = Clock::now();
        sqlite3_open_v2(QDir(folder).filePath(QStringLiteral("PostCodes.mdb")).toUtf8().constData(), &db,
                        SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt *query = nullptr;
        sqlite3_prepare_v2(db, "SELECT Code, COUNT(*) FROM Survey WHERE Date BETWEEN ? AND ? GROUP BY Code",
                           -1, &query, nullptr);
        sqlite3_bind_text(query, 1, RangeFrom, -1, SQLITE_STATIC);
        sqlite3_bind_text(query, 2, RangeTo, -1, SQLITE_STATIC);
        long counted = 0, codes = 0;
        while (sqlite3_step(query) == SQLITE_ROW) {
            counted += sqlite3_column_int(query, 1);
            ++codes;
        }
        sqlite3_finalize(query);
        sqlite3_close(db);
        return std::make_tuple(Since(start), counted, codes);
    };

    std::vector<double> o, s;
    long passes = 0, counted = 0, codes = 0;
    constexpr int Rounds = 5;
    for (int round = 0; round < Rounds; ++round) {
        // Alternating which goes first, so that neither always finds the file's pages warmer.
        if (round % 2) {
            const auto [sqlSeconds, n, c] = sql();
            s.push_back(sqlSeconds);
            counted = n;
            codes = c;
        }
        const auto [seconds, ourPasses] = ours();
        o.push_back(seconds);
        passes = ourPasses;
        if (round % 2 == 0) {
            const auto [sqlSeconds, n, c] = sql();
            s.push_back(sqlSeconds);
            counted = n;
            codes = c;
        }
    }
    QObject::disconnect(counter);
    ShowReportModal = nullptr;

    // The integrity check that every analysis makes before counting, alone, on the same file.
    std::vector<double> checks;
    for (int round = 0; round < 3; ++round) {
        CloseSurveyStore();
        platform::SetAppPath(folder);
        OpenSurveyDatabase();
        const auto start = Clock::now();
        CheckSurveyDatabase();
        checks.push_back(Since(start));
    }
    const double check = Median(checks);
    Say(QStringLiteral(
            "  integrity check before counting (quick_check, median of 3): %1, %2% of our analysis")
            .arg(Duration(check))
            .arg(100.0 * check / Median(o), 0, 'f', 1));
    CloseSurveyStore();
    platform::SetAppPath(folder);
    OpenSurveyDatabase();

    const double mo = Median(o), ms = Median(s);
    Say(QStringLiteral("Analysis (median of %1; %2 entries in the range, %3 postcodes): ours %4 (min %5), "
                       "SQL GROUP BY alone %6 (min %7)")
            .arg(Rounds)
            .arg(counted)
            .arg(codes)
            .arg(Duration(mo), Duration(*std::min_element(o.begin(), o.end())), Duration(ms),
                 Duration(*std::min_element(s.begin(), s.end()))));
    Say(QStringLiteral("  our report: %1 regions, %2 postcodes; event-loop wake-ups while it ran: %3")
            .arg(regions)
            .arg(postcodes)
            .arg(passes));
    QString verdict = mo <= 2 * ms ? QStringLiteral("met") : QStringLiteral("missed");
    if (postcodes < 0) {
        Say(QStringLiteral("  NOTE: the analysis never reached its report."));
        verdict = QStringLiteral("failed");
    }
    return {QStringLiteral("Analysis"),   Duration(mo), Duration(ms), Ratio(mo, ms),
            QStringLiteral("at most 2x"), verdict};
}

// The figures of the run on two cores, as that run hands them to the first: one line each.
constexpr const char *FigureMark = "@figure";

void HandOver(const std::vector<Figure> &figures)
{
    for (const Figure &f : figures)
        Say(QStringList{QString::fromLatin1(FigureMark), f.name, f.ours, f.baseline, f.ratio, f.target,
                        f.verdict}
                .join('\t'));
}

// Runs the benchmarks again in a process limited to cores 0 and 1; its report is shown
// indented, and its figures come back for the summary.
std::vector<Figure> RunOnTwoCores(const QStringList &only)
{
    Say(QString());
    Say(QStringLiteral("Again, limited to 2 cores (taskset -c 0,1):"));
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{QStringLiteral("-c"), QStringLiteral("0,1"),
                          QCoreApplication::applicationFilePath(), QStringLiteral("--pinned")};
    if (!only.isEmpty())
        arguments << QStringLiteral("--only") << only.join(',');
    child.start(QStringLiteral("taskset"), arguments);
    std::vector<Figure> figures;
    if (!child.waitForStarted()) {
        Say(QStringLiteral("  taskset could not be started; no figures on 2 cores."));
        return figures;
    }
    QByteArray pending;
    const auto take = [&](bool all) {
        pending += child.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0 || (all && !pending.isEmpty())) {
            if (end < 0)
                end = pending.size();
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            if (line.startsWith(QLatin1String(FigureMark))) {
                const QStringList f = line.split('\t');
                if (f.size() == 7)
                    figures.push_back({f[1], f[2], f[3], f[4], f[5], f[6]});
            } else if (!line.isEmpty()) {
                Say(QStringLiteral("  ") + line);
            }
        }
    };
    while (!child.waitForFinished(200))
        take(false);
    take(true);
    return figures;
}

void PrintTable(const std::vector<Figure> &figures, const std::vector<Figure> &onTwoCores)
{
    const auto twoCores = [&](const QString &name) -> const Figure * {
        for (const Figure &f : onTwoCores)
            if (f.name == name)
                return &f;
        return nullptr;
    };
    Say(QString());
    Say(QStringLiteral("%1 %2 %3 %4 | %5 %6 %7 | %8 %9")
            .arg(QStringLiteral("Figure"), -20)
            .arg(QStringLiteral("Ours"), -14)
            .arg(QStringLiteral("Baseline"), -14)
            .arg(QStringLiteral("Ratio"), -7)
            .arg(QStringLiteral("2 cores: ours"), -14)
            .arg(QStringLiteral("Baseline"), -14)
            .arg(QStringLiteral("Ratio"), -7)
            .arg(QStringLiteral("Target"), -14)
            .arg(QStringLiteral("Result (all cores / 2 cores)")));
    for (const Figure &f : figures) {
        const Figure *t = twoCores(f.name);
        const Figure none;
        const Figure &two = t ? *t : none;
        Say(QStringLiteral("%1 %2 %3 %4 | %5 %6 %7 | %8 %9")
                .arg(f.name, -20)
                .arg(f.ours, -14)
                .arg(f.baseline, -14)
                .arg(f.ratio, -7)
                .arg(two.ours, -14)
                .arg(two.baseline, -14)
                .arg(two.ratio, -7)
                .arg(f.target, -14)
                .arg(t ? f.verdict + QStringLiteral(" / ") + two.verdict : f.verdict));
    }
}

} // namespace

int main(int argc, char **argv)
{
    // No display is needed: the windows are drawn off screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc >= 5 && QByteArray(argv[1]) == "--child")
        return ChildMain(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                         QString::fromLocal8Bit(argv[4]));

    QApplication app(argc, argv);
    Say(QStringLiteral("Kestrova benchmarks on %1, %2 cores; Qt %3, SQLite %4")
            .arg(CpuName())
            .arg(Cores())
            .arg(QString::fromLatin1(qVersion()), QString::fromLatin1(sqlite3_libversion())));

    QTemporaryDir root;
    if (!root.isValid()) {
        Say(QStringLiteral("No temporary folder can be made."));
        return 1;
    }
    const QString big = root.filePath(QStringLiteral("big")),
                  bigCopy = root.filePath(QStringLiteral("big-copy"));
    const QString small = root.filePath(QStringLiteral("small")),
                  smallCopy = root.filePath(QStringLiteral("small-copy"));
    const QString textsFile = root.filePath(QStringLiteral("towns.txt"));

    auto start = Clock::now();
    const Towns towns = CaptureTowns();
    {
        QFile file(textsFile);
        file.open(QIODevice::WriteOnly);
        file.write(towns.texts.join('\n').toUtf8());
    }
    // Each store, opened once by the program as a shop's file has been before, and a copy of it
    // for the baseline's inserts.
    for (const auto &[folder, copy, entries] :
         {std::tuple{big, bigCopy, BigStore}, std::tuple{small, smallCopy, SmallStore}}) {
        BuildStore(folder, entries, towns.postcodes);
        platform::SetAppPath(folder);
        OpenSurveyDatabase();
        CloseSurveyStore();
        // The copy is taken after that opening, so that both start from the same file.
        QDir().mkpath(copy);
        QFile::copy(QDir(folder).filePath(QStringLiteral("PostCodes.mdb")),
                    QDir(copy).filePath(QStringLiteral("PostCodes.mdb")));
    }
    Say(QStringLiteral("Stores of %1 and %2 entries made in %3 (%4 town texts)")
            .arg(BigStore)
            .arg(SmallStore)
            .arg(Duration(Since(start)))
            .arg(towns.texts.size()));
    Say(QString());

    // --only startup,fresh,keystroke,box,... runs some of the figures (for profiling one of them).
    QStringList only;
    bool pinned = false, once = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--only" && i + 1 < argc)
            only = QString::fromLocal8Bit(argv[i + 1]).split(',');
        pinned = pinned || QByteArray(argv[i]) == "--pinned";
        once = once || QByteArray(argv[i]) == "--once";
    }
    const auto wanted = [&](const char *name) {
        return only.isEmpty() || only.contains(QLatin1String(name));
    };

    std::vector<Figure> figures;
    if (wanted("fresh") || wanted("memory")) {
        const auto [startup, memory] = FreshProcessFigures(big, textsFile);
        figures.push_back(startup);
        figures.push_back(memory);
    }
    if (wanted("startup"))
        figures.push_back(StartupFigure(big, towns.texts));
    if (only.contains(QLatin1String("steps")))
        StartupSteps(big);
    Entry *entry = StartProgram(big);
    if (wanted("keystroke"))
        figures.push_back(KeystrokeFigure(entry, towns.texts));
    if (wanted("store"))
        figures.push_back(StoreFigure(entry, big, bigCopy, small, smallCopy));
    if (wanted("analysis"))
        figures.push_back(AnalysisFigure(entry, big));
    // Last, as it gives the program its own message boxes and input watch for the rest of the run.
    if (wanted("box"))
        figures.push_back(BoxKeysFigure());
    TearDownProgram();
    if (pinned) {
        HandOver(figures);
        return 0;
    }
    const std::vector<Figure> onTwoCores = once ? std::vector<Figure>{} : RunOnTwoCores(only);
    PrintTable(figures, onTwoCores);
    return 0;
}
