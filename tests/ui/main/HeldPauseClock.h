#pragma once

#include "platform/gui/MessageBox.h"

#include <atomic>
#include <chrono>

// The clock of the boxes' pause, held by the test for as long as this lives: it moves on only as
// the test moves it on (Pass), never by itself, and the boxes up are told each time. A box then
// waits for the same pause after the same keys on any machine, however late a busy one runs the
// test's steps.
class HeldPauseClock
{
public:
    HeldPauseClock() : before_(platform::SetTypingPauseClock(&Now)) { at_.store(0); }
    ~HeldPauseClock() { platform::SetTypingPauseClock(before_); }
    HeldPauseClock(const HeldPauseClock &) = delete;
    HeldPauseClock &operator=(const HeldPauseClock &) = delete;

    // Moves the clock on by that many milliseconds.
    static void Pass(int milliseconds)
    {
        at_.fetch_add(milliseconds);
        platform::TypingPauseClockMoved();
    }

private:
    static std::chrono::steady_clock::time_point Now()
    {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(at_.load()));
    }

    static inline std::atomic<long long> at_{0};
    const platform::TypingPauseClock before_;
};
