/*
 * Tests the session without a network: a fixture supplies settings, a scheduler moved by hand and
 * transports that the test opens, drops and feeds with messages. The tests act on the session,
 * then look at its getters, its change signals, the stored settings and the frames it sent. Most
 * connected cases begin with join() and go on with presence(), since names, readers and the status
 * text come from the member list.
 */
#include "sessionfixture.h"

#include "base/serveraddress.h"

#include <QSignalSpy>

using namespace lisorel;
using namespace lisorel::test;

using SessionModel = SessionFixture;

TEST(SessionSettings, FirstStartTakesTheDefaultRelayAndTheFirstName)
{
    TestServices services;
    FakeTransports transports;
    SharedSession session(services.services(), "id", transports.factory());
    EXPECT_EQ(session.serverURL(), SharedSession::defaultServerURL());
    EXPECT_TRUE(session.serverURL().startsWith("wss://"));
    EXPECT_TRUE(session.serverURL().endsWith("/relais"));
    EXPECT_EQ(session.displayName(), SharedSession::defaultDisplayName());
    // Building the session writes neither setting.
    EXPECT_FALSE(services.defaults.contains("session.serverURL"));
    EXPECT_FALSE(services.defaults.contains("session.name"));

    // The first word counts, whatever blanks surround it; a blank name gives an empty string, not
    // a missing one.
    EXPECT_EQ(SharedSession::firstNameOf("  Marie  Curie "), "Marie");
    EXPECT_EQ(SharedSession::firstNameOf("   "), "");
    EXPECT_EQ(SharedSession::firstNameOf(""), "");
}

TEST_F(SessionModel, TheCallPageAndTheTemoinsComeFromTheRelaysWebServer)
{
    const QString build = serverBase();
    // The scheme is matched without regard to case and blanks are trimmed; wss becomes https, ws
    // becomes http, and a port is kept. The loopback test takes the whole host:
    // 127.0.0.1.example.org merely begins like one and falls back to the build's server, as does
    // an https address, which is no relay address.
    const struct {
        const char* relay;
        QString web;
    } cases[] = {
        {"wss://relais.example.org/relais", "https://relais.example.org"},
        {" WSS://relais.example.org:8443/relais ", "https://relais.example.org:8443"},
        {"ws://127.0.0.1:8080/relais", "http://127.0.0.1:8080"},
        {"ws://localhost:8080/relais", "http://localhost:8080"},
        {"ws://[::1]:8080/relais", "http://[::1]:8080"},
        // Plain http goes nowhere but this computer: the build's server stands in.
        {"ws://192.168.1.20:8080/relais", build},
        {"ws://127.0.0.1.example.org/relais", build},
        {"https://relais.example.org/relais", build},
        {"pas une adresse", build},
        {"", build},
    };
    for (const auto& c : cases) {
        session->setServerURL(QString::fromUtf8(c.relay));
        EXPECT_EQ(session->webServer().toString().toStdString(), c.web.toStdString()) << c.relay;
        EXPECT_EQ(session->callPageURL().toString().toStdString(), (c.web + "/appel-mac.html").toStdString()) << c.relay;
        // The token follows the #, a part of the address that browsers do not send to the server.
        EXPECT_EQ(session->temoinPageURL("0123456789abcdef0123456789abcdef").toStdString(),
                  (c.web + "/temoin.html#0123456789abcdef0123456789abcdef").toStdString())
            << c.relay;
    }
}

TEST_F(SessionModel, SettingsAreWrittenOnEveryAssignmentButNotifyOnlyOnChange)
{
    QSignalSpy changed(session.get(), &SharedSession::displayNameChanged);
    int writes = 0;
    // The comparison adds 1 for the name's key and 0 for another, so writes to other settings are
    // not counted.
    services.defaults.addObserver([&](const QString& key) { writes += key == "session.name"; });
    // The fixture's name is already "Moi": the setting is written again, but no signal follows.
    session->setDisplayName("Moi");
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(changed.count(), 0);
    session->setDisplayName(" Léa ");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(services.defaults.string("session.name"), " Léa "); // as assigned, not trimmed

    session->setServerURL(" ws://ailleurs/relais ");
    EXPECT_EQ(services.defaults.string("session.serverURL"), " ws://ailleurs/relais ");
}

TEST_F(SessionModel, EffectiveNameTrimsSpacesButNotLineBreaks)
{
    // The no-break space and the em space are trimmed like ordinary blanks, while a line break
    // stays. A name with nothing left becomes "Invité".
    const std::pair<const char*, const char*> cases[] = {
        {"  Léa\t", "Léa"}, {"   ", "Invité"}, {"", "Invité"}, {"\u00a0Tom\u2003", "Tom"}, {"Léa\n", "Léa\n"},
    };
    for (const auto& [name, sent] : cases) {
        session->setDisplayName(QString::fromUtf8(name));
        EXPECT_EQ(session->effectiveName(), QString::fromUtf8(sent)) << name;
    }
}

TEST_F(SessionModel, StatusTextByState)
{
    EXPECT_EQ(session->statusText(), "Séance : non connecté");
    session->connect(QStringLiteral("ROOM"));
    EXPECT_EQ(session->statusText(), "Connexion…");
    transport().drop();
    EXPECT_EQ(session->statusText(), "Reconnexion…");
    session->leave();
    session->connect();
    transport().open();
    // The frame carries a code and no message, so the French text comes from the client itself.
    receive(SessionMessage{.type = "error", .code = "room_full"});
    EXPECT_EQ(session->statusText(), "⚠︎ Séance complète (8 personnes)");
}

TEST_F(SessionModel, StatusTextWhileConnected)
{
    join();
    EXPECT_EQ(session->statusText(), "En attente de l'autre");
    // An empty member list reads the same as no list yet.
    presence({});
    EXPECT_EQ(session->statusText(), "En attente de l'autre");

    // The second argument holds the ids of those who are reading: p3 gives "Tom lit", and two
    // readers below give the plural "lisent".
    presence({{"p2", "Léa"}, {"p3", "Tom"}}, {"p3"});
    EXPECT_EQ(session->statusText(), "Connecté avec Léa et Tom · Tom lit");

    // The local text and the room's differ in hash, which adds the warning at the end of the
    // status.
    session->setLocalScript("Mon texte", {}, {}, {}, false);
    receive(SessionMessage{.type = "script", .text = "Autre", .hash = scriptHash("Autre"), .from = "p2"});
    presence({{"p2", "Léa"}, {"p3", "Tom"}, {"p4", "Zoé"}}, {"p2", "p4"});
    EXPECT_EQ(session->statusText(), "Connecté avec Léa, Tom et Zoé · Léa et Zoé lisent · ⚠︎ texte différent");
}

TEST_F(SessionModel, LocalRecordingTellsTheRoomOfRealChangesWhileConnected)
{
    session->setLocalRecording(true); // not connected: nothing now, nothing later by this rule
    join();
    // The value was already true before joining, so this is no change and nothing is sent. Of the
    // three calls that follow, the repeated false is silent too, which leaves two frames.
    session->setLocalRecording(true);
    EXPECT_TRUE(sentOfType("status").isEmpty());
    session->setLocalRecording(false);
    session->setLocalRecording(false);
    session->setLocalRecording(true);
    const auto statuses = sentOfType("status");
    ASSERT_EQ(statuses.size(), 2);
    EXPECT_EQ(statuses[0], (QJsonObject{{"type", "status"}, {"rec", false}}));
    EXPECT_EQ(statuses[1], (QJsonObject{{"type", "status"}, {"rec", true}}));
}

TEST_F(SessionModel, MemberNameIsTheFirstWithThatId)
{
    join();
    receive(SessionMessage{.type = "presence",
                           .members = QList<SessionMember>{{.id = "a", .name = "Un"}, {.id = "a", .name = "Deux"}}});
    EXPECT_EQ(session->memberName(QStringLiteral("a")), "Un");
    EXPECT_FALSE(session->memberName(QStringLiteral("b")));
    EXPECT_FALSE(session->memberName(std::nullopt));
}

TEST_F(SessionModel, SendWithoutTransportDoesNothing)
{
    session->send(SessionMessage{.type = "leave"});
    join();
    session->leave();
    // leave has let go of the transport, so this neither sends a second frame nor opens a new
    // connection.
    session->send(SessionMessage{.type = "leave"});
    EXPECT_EQ(transports.made.size(), 1);
    EXPECT_EQ(sentOfType("leave").size(), 1); // the one of leave itself
}

TEST_F(SessionModel, EachNoticeIsClearedOnlyByItsOwnTimer)
{
    QSignalSpy changed(session.get(), &SharedSession::noticeChanged);
    session->showNotice("un");
    // Each notice has a timer of 4 s. "un" is due at 4 and "deux", posted at 3, at 7. At 4.5 the
    // first timer has fired and left "deux" alone; at 7 the second clears it. That makes three
    // changes: two posts and one clearing.
    services.scheduler.advance(3);
    session->showNotice("deux");
    services.scheduler.advance(1.5); // the first timer finds another text
    EXPECT_EQ(session->notice(), "deux");
    services.scheduler.advance(2.5);
    EXPECT_FALSE(session->notice());
    EXPECT_EQ(changed.count(), 3);

    // The same text twice: gone 4 s after the first posting.
    session->showNotice("trois");
    services.scheduler.advance(2);
    // The timer compares texts, not postings, so the first one also clears this repeat, 2 s after
    // it was posted.
    session->showNotice("trois");
    services.scheduler.advance(2);
    EXPECT_FALSE(session->notice());
}

TEST_F(SessionModel, AssigningTheSameValuesNotifiesNothing)
{
    join();
    presence({{"p2", "Léa"}});
    // The spies are created after the first presence, so they count just the repeated values
    // below.
    QSignalSpy members(session.get(), &SharedSession::membersChanged);
    QSignalSpy state(session.get(), &SharedSession::stateChanged);
    QSignalSpy room(session.get(), &SharedSession::roomChanged);
    presence({{"p2", "Léa"}});
    session->setRoom(session->room());
    session->setCallPanelOpen(false);
    receive(SessionMessage{.type = "joined", .room = "ROOM", .you = "me"});
    EXPECT_EQ(members.count(), 0);
    EXPECT_EQ(state.count(), 0);
    EXPECT_EQ(room.count(), 0);
}
