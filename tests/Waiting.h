#pragma once

#include <QTest>

#include <gtest/gtest.h>

// Waits, letting events run, until a condition holds; when it does not within the time, the
// test fails, names the condition and ends. QtTest's own waits (QTRY_*) and checks (QVERIFY,
// QCOMPARE) report to QtTest's logger, which does not run inside a GoogleTest body: there they
// return from the test on a failure without failing it.
inline constexpr int WaitMilliseconds = 5000;

#define ASSERT_WAIT(condition)                                                                               \
    switch (0)                                                                                               \
    case 0:                                                                                                  \
    default:                                                                                                 \
        if (QTest::qWaitFor([&]() -> bool { return static_cast<bool>(condition); }, WaitMilliseconds))       \
            ;                                                                                                \
        else                                                                                                 \
            FAIL() << "waited " << WaitMilliseconds << " ms in vain for: " #condition
