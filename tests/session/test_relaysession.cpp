// Clients (lisorel-sessionctl) reading together through the real relay on
// loopback: one instance, then three instances sharing rooms through Redis.
#include "relaydriver.h"

#include "script/sharedscript.h"

#include <QElapsedTimer>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>

using namespace lisorel::test;

namespace {

const QString kText = QStringLiteral("Bonjour à tous. Voici le texte que nous lisons ensemble ce matin.");

bool hasState(const QJsonObject& line, const QString& state) { return line.value("state").toString() == state; }

// The participant ids of a state line, in the room's order.
QStringList memberIds(const QJsonObject& line)
{
    QStringList ids;
    for (const QJsonValue& member : line.value("members").toArray())
        ids.append(member["id"].toString());
    return ids;
}

// Creates a room with `creator` and has the others join it; every one reads
// `kText` unless given another text.
QString meet(Client& creator, const QList<Client*>& others, const QList<QString>& texts = {})
{
    creator.command("script", {{"text", kText}, {"title", "Matin"}, {"doc", "DOC-1"}});
    creator.command("create");
    const QJsonObject joined = creator.waitForState("connected");
    const QString code = joined.value("room").toString();
    EXPECT_EQ(code.size(), 6) << "room code";
    for (int i = 0; i < others.size(); ++i) {
        const QString text = i < texts.size() ? texts[i] : kText;
        others[i]->command("script", {{"text", text}, {"title", "Matin"}, {"doc", "DOC-1"}});
        others[i]->command("join", {{"code", code.toLower()}});
        EXPECT_FALSE(others[i]->waitForState("connected").isEmpty()) << others[i]->name().toStdString();
    }
    const int everyone = int(others.size()) + 1;
    for (Client* client : QList<Client*>{&creator} + others) {
        EXPECT_FALSE(client->waitFor("state", [&](const QJsonObject& s) {
            return s.value("members").toArray().size() == everyone;
        }).isEmpty()) << client->name().toStdString() << " sees the whole room";
    }
    return code;
}

// Positions, an edit and a recording for all, between three members of which the
// third reads another text.
void readTogether(Client& a, Client& b, Client& c)
{
    EXPECT_EQ(a.lastState().value("match"), "same");
    EXPECT_EQ(b.lastState().value("match"), "same");
    EXPECT_EQ(c.lastState().value("match"), "different");
    EXPECT_TRUE(b.lastState().value("status").toString().startsWith("Connecté avec "));
    EXPECT_TRUE(c.lastState().value("status").toString().endsWith("⚠︎ texte différent"));

    // A reads by voice: B follows, C (another text) does not.
    int markB = b.mark();
    a.command("voice", {{"word", 5}, {"hits", 5}});
    EXPECT_EQ(b.waitFor("follow", {}, 15000, markB).value("word"), 5);
    // B moves by hand: a manual position wins over A's voice.
    int markA = a.mark();
    QElapsedTimer sinceManual;
    sinceManual.start();
    b.command("manual", {{"word", 9}});
    EXPECT_EQ(a.waitFor("follow", {}, 15000, markA).value("word"), 9);
    // A's voice right after B's manual move is held off on B for a second. B
    // moved after the command was sent and got A's position before it was seen
    // here: when that took less than the second, B must not follow. On a machine
    // too busy for that, there is nothing to tell.
    markB = b.mark();
    const int markC = c.mark();
    a.command("voice", {{"word", 11}, {"hits", 5}});
    const auto word11 = [](const QJsonObject& f) {
        return f.value("dir") == "in" && f.value("text").toString().contains("\"word\":11");
    };
    EXPECT_FALSE(b.waitFor("frame", word11, 15000, markB).isEmpty());
    const bool heldOff = sinceManual.elapsed() < 900;
    EXPECT_TRUE(b.sync());
    if (heldOff) {
        EXPECT_TRUE(b.waitFor("follow", {}, 0, markB).isEmpty());
    }
    EXPECT_FALSE(c.waitFor("frame", word11, 15000, markC).isEmpty());
    EXPECT_TRUE(c.sync());
    EXPECT_TRUE(c.events("follow").isEmpty());

    // The relay stamps who sent a position.
    const QJsonObject frame = b.waitFor("frame", [](const QJsonObject& f) {
        return f.value("dir") == "in" && f.value("text").toString().contains("\"type\":\"position\"");
    });
    EXPECT_TRUE(frame.value("text").toString().contains("\"from\":"));

    // A, whose text the room holds, edits it: B is offered the new text.
    markB = b.mark();
    const QString edited = kText + QStringLiteral(" Et une phrase de plus.");
    a.command("script", {{"text", edited}, {"title", "Matin"}, {"doc", "DOC-1"}, {"edit", true}});
    const QJsonObject offered = b.waitFor("roomScript", {}, 15000, markB);
    EXPECT_EQ(offered.value("text"), edited);
    EXPECT_EQ(offered.value("hash"), lisorel::scriptHash(edited));
    EXPECT_EQ(offered.value("name"), a.name());
    markB = b.mark();
    b.command("script", {{"text", edited}, {"title", "Matin"}, {"doc", "DOC-1"}});
    EXPECT_FALSE(b.waitFor("state", [&](const QJsonObject& s) {
        return s.value("match") == "same" && s.value("roomScriptHash") == lisorel::scriptHash(edited);
    }, 15000, markB).isEmpty()) << "B reads the edited text";

    // B records everybody; all start within a second; C stops them all.
    const int marks[] = {a.mark(), b.mark(), c.mark()};
    b.command("record", {{"start", true}});
    QList<qint64> starts;
    int i = 0;
    for (Client* client : {&a, &b, &c}) {
        const QJsonObject start = client->waitFor("recordStart", {}, 15000, marks[i++]);
        ASSERT_FALSE(start.isEmpty()) << client->name().toStdString() << " starts";
        EXPECT_EQ(start.value("countdown"), 3);
        starts.append(qint64(start.value("at").toDouble()));
    }
    EXPECT_LT(*std::max_element(starts.begin(), starts.end()) - *std::min_element(starts.begin(), starts.end()), 1000);
    for (Client* client : {&a, &b, &c}) {
        EXPECT_FALSE(client->waitFor("state", [](const QJsonObject& s) {
            const auto members = s.value("members").toArray();
            return std::all_of(members.begin(), members.end(), [](const QJsonValue& m) { return m["rec"].toBool(); });
        }).isEmpty()) << client->name().toStdString() << " sees everybody recording";
    }
    i = 0;
    c.command("record", {{"start", false}});
    for (Client* client : {&a, &b, &c})
        EXPECT_FALSE(client->waitFor("recordStop", {}, 15000, marks[i++]).isEmpty()) << client->name().toStdString();
}

class RelaySession : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (relayProgram().isEmpty())
            GTEST_SKIP() << "lisorel-relay is not built";
        printTranscriptsWhen([] { return ::testing::Test::HasFailure(); });
    }
};

} // namespace

TEST_F(RelaySession, ThreeClientsReadTogetherThenTheRelayGoesAway)
{
    RelayProcess relay;
    ASSERT_TRUE(relay.start()) << relay.output().toStdString();
    Client a("Alice"), b("Bruno"), c("Chloé");
    for (Client* client : {&a, &b, &c})
        ASSERT_TRUE(client->start(relay.url()));
    const QString code = meet(a, {&b, &c}, {kText, QStringLiteral("Un tout autre texte")});
    readTogether(a, b, c);

    // A wrong code is refused with its French text, and nothing retries it.
    Client d("Dora");
    ASSERT_TRUE(d.start(relay.url()));
    d.command("join", {{"code", code == "ZZZZZZ" ? "YYYYYY" : "ZZZZZZ"}});
    const QJsonObject refused = d.waitForState("failed");
    EXPECT_EQ(refused.value("message"), "Séance introuvable (code erroné ou séance terminée)");

    // The relay dies: everyone reconnects; it comes back without the room, which
    // is told as a séance the relay ended, not as a wrong code.
    const quint16 port = relay.port();
    const int marks[] = {a.mark(), b.mark(), c.mark()};
    relay.kill();
    int i = 0;
    for (Client* client : {&a, &b, &c})
        EXPECT_FALSE(client->waitForState("reconnecting", marks[i++]).isEmpty()) << client->name().toStdString();
    ASSERT_TRUE(relay.start(port)) << relay.output().toStdString();
    i = 0;
    for (Client* client : {&a, &b, &c}) {
        const QJsonObject failed = client->waitForState("failed", marks[i++], 30000);
        EXPECT_EQ(failed.value("message"),
                  "La séance s'est terminée côté relais (il a peut-être redémarré) : crée une nouvelle séance")
            << client->name().toStdString();
    }
}

TEST_F(RelaySession, RoomsSpreadOverThreeInstancesThroughRedis)
{
    RedisProcess redis;
    ASSERT_TRUE(redis.start()) << "redis-server";
    RelayProcess relays[3];
    for (RelayProcess& relay : relays)
        ASSERT_TRUE(relay.start(0, redis.address())) << relay.output().toStdString();

    // One client on each instance.
    Client a("Alice"), b("Bruno"), c("Chloé");
    ASSERT_TRUE(a.start(relays[0].url()));
    ASSERT_TRUE(b.start(relays[1].url()));
    ASSERT_TRUE(c.start(relays[2].url()));
    meet(a, {&b, &c}, {kText, QStringLiteral("Un tout autre texte")});
    readTogether(a, b, c);

    // B's instance restarts: B rejoins the room the others kept, in its place.
    const QStringList room = memberIds(b.lastState());
    ASSERT_EQ(room.size(), 3);
    const quint16 port = relays[1].port();
    const int markB = b.mark();
    relays[1].kill();
    // A report of before may still come: B is back after it was reconnecting.
    const int down = b.waitForIndex("state", [](const QJsonObject& s) { return hasState(s, "reconnecting"); }, 15000,
                                    markB);
    ASSERT_GE(down, 0) << "B reconnecting";
    ASSERT_TRUE(relays[1].start(port, redis.address())) << relays[1].output().toStdString();
    EXPECT_FALSE(b.waitFor("state", [&](const QJsonObject& s) {
        return hasState(s, "connected") && memberIds(s) == room;
    }, 30000, down + 1).isEmpty()) << "B back among the same three";
    EXPECT_EQ(memberIds(a.lastState()), room);
    const int markA = a.mark();
    b.command("manual", {{"word", 3}});
    EXPECT_EQ(a.waitFor("follow", {}, 15000, markA).value("word"), 3);
    // And the restarted instance hears the room again.
    const int markB2 = b.mark();
    a.command("manual", {{"word", 4}});
    EXPECT_EQ(b.waitFor("follow", {}, 15000, markB2).value("word"), 4);
}

TEST_F(RelaySession, AFlagTurnedOffWhileCutOffIsOffForTheOthersOnceBack)
{
    RedisProcess redis;
    ASSERT_TRUE(redis.start()) << "redis-server";
    RelayProcess relays[2];
    for (RelayProcess& relay : relays)
        ASSERT_TRUE(relay.start(0, redis.address())) << relay.output().toStdString();
    Client a("Alice"), b("Bruno");
    ASSERT_TRUE(a.start(relays[0].url()));
    ASSERT_TRUE(b.start(relays[1].url()));
    meet(a, {&b});
    const QString alice = a.lastState().value("myID").toString();
    const auto aliceRecords = [&](bool rec) {
        return [alice, rec](const QJsonObject& s) {
            const QJsonArray members = s.value("members").toArray();
            return std::any_of(members.begin(), members.end(), [&](const QJsonValue& m) {
                return m["id"].toString() == alice && m["rec"].toBool() == rec;
            });
        };
    };
    a.command("recording", {{"on", true}});
    ASSERT_FALSE(b.waitFor("state", aliceRecords(true)).isEmpty()) << "B sees A record";

    // A's instance dies; A's take ends while A cannot tell anyone; A comes back
    // to its place, which the room kept.
    const quint16 port = relays[0].port();
    const int markA = a.mark();
    const int markB = b.mark();
    relays[0].kill();
    const int down = a.waitForIndex("state", [](const QJsonObject& s) { return hasState(s, "reconnecting"); }, 15000,
                                    markA);
    ASSERT_GE(down, 0) << "A reconnecting";
    a.command("recording", {{"on", false}});
    ASSERT_TRUE(relays[0].start(port, redis.address())) << relays[0].output().toStdString();
    const QJsonObject back = a.waitFor("state", [](const QJsonObject& s) { return hasState(s, "connected"); }, 30000,
                                       down + 1);
    ASSERT_FALSE(back.isEmpty()) << "A back";
    ASSERT_EQ(back.value("myID").toString(), alice) << "A in its own place";
    EXPECT_FALSE(b.waitFor("state", aliceRecords(false), 15000, markB).isEmpty()) << "B no longer sees A record";
}

// A manual move reaches the others wherever it goes: "Début" after a
// fixed-speed reading, again after a reading that began with it, and back to the
// word the other followed once it ran its text.
TEST_F(RelaySession, AManualMoveIsFollowedAfterAFixedSpeedReading)
{
    RelayProcess relay;
    ASSERT_TRUE(relay.start()) << relay.output().toStdString();
    Client a("Alice"), b("Bruno");
    for (Client* client : {&a, &b})
        ASSERT_TRUE(client->start(relay.url()));
    meet(a, {&b});
    // The reader runs the text at fixed speed, then stops it.
    const auto reading = [](Client& reader, Client& other) {
        const int mark = other.mark();
        reader.command("playback", {{"running", true}, {"pos", 0}, {"wps", 2.5}});
        reader.command("playback", {{"running", false}, {"pos", 8}});
        EXPECT_FALSE(other
                         .waitFor(
                             "playback", [](const QJsonObject& p) { return !p.value("running").toBool(); }, 15000, mark)
                         .isEmpty());
    };
    struct Case {
        const char* what;
        int word;
        std::function<void()> before;
    };
    const Case cases[] = {
        {"Home after a fixed-speed reading from the start", 0, [&] { reading(a, b); }},
        {"Home again after a reading that began with Home", 0, [&] { reading(a, b); }},
        {"back to the word the other followed, once it ran its text", 5,
         [&] {
             const int mark = b.mark();
             a.command("manual", {{"word", 5}});
             EXPECT_EQ(b.waitFor("follow", {}, 15000, mark).value("word"), 5);
             reading(b, a);
         }},
    };
    for (const Case& c : cases) {
        c.before();
        const int mark = b.mark();
        a.command("manual", {{"word", c.word}});
        EXPECT_EQ(b.waitFor("follow", {}, 15000, mark).value("word").toInt(-1), c.word) << c.what;
    }
}
