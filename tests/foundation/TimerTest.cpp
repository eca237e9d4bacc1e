/*
 * Runs one-shot timers on the real event loop. The tests schedule them with Timer::scheduledTimer,
 * hand control to the loop through the wait macros, then read local counters that the callbacks
 * captured by reference. QPointer handles are used because a timer deletes itself, so a handle
 * that turns null shows that it is gone.
 */
#include "foundation/Timer.h"

#include "tests/support/Wait.h"
#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

TEST(Timer, FiresOnceOnTheMainThreadWithItsPayload)
{
    QObject target;
    int calls = 0;
    QVariant seen;
    QThread* thread = nullptr;
    Timer* timerSeen = nullptr;
    QPointer<Timer> timer = Timer::scheduledTimer(
        0.05, &target,
        [&](Timer* t) {
            ++calls;
            seen = t->userInfo();
            thread = QThread::currentThread();
            timerSeen = t;
            EXPECT_FALSE(t->isValid());
            t->invalidate();  // harmless inside the callback
        },
        QVariantMap{{"scroll", 60}});
    ASSERT_TRUE(timer);
    // Kept only to compare addresses: the QPointer may already be null by the time the callback's
    // argument is checked.
    const Timer* created = timer.data();
    EXPECT_TRUE(timer->isValid());
    EXPECT_DOUBLE_EQ(timer->timeInterval(), 0.05);
    EXPECT_EQ(calls, 0);  // never synchronously

    WAIT_EQ_MS(calls, 1, 5000);
    EXPECT_EQ(timerSeen, created);
    EXPECT_EQ(seen.toMap().value("scroll").toInt(), 60);
    EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    // It deletes itself afterwards and does not fire again.
    WAIT_UNTIL_MS(timer.isNull(), 5000);
    // Three times the 0.05 s interval, so a repeating timer would have raised calls above 1 by
    // now.
    QTest::qWait(150);
    EXPECT_EQ(calls, 1);
}

TEST(Timer, DoesNotFireAfterInvalidateOrWithoutItsTarget)
{
    int invalidated = 0, orphaned = 0, kept = 0;
    QObject target;
    QPointer<Timer> a = Timer::scheduledTimer(0.0, &target, [&](Timer*) { ++invalidated; });
    a->invalidate();
    EXPECT_FALSE(a->isValid());
    a->invalidate();  // twice is harmless

    auto gone = std::make_unique<QObject>();
    QPointer<Timer> b = Timer::scheduledTimer(0.0, gone.get(), [&](Timer*) { ++orphaned; });
    gone.reset();
    // Checked without returning to the event loop: deleting the target must take its timer along
    // at once.
    EXPECT_TRUE(b.isNull());

    // A later timer that is left alone fires: the others had their chance.
    Timer::scheduledTimer(0.1, &target, [&](Timer*) { ++kept; });
    WAIT_EQ_MS(kept, 1, 5000);
    EXPECT_EQ(invalidated, 0);
    EXPECT_EQ(orphaned, 0);
    EXPECT_TRUE(a.isNull());
}

TEST(Timer, TimersFireInTheOrderOfTheirDeadlines)
{
    QObject target;
    QList<int> order;
    // Created in the order 2, 0, 1 with delays of 0.2, -1.0 and 0.05 s, so firing by creation
    // order would fail. The negative delay counts as already due and comes first.
    Timer::scheduledTimer(
        0.2, &target, [&](Timer* t) { order << t->userInfo().toInt(); }, 2);
    Timer::scheduledTimer(
        -1.0, &target, [&](Timer* t) { order << t->userInfo().toInt(); }, 0);
    Timer::scheduledTimer(
        0.05, &target, [&](Timer* t) { order << t->userInfo().toInt(); }, 1);
    WAIT_EQ_MS(order.size(), 3, 5000);
    EXPECT_EQ(order, (QList<int>{0, 1, 2}));
}
