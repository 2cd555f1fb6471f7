#pragma once

#include <atomic>

// A sandbox that refuses the system's newer look at a file (statx) as not permitted, as the
// sandboxes of some container runtimes do, for as long as this lives; the older look (stat) goes
// on as before. The test program's statx stands before the system's own (SystemCalls.cpp), so
// Qt's looks at files meet the refusal as they would meet the sandbox's.
class RefusedStatx
{
public:
    RefusedStatx() { refusing_.store(true, std::memory_order_release); }
    ~RefusedStatx() { refusing_.store(false, std::memory_order_release); }
    RefusedStatx(const RefusedStatx &) = delete;
    RefusedStatx &operator=(const RefusedStatx &) = delete;

    // Called for every statx of the process before the system's: whether it is refused.
    static bool Refuses() { return refusing_.load(std::memory_order_acquire); }

private:
    static inline std::atomic<bool> refusing_{false};
};
