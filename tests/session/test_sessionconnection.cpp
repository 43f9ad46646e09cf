/*
 * Drives a shared session through connecting, joining, loss, reconnection, leaving and relay
 * errors, with fake transports in place of sockets and a scheduler that the tests advance by hand.
 * Each test makes the session open a transport, feeds that transport frames or drops it, then
 * reads back the state, the frames sent and how many transports were made. transport() gives the
 * newest one, so a test that needs an earlier transport must take a reference before the session
 * opens the next.
 */
#include "sessionfixture.h"

using namespace lisorel;
using namespace lisorel::test;

using SessionConnectionTest = SessionFixture;

namespace {
using Kind = SharedSession::State::Kind;
}

TEST_F(SessionConnectionTest, CreateSendsCreateWhenTheSocketOpensAndJoinedConnects)
{
    // The spaces around the name must be gone from the frame: it goes out as "Léa".
    session->setDisplayName("  Léa ");
    session->connect();
    EXPECT_EQ(session->state(), SharedSession::State::connecting());
    EXPECT_EQ(transport().url, QUrl("wss://relais.test/relais"));
    EXPECT_TRUE(transport().sent.isEmpty());
    transport().open();
    ASSERT_EQ(transport().sent.size(), 1);
    // Compared as text, so the keys must come in alphabetical order, without spaces between them.
    EXPECT_EQ(transport().sent[0], R"({"clientId":"CLIENT-1","name":"Léa","protocol":1,"type":"create"})");

    receive(SessionMessage{.type = "joined", .room = "K7P2QX", .you = "p1"});
    EXPECT_EQ(session->state(), SharedSession::State::connected());
    EXPECT_EQ(session->roomCode(), "K7P2QX");
    EXPECT_EQ(session->myID(), "p1");

    // A reconnection joins the room it got under the client's own id, never the
    // participant id the others know: the relay takes only the latter from the
    // same address, and a member whose address changed would lose its place.
    transport().drop();
    // The first attempt comes one second after the loss. From here transport() is the new one, and
    // its first frame is a join holding the room code learned from "joined", not a second create.
    services.scheduler.advance(1);
    transport().open();
    EXPECT_EQ(transport().sent[0], R"({"clientId":"CLIENT-1","name":"Léa","protocol":1,"room":"K7P2QX","type":"join"})");
}

// " k7p-2qx " loses its spaces and dash and turns to upper case. The cleaned code is known at
// once, before the socket opens, and is the one sent.
TEST_F(SessionConnectionTest, JoinKeepsLettersAndDigitsOfTheTypedCode)
{
    session->join(" k7p-2qx ");
    EXPECT_EQ(session->roomCode(), "K7P2QX");
    transport().open();
    EXPECT_TRUE(transport().sent[0].contains(R"("room":"K7P2QX")"));

    // Nothing left: nothing happens at all, the current session stays.
    session->join(" - -  ");
    // Still the one transport of the first join: a code reduced to nothing must neither open
    // another nor end the one in use.
    EXPECT_EQ(transports.made.size(), 1);
    EXPECT_EQ(session->roomCode(), "K7P2QX");
    EXPECT_FALSE(transport().over);
}

TEST_F(SessionConnectionTest, ConnectWhileConnectedLeavesTheOldTransportAndIgnoresIt)
{
    join();
    FakeTransport& old = transport();
    session->connect(QStringLiteral("AUTRE"));
    // The list holds the leave alone because join() of the fixture hands over a transport whose
    // earlier frames are already cleared.
    EXPECT_EQ(old.sent, QStringList{R"({"type":"leave"})"});
    EXPECT_TRUE(old.closedByOwner);
    ASSERT_EQ(transports.made.size(), 2);

    // Events of the old transport that still come are not heard.
    old.over = false;
    // If either event were still heard, the room would turn to VIEUX or the state would leave
    // connecting.
    old.receive(encodeMessage(SessionMessage{.type = "joined", .room = "VIEUX"}));
    old.drop();
    EXPECT_EQ(session->state(), SharedSession::State::connecting());
    EXPECT_EQ(session->roomCode(), "AUTRE");
}

TEST_F(SessionConnectionTest, AddressIsTrimmedAndMustBeWsOrWss)
{
    // The scheme is accepted in upper case too. The last address has a valid scheme but a broken
    // host in brackets, so checking the scheme alone would let it through.
    const std::pair<const char*, bool> cases[] = {
        {"  ws://127.0.0.1:9/relais \t", true}, {"WSS://relais.test/relais", true}, {"https://relais.test/relais", false},
        {"relais.test/relais", false},          {"", false},                         {"ws://[bad/relais", false},
    };
    for (const auto& [address, valid] : cases) {
        session->setServerURL(QString::fromUtf8(address));
        // Earlier cases have already made transports, so the count is taken anew and a refused
        // address is recognised by its staying the same.
        const auto before = transports.made.size();
        session->connect(QStringLiteral("ROOM"));
        if (valid) {
            EXPECT_EQ(session->state(), SharedSession::State::connecting()) << address;
            EXPECT_EQ(transport().url, QUrl(QString::fromUtf8(address).trimmed())) << address;
        } else {
            EXPECT_EQ(session->state(), SharedSession::State::failed("Adresse technique invalide (ws:// ou wss://)"))
                << address;
            EXPECT_EQ(transports.made.size(), before) << address;
        }
    }

    // Reconnections use the trimmed address too.
    session->setServerURL(" ws://127.0.0.1:9/relais ");
    join();
    transport().drop();
    services.scheduler.advance(1);
    EXPECT_EQ(transport().url, QUrl("ws://127.0.0.1:9/relais"));
}

TEST_F(SessionConnectionTest, ReconnectionBacksOffAndStartsAgainAfterJoined)
{
    join();
    // The wait doubles from one second and is held at 10, so the fifth is 10 rather than 16.
    const double expected[] = {1, 2, 4, 8, 10, 10};
    for (double delay : expected) {
        const auto before = transports.made.size();
        // Each new transport is dropped without ever getting a "joined", which is what makes the
        // wait grow from one round to the next.
        transport().drop();
        EXPECT_EQ(session->state().kind, Kind::Reconnecting);
        // Checked from both sides: no transport a hundredth of a second early, exactly one when
        // the delay is complete.
        services.scheduler.advance(delay - 0.01);
        EXPECT_EQ(transports.made.size(), before);
        services.scheduler.advance(0.01);
        ASSERT_EQ(transports.made.size(), before + 1);
        EXPECT_EQ(session->state().kind, Kind::Reconnecting); // until "joined"
    }
    // A connection lost right after its "joined" keeps the delay it had...
    transport().open();
    receive(SessionMessage{.type = "joined", .room = "ROOM"});
    transport().drop();
    services.scheduler.advance(9.99);
    // One transport from join() and six from the loop make 7. The eighth must again wait the full
    // 10 seconds.
    EXPECT_EQ(transports.made.size(), 7);
    services.scheduler.advance(0.01);
    ASSERT_EQ(transports.made.size(), 8);
    // ...one that held starts again from the shortest.
    transport().open();
    receive(SessionMessage{.type = "joined", .room = "ROOM"});
    // A connection must last this long after its "joined" to bring the wait back to one second.
    // Without that, a relay that accepts and drops at once would be called again every second.
    services.scheduler.advance(SharedSession::kSteadyConnectionSeconds);
    transport().drop();
    services.scheduler.advance(1);
    EXPECT_EQ(transports.made.size(), 9);
}

// The address turns bad while the session is connected. Thirty seconds are far beyond the first
// wait of one second, yet no second transport is made. The state stays Reconnecting, whereas a
// direct connect() with a bad address ends in failed.
TEST_F(SessionConnectionTest, AnAddressThatNoLongerHoldsEndsTheAttempts)
{
    join();
    session->setServerURL("http://ailleurs");
    transport().drop();
    services.scheduler.advance(30);
    EXPECT_EQ(transports.made.size(), 1);
    EXPECT_EQ(session->state().kind, Kind::Reconnecting);
}

TEST_F(SessionConnectionTest, LeaveWhileReconnectingCancelsTheAttemptAndSendsNothing)
{
    join();
    transport().drop();
    session->leave();
    EXPECT_EQ(session->state(), SharedSession::State::idle());
    // Longer than the longest wait of 10 seconds, so an attempt still scheduled would have shown
    // itself as a second transport.
    services.scheduler.advance(30);
    EXPECT_EQ(transports.made.size(), 1);
    // The lost transport is still the newest, so this shows that no leave was written to a dead
    // socket.
    EXPECT_TRUE(transport().sent.isEmpty());
}

TEST_F(SessionConnectionTest, LeaveSendsLeaveAndResetsTheRoomButKeepsTheRest)
{
    session->setLocalScript("Texte", {}, {}, {}, false);
    // Gives leave() something to clear: a room script and a position here, members just after.
    join(SessionMessage{.script = SharedScript{.text = "Texte", .hash = scriptHash("Texte"), .from = "p2"},
                        .position = SessionMessage::RoomPosition{.word = 4}});
    presence({{"p2", "Léa"}});
    session->setLocalRecording(true);
    // Drops the frames sent so far, so that the check below can require the leave and nothing
    // else.
    transport().sent.clear();
    // The reference stays valid after leaving because transports.made shares the ownership of each
    // transport.
    FakeTransport& current = transport();

    session->leave();
    EXPECT_EQ(current.sent, QStringList{R"({"type":"leave"})"});
    EXPECT_TRUE(current.closedByOwner);
    EXPECT_EQ(session->state(), SharedSession::State::idle());
    EXPECT_FALSE(session->roomCode());
    EXPECT_TRUE(session->members().isEmpty());
    EXPECT_FALSE(session->roomScript());
    EXPECT_EQ(session->room(), SharedSession::RoomState());
    EXPECT_EQ(session->arbiter().currentWord, 0);
    // Kept: the local script, the id, the recording flag.
    EXPECT_TRUE(session->localScript());
    EXPECT_EQ(session->myID(), "me");
    EXPECT_TRUE(session->localRecording());
}

// These codes end the session for good. The session's own text for the code wins over the relay's
// message, the room code is forgotten, and no attempt follows.
TEST_F(SessionConnectionTest, EndingErrorsFailWithTheirTextAndNeverReconnect)
{
    const std::pair<const char*, const char*> codes[] = {
        {"room_not_found", "Séance introuvable (code erroné ou séance terminée)"},
        {"room_full", "Séance complète (8 personnes)"},
        {"server_full", "Trop de monde en ce moment, réessaie plus tard"},
        {"too_many_rooms", "Trop de séances ouvertes depuis cette connexion, fermes-en une"},
        {"too_many_attempts", "Trop de codes erronés, réessaie dans 10 minutes"},
        {"too_many_connections", "Trop de connexions depuis cette adresse"},
    };
    for (const auto& [code, text] : codes) {
        // From the second case on, this starts from the failed state of the case before, so it
        // also shows that a failed session can connect again.
        session->connect(QStringLiteral("ROOM"));
        FakeTransport& attempt = transport();
        attempt.open();
        receive(SessionMessage{.type = "error", .code = code, .message = "ignoré"});
        EXPECT_EQ(session->state(), SharedSession::State::failed(text)) << code;
        EXPECT_EQ(session->lastError(), text) << code;
        EXPECT_TRUE(attempt.closedByOwner) << code;
        EXPECT_FALSE(session->roomCode()) << code;
        const auto made = transports.made.size();
        attempt.over = false;
        // A loss reported after the session has closed the transport must not start the
        // reconnection either.
        attempt.drop();
        services.scheduler.advance(30);
        EXPECT_EQ(transports.made.size(), made) << code;
    }
}

TEST_F(SessionConnectionTest, TheRoomsTextAndTheTemoinsNewsEndWithTheSeance)
{
    const QString kTemoin = QStringLiteral("0123456789abcdef0123456789abcdef");
    struct Case {
        const char* what;
        std::function<void()> end;
    };
    // Both ends run on the same session, so the second round also needs a room that can be joined
    // and filled again after the first.
    for (const Case& c :
         {Case{"left", [this] { session->leave(); }},
          Case{"ended by the relay", [this] { receive(SessionMessage{.type = "error", .code = "room_full"}); }}}) {
        SCOPED_TRACE(c.what);
        join(SessionMessage{.script = SharedScript{.text = "Texte", .hash = scriptHash("Texte"), .from = "p2"},
                            .position = SessionMessage::RoomPosition{.word = 4}});
        presence({{"p2", "Léa"}});
        session->temoinUploaded(kTemoin, std::nullopt, std::nullopt);
        // All three must be there first, or finding them gone afterwards would prove nothing.
        ASSERT_TRUE(session->roomScript() && session->temoinStatus() && session->lastTemoin());
        c.end();
        EXPECT_FALSE(session->roomScript());
        EXPECT_EQ(session->room(), SharedSession::RoomState());
        EXPECT_FALSE(session->temoinStatus());
        EXPECT_FALSE(session->lastTemoin());
    }
}

TEST_F(SessionConnectionTest, OtherErrorsOnlySetTheLastError)
{
    join();
    receive(SessionMessage{.type = "error", .code = "busy"});
    // Without a message the text is built around the code, and a missing code leaves the
    // parentheses empty.
    EXPECT_EQ(session->lastError(), "Problème de connexion (busy)");
    receive(SessionMessage{.type = "error"});
    EXPECT_EQ(session->lastError(), "Problème de connexion ()");
    receive(SessionMessage{.type = "error", .code = "busy", .message = "Le relais redémarre"});
    EXPECT_EQ(session->lastError(), "Le relais redémarre");
    // What a relay says itself is shown on one line and cut short.
    const QString limit = QString(SharedSession::kRelayMessageLimit, QLatin1Char('m'));
    receive(SessionMessage{.type = "error", .code = "busy", .message = limit + QString(100'000, QLatin1Char('x'))});
    EXPECT_EQ(session->lastError(), limit + QStringLiteral("…"));
    // The limit applies to the code between the parentheses, not to the whole sentence, so the
    // closing parenthesis survives the cut.
    receive(SessionMessage{.type = "error", .code = QString(100'000, QLatin1Char('c'))});
    EXPECT_EQ(session->lastError(),
              QStringLiteral("Problème de connexion (") + QString(SharedSession::kRelayMessageLimit, QLatin1Char('c'))
                  + QStringLiteral("…)"));
    // The line break becomes one space, and so does the tab together with the space after it.
    receive(SessionMessage{.type = "error", .code = "busy", .message = "Le relais\nredémarre\t bientôt"});
    EXPECT_EQ(session->lastError(), "Le relais redémarre bientôt");
    EXPECT_EQ(session->state(), SharedSession::State::connected());
    EXPECT_FALSE(transport().over);

    // The next accepted connect clears it.
    session->connect();
    EXPECT_FALSE(session->lastError());
}

// Reconnection is for rooms that were joined. A first attempt that is lost fails with the
// transport's reason, or with a general text when it gives none.
TEST_F(SessionConnectionTest, ACreateThatNeverGotJoinedFailsWithTheReasonAndIsNotRetried)
{
    session->connect();
    transport().drop(QStringLiteral("Connexion refusée par le serveur"));
    EXPECT_EQ(session->state(), SharedSession::State::failed("Connexion refusée par le serveur"));
    session->connect();
    transport().drop(std::nullopt);
    EXPECT_EQ(session->state(), SharedSession::State::failed("Pas de connexion pour l'instant, réessaie dans un moment"));
    services.scheduler.advance(30);
    // One transport for each of the two connect() calls, and none added by the scheduler.
    EXPECT_EQ(transports.made.size(), 2);
}

TEST_F(SessionConnectionTest, DestroyingTheSessionLeavesItsTransportAlone)
{
    join();
    // Held weakly so that the test does not keep the transport alive itself: transports.made must
    // still own it once the session is gone, or lock() would give null.
    std::weak_ptr<FakeTransport> weak = transports.made.back();
    session.reset();
    EXPECT_FALSE(weak.lock()->closedByOwner);
    EXPECT_TRUE(weak.lock()->sent.isEmpty());
    weak.lock()->receive(encodeMessage(SessionMessage{.type = "presence"})); // heard by nobody, no crash
    weak.lock()->drop();
}
