/*
 * Checks what a frame clock promises its callback, first on a fake driven by hand through fire,
 * then on the Qt clock with the event loop running. A callback gets the interval since the
 * previous frame and the media time, and the first frame after a start has interval 0. The fake's
 * times are exact; the Qt tests wait with a timeout and compare frames with each other. Both
 * clocks are also stopped from inside their own callback.
 */
#include "engine/qtframeclock.h"
#include "support/fakeframeclock.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace lisorel;

namespace {
struct Frame {
    double dt;
    double now;
};
} // namespace

TEST(FakeFrameClock, FirstFrameHasNoIntervalAndFramesAfterStopDoNothing)
{
    FakeFrameClock clock;
    std::vector<Frame> frames;
    clock.fire(1.0); // not started
    clock.start([&](double dt, double now) { frames.push_back({dt, now}); });
    clock.fire(10.0);
    clock.fire(10.016);
    clock.fire(10.05);
    clock.stop();
    clock.fire(10.066); // queued before the stop, delivered after it
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].dt, 0.0);
    EXPECT_DOUBLE_EQ(frames[1].dt, 0.016);
    EXPECT_DOUBLE_EQ(frames[2].dt, 10.05 - 10.016);
    EXPECT_EQ(frames[2].now, 10.05);

    // A new start forgets the previous frame, even at media time 0.
    clock.start([&](double dt, double now) { frames.push_back({dt, now}); });
    clock.fire(0.0);
    clock.fire(0.5);
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[3].dt, 0.0);
    EXPECT_EQ(frames[4].dt, 0.5);
    // The second run is never stopped, so only one stop is counted.
    EXPECT_EQ(clock.startCount(), 2);
    EXPECT_EQ(clock.stopCount(), 1);
}

TEST(FakeFrameClock, CallbackMayStopTheClock)
{
    FakeFrameClock clock;
    int count = 0;
    clock.start([&](double, double) {
        ++count;
        clock.stop(); // drops the callback that is running
    });
    clock.fire(1.0);
    clock.fire(2.0);
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(clock.isRunning());
}

TEST(QtFrameClock, PeriodFollowsTheReportedRefreshRate)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double rate;
        double period;
    };
    // Zero, negative, NaN and 1e6 fall back to 1/60 s; usable rates give 1 / rate, with 59.94 not
    // rounded to 60.
    for (const Case c : {Case{60, 1 / 60.0}, Case{144, 1 / 144.0}, Case{59.94, 1 / 59.94}, Case{0, 1 / 60.0},
                         Case{-1, 1 / 60.0}, Case{nan, 1 / 60.0}, Case{1e6, 1 / 60.0}})
        EXPECT_DOUBLE_EQ(QtFrameClock::periodForRate(c.rate), c.period) << c.rate;

    QWindow window;
    QtFrameClock clock(&window);
    ASSERT_NE(window.screen(), nullptr);
    // The refresh rate depends on the machine, so the expected period is derived from it.
    EXPECT_DOUBLE_EQ(clock.period(), QtFrameClock::periodForRate(window.screen()->refreshRate()));
}

TEST(QtFrameClock, DeliversFramesOnTheMainThreadWithMediaTimeIntervals)
{
    QWindow window;
    window.resize(200, 100);
    window.show();
    QtFrameClock clock(&window);
    std::vector<Frame> frames;
    bool mainThread = true;
    clock.start([&](double dt, double now) {
        mainThread = mainThread && QThread::currentThread() == qApp->thread();
        frames.push_back({dt, now});
        if (frames.size() == 12)
            clock.stop();
    });
    // qWaitFor runs the event loop, which lets frames arrive until the twelfth stops the clock.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clock.isRunning(); }, 5000));
    ASSERT_EQ(frames.size(), 12u);
    EXPECT_TRUE(mainThread);
    EXPECT_EQ(frames[0].dt, 0.0);
    for (size_t i = 1; i < frames.size(); ++i) {
        EXPECT_GT(frames[i].dt, 0.0) << i;
        EXPECT_DOUBLE_EQ(frames[i].dt, frames[i].now - frames[i - 1].now) << i;
    }
    // Stopped from its own callback: nothing more arrives.
    QTest::qWait(int(clock.period() * 4000));
    // The period is in seconds, so the wait was about four periods: at 60 Hz, int(4000 / 60) = 66
    // ms.
    EXPECT_EQ(frames.size(), 12u);
}

TEST(QtFrameClock, RestartBeginsWithAZeroIntervalAndDestructionInACallbackIsSafe)
{
    auto clock = std::make_unique<QtFrameClock>();
    std::vector<double> first;
    clock->start([&](double dt, double) {
        first.push_back(dt);
        // The third tick starts a second run from within the first, so the list ends with three
        // intervals of the first run and one of the second.
        if (first.size() == 3)
            clock->start([&](double dt2, double) {
                first.push_back(dt2);
                clock.reset(); // the owner drops the clock while it ticks
            });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clock; }, 5000));
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0], 0.0);
    EXPECT_GT(first[1], 0.0);
    EXPECT_EQ(first[3], 0.0) << "a restart forgets the previous frame";
}
