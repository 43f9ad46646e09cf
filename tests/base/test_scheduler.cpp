/*
 * Checks the hand-driven scheduler the other tests rely on, then the real one on Qt's event loop.
 * A task lives as long as its Timer handle: cancelling or destroying the handle drops it.
 * Advancing the manual scheduler runs the due tasks in order and moves the clock it was given.
 */
#include "base/qtscheduler.h"
#include "support/manualtime.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace lisorel;

TEST(ManualScheduler, RunsTasksInDueOrderAndMovesTheClock)
{
    ManualClock clock(100.0);
    ManualScheduler scheduler(&clock);
    std::vector<std::pair<int, double>> ran;
    Timer a = scheduler.singleShot(0.4, [&] { ran.push_back({1, clock.mediaTime()}); });
    Timer b = scheduler.singleShot(0.1, [&] { ran.push_back({2, clock.mediaTime()}); });
    Timer c = scheduler.singleShot(0.1, [&] { ran.push_back({3, clock.mediaTime()}); });
    scheduler.advance(0.3);
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[0].first, 2);
    EXPECT_EQ(ran[1].first, 3);
    // While a task runs the clock shows its due time, 100.1, and not the 100.3 the advance ends
    // at. Tasks due together run in the order they were scheduled.
    EXPECT_DOUBLE_EQ(ran[0].second, 100.1);
    EXPECT_TRUE(a.isActive());
    EXPECT_FALSE(b.isActive());
    scheduler.advance(0.1);
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_DOUBLE_EQ(clock.mediaTime(), 100.4);
}

TEST(ManualScheduler, CancelledAndDestroyedHandlesNeverRun)
{
    ManualScheduler scheduler;
    int count = 0;
    Timer kept = scheduler.singleShot(1, [&] { ++count; });
    { Timer dropped = scheduler.singleShot(1, [&] { count += 10; }); }
    kept.cancel();
    scheduler.advance(5);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST(ManualScheduler, WorkItemReplacesItsPredecessor)
{
    ManualScheduler scheduler;
    WorkItem item;
    std::vector<int> ran;
    item.schedule(scheduler, 0.4, [&] { ran.push_back(1); });
    scheduler.advance(0.3);
    // The delay starts again at 0.3, so the new task is due at 0.7. At 0.6 the first one, due at
    // 0.4, would have run had it not been replaced.
    item.schedule(scheduler, 0.4, [&] { ran.push_back(2); });
    scheduler.advance(0.3);
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(item.isPending());
    scheduler.advance(0.1);
    EXPECT_EQ(ran, std::vector<int>{2});
    EXPECT_FALSE(item.isPending());
}

TEST(ManualScheduler, RepeatingTimersAndTasksThatScheduleTasks)
{
    ManualScheduler scheduler;
    int ticks = 0;
    // Held outside the callback, as a handle local to it would cancel the task on return.
    Timer inner;
    bool innerRan = false;
    Timer rep = scheduler.repeating(20, [&] {
        ++ticks;
        if (ticks == 1)
            inner = scheduler.singleShot(5, [&] { innerRan = true; });
    });
    // Ticks fall at 20, 40 and 60. The inner task, scheduled at 20, is due at 25 and runs within
    // this same advance.
    scheduler.advance(65);
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(innerRan);
    rep.cancel();
    scheduler.advance(100);
    EXPECT_EQ(ticks, 3);
}

TEST(ManualScheduler, ATaskMayCancelItself)
{
    ManualScheduler scheduler;
    int ticks = 0;
    // Declared before it is assigned, so that the callback can refer to it.
    Timer rep;
    rep = scheduler.repeating(1, [&] {
        if (++ticks == 2)
            rep.cancel();
    });
    scheduler.advance(10);
    EXPECT_EQ(ticks, 2);
}

TEST(QtScheduler, FiresOnTheEventLoopAndCancels)
{
    int fired = 0;
    // Scheduled first with the same delay, so it would show as 10 if the cancel failed.
    Timer cancelled = QtScheduler::shared().singleShot(0.0, [&] { fired += 10; });
    Timer timer = QtScheduler::shared().singleShot(0.0, [&] { ++fired; });
    cancelled.cancel();
    QElapsedTimer elapsed;
    elapsed.start();
    // The five seconds keep a timer that never fires from hanging the tests.
    while (fired == 0 && elapsed.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.isActive());
}
