/*
 * Checks how the arbiter chooses between this member's positions and those of the others. Local
 * moves go through noteLocalVoice and noteLocalManual, which return a numbered position to send or
 * nothing; remote ones go through acceptRemote, which returns the word to follow or nothing. Both
 * paths read and update the same current word, last exchanged word and local activity, so the
 * order of calls matters. The caller passes the time in, so no clock is involved.
 */
#include "session/syncarbiter.h"

#include <gtest/gtest.h>

#include <functional>

using namespace lisorel;

namespace {
constexpr auto Voice = PositionSource::Voice;
constexpr auto Manual = PositionSource::Manual;
} // namespace

TEST(SyncArbiter, RemoteVoiceIsHeldOffByLocalActivityUpToTheWindowEdges)
{
    struct Case {
        const char* what;
        std::optional<double> manualAt;
        std::optional<double> voiceAt;
        double confidence;
        double now;
        bool accepted;
    };
    // The limits themselves are accepted. A manual move at 99.0 is 1.0 s old at 100 and lets the
    // voice in, one at 99.1 is 0.9 s old and does not. A confidence of 0.2 passes, 0.19 fails. The
    // 1.8 s case starts from 0.0 so that the difference is exact, since 100 - 98.2 would be
    // rounded.
    const Case cases[] = {
        {"nothing local", {}, {}, 1.0, 100, true},
        {"exactly the manual priority after a manual move", 99.0, {}, 0.2, 100, true},
        {"0.9 s after a manual move", 99.1, {}, 1.0, 100, false},
        {"confidence just under the minimum", {}, {}, 0.19, 100, false},
        {"exactly the lead window after a local voice", {}, 0.0, 1.0, 1.8, true},
        {"1 s after a local voice", {}, 99.0, 1.0, 100, false},
    };
    for (const Case& c : cases) {
        SyncArbiter arbiter;
        if (c.manualAt)
            arbiter.noteLocalManual(3, *c.manualAt);
        if (c.voiceAt)
            arbiter.noteLocalVoice(3, 1.0, *c.voiceAt);
        const auto result = arbiter.acceptRemote("p", 10, 1, Voice, c.confidence, c.now);
        EXPECT_EQ(result.has_value(), c.accepted) << c.what;
        // A refusal leaves the word as the local note set it, 3, or at the initial 0 when there
        // was none.
        EXPECT_EQ(arbiter.currentWord, c.accepted ? 10 : (c.manualAt || c.voiceAt) ? 3 : 0) << c.what;
    }
}

TEST(SyncArbiter, RemoteManualWinsEvenRightAfterLocalVoice)
{
    SyncArbiter arbiter;
    arbiter.noteLocalVoice(3, 1.0, 100);
    EXPECT_EQ(arbiter.acceptRemote("p", 8, 1, Manual, 0.0, 100.1), 8);
    // A followed word counts as already sent, which keeps members from echoing it back to each
    // other.
    EXPECT_EQ(arbiter.lastSentWord, 8);
    // The local voice then reaching that word sends nothing.
    EXPECT_FALSE(arbiter.noteLocalVoice(8, 1.0, 100.2));
}

TEST(SyncArbiter, SequenceNumbersPerSender)
{
    SyncArbiter arbiter;
    EXPECT_EQ(arbiter.acceptRemote("a", 5, 3, Manual, 1, 0), 5);
    EXPECT_FALSE(arbiter.acceptRemote("a", 6, 3, Manual, 1, 0)); // same seq
    EXPECT_FALSE(arbiter.acceptRemote("a", 6, 2, Manual, 1, 0)); // older
    EXPECT_EQ(arbiter.acceptRemote("b", 6, 1, Manual, 1, 0), 6); // another sender counts apart

    // A refused position (a voice on the current word, or a negative word) still uses its number.
    EXPECT_FALSE(arbiter.acceptRemote("a", 6, 4, Voice, 1, 0));
    // The negative word uses up number 5, so the valid word 9 is refused under 5 and passes under
    // 6.
    EXPECT_FALSE(arbiter.acceptRemote("a", -1, 5, Manual, 1, 0));
    EXPECT_FALSE(arbiter.acceptRemote("a", 9, 5, Manual, 1, 0));
    EXPECT_EQ(arbiter.acceptRemote("a", 9, 6, Manual, 1, 0), 9);

    // After a reset any number is accepted again.
    arbiter.reset();
    EXPECT_EQ(arbiter.acceptRemote("a", 2, 1, Manual, 1, 0), 2);
}

TEST(SyncArbiter, LocalPositionsAreSentOnceWithAGrowingCounter)
{
    SyncArbiter arbiter;
    EXPECT_EQ(arbiter.noteLocalVoice(4, 0.6, 10), (SyncArbiter::Outgoing{4, 1, Voice, 0.6}));
    // A suppressed position takes no number: the manual move below gets 2.
    EXPECT_FALSE(arbiter.noteLocalVoice(4, 0.8, 11)); // same word again: only refreshes
    EXPECT_EQ(arbiter.lastLocalVoice, (SyncArbiter::LocalVoice{4, 0.8, 11}));
    EXPECT_EQ(arbiter.noteLocalManual(9, 12), (SyncArbiter::Outgoing{9, 2, Manual, 1.0}));
    EXPECT_FALSE(arbiter.lastLocalVoice);

    arbiter.reset();
    EXPECT_EQ(arbiter.currentWord, 0);
    EXPECT_FALSE(arbiter.lastLocalManual);
    EXPECT_FALSE(arbiter.lastSentWord);
    // The own counter survives the reset.
    EXPECT_EQ(arbiter.noteLocalManual(9, 13), (SyncArbiter::Outgoing{9, 3, Manual, 1.0}));
}

TEST(SyncArbiter, AManualMoveShortensTheHoldOnRemoteVoice)
{
    SyncArbiter arbiter;
    arbiter.noteLocalVoice(3, 1.0, 100);
    // The voice at 100 would hold remote voices off until 101.8. This move discards it and holds
    // them only until 101.5.
    arbiter.noteLocalManual(5, 100.5);
    // Without the voice note, only the 1 s manual priority holds.
    EXPECT_EQ(arbiter.acceptRemote("p", 12, 1, Voice, 1.0, 101.5), 12);
}

// A manual move is followed wherever it goes, the word the others think this
// member is on included: a playback moves the texts without moving the
// arbiter's words.
TEST(SyncArbiter, AManualMoveToTheWordLastExchangedIsSentAndFollowed)
{
    // Leaves both arbiters on the same word, with one more of the sender's numbers used.
    const auto exchange = [](SyncArbiter& sender, SyncArbiter& receiver, qint64 word, double now) {
        if (const auto out = sender.noteLocalManual(word, now))
            receiver.acceptRemote("s", out->word, out->seq, Manual, 1, now);
    };
    const auto playback = [](SyncArbiter& sender, SyncArbiter& receiver) {
        sender.notePlayback();
        receiver.notePlayback();
    };
    struct Case {
        const char* what;
        qint64 word;
        std::function<void(SyncArbiter& sender, SyncArbiter& receiver)> before;
        bool sent;
    };
    const Case cases[] = {
        {"Home after a fixed-speed reading from the start", 0, playback, true},
        {"Home again after a reading that began with Home", 0,
         [&](SyncArbiter& sender, SyncArbiter& receiver) {
             exchange(sender, receiver, 0, 10);
             playback(sender, receiver);
         },
         true},
        {"back to the word the other followed, once it ran its text", 12,
         [&](SyncArbiter& sender, SyncArbiter& receiver) {
             exchange(sender, receiver, 12, 10);
             // The swapped arguments change nothing, as the playback is noted on both.
             playback(receiver, sender);
         },
         true},
        {"the wheel turning within one word", 12,
         [&](SyncArbiter& sender, SyncArbiter& receiver) { exchange(sender, receiver, 12, 10); }, false},
    };
    for (const Case& c : cases) {
        SyncArbiter sender, receiver;
        c.before(sender, receiver);
        const auto out = sender.noteLocalManual(c.word, 20);
        EXPECT_EQ(out.has_value(), c.sent) << c.what;
        if (out) {
            // After an earlier exchange this position carries number 2, so it passes the check on
            // repeated numbers, and the receiver must follow it even to a word it already holds.
            EXPECT_EQ(receiver.acceptRemote("s", out->word, out->seq, Manual, 1, 20), c.word) << c.what;
        }
    }
}
