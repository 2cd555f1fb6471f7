#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <vector>

class QWidget;

// What the benchmark figures share: a clock, order statistics, the test stores and the
// machine's description.
namespace bench {

using Clock = std::chrono::steady_clock;

// Seconds since an earlier moment.
inline double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds of processor time this thread has used, in the program and in the system's calls.
double ThreadCpuSeconds();

// Order statistics of a sample of durations in seconds.
double Median(std::vector<double> sample);
double Percentile(std::vector<double> sample, double fraction);

// A duration with a unit that suits it ("12.3 ms", "840 ns").
QString Duration(double seconds);
// "1.23x"
QString Ratio(double ours, double baseline);

// Shows a top-level window and lets events run until the window system has exposed it and
// its first paint is done.
void ShowAndWait(QWidget *window);

// The peak resident set size of this process, in KiB.
long PeakRssKiB();

// The 16,922 town texts in loading order, and the postcodes that have a town.
struct Towns
{
    QStringList texts;
    std::vector<int> postcodes;
};
Towns CaptureTowns();

// The one-year range that the analysis figure counts, inside the three years of entries.
inline constexpr const char *RangeFrom = "2024-07-01 00:00:00";
inline constexpr const char *RangeTo = "2025-06-30 23:59:59";

// Makes PostCodes.mdb in the folder the way the program does, then adds `entries` rows spread
// evenly over 2023-2025, with postcodes drawn from the given ones, in one transaction.
void BuildStore(const QString &folder, int entries, const std::vector<int> &postcodes);

// The processor's name and the machine's core count.
QString CpuName();
int Cores();

} // namespace bench
