#include "platform/Runtime.h"

#include "QtPrinters.h"
#include "ScopedSetting.h"

#include <QDateTime>
#include <QThread>

#include <gtest/gtest.h>

#include <ctime>

namespace {

// The clock reads the local date and time to the second, with the offset from UTC of the shop's
// zone at that moment, daylight saving included: what Qt's local time gives, read the same
// second.
TEST(Runtime, NowIsTheLocalTimeToTheSecond)
{
    const struct
    {
        const char *name;
        const char *zone; // POSIX rules, which need no zone files
    } cases[] = {
        {"Sydney, with daylight saving", "AEST-10AEDT,M10.1.0,M4.1.0/3"},
        {"Perth", "AWST-8"},
        {"Adelaide, half an hour off", "ACST-9:30ACDT,M10.1.0,M4.1.0/3"},
        {"UTC", "UTC0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedTimeZone zone(c.zone);
        QDateTime now, qt;
        // Read again should the second turn between the two readings.
        for (int tries = 0; tries < 5; ++tries) {
            qt = QDateTime::currentDateTime();
            now = platform::Now();
            if (qt.time().second() == now.time().second())
                break;
        }
        EXPECT_EQ(now.date(), qt.date());
        EXPECT_EQ(now.time(), QTime(qt.time().hour(), qt.time().minute(), qt.time().second()));
        EXPECT_EQ(now.offsetFromUtc(), qt.offsetFromUtc());
        EXPECT_EQ(now.toSecsSinceEpoch(), qt.toSecsSinceEpoch());
    }
}

// Read just as the second turns, the clock already gives the new second, as the file's times and
// every other clock of the system do then: an entry is never stamped with the second before.
TEST(Runtime, NowGivesTheNewSecondAsSoonAsItTurns)
{
    for (int turn = 0; turn < 3; ++turn) {
        SCOPED_TRACE(turn);
        // Sleep until just before the next second, then wait for it to turn.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const qint64 wait = 1000 - before % 1000;
        if (wait > 20)
            QThread::msleep(static_cast<unsigned long>(wait - 10));
        const qint64 second = before / 1000;
        qint64 turned = second;
        while (turned == second)
            turned = QDateTime::currentMSecsSinceEpoch() / 1000;
        EXPECT_GE(platform::Now().toSecsSinceEpoch(), turned);
    }
}

} // namespace
