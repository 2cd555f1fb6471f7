#pragma once

#include "platform/dao/SystemFiles.h"

#include <atomic>
#include <chrono>

// The clock of the wait for a file that another program holds, held by the test for as long as
// this lives: it moves on only as the wait pauses between two tries, by the pause, or as the test
// moves it on (Pass), never by itself. A wait then tries as often as its length allows and ends
// after it, and two waits last twice as long as one, on any machine, busy or quiet; the moments of
// the tests' stand-ins that meet the wait are read from it (platform::dao::HeldWaitNow).
class HeldWaitClock
{
public:
    HeldWaitClock() : before_(platform::dao::SetHeldWaitClock({&Now, &Pause})) { at_.store(0); }
    ~HeldWaitClock() { platform::dao::SetHeldWaitClock(before_); }
    HeldWaitClock(const HeldWaitClock &) = delete;
    HeldWaitClock &operator=(const HeldWaitClock &) = delete;

    // Moves the clock on, as a machine that stands still for that long does.
    static void Pass(std::chrono::milliseconds time) { at_.fetch_add(time.count()); }

private:
    static std::chrono::steady_clock::time_point Now()
    {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(at_.load()));
    }
    static void Pause(std::chrono::milliseconds pause) { Pass(pause); }

    static inline std::atomic<long long> at_{0};
    const platform::dao::HeldWaitClock before_;
};

// Milliseconds by the clock of the wait for a held file since a moment of it.
inline long long HeldWaitSince(std::chrono::steady_clock::time_point moment)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(platform::dao::HeldWaitNow() - moment)
        .count();
}
