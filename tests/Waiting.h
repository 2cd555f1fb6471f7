#pragma once

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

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

// Runs a clerk's step once the program next runs its timers, in the event loop of whatever it is
// doing then: the step after the one that brings a box up, taken once the box is up. Before a box
// that must be read comes up, the program handles the input waiting for it and what it has posted
// to itself (a zero-time single shot among them), but runs no timer.
inline void OnceTheTimersRun(QObject *context, std::function<void()> step)
{
    auto *timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context, [timer, step = std::move(step)] {
        timer->deleteLater();
        step();
    });
    timer->start(0);
}
