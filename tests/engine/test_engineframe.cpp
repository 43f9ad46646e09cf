/*
 * Drives the engine frame by frame on a test clock and checks where the text ends up. Three ways
 * of moving are covered: fixed speed, following a target set by voice or a remote peer, and timed
 * playback from a shared anchor of word, pace and time. Tests load a layout of known size, set the
 * state through the test access class, then advance the clock and tick together. Expected offsets
 * are worked out from points per word and seconds per frame, so changing the layout changes the
 * numbers.
 */
#include "enginefixture.h"

#include <cmath>

namespace lisorel::test {
namespace {

constexpr double kFrame = 1.0 / 60;

class FrameTest : public EngineTest {
protected:
    // 100 lines of 5 words, 80 points apart: 8000 points of text.
    void loadLong(double fontSize = 64)
    {
        std::vector<double> tops;
        for (int l = 0; l < 100; ++l)
            tops.push_back(80.0 * l);
        loadTable(std::vector<int>(100, 5), tops, fontSize);
        frame(0);
    }
    // The clock moves before the tick, so the tick sees the time at the end of the frame. Expected
    // positions in timed playback have to be computed for that later time.
    void frame(double dt)
    {
        clock.advance(dt);
        engine().tick(dt, clock.mediaTime());
    }
    // Puts a follow target `distance` points from the offset, outside the startup window.
    void follow(double offset, double distance)
    {
        PrompterEngineTestAccess::setVoiceOn(engine(), true);
        // Ten seconds back is well past the three-second startup window, which would otherwise
        // raise the speed.
        PrompterEngineTestAccess::voice(engine()).voiceStartTime = clock.mediaTime() - 10;
        PrompterEngineTestAccess::setRunning(engine(), true);
        PrompterEngineTestAccess::setOffset(engine(), offset);
        PrompterEngineTestAccess::setTargetOffset(engine(), offset + distance);
    }
};

TEST_F(FrameTest, ALongPauseCountsAsATenthOfASecond)
{
    loadLong();
    PrompterEngineTestAccess::setRunning(engine(), true);
    frame(2.0);
    // The frame is cut to 0.1 s, and at the default 50 points a second that gives 5 points, not
    // 100.
    EXPECT_DOUBLE_EQ(engine().offset(), 5);
    EXPECT_DOUBLE_EQ(engine().elapsed(), 0.1);
    EXPECT_DOUBLE_EQ(engine().runDistance(), 5);
}

TEST_F(FrameTest, FixedSpeedStopsAtTheEndOfTheText)
{
    installJournal();
    loadLong();
    PrompterEngineTestAccess::setRunning(engine(), true);
    frame(kFrame);
    EXPECT_NEAR(engine().offset(), 50.0 / 60, 1e-9);

    // From 7999 the frame adds about 0.83 points and reaches 7999.83. That is within half a point
    // of the end at 8000, which is enough to stop.
    PrompterEngineTestAccess::setOffset(engine(), 8000 - 1);
    frame(kFrame);
    EXPECT_FALSE(engine().running());
    EXPECT_GE(engine().offset(), 8000 - 0.5);
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("⇲ Fin du texte"));
    const auto plays = events(QStringLiteral("play"));
    ASSERT_FALSE(plays.empty());
    // Stopping is journalled as a play entry of 0.
    EXPECT_EQ(plays.back(), QJsonArray{0});

    // Stopped or held by hand, nothing moves and no time is counted.
    PrompterEngineTestAccess::setOffset(engine(), 100);
    const double elapsed = engine().elapsed();
    frame(kFrame);
    PrompterEngineTestAccess::setRunning(engine(), true);
    PrompterEngineTestAccess::setManualScrolling(engine(), true);
    frame(kFrame);
    EXPECT_EQ(engine().offset(), 100);
    EXPECT_EQ(engine().elapsed(), elapsed);
}

TEST_F(FrameTest, FollowSpeedsAndCaps)
{
    struct Case {
        double fontSize;
        CatchUpSpeed forward, backward;
        double distance;
        double speed; // points per second; infinite: reached in one frame
    };
    const double jump = std::numeric_limits<double>::infinity();
    // The expected speeds fit three rules. Near targets are approached at three times the distance
    // a second, so 40 gives 120, with 30 as the floor: 5 would give 15. Far ones move at the full
    // cap, which is 10.8 font sizes a second for Fast (64 gives 691.2), 5.4 for Normal (345.6) and
    // 2.7 for Gentle (40 gives 108). Immediate jumps at 151 points but still eases at 100.
    const std::vector<Case> cases = {
        {64, CatchUpSpeed::Fast, CatchUpSpeed::Normal, 200, 691.2},
        {64, CatchUpSpeed::Fast, CatchUpSpeed::Normal, 40, 120},
        {64, CatchUpSpeed::Fast, CatchUpSpeed::Normal, 5, 30},
        {64, CatchUpSpeed::Immediate, CatchUpSpeed::Normal, 151, jump},
        {64, CatchUpSpeed::Immediate, CatchUpSpeed::Normal, 100, 300},
        {40, CatchUpSpeed::Gentle, CatchUpSpeed::Gentle, -200, 108},
        {64, CatchUpSpeed::Fast, CatchUpSpeed::Normal, -200, 345.6},
        {0, CatchUpSpeed::Fast, CatchUpSpeed::Normal, 200, 86.4}, // a size read from a file: 8 points at least
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        // Drops the engine so that the next engine() call builds a fresh one, and no state carries
        // over from the case before.
        m_engine.reset();
        loadLong(c.fontSize);
        engine().settings().setCatchUpForward(c.forward);
        engine().settings().setCatchUpBackward(c.backward);
        follow(1000, c.distance);
        // 0.01 s stays below the limit of a tenth of a second, so the whole step counts.
        frame(0.01);
        if (std::isinf(c.speed))
            EXPECT_DOUBLE_EQ(engine().offset(), 1000 + c.distance);
        else
            EXPECT_NEAR(engine().offset(), 1000 + std::copysign(c.speed * 0.01, c.distance), 1e-9);
    }
}

TEST_F(FrameTest, StartupWindowAndFastBurstUseTheFullCap)
{
    loadLong();
    follow(1000, 40);
    PrompterEngineTestAccess::voice(engine()).voiceStartTime = clock.mediaTime() - 1; // within 3 s of switching on
    frame(0.01);
    // At 40 points away the ordinary speed of 120 would move 1.2 points; the full cap of 691.2
    // moves 6.912.
    EXPECT_NEAR(engine().offset(), 1000 + 6.912, 1e-9);

    // follow() puts the voice start ten seconds back again, so this time the burst alone can
    // explain the speed.
    follow(1000, 40);
    PrompterEngineTestAccess::voice(engine()).voiceFastUntil = clock.mediaTime() + 0.5;
    frame(0.01);
    EXPECT_NEAR(engine().offset(), 1000 + 6.912, 1e-9);
}

TEST_F(FrameTest, FollowingNeverStopsAtTheEnd)
{
    loadLong();
    // The offset is already inside the last half point, where fixed speed would stop. Following
    // must keep running, as the reader may still go back.
    follow(7999.8, 0.2);
    frame(kFrame);
    EXPECT_TRUE(engine().running());
    EXPECT_FALSE(engine().toastMessage());

    // Following without a target holds the text.
    PrompterEngineTestAccess::setTargetOffset(engine(), std::nullopt);
    PrompterEngineTestAccess::setOffset(engine(), 500);
    frame(kFrame);
    EXPECT_EQ(engine().offset(), 500);
}

TEST_F(FrameTest, RemoteFollowingLapsesWithoutPeerPositionsWhileTheVoiceIsOff)
{
    loadLong();
    PrompterEngineTestAccess::setRemoteFollow(engine(), true);
    PrompterEngineTestAccess::setLastRemoteFollowTime(engine(), clock.mediaTime());
    PrompterEngineTestAccess::setTargetOffset(engine(), 900.0);
    // Exactly four seconds after the last peer position is still in time; the next hundredth is
    // too late. The limit is measured on the clock, not on the shortened frame.
    frame(4.0);
    EXPECT_TRUE(engine().remoteFollow());
    frame(0.01);
    EXPECT_FALSE(engine().remoteFollow());
    EXPECT_FALSE(engine().targetOffset());

    // The last peer position is not renewed here, so it is more than ten seconds old and only the
    // voice keeps the target alive.
    PrompterEngineTestAccess::setRemoteFollow(engine(), true);
    PrompterEngineTestAccess::setVoiceOn(engine(), true);
    PrompterEngineTestAccess::setTargetOffset(engine(), 900.0);
    frame(10);
    EXPECT_TRUE(engine().remoteFollow());
    EXPECT_TRUE(engine().targetOffset());
}

class TimedPlaybackTest : public FrameTest {
protected:
    // Shared playback from word `pos` now, at `wps` words a second.
    void play(double pos, double wps)
    {
        PrompterEngineTestAccess::setRunning(engine(), true);
        PrompterEngineTestAccess::setTimedAnchor(engine(), TimedAnchor{pos, wps, clock.mediaTime()});
    }
};

TEST_F(TimedPlaybackTest, FarBehindJumpsNearbyTheServoCatchesUpOrSlowsDown)
{
    loadLong();
    // Word 50 is at the reading line at offset 10 × 80 + 80 = 880.
    play(50, 2);
    // 1.5 views behind is too far for the servo, so the first frame lands directly on the expected
    // word.
    PrompterEngineTestAccess::setOffset(engine(), 880 - 1.5 * 800);
    frame(kFrame);
    const double base = 16 * 2; // 16 points a word
    EXPECT_NEAR(engine().offset(), engine().offsetForWord(50 + 2 * kFrame), 1e-9);
    EXPECT_DOUBLE_EQ(*engine().timedVelocity(), base);
    // One frame has passed since play(), so this time is the anchor's own.
    EXPECT_EQ(engine().timedBase(), (TimedBase{clock.mediaTime() - kFrame, base}));

    // 30 points behind: the velocity heads for base + 30.
    for (double err : {30.0, -30.0}) {
        SCOPED_TRACE(err);
        PrompterEngineTestAccess::setTimedVelocity(engine(), base);
        // Computed for the end of the coming frame, since frame() advances the clock before the
        // tick.
        const double expected = 50 + (clock.mediaTime() + kFrame - engine().timedAnchor()->time) * 2;
        PrompterEngineTestAccess::setOffset(engine(), engine().offsetForWord(expected) - err);
        const double before = engine().offset();
        frame(kFrame);
        const double desired = std::max(base + err, 0.0);
        // The velocity covers 2 × dt of the gap to the desired one. For +30 it goes from 32
        // towards 62 and reaches 33; for -30 it heads for 2 and reaches 31.
        const double v = base + (desired - base) * 2 * kFrame;
        EXPECT_NEAR(*engine().timedVelocity(), v, 1e-9);
        EXPECT_NEAR(engine().offset() - before, v * kFrame, 1e-9);
    }

    // Far ahead, but within a view: it stands still rather than going back.
    PrompterEngineTestAccess::setTimedVelocity(engine(), 0.0);
    // 400 points ahead is less than the 800-point view, so there is no jump. The desired velocity,
    // 32 - 400, is held at zero.
    PrompterEngineTestAccess::setOffset(engine(), engine().offset() + 400);
    const double ahead = engine().offset();
    frame(kFrame);
    EXPECT_EQ(engine().offset(), ahead);
    // Timed frames do not measure the pace distance.
    EXPECT_EQ(engine().runDistance(), 0);
}

TEST_F(TimedPlaybackTest, OneSyncEntryASecond)
{
    installJournal();
    loadLong();
    play(20, 2);
    for (int i = 0; i < 150; ++i)
        frame(kFrame);
    const auto syncs = events(QStringLiteral("sync"));
    // 150 frames last 2.5 s: one entry at the first frame, then one after each full second.
    ASSERT_EQ(syncs.size(), 3u);
    EXPECT_EQ(syncs[0].size(), 2);
    // Rounded to two decimals.
    const double expected = syncs[1][0].toDouble();
    EXPECT_DOUBLE_EQ(expected, std::round(expected * 100) / 100);
}

TEST_F(TimedPlaybackTest, TheSyncEntryTakesThePositionBeforeTheEndOfTheTextHoldsItBack)
{
    installJournal();
    loadLong();
    clock.advance(2); // a second since the last entry
    // The last word lies beyond the end of the text's height: the jump there is
    // cut to 8000 points, and the frame ends the playback.
    play(499, 2);
    frame(kFrame);
    EXPECT_EQ(engine().offset(), 8000);
    EXPECT_FALSE(engine().running());
    const auto syncs = events(QStringLiteral("sync"));
    ASSERT_EQ(syncs.size(), 1u);
    // 499 + 2/60 is 499.033, rounded to 499.03. The second number would be about 495 if it were
    // taken after the cut, because the first word of the last line sits at 99 × 80 + 80 = 8000.
    EXPECT_DOUBLE_EQ(syncs[0][0].toDouble(), 499.03);
    EXPECT_DOUBLE_EQ(syncs[0][1].toDouble(), 499);
}

TEST_F(TimedPlaybackTest, AHandMoveMakesAGeneralFrameThatClearsTheServo)
{
    loadLong();
    play(20, 2);
    frame(kFrame);
    ASSERT_TRUE(engine().timedVelocity());
    PrompterEngineTestAccess::setManualScrolling(engine(), true);
    const double offset = engine().offset();
    frame(kFrame);
    EXPECT_EQ(engine().offset(), offset);
    EXPECT_FALSE(engine().timedVelocity());
    EXPECT_FALSE(engine().timedBase());
    // The anchor outlives the hand move, while the velocity and base built from it are dropped.
    EXPECT_TRUE(engine().timedAnchor());
}

TEST_F(TimedPlaybackTest, AScreenJoiningAPlayingRoomMovesAtItsFirstFrame)
{
    // The first frame this screen ever runs is already a timed frame.
    std::vector<double> tops;
    for (int l = 0; l < 100; ++l)
        tops.push_back(80.0 * l);
    // Not loadLong(), which would already run a frame and so hide the case.
    loadTable(std::vector<int>(100, 5), tops);
    play(250, 2);
    frame(0);
    EXPECT_EQ(engine().contentHeight(), 8000);
    // With no time elapsed the target is word 250 exactly. It is more than a view away, so the
    // engine jumps, but it needs the height from the new layout first or the jump would be cut
    // short.
    EXPECT_DOUBLE_EQ(engine().offset(), engine().offsetForWord(250));
    EXPECT_GT(engine().offset(), 4000);
}

TEST_F(TimedPlaybackTest, ALargerLayoutDoesNotEndTheTextEarly)
{
    loadLong();
    play(100, 2);
    frame(kFrame);
    // The font grows while playing: the text is now twice as tall.
    std::vector<double> tops;
    for (int l = 0; l < 100; ++l)
        tops.push_back(160.0 * l);
    geometry.setText(geometry.text, tops, 160);
    // Word 400 lies beyond the old height of 8000. A height left from the earlier layout would cut
    // the jump there and end the playback.
    PrompterEngineTestAccess::setTimedAnchor(engine(), TimedAnchor{400, 2, clock.mediaTime()});
    frame(kFrame);
    EXPECT_EQ(engine().contentHeight(), 16000);
    EXPECT_GT(engine().offset(), 8000);
    EXPECT_TRUE(engine().running());
    EXPECT_FALSE(engine().toastMessage());
}

TEST_F(TimedPlaybackTest, ASlowPlaybackReachesTheEndOfAShortLastLine)
{
    // Lines 100 points apart, the last one a single word: that word's offset is
    // 20 points short of the end of the text, more than a slow pace moves the
    // servo past it.
    for (const int lastWords : {1, 2}) {
        for (const double pointsPerSecond : {10.0, 15.0}) {
            SCOPED_TRACE(QStringLiteral("%1 word(s) last, %2 pt/s").arg(lastWords).arg(pointsPerSecond).toStdString());
            std::vector<int> words(20, 5);
            words.back() = lastWords;
            std::vector<double> tops;
            for (int l = 0; l < 20; ++l)
                tops.push_back(100.0 * l);
            geometry.setLines(words, tops, 100);
            ScriptDocument document = ScriptDocument::make(QStringLiteral("Essai"), clock.now());
            engine().load(document, geometry.text);
            frame(0);
            const double end = engine().contentHeight();
            // Index of the last word: 19 full lines of 5 come before it, so it is 95 with one word
            // on the last line and 96 with two.
            const int last = 19 * 5 + lastWords - 1;
            PrompterEngineTestAccess::setOffset(engine(), engine().offsetForWord(last - 3));
            // A line of 100 points holds 5 words, 20 points each, so 10 points a second is half a
            // word a second. The offset was set to the same word just before, so playback starts
            // without a jump.
            play(last - 3, pointsPerSecond / 20);
            // Ten minutes of frames at most, so a playback that never ends fails the test rather
            // than hanging it.
            for (int i = 0; i < 600 * 60 && engine().running(); ++i)
                frame(kFrame);
            EXPECT_FALSE(engine().running());
            EXPECT_GE(engine().offset(), end - 0.5);
            EXPECT_EQ(engine().toastMessage(), QStringLiteral("⇲ Fin du texte"));
        }
    }
}

TEST_F(TimedPlaybackTest, TheEndStopsPlaybackAndDropsTheAnchor)
{
    loadLong();
    play(499, 2);
    for (int i = 0; i < 120 && engine().running(); ++i)
        frame(kFrame);
    EXPECT_FALSE(engine().running());
    // Left in place, the anchor would describe a playback that has ended.
    EXPECT_FALSE(engine().timedAnchor());
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("⇲ Fin du texte"));
}

} // namespace
} // namespace lisorel::test
