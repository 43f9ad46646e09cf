/*
 * Drives a prompter engine the way a peer in a shared session would, and checks what moves and
 * what stays. Peer input comes in through followRemoteWord (a single word) or applyRemotePlayback
 * (start or stop with position, pace and age); timedSyncSnapshot produces the position and pace
 * for the other direction. The outcome depends on state they share: whether the engine runs,
 * whether the voice is on and whether a timed anchor (word, words per second, media time) is set.
 * The tests therefore force that state through PrompterEngineTestAccess before the call they
 * examine. Times are compared with the fixture's clock, and delayed effects happen when its
 * scheduler is advanced.
 */
#include "enginefixture.h"

#include "alignment/alignmentengine.h"

#include <cmath>
#include <limits>

namespace lisorel::test {
namespace {

// NaN compares false with everything, so a check written as "below the minimum or above the
// maximum" would let it through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The hundred-line table: words 0 … 499, 8000 points of text.
class RemoteTest : public EngineTest {
protected:
    void SetUp() override { loadHundredLines(); }
};

TEST_F(RemoteTest, APeerPositionIsFollowedOrSimplyTaken)
{
    // The journal has to be installed before the first call, because the "remote" entries are read
    // back from it below.
    installJournal();
    // Stopped, voice off: the text is put on the peer's word.
    engine().followRemoteWord(120);
    EXPECT_EQ(engine().offset(), engine().offsetForWord(120));
    EXPECT_FALSE(engine().remoteFollow());
    EXPECT_EQ(engine().matchedWordIndex(), 120);
    // The voice aligner is moved to the same word as the engine, so the two do not disagree about
    // the reading position.
    EXPECT_EQ(engine().voiceFollower().aligner().matchedIndex(), 120);
    EXPECT_EQ(events(QStringLiteral("remote")).back(), QJsonArray{120});

    // Outside the script, however large the number a peer sent: nothing, not
    // even an entry.
    for (qint64 word : {qint64(-1), qint64(500), (qint64(1) << 32) + 5, std::numeric_limits<qint64>::min()}) {
        // The last two values would become words 5 and 0 if cut to 32 bits, both inside the
        // script; the range has to be checked on the full 64-bit number.
        engine().followRemoteWord(word);
        EXPECT_EQ(engine().matchedWordIndex(), 120);
    }
    EXPECT_EQ(events(QStringLiteral("remote")).size(), 1u);

    // Voice on: followed; far away it jumps, near it glides.
    PrompterEngineTestAccess::setOffset(engine(), 0);
    engine().toggleVoice();
    // Emptied first so that the full count expected below can come from the follow itself.
    PrompterEngineTestAccess::alignerState(engine()).lockRemaining = 0;
    engine().followRemoteWord(199); // word 200 is at 3200: four views ahead
    EXPECT_TRUE(engine().remoteFollow());
    EXPECT_EQ(engine().targetOffset(), 3200 + 80);
    EXPECT_EQ(engine().offset(), 3280);
    EXPECT_EQ(PrompterEngineTestAccess::alignerState(engine()).lockRemaining, AlignmentEngine::lockAcceptedMatches);
    EXPECT_EQ(engine().lastRemoteFollowTime(), clock.mediaTime());

    engine().followRemoteWord(204); // word 205: 3280 + 80, 80 points ahead
    EXPECT_EQ(engine().targetOffset(), 3360);
    // A near target leaves the offset where it was at the moment of the call; just the target has
    // changed.
    EXPECT_EQ(engine().offset(), 3280);
}

TEST_F(RemoteTest, APeerPositionDuringASharedPlaybackMovesItsAnchor)
{
    PrompterEngineTestAccess::setRunning(engine(), true);
    PrompterEngineTestAccess::setTimedAnchor(engine(), TimedAnchor{10, 2.5, 0});
    engine().followRemoteWord(60);
    EXPECT_FALSE(engine().remoteFollow());
    EXPECT_EQ(engine().offset(), engine().offsetForWord(60));
    // The anchor takes the new word and the current time but keeps its pace of 2.5 words per
    // second.
    EXPECT_EQ(engine().timedAnchor(), (TimedAnchor{60, 2.5, clock.mediaTime()}));

    // Running without an anchor: followed.
    PrompterEngineTestAccess::setTimedAnchor(engine(), std::nullopt);
    engine().followRemoteWord(65);
    EXPECT_TRUE(engine().remoteFollow());
}

TEST_F(RemoteTest, PlaybackFromAPeer)
{
    installJournal();
    // 80 points a line over 5 words gives 16, so a pace of 2.5 words per second is a speed of 40
    // points per second.
    const double pace = 80.0 / 5; // points per word
    PlaybackSync start{true, 120, 2.5, 0.4, std::nullopt};
    engine().applyRemotePlayback(start);
    // The message is 0.4 s old: at 2.5 words per second the peer has read one more word, 120 + 0.4
    // * 2.5 = 121.
    EXPECT_EQ(engine().timedAnchor(), (TimedAnchor{121, 2.5, clock.mediaTime()}));
    EXPECT_DOUBLE_EQ(engine().speed(), pace * 2.5);
    EXPECT_TRUE(engine().running());
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("▶ Lecture (session partagée)"));
    EXPECT_EQ(events(QStringLiteral("play")).back(), QJsonArray{1});

    start.el = 42.0;
    engine().applyRemotePlayback(start);
    // The age is added to the reading time as well: 42.0 + 0.4.
    EXPECT_DOUBLE_EQ(engine().elapsed(), 42.4);

    const PlaybackSync stop{false, 130, std::nullopt, 0, std::nullopt};
    engine().applyRemotePlayback(stop);
    EXPECT_FALSE(engine().timedAnchor());
    EXPECT_EQ(engine().offset(), engine().offsetForWord(130));
    EXPECT_FALSE(engine().running());
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("⏸ Pause (session partagée)"));
    // Lets the pause toast expire; otherwise it would still be showing and the check after the
    // repeated stop would prove nothing.
    scheduler.advance(3);
    engine().applyRemotePlayback(stop);
    EXPECT_FALSE(engine().toastMessage()); // nothing changed: no toast

    // Running without a pace: no shared playback, the text waits on the position.
    engine().applyRemotePlayback(PlaybackSync{true, 150, std::nullopt, 0, std::nullopt});
    EXPECT_FALSE(engine().timedAnchor());
    EXPECT_EQ(engine().offset(), engine().offsetForWord(150));
    EXPECT_TRUE(engine().running());

    // A reader on their own voice is not driven: a stop clears the anchor only.
    PrompterEngineTestAccess::setTimedAnchor(engine(), TimedAnchor{1, 1, 1});
    PrompterEngineTestAccess::setVoiceOn(engine(), true);
    PrompterEngineTestAccess::setOffset(engine(), 500);
    engine().applyRemotePlayback(PlaybackSync{true, 300, 3.0, 0, std::nullopt});
    EXPECT_EQ(engine().timedAnchor(), (TimedAnchor{1, 1, 1}));
    engine().applyRemotePlayback(stop);
    EXPECT_FALSE(engine().timedAnchor());
    // The stop names word 130, yet the offset stays at the 500 set above because the voice is on.
    EXPECT_EQ(engine().offset(), 500);
}

TEST_F(RemoteTest, APeersValuesAreCheckedBeforeTheyMoveAnything)
{
    // One peer message and the state expected right after it. An empty anchor means none is set,
    // and an empty offsetAtWord means the offset has not moved.
    struct Case {
        const char* what;
        PlaybackSync sync;
        std::optional<TimedAnchor> anchor; // time: now
        std::optional<double> offsetAtWord; // the text put on this word
        double elapsed;
    };
    const double before = 10;
    // Finite positions are brought into 0 to 499, while NaN and infinity move nothing. A pace
    // outside the range above 0 up to 20 counts as no pace, so the text is put on the word. A bad
    // age counts as zero and a huge one as one day: 50 + 2 * 86400 words. A negative reading time
    // becomes 0, but NaN or more than a day keeps the old one.
    for (const Case& c : {
             Case{"NaN position", {true, kNaN, 2, 0, std::nullopt}, std::nullopt, std::nullopt, before},
             Case{"infinite position", {false, kInf, std::nullopt, 0, std::nullopt}, std::nullopt, std::nullopt, before},
             Case{"position past the end", {false, 1e12, std::nullopt, 0, std::nullopt}, std::nullopt, 499, before},
             Case{"negative position", {true, -40, 2, 0, std::nullopt}, TimedAnchor{0, 2, 0}, std::nullopt, before},
             Case{"huge position, running", {true, 1e300, 2, 0, std::nullopt}, TimedAnchor{499, 2, 0}, std::nullopt,
                  before},
             Case{"NaN pace", {true, 50, kNaN, 0, std::nullopt}, std::nullopt, 50, before},
             Case{"zero pace", {true, 50, 0.0, 0, std::nullopt}, std::nullopt, 50, before},
             Case{"negative pace", {true, 50, -3.0, 0, std::nullopt}, std::nullopt, 50, before},
             Case{"pace above 20", {true, 50, 25.0, 0, std::nullopt}, std::nullopt, 50, before},
             Case{"pace of 20", {true, 50, 20.0, 0, std::nullopt}, TimedAnchor{50, 20, 0}, std::nullopt, before},
             Case{"NaN age", {true, 50, 2.0, kNaN, std::nullopt}, TimedAnchor{50, 2, 0}, std::nullopt, before},
             Case{"negative reading time", {false, 50, std::nullopt, 0, -30.0}, std::nullopt, 50, 0},
             Case{"NaN reading time", {false, 50, std::nullopt, 0, kNaN}, std::nullopt, 50, before},
             Case{"reading time beyond a day", {false, 50, std::nullopt, 0, 1e12}, std::nullopt, 50, before},
             Case{"age beyond a day", {true, 50, 2.0, 1e297, 100.0}, TimedAnchor{50 + 2 * 86400.0, 2, 0}, std::nullopt,
                  100 + 86400.0},
         }) {
        SCOPED_TRACE(c.what);
        // One engine serves all the cases, so each starts again from the same values; 1000 and 10
        // are what an ignored field must leave behind.
        PrompterEngineTestAccess::setRunning(engine(), false);
        PrompterEngineTestAccess::setTimedAnchor(engine(), std::nullopt);
        PrompterEngineTestAccess::setOffset(engine(), 1000);
        PrompterEngineTestAccess::setElapsed(engine(), before);
        PrompterEngineTestAccess::setSpeed(engine(), 50);
        engine().applyRemotePlayback(c.sync);
        std::optional<TimedAnchor> expected = c.anchor;
        if (expected)
            expected->time = clock.mediaTime();
        EXPECT_EQ(engine().timedAnchor(), expected);
        EXPECT_EQ(engine().offset(), c.offsetAtWord ? std::min(engine().offsetForWord(*c.offsetAtWord), 8000.0) : 1000);
        EXPECT_EQ(engine().elapsed(), c.elapsed);
        EXPECT_TRUE(std::isfinite(engine().speed()));
        // The highest accepted pace, 20 words per second, gives 20 * 16 = 320 points per second,
        // inside these bounds.
        EXPECT_GE(engine().speed(), 5);
        EXPECT_LE(engine().speed(), 400);
        // Running follows the message even when its position or pace is unusable.
        EXPECT_EQ(engine().running(), c.sync.running);
        // A frame of the playback stays within the text.
        engine().tick(1.0 / 60, clock.mediaTime());
        // The hardest case is the day-old message, whose anchor at word 172850 lies far past the
        // last word.
        EXPECT_TRUE(std::isfinite(engine().offset()));
    }
}

TEST_F(RemoteTest, SnapshotOfLocalTimedScrolling)
{
    PrompterEngineTestAccess::setOffset(engine(), 800);
    const TimedAnchor untouched{3, 3, 3};
    PrompterEngineTestAccess::setTimedAnchor(engine(), untouched);
    // Not shared, not running, or on the voice: nothing.
    for (const auto& [shared, running, voice] :
         {std::tuple{false, true, false}, std::tuple{true, false, false}, std::tuple{true, true, true}}) {
        engine().setSyncsTimedScrolling(shared);
        PrompterEngineTestAccess::setRunning(engine(), running);
        PrompterEngineTestAccess::setVoiceOn(engine(), voice);
        EXPECT_EQ(engine().timedSyncSnapshot(), std::nullopt);
        // A refused snapshot must not touch the anchor, since a successful one overwrites it.
        EXPECT_EQ(engine().timedAnchor(), untouched);
    }
    // Sharing is still on from the last pass of the loop, so turning the voice off removes the one
    // remaining obstacle.
    PrompterEngineTestAccess::setVoiceOn(engine(), false);
    PrompterEngineTestAccess::setRunning(engine(), true);
    const std::optional<PlaybackPosition> snapshot = engine().timedSyncSnapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->pos, engine().fractionalWord(800));
    // The scrolling speed of 50 points per second divided by 16 points a word: 3.125 words per
    // second.
    EXPECT_DOUBLE_EQ(snapshot->wps, 50.0 / 16);
    // Taking a snapshot also sets the local anchor to the same position and pace, at the current
    // time.
    EXPECT_EQ(engine().timedAnchor(), (TimedAnchor{snapshot->pos, snapshot->wps, clock.mediaTime()}));
}

TEST_F(RemoteTest, TeardownEndsTheSharingAndStopsFollowing)
{
    engine().setSyncsTimedScrolling(true);
    PrompterEngineTestAccess::setRunning(engine(), true);
    // Must come before the anchor is set: with the engine running and an anchor in place, the call
    // would move the anchor instead of starting to follow.
    engine().followRemoteWord(40);
    ASSERT_TRUE(engine().remoteFollow());
    PrompterEngineTestAccess::setTimedAnchor(engine(), TimedAnchor{1, 1, 1});
    engine().startCountdown(3);

    engine().teardownSync();
    EXPECT_FALSE(engine().remoteFollow());
    EXPECT_FALSE(engine().timedAnchor());
    EXPECT_FALSE(engine().targetOffset());
    EXPECT_FALSE(engine().countdownValue());
    EXPECT_FALSE(engine().syncsTimedScrolling());
    // Goes past the end of the three-second countdown, to show that teardown cancelled it and that
    // no recording starts later.
    scheduler.advance(5);
    EXPECT_FALSE(engine().countdownValue());
    EXPECT_FALSE(engine().camera().isRecording());

    // The voice keeps its own target.
    PrompterEngineTestAccess::setVoiceOn(engine(), true);
    PrompterEngineTestAccess::setTargetOffset(engine(), 300.0);
    engine().teardownSync();
    EXPECT_EQ(engine().targetOffset(), 300);
}

} // namespace
} // namespace lisorel::test
