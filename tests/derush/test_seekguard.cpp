#include "derush/seekguard.h"

#include <gtest/gtest.h>

using namespace lisorel;

TEST(SeekGuard, LateReadsAfterASeekGiveTheSeekTime)
{
    struct Read {
        double at;       // seconds after the seek
        double reported; // what the player says
        bool playing;
        double believed;
    };
    struct Case {
        const char* name;
        double from, target;
        std::vector<Read> reads;
    };
    const std::vector<Case> cases = {
        {"forward, old time read first", 12, 7, {{0.05, 12.1, true, 7}, {0.1, 7.08, true, 7.08}, {0.2, 7.2, true, 7.2}}},
        {"into a cut preview: the old time never counts", 12, 15, {{0.05, 12.0, true, 15}, {0.15, 15.1, true, 15.1}}},
        {"back a little while paused", 10.5, 10, {{0.0, 10.5, false, 10}, {0.1, 10.0, false, 10}}},
        {"a frame early is fine", 3, 10, {{0.1, 9.97, false, 9.97}}},
        {"the player never reports it: after the wait, its time", 3, 10, {{1.0, 3, false, 10}, {2.1, 3, false, 3}}},
        {"playing on from the target", 0, 5, {{0.5, 5.45, true, 5.45}}},
        {"too far ahead to come from the seek", 20, 5, {{0.3, 20.3, true, 5}, {0.4, 5.35, true, 5.35}}},
    };
    for (const Case& c : cases) {
        SeekGuard guard;
        EXPECT_EQ(guard.position(c.from, true, 99), c.from) << c.name; // nothing to guard
        guard.seeked(c.target, 100);
        for (const Read& r : c.reads)
            EXPECT_DOUBLE_EQ(guard.position(r.reported, r.playing, 100 + r.at), r.believed) << c.name << " at " << r.at;
        EXPECT_FALSE(guard.isSettling()) << c.name;
    }
}
