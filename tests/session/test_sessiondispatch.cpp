/*
 * Feeds relay frames to a session and checks what each becomes: stored room state, a signal to the
 * screens, or a frame sent back. Positions and playback are stored whichever text is open, but
 * signalled only while the local script is the room's, and positions must also pass the arbiter.
 * Record requests wait in the session until a reading screen is registered, and rtc frames need a
 * registered call page. The fake clock and scheduler stand still between advances, so ages and
 * limits per minute can be checked exactly.
 */
#include "sessionfixture.h"

#include <QSignalSpy>

using namespace lisorel;
using namespace lisorel::test;

namespace {

// Records what the session hands to the reading screen and the main window.
struct Calls {
    QList<qint64> followed;
    QList<PlaybackSync> playbacks;
    QList<bool> voiceModes;
    QStringList order;

    // The separate lists cannot tell how signals of different kinds followed one another, so each
    // handler also adds to order. The handlers keep a pointer to this object, which must therefore
    // stay in place while the session can emit.
    void attach(SharedSession& session)
    {
        QObject::connect(&session, &SharedSession::followPosition, [this](qint64 word) {
            followed.append(word);
            order.append("follow");
        });
        QObject::connect(&session, &SharedSession::playbackReceived, [this](const PlaybackSync& p) {
            playbacks.append(p);
            order.append("playback");
        });
        QObject::connect(&session, &SharedSession::voiceModeReceived, [this](bool voice) {
            voiceModes.append(voice);
            order.append("voice");
        });
    }
};

const QString kText = QStringLiteral("Un texte commun");

// Builds the "joined" of a room already in use. Times are in milliseconds: 900 for the server and
// 400 for the playback make the playback half a second old. Passing a null positionFrom gives a
// position without a sender.
SessionMessage joinedWithState(const QString& scriptText, const std::optional<QString>& positionFrom = "p2")
{
    return SessionMessage{
        .serverTime = 900,
        .script = SharedScript{.text = scriptText, .hash = scriptHash(scriptText), .from = "p2"},
        .playback = SessionMessage::Playback{.running = true, .voice = true, .pos = 12.5, .wps = 2.5, .el = 30, .t = 400},
        .position = SessionMessage::RoomPosition{.word = 7, .from = positionFrom}};
}

} // namespace

class SessionDispatch : public SessionFixture {
protected:
    // Attached as soon as the base class has made the session, so that the signals of the first
    // join are caught.
    SessionDispatch() { calls.attach(*session); }
    Calls calls;
};

TEST_F(SessionDispatch, JoinedCatchesUpWithTheRoomsPlaybackAndPosition)
{
    session->setLocalScript(kText, {}, {}, {}, false);
    const QDateTime before = services.clock.now();
    join(joinedWithState(kText));

    // The stored playback keeps elapsed at 0 and holds its age in playbackAt, set back by 500 ms.
    // The copy that is signalled carries the age itself: (900 - 400) / 1000 = 0.5.
    const PlaybackSync stored{.running = true, .pos = 12.5, .wps = 2.5, .elapsed = 0, .el = 30};
    EXPECT_EQ(session->room().playback, stored);
    EXPECT_EQ(session->room().playbackAt, before.addMSecs(-500));
    EXPECT_EQ(session->room().word, 7);
    EXPECT_EQ(session->room().voice, true);

    EXPECT_EQ(calls.followed, QList<qint64>{7});
    PlaybackSync caughtUp = stored;
    caughtUp.elapsed = 0.5;
    EXPECT_EQ(calls.playbacks, QList<PlaybackSync>{caughtUp});
    // On a join the voice mode comes last, whereas a live playback frame signals it first.
    EXPECT_EQ(calls.order, (QStringList{"follow", "playback", "voice"}));
    EXPECT_EQ(session->arbiter().currentWord, 7);
    // The followed word also counts as the last one sent, although it came from the room.
    EXPECT_EQ(session->arbiter().lastSentWord, 7);
}

TEST_F(SessionDispatch, PlaybackAgeIsZeroWithoutUsableTimes)
{
    session->setLocalScript(kText, {}, {}, {}, false);
    // The four cases are a playback without a time, a time of 0, a playback later than the
    // server's clock, which would give -0.5 s, and no server time. Each must give an age of 0, not
    // a negative or made-up one.
    for (const auto& [serverTime, t] : {std::pair<std::optional<double>, std::optional<double>>{900, std::nullopt},
                                        {900, 0}, {400, 900}, {std::nullopt, 400}}) {
        // Each round joins again and signals again, so the list must be emptied for the count of
        // one to hold.
        calls.playbacks.clear();
        SessionMessage joined = joinedWithState(kText);
        joined.serverTime = serverTime;
        joined.playback->t = t;
        join(joined);
        ASSERT_EQ(calls.playbacks.size(), 1);
        EXPECT_EQ(calls.playbacks[0].elapsed, 0);
        EXPECT_EQ(session->room().playbackAt, services.clock.now());
    }
}

TEST_F(SessionDispatch, PlaybackAgeIsAtMostADay)
{
    // Whatever times a relay gives, the age is a number of seconds that the
    // clock can take.
    session->setLocalScript(kText, {}, {}, {}, false);
    // The first two differences go far beyond the limit and are held to it. The third is 3e5 ms,
    // so its age of 300 seconds passes unchanged.
    for (const auto& [serverTime, t] : {std::pair<double, double>{1e300, 400}, {9.2e18, 1}, {1e15, 1e15 - 3e5}}) {
        calls.playbacks.clear();
        SessionMessage joined = joinedWithState(kText);
        joined.serverTime = serverTime;
        joined.playback->t = t;
        join(joined);
        const double age = std::min((serverTime - t) / 1000, SharedSession::kLongestPlaybackAge);
        ASSERT_EQ(calls.playbacks.size(), 1);
        EXPECT_EQ(calls.playbacks[0].elapsed, age);
        // The age is bounded before it is turned into whole milliseconds: casting a value such as
        // 1e300 to qint64 directly would be undefined.
        EXPECT_EQ(session->room().playbackAt, services.clock.now().addMSecs(-qint64(age * 1000)));
    }
}

// A word number or a playback position means something only in the text it was counted in. While
// another text is open they are kept in room() and nothing is signalled.
TEST_F(SessionDispatch, JoinedStoresButFollowsNothingWhileTheScriptsDiffer)
{
    session->setLocalScript("Mon texte à moi", {}, {}, {}, false);
    join(joinedWithState(kText));
    EXPECT_EQ(session->room().word, 7);
    EXPECT_TRUE(session->room().playback);
    EXPECT_TRUE(calls.order.isEmpty());
}

// The room's position bears this member's own id, as when it comes back after a loss. It is
// stored, but must not move the reader, and the arbiter stays as new.
TEST_F(SessionDispatch, JoinedWithThisMembersOwnPositionDoesNotFollowIt)
{
    session->setLocalScript(kText, {}, {}, {}, false);
    join(joinedWithState(kText, QStringLiteral("me")));
    EXPECT_EQ(session->room().word, 7);
    EXPECT_TRUE(calls.followed.isEmpty());
    EXPECT_EQ(session->arbiter().currentWord, 0);
    EXPECT_FALSE(session->arbiter().lastSentWord);
}

TEST_F(SessionDispatch, JoinedGivesAnEmptyRoomTheLocalScript)
{
    session->setLocalScript(kText, "Titre", "DOC", {}, false);
    // Connects step by step because join() would clear the script frame that this test looks for.
    session->connect(QStringLiteral("ROOM"));
    transport().open();
    receive(SessionMessage{.type = "joined", .room = "ROOM", .you = "me"});
    const auto scripts = sentOfType("script");
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_EQ(scripts[0].value("text"), kText);
    EXPECT_EQ(scripts[0].value("doc"), "DOC");
    // The frame names no sender, yet the session files its own copy of the room script under its
    // id, "me".
    EXPECT_FALSE(scripts[0].contains("from"));
    EXPECT_EQ(session->roomScript()->from, "me");
}

TEST_F(SessionDispatch, JoinedWithoutLocalScriptSendsNothing)
{
    join();
    EXPECT_FALSE(session->roomScript());
    EXPECT_TRUE(sentOfType("script").isEmpty());
}

TEST_F(SessionDispatch, JoinedAnnouncesEveryFlagAgainInOrder)
{
    // The relay may still hold the flags of before: those turned off while the
    // connection was lost are told as much as those on.
    for (const bool on : {true, false}) {
        join();
        // The flags first take the opposite value and change only while there is no connection.
        // The frames after "joined" must therefore carry the current values, not those the relay
        // last heard.
        session->setInCall(!on);
        session->setTemoinOn(!on);
        session->setLocalRecording(!on);
        transport().drop();
        session->setInCall(on);
        session->setTemoinOn(on);
        session->setLocalRecording(on);
        services.scheduler.advance(1);
        transport().open();
        // Removes the join frame, leaving only what the session sends in answer to "joined".
        transport().sent.clear();
        receive(SessionMessage{.type = "joined", .room = "ROOM"});
        // Reading is false in both rounds: unlike the other three flags, it starts again from not
        // reading.
        EXPECT_EQ(sent(), (QList<QJsonObject>{{{"type", "status"}, {"call", on}},
                                              {{"type", "status"}, {"temoin", on}},
                                              {{"type", "status"}, {"rec", on}},
                                              {{"type", "status"}, {"reading", false}}}))
            << on;
        session->leave();
    }
}

TEST_F(SessionDispatch, JoinedKeepsTheRoomCodeWithoutRoomAndEmptiesIce)
{
    join(SessionMessage{.ice = QList<IceServer>{{.urls = {"stun:a"}}}});
    EXPECT_EQ(session->iceServers().size(), 1);
    // The two missing fields are treated differently: without a room the known code stays, but
    // without ice the servers of the previous "joined" are dropped.
    receive(R"({"type":"joined"})");
    EXPECT_EQ(session->roomCode(), "ROOM");
    EXPECT_TRUE(session->iceServers().isEmpty());
}

TEST_F(SessionDispatch, PositionsAreFollowedThroughTheArbiterOnlyWithTheSameScript)
{
    join();
    sameScript(kText);
    receive(R"({"type":"position","word":5,"from":"p2"})"); // no seq, source, confidence: 0, voice, 1.0
    EXPECT_EQ(calls.followed, QList<qint64>{5});
    // Neither of these two is followed, the first for repeating seq 0 and the second for having no
    // sender, but both still update the stored word.
    receive(R"({"type":"position","word":6,"from":"p2","seq":0})"); // same seq as the defaulted one
    receive(R"({"type":"position","word":6})");                     // no sender
    EXPECT_EQ(calls.followed, QList<qint64>{5});
    EXPECT_EQ(session->room().word, 6);
    // This member's own move, passed back by a relay, is not followed.
    receive(R"({"type":"position","word":5,"from":"me","seq":1,"source":"manual"})");
    EXPECT_EQ(calls.followed, QList<qint64>{5});

    // A manual move from p2 with a higher seq would get past the arbiter, so the differing script
    // is the only thing that can hold back the position that follows.
    session->setLocalScript("Autre chose", {}, {}, {}, false);
    receive(R"({"type":"position","word":9,"from":"p2","seq":4,"source":"manual"})");
    EXPECT_EQ(session->room().word, 9);
    EXPECT_EQ(calls.followed, QList<qint64>{5});
}

TEST_F(SessionDispatch, PlaybackNeedsRunningAndFollowsWithTheSameScript)
{
    join();
    sameScript(kText);
    receive(R"({"type":"playback","pos":3,"voice":true})"); // no running: not even stored
    EXPECT_FALSE(session->room().playback);
    EXPECT_FALSE(session->room().voice);

    // A playback bearing this member's own id is still passed on, unlike a position.
    receive(R"({"type":"playback","running":true,"pos":3,"wps":2,"el":4.5,"voice":false,"from":"me"})");
    const PlaybackSync expected{.running = true, .pos = 3, .wps = 2, .elapsed = 0, .el = 4.5};
    EXPECT_EQ(calls.order, (QStringList{"voice", "playback"}));
    EXPECT_EQ(calls.playbacks, QList<PlaybackSync>{expected});
    EXPECT_EQ(session->room().playbackAt, services.clock.now());

    // A frame without voice keeps the stored mode and signals no second change.
    receive(R"({"type":"playback","running":false})");
    EXPECT_EQ(session->room().voice, false); // left as it was
    EXPECT_EQ(calls.voiceModes, QList<bool>{false});
}

TEST_F(SessionDispatch, RecordActions)
{
    QStringList events;
    SharedSession* s = session.get();
    QObject::connect(s, &SharedSession::recordRequestedOutsidePrompter, [&] { events.append("outside"); });
    QObject::connect(s, &SharedSession::recordStopRequested, [&] { events.append("stop"); });
    QObject::connect(s, &SharedSession::recordCancelled, [&](const QString& m) { events.append("cancel:" + m); });
    join();

    // No reading screen: the requests wait for one.
    receive(R"({"type":"record","action":"prepare"})"); // no prep: ignored
    receive(R"({"type":"record","action":"prepare","prep":"ab12cd34","from":"p2"})");
    EXPECT_EQ(session->pendingRecordPrepare(), "ab12cd34");
    receive(R"({"type":"record","action":"cancel"})");
    EXPECT_FALSE(session->pendingRecordPrepare());
    receive(R"({"type":"record","action":"start","from":"p2"})");
    // The frame gave no countdown, so the pending start holds the default of 3 seconds.
    EXPECT_EQ(session->pendingRecordStart(), 3);
    receive(R"({"type":"record","action":"rewind"})"); // unknown: a stop
    EXPECT_FALSE(session->pendingRecordStart());
    // The cancel carries an empty text because its frame had none. The prepare without a prep left
    // no trace here.
    EXPECT_EQ(events, (QStringList{"outside", "cancel:", "outside", "stop"}));

    // With a reading screen shown, it gets them.
    QStringList screen;
    const SharedSession::ScreenRegistration shown = session->registerScreen();
    QObject::connect(s, &SharedSession::recordPrepareRequested, [&](const QString& prep) { screen.append("prepare:" + prep); });
    QObject::connect(s, &SharedSession::recordStartRequested,
                     [&](int countdown) { screen.append("start:" + QString::number(countdown)); });
    receive(R"({"type":"record","action":"prepare","prep":"ff00ff00"})");
    receive(R"({"type":"record","action":"start","countdown":5})");
    // Beyond what an int holds, or below 0: within what a countdown is.
    receive(R"({"type":"record","action":"start","countdown":4294967299})");
    receive(R"({"type":"record","action":"start","countdown":-4294967295})");
    receive(R"({"type":"record"})");
    // The large values are 2^32 + 3 and 1 - 2^32, which would pass as 3 and 1 if cut to 32 bits.
    // They must be bounded in a wider type first, which gives 60 and 0.
    EXPECT_EQ(screen, (QStringList{"prepare:ff00ff00", "start:5", "start:60", "start:0"}));
    EXPECT_EQ(events.last(), "stop");
    // With a screen registered the prepare was signalled directly, so nothing is left waiting.
    EXPECT_FALSE(session->pendingRecordPrepare());
}

TEST_F(SessionDispatch, TemoinLinksNeedAValidTokenAndNameTheSender)
{
    QStringList available;
    QObject::connect(session.get(), &SharedSession::temoinAvailable,
                     [&](const QString& token, const std::optional<QString>& owner,
                         const std::optional<QDateTime>& expiry, const QString& name) {
                         // A link announced by another member comes with neither an owner nor an
                         // expiry.
                         EXPECT_FALSE(owner);
                         EXPECT_FALSE(expiry);
                         available.append(token + "/" + name);
                     });
    join();
    presence({{"p2", "Léa"}});
    const QString token = QStringLiteral("0123456789abcdef0123456789abcdef");
    // The same token in upper case is not valid and must not be announced at all.
    receive(SessionMessage{.type = "temoin", .from = "p2", .temoin = token.toUpper()});
    EXPECT_TRUE(available.isEmpty());
    receive(SessionMessage{.type = "temoin", .from = "p2", .temoin = token});
    // This sender is not in the presence list. The link still arrives, but with an empty name, and
    // since it is the latest, lastTemoin() has an empty from too.
    receive(SessionMessage{.type = "temoin", .from = "gone", .temoin = token});
    EXPECT_EQ(available, (QStringList{token + "/Léa", token + "/"}));
    ASSERT_TRUE(session->lastTemoin());
    EXPECT_EQ(session->lastTemoin()->url, session->temoinPageURL(token));
    // The token stands after the #, a part of the address that browsers do not send to the server.
    EXPECT_TRUE(session->lastTemoin()->url.endsWith("/temoin.html#" + token));
    EXPECT_EQ(session->lastTemoin()->from, "");
}

TEST_F(SessionDispatch, EachMemberIsHeardForAFewTemoinsAMinute)
{
    QStringList senders;
    QObject::connect(session.get(), &SharedSession::temoinAvailable,
                     [&](const QString&, const std::optional<QString>&, const std::optional<QDateTime>&,
                         const QString& name) { senders.append(name); });
    join();
    presence({{"p2", "Léa"}, {"p3", "Max"}});
    // Turns each number into a token of 32 hexadecimal digits padded with zeros, so 255 gives
    // thirty zeros and then ff. The tokens of one call are thus valid and all different, and only
    // the limit can hold them back.
    const auto announce = [&](const QString& from, int count) {
        for (int i = 0; i < count; ++i)
            receive(SessionMessage{.type = "temoin", .from = from,
                                   .temoin = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'))});
    };
    announce("p2", 300);
    // The limit is counted for each sender: p2 has used up its share, and p3 must still be heard.
    announce("p3", 1);
    EXPECT_EQ(senders.count("Léa"), SharedSession::kTemoinsPerMinute);
    EXPECT_EQ(senders.count("Max"), 1);

    // At 59 seconds the minute is not over and p2 stays unheard. One second later its whole
    // allowance is back, not just one place.
    services.scheduler.advance(59);
    announce("p2", 1);
    EXPECT_EQ(senders.count("Léa"), SharedSession::kTemoinsPerMinute);
    services.scheduler.advance(1);
    announce("p2", 300);
    EXPECT_EQ(senders.count("Léa"), 2 * SharedSession::kTemoinsPerMinute);
}

TEST_F(SessionDispatch, OneRoomAddsAtMostAHundredTemoinsWhoeverAnnouncesThem)
{
    int added = 0;
    QObject::connect(session.get(), &SharedSession::temoinAvailable, [&] { ++added; });
    join();
    // A member that leaves and joins again comes back under a new id each time.
    for (int id = 0; id < 12; ++id) {
        // No time passes and each id stays within its own limit, so only the limit of the room can
        // stop the count. The twelve ids must together offer more than kTemoinsPerRoom, which has
        // to stay true if either constant changes. Steps of 100 between ids keep the tokens apart
        // as long as kTemoinsPerMinute is at most 100.
        for (int i = 0; i < SharedSession::kTemoinsPerMinute; ++i)
            receive(SessionMessage{.type = "temoin",
                                   .from = QStringLiteral("p%1").arg(id),
                                   .temoin = QStringLiteral("%1").arg(id * 100 + i, 32, 16, QLatin1Char('0'))});
    }
    EXPECT_EQ(added, SharedSession::kTemoinsPerRoom);

    // Another room has its own hundred.
    join(SessionMessage{.room = "AUTRE"});
    // p50 has announced nothing before, so its own limit cannot be what decides here.
    receive(SessionMessage{.type = "temoin", .from = "p50", .temoin = QString(32, QLatin1Char('e'))});
    EXPECT_EQ(added, SharedSession::kTemoinsPerRoom + 1);
}

TEST_F(SessionDispatch, TemoinTakenRefusesTheSwitch)
{
    join();
    session->setTemoinWanted(true);
    session->setTemoinOn(true);
    // The wish turns off after both texts are set, so that whoever follows it can show why.
    QStringList textsWhenOff;
    // The handler reads both texts at the moment the wish changes. A text set only afterwards
    // would show up as an empty string.
    QObject::connect(session.get(), &SharedSession::temoinWantedChanged, [&] {
        textsWhenOff << session->temoinRefusal().value_or("") << session->temoinStatus().value_or("");
    });
    receive(R"({"type":"temoin-taken","name":"Léa"})");
    const QString text = "🎞 Léa filme déjà le témoin : une seule personne à la fois.";
    EXPECT_FALSE(session->temoinOn());
    EXPECT_EQ(session->temoinRefusal(), text);
    EXPECT_EQ(session->temoinStatus(), text);
    EXPECT_FALSE(session->temoinWanted());
    EXPECT_EQ(textsWhenOff, (QStringList{text, text}));
    // The refusal turns off the stored setting as well, not just the value in memory.
    EXPECT_EQ(services.defaults.boolean("call.temoin"), false);

    // Without a name the text falls back to "Quelqu'un".
    receive(R"({"type":"temoin-taken"})");
    EXPECT_EQ(session->temoinRefusal(), "🎞 Quelqu'un filme déjà le témoin : une seule personne à la fois.");
}

TEST_F(SessionDispatch, RtcFramesGoToTheCallPageAsCompactJson)
{
    join();
    QStringList page;
    const auto callPage = session->registerCallPage();
    QObject::connect(session.get(), &SharedSession::rtcReceived,
                     [&](const QString& from, const QString& data) { page.append(from + " " + data); });
    receive(R"({"type":"rtc", "from":"p2", "data": {"sdp": "x", "n": [1, 2]}})");
    receive(R"({"type":"rtc","from":"p2","data":"juste un texte"})"); // not a payload: dropped
    receive(R"({"type":"rtc","from":"p2","data":[true]})");
    // The payload is written anew without spaces and with sorted keys, so n comes before sdp
    // whatever the order received. Objects and arrays pass, a bare string does not.
    EXPECT_EQ(page, (QStringList{R"(p2 {"n":[1,2],"sdp":"x"})", "p2 [true]"}));
}

TEST_F(SessionDispatch, RtcWithoutCallPageIsAnsweredOncePerMinuteButNeverADiagnostic)
{
    join();
    const QString frame = R"({"type":"rtc","from":"p2","data":{"sdp":"x"}})";
    receive(frame);
    receive(frame);
    // A diagnostic must get no answer: the answer is itself a diagnostic, so two apps without a
    // call page would otherwise keep replying to each other.
    receive(R"({"type":"rtc","from":"p3","data":{"diag":{"state":"perdu"}}})");
    const auto answers = sentOfType("rtc");
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].value("to"), "p2");
    EXPECT_EQ(answers[0].value("data"),
              (QJsonObject{{"diag", QJsonObject{{"state", "message perdu dans l'app (pas de page d'appel)"}}}}));
    // A full minute after the first answer the same sender is told again.
    services.scheduler.advance(60);
    receive(frame);
    EXPECT_EQ(sentOfType("rtc").size(), 2);
}

TEST_F(SessionDispatch, OtherFramesHoldingRtcInQuotesStillArrive)
{
    join();
    QStringList offered;
    QObject::connect(session.get(), &SharedSession::roomScriptReceived,
                     [&](const SharedScript& s, const QString&) { offered.append(s.text); });
    // Its title makes the frame hold "rtc" between quotes.
    const QString text = QStringLiteral("Un texte");
    // A frame must be sorted by its type, not by finding "rtc" somewhere in its text, or this
    // script would be taken for a call message and lost.
    const QString frame = encodeMessage(
        SessionMessage{.type = "script", .text = text, .hash = scriptHash(text), .title = "rtc", .from = "p2"});
    // Confirms that the encoded frame does hold the quoted word, without which the test would show
    // nothing.
    ASSERT_TRUE(frame.contains(R"("rtc")"));
    receive(frame);
    EXPECT_EQ(offered, QStringList{text});
    receive(R"({"type":"rtc","data":{}})"); // no sender: reaches the dispatcher, ignored there
}

TEST_F(SessionDispatch, PresenceAndBadFrames)
{
    join();
    presence({{"p2", "Léa"}});
    // Created after the first presence, so that only changes caused by the bad frames are counted.
    QSignalSpy members(session.get(), &SharedSession::membersChanged);
    // Text that is not JSON, a member without a name and a frame without a type: each is dropped
    // whole, leaving the members and the connection as they were.
    for (const char* bad : {"pas du json", R"({"type":"presence","members":[{"id":"x"}]})", R"({"members":[]})"})
        receive(QString::fromUtf8(bad));
    EXPECT_EQ(members.count(), 0);
    EXPECT_EQ(session->state(), SharedSession::State::connected());
    // A presence without a member list is valid, unlike the frames above, and means that nobody
    // else is there.
    receive(R"({"type":"presence"})");
    EXPECT_TRUE(session->members().isEmpty());
}
