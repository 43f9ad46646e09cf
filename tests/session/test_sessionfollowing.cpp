/*
 * Checks what the session tells the room about this member's own reading: positions, from the
 * voice or moved by hand, and the reading flag. A position leaves only while connected with the
 * room's script open; it then takes the next sequence number and becomes the room's word. A voice
 * match also turns the reading flag on, and a repeated check on the scheduler turns it off once
 * matches stop.
 */
#include "sessionfixture.h"

using namespace lisorel;
using namespace lisorel::test;

using SessionFollowing = SessionFixture;

TEST_F(SessionFollowing, VoicePositionsCarryTheirConfidenceAndAreSentOnce)
{
    join();
    sameScript();
    // The confidence is the hits divided by 5, held between 0 and 1: 3 gives 0.6, 12 gives 1.0 and
    // -2 gives 0.0.
    const std::pair<int, double> hits[] = {{3, 0.6}, {0, 0.0}, {12, 1.0}, {-2, 0.0}};
    qint64 word = 10;
    for (const auto& [h, confidence] : hits) {
        session->sendVoicePosition(++word, h);
        const auto positions = sentOfType("position");
        ASSERT_FALSE(positions.isEmpty());
        // The sequence starts at 1 and grows by one with each position, so it equals the number
        // sent so far.
        EXPECT_EQ(positions.last(), (QJsonObject{{"type", "position"}, {"word", word}, {"seq", positions.size()},
                                                 {"source", "voice"}, {"confidence", confidence}}));
        EXPECT_EQ(session->room().word, word);
    }
    const auto count = sentOfType("position").size();
    session->sendVoicePosition(word, 5); // the same word again
    EXPECT_EQ(sentOfType("position").size(), count);
}

TEST_F(SessionFollowing, LocalPositionsNeedAConnectionAndTheSameScript)
{
    session->sendVoicePosition(3, 5);
    join();
    session->setLocalScript("Le mien", {}, {}, {}, false);
    receive(SessionMessage{.type = "script", .text = "Le sien", .hash = scriptHash("Le sien"), .from = "p2"});
    transport().sent.clear();
    session->sendVoicePosition(3, 5);
    session->sendManualPosition(4);
    EXPECT_TRUE(transport().sent.isEmpty());
    EXPECT_FALSE(session->room().word);
    // A refused position must not use up a sequence number: the first one accepted below still
    // gets 1.
    EXPECT_EQ(session->arbiter().seq, 0);

    sameScript();
    session->sendManualPosition(4);
    EXPECT_EQ(sentOfType("position"), (QList<QJsonObject>{{{"type", "position"}, {"word", 4}, {"seq", 1},
                                                            {"source", "manual"}, {"confidence", 1.0}}}));
}

TEST_F(SessionFollowing, ReadingStatusFollowsVoiceMatches)
{
    join();
    sameScript();
    auto readings = [&] {
        QList<bool> values;
        for (const QJsonObject& s : sentOfType("status"))
            values.append(s.value("reading").toBool());
        return values;
    };

    session->sendVoicePosition(1, 5); // reported at once
    EXPECT_EQ(readings(), QList<bool>{true});
    services.scheduler.advance(2);
    session->sendVoicePosition(2, 5); // 2 s apart: still reading
    services.scheduler.advance(2.4);
    EXPECT_EQ(readings(), QList<bool>{true});
    // 2.5 s after the last match it falls within the next half second.
    services.scheduler.advance(0.5);
    EXPECT_EQ(readings(), (QList<bool>{true, false}));

    // A manual move ends the reading at the next check.
    session->sendVoicePosition(3, 5);
    session->sendManualPosition(9);
    services.scheduler.advance(0.5);
    // The manual move ends the reading within half a second, without the 2.5 seconds that a silent
    // voice is given.
    EXPECT_EQ(readings(), (QList<bool>{true, false, true, false}));
}

TEST_F(SessionFollowing, AJoinedRestartsTheWatchFromNotReading)
{
    join();
    sameScript();
    session->sendVoicePosition(1, 5);
    transport().drop();
    services.scheduler.advance(1);
    transport().open();
    receive(SessionMessage{.type = "joined", .room = "ROOM"});
    // If the flag stayed true across the reconnection, the next match would look like no change
    // and the relay would never be told.
    EXPECT_FALSE(session->reportedReading());
    transport().sent.clear();
    session->sendVoicePosition(2, 5);
    EXPECT_EQ(sentOfType("status").size(), 1);
    EXPECT_TRUE(sentOfType("status")[0].value("reading").toBool());
}

TEST_F(SessionFollowing, RoomSnapshotBringsThePlaybackUpToNow)
{
    SharedSession::RoomState room;
    room.playback = PlaybackSync{.running = true, .pos = 2};
    room.playbackAt = services.clock.now().addSecs(-3);
    session->setRoom(room);
    EXPECT_DOUBLE_EQ(session->roomSnapshot().playback->elapsed, 3);
    // The three seconds are added to the snapshot's copy only. Were they written to the stored
    // playback, each further snapshot would count them again.
    EXPECT_EQ(session->room().playback->elapsed, 0);

    room.playbackAt = services.clock.now().addSecs(5);
    session->setRoom(room);
    // A start time five seconds ahead gives 0, not -5.
    EXPECT_EQ(session->roomSnapshot().playback->elapsed, 0);

    room.playbackAt.reset();
    session->setRoom(room);
    // Without a start time there is no age to add, so the snapshot equals the stored room.
    EXPECT_EQ(session->roomSnapshot(), room);
}
