/*
 * Measures and formats the benchmark's timings, and prepares the data that the figures run on.
 * Timing samples are reduced by nearest rank and turned into short texts with about three
 * significant digits. CaptureTowns runs the program's own town loading and listens in, and the
 * postcodes it gathers are what BuildStore draws its rows from, so it has to run first. Both work
 * through program-wide state, the rows observer and the application path, and reset it before they
 * return normally.
 */
#include "bench/Support.h"

#include "platform/Runtime.h"
#include "store/SurveyStore.h"
#include "towns/LoadTowns.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QWidget>
#include <QWindow>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

namespace bench {

double ThreadCpuSeconds()
{
    // This clock counts the calling thread alone, so work done on other threads does not show.
    timespec used{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

double Median(std::vector<double> sample)
{
    return Percentile(std::move(sample), 0.5);
}

double Percentile(std::vector<double> sample, double fraction)
{
    // An empty sample gives 0, which Ratio shows as "-" when it is the baseline.
    if (sample.empty())
        return 0;
    std::sort(sample.begin(), sample.end());
    // The nearest-rank percentile: the smallest value with at least that fraction at or below.
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sample.size())));
    // Ranks count from 1: the median of 11 values has rank ceil(5.5) = 6, index 5; of 4 values it
    // is rank 2, the lower of the middle pair. The clamp keeps a fraction of 0 on the first value.
    return sample[std::clamp<std::size_t>(rank, 1, sample.size()) - 1];
}

QString Duration(double seconds)
{
    const auto fmt = [](double value, const char *unit) {
        // Fewer decimals as the value grows: 0.0123 s becomes 12.3 and prints as "12.3 ms".
        const int decimals = value < 10 ? 2 : value < 100 ? 1 : 0;
        return QString::number(value, 'f', decimals) + ' ' + QString::fromUtf8(unit);
    };
    if (seconds >= 1)
        return fmt(seconds, "s");
    if (seconds >= 1e-3)
        return fmt(seconds * 1e3, "ms");
    if (seconds >= 1e-6)
        return fmt(seconds * 1e6, "µs");
    return fmt(seconds * 1e9, "ns");
}

QString Ratio(double ours, double baseline)
{
    if (baseline <= 0)
        return QStringLiteral("-");
    const double r = ours / baseline;
    return QString::number(r, 'f', r < 10 ? 2 : r < 100 ? 1 : 0) + 'x';
}

void ShowAndWait(QWidget *window)
{
    window->show();
    QWindow *handle = window->windowHandle();
    QElapsedTimer guard;
    guard.start();
    // Gives up after ten seconds without reporting it, so a window that is never exposed cannot
    // hang the run.
    while (handle && !handle->isExposed() && guard.elapsed() < 10000)
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

long PeakRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

Towns CaptureTowns()
{
    Towns towns;
    std::set<int> postcodes;
    TownRowsObserver = [&](const TownRow *rows, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            towns.texts << QString::fromUtf8(rows[i].Text);
            // The set drops repeated postcodes and hands them over in ascending order.
            postcodes.insert(rows[i].Postcode);
        }
    };
    LoadTowns001();
    // The observer refers to locals of this function, so it must be unset before they go.
    TownRowsObserver = nullptr;
    ClearTowns();
    towns.postcodes.assign(postcodes.begin(), postcodes.end());
    return towns;
}

namespace {

void Exec(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // The text is copied before SQLite's message is freed, as the exception outlives it.
        const std::string text = message ? message : "unknown failure";
        sqlite3_free(message);
        throw std::runtime_error(text);
    }
}

} // namespace

void BuildStore(const QString &folder, int entries, const std::vector<int> &postcodes)
{
    QDir().mkpath(folder);
    platform::SetAppPath(folder);
    OpenSurveyDatabase(); // the file and its table Survey, as the program makes them
    CloseSurveyStore();

    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(SurveyDatabasePath().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK)
        throw std::runtime_error("cannot open the new store");
    Exec(db, "PRAGMA synchronous=FULL");
    Exec(db, "BEGIN");
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Survey (Date, Code) VALUES (?, ?)", -1, &insert, nullptr);
    // 2023-01-01 00:00:00 to 2025-12-31 23:59:59, read as calendar time without a zone.
    std::tm first{};
    first.tm_year = 2023 - 1900;
    first.tm_mon = 0;
    first.tm_mday = 1;
    const std::time_t start = timegm(&first);
    const double span = 1096.0 * 86400.0;
    // The fixed seed makes repeated runs draw the same postcodes.
    std::mt19937 random(20240701u);
    std::uniform_int_distribution<std::size_t> pick(0, postcodes.size() - 1);
    char date[32];
    for (int i = 0; i < entries; ++i) {
        // Computed in floating point, then cut to whole seconds: with 1,000,000 entries the step
        // is 94.69 s, so row 1 is dated 00:01:34. As i stays below entries, no date reaches 2026.
        const std::time_t at = start + static_cast<std::time_t>(span * i / entries);
        std::tm parts{};
        gmtime_r(&at, &parts);
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &parts);
        sqlite3_bind_text(insert, 1, date, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, postcodes[pick(random)]);
        if (sqlite3_step(insert) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
    sqlite3_close(db);
    // Leaves no path set; a caller sets the folder again before opening a store.
    platform::SetAppPath(QString());
}

QString CpuName()
{
    QFile info(QStringLiteral("/proc/cpuinfo"));
    if (info.open(QIODevice::ReadOnly))
        for (const QByteArray &line : info.readAll().split('\n'))
            if (line.startsWith("model name"))
                return QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
    return QStringLiteral("unknown processor");
}

int Cores()
{
    // The standard library may return 0 here when the count cannot be determined.
    return static_cast<int>(std::thread::hardware_concurrency());
}

} // namespace bench
