/*
 * Checks which time is believed after a seek, while the player may still report where it was, and
 * how a time is clamped before it is sought. Each row of the first table uses one guard for all
 * its reads, so a result can depend on the reads before it.
 */
#include "derush/seekguard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace lisorel;

TEST(SeekGuard, LateReadsAfterASeekGiveTheSeekTime)
{
    struct Read {
        double at;       // seconds after the seek
        double reported; // what the player says
        bool playing;
        double believed;
        bool seekAgain = false;
    };
    struct Case {
        const char* name;
        double from, target;
        std::vector<Read> reads;
    };
    // With target 5 and 0.5 s of play, 5.45 is accepted, while 20.3 after 0.3 s is not. A seek
    // without effect is asked again and the wait starts over: repeats at 2.1, 4.2 and 6.3 s, then
    // at 8.4 s the guard gives up and believes the reported 3.
    const std::vector<Case> cases = {
        {"forward, old time read first", 12, 7, {{0.05, 12.1, true, 7}, {0.1, 7.08, true, 7.08}, {0.2, 7.2, true, 7.2}}},
        {"into a cut preview: the old time never counts", 12, 15, {{0.05, 12.0, true, 15}, {0.15, 15.1, true, 15.1}}},
        {"back a little while paused", 10.5, 10, {{0.0, 10.5, false, 10}, {0.1, 10.0, false, 10}}},
        {"a frame early is fine", 3, 10, {{0.1, 9.97, false, 9.97}}},
        {"a dropped seek is asked again and then followed", 3, 10,
         {{1.0, 3, false, 10}, {2.1, 3, false, 10, true}, {2.2, 3, false, 10}, {2.3, 10, false, 10}}},
        {"a dropped seek while playing: the time stands until the player gets there", 12, 15,
         {{2.1, 14.1, true, 15, true}, {2.5, 14.5, true, 15}, {2.6, 15.1, true, 15.1}}},
        {"the player never gets there: asked again after each wait, then its time", 3, 10,
         {{2.1, 3, false, 10, true}, {4.2, 3, false, 10, true}, {6.3, 3, false, 10, true}, {8.4, 3, false, 3}}},
        {"playing on from the target", 0, 5, {{0.5, 5.45, true, 5.45}}},
        {"too far ahead to come from the seek", 20, 5, {{0.3, 20.3, true, 5}, {0.4, 5.35, true, 5.35}}},
    };
    for (const Case& c : cases) {
        SeekGuard guard;
        EXPECT_EQ(guard.read(c.from, true, 99), (SeekGuard::Reading{c.from, false})) << c.name; // nothing to guard
        guard.seeked(c.target, 100);
        for (const Read& r : c.reads) {
            const SeekGuard::Reading reading = guard.read(r.reported, r.playing, 100 + r.at);
            EXPECT_DOUBLE_EQ(reading.time, r.believed) << c.name << " at " << r.at;
            EXPECT_EQ(reading.seekAgain, r.seekAgain) << c.name << " at " << r.at;
        }
        // Every row ends on a read whose reported time was believed, so the guard must be done,
        // even after giving up.
        EXPECT_FALSE(guard.isSettling()) << c.name;
    }
}

TEST(SeekGuard, SeeksStayInsideTheMovieAndWhatAPlayerCanCount)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double seconds, length, expected;
    };
    // A length of 0, NaN or infinity counts as unknown, and the upper limit is then 1e12. A NaN
    // time gives 0.
    const std::vector<Case> cases = {
        {12.5, 20, 12.5}, {-3, 20, 0}, {25, 20, 20},          // a known length
        {9.3e15, 20, 20}, {nan, 20, 0}, {inf, 20, 20},        // note times read from a file
        {9.3e15, 0, 1e12}, {-inf, 0, 0}, {12.5, nan, 12.5},   // a length not known yet
        {9.3e15, inf, 1e12},
    };
    for (const Case& c : cases) {
        const double time = seekableTime(c.seconds, c.length);
        EXPECT_DOUBLE_EQ(time, c.expected) << c.seconds << " in " << c.length;
        // 1e12 times 1000 is 1e15, which fits in 64 bits; 9.3e15 times 1000 would pass the maximum
        // of about 9.22e18.
        EXPECT_LT(time * 1000.0, double(std::numeric_limits<std::int64_t>::max()));
    }
}
