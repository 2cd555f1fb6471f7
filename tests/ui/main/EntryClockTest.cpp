// The clock of the entries, the system's own, stamps each entry with the local time of the time zone
// in force as it is stored, also where the zone changes while the program runs (the computer set to
// another zone, or given other rules).
#include "EntryFixture.h"
#include "ScopedSetting.h"

#include <QDateTime>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

class EntryClock : public EntryFixture
{
protected:
    void SetUp() override
    {
        EntryFixture::SetUp();
        UseTowns({{800, "Darwin,\u00A0NT"}});
        // The system's clock, not the fixture's.
        platform::SetClock(nullptr);
    }

    // The clerk types a postcode and Enter, between two readings of the system's clock in UTC, to
    // the second (the stamps have no finer part).
    std::pair<qint64, qint64> EnterPostcode()
    {
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        Type("0800");
        Press(Qt::Key_Return);
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
        EXPECT_EQ(entry->Code_Text->text(), "");
        return {before, after};
    }
};

// The zone is changed as the system changes it, under the running program, which is not told: it
// reads the zone anew as it resets the form after each entry (which is when it shows the dates
// anew), so the entry after that reset is stamped with the new zone's time, not the old one's.
// The entry that the reset before the change came ahead of may have either. Zones given by their
// rules alone, which need no zone files.
TEST_F(EntryClock, FollowsAChangeOfTheTimeZoneFromTheNextResetOn)
{
    const struct
    {
        const char *name;
        const char *before;
        int beforeOffset; // seconds ahead of UTC
        const char *after;
        int afterOffset;
    } cases[] = {
        {"UTC to Sydney's standard time", "UTC0", 0, "AEST-10", 10 * 3600},
        {"Sydney's standard time to Perth's", "AEST-10", 10 * 3600, "AWST-8", 8 * 3600},
        {"Adelaide's standard time to its daylight saving", "ACST-9:30", 9 * 3600 + 1800, "ACDT-10:30",
         10 * 3600 + 1800},
    };
    struct Entered
    {
        std::string name;
        std::pair<qint64, qint64> between;
        std::vector<int> offsets; // those the stamp may have
    };
    std::vector<Entered> entered;
    ASSERT_NO_FATAL_FAILURE(ShowActive());
    for (const auto &c : cases) {
        const ScopedTimeZone zone(c.before);
        entered.push_back({std::string(c.name) + ", before the change", EnterPostcode(), {c.beforeOffset}});
        qputenv("TZ", c.after);
        entered.push_back({std::string(c.name) + ", the first entry after the change",
                           EnterPostcode(),
                           {c.beforeOffset, c.afterOffset}});
        entered.push_back(
            {std::string(c.name) + ", the second entry after the change", EnterPostcode(), {c.afterOffset}});
    }
    const std::vector<std::pair<QString, QVariant>> rows = SurveyRows();
    ASSERT_EQ(rows.size(), entered.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(entered[i].name);
        const QString &stamped = rows[i].first;
        const QDateTime stamp = QDateTime::fromString(stamped, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        ASSERT_TRUE(stamp.isValid()) << stamped.toStdString();
        // The stamp's local time, less the zone's offset, is a moment between the two readings.
        const qint64 local = QDateTime(stamp.date(), stamp.time(), Qt::UTC).toSecsSinceEpoch();
        const auto [before, after] = entered[i].between;
        EXPECT_TRUE(
            std::any_of(entered[i].offsets.begin(), entered[i].offsets.end(),
                        [&](int offset) { return local - offset >= before && local - offset <= after; }))
            << stamped.toStdString() << " is not the local time of the zone in force between "
            << QDateTime::fromSecsSinceEpoch(before, Qt::UTC).toString(Qt::ISODate).toStdString() << " and "
            << QDateTime::fromSecsSinceEpoch(after, Qt::UTC).toString(Qt::ISODate).toStdString();
    }
}

} // namespace
