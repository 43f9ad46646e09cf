/*
 * Drives the relay's rooms from end to end in memory: a test opens connections, speaks for them as
 * a client would, and compares the JSON frames that reach each one. Reading a connection's frames
 * with take also empties its outbox, so tests drain what earlier steps produced before they check
 * the next one. Time moves when a test advances the clock, and empty rooms go when it calls sweep,
 * which lets limits be checked to the millisecond. Most expectations compare whole frames, so an
 * extra or missing key fails as surely as a wrong value.
 */
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <utility>

#include "relayfixture.h"

namespace lisorel::relay::test {
namespace {

json member(const std::string& id, const std::string& name, bool reading = false, bool call = false,
            bool temoin = false, bool rec = false) {
  return {{"id", id}, {"name", name}, {"reading", reading}, {"call", call}, {"temoin", temoin}, {"rec", rec}};
}

// Members are compared as a JSON array, so their order counts as well as their content.
json presence(std::initializer_list<json> members) { return {{"type", "presence"}, {"members", json(members)}}; }

// A room with three members: Ana created it, then Bob and Chloé joined.
struct ThreeInARoom : ::testing::Test {
  // Must stay declared before the connections: members are initialised in declaration order, and
  // the connections are made by calling relay.
  MemoryRelay relay;
  ConnectionId ana = relay.connect(), bob = relay.connect(), chloe = relay.connect();
  std::string code, anaId, bobId, chloeId;

  void SetUp() override {
    const json joined = relay.create(ana, "Ana", "client-ana");
    code = joined["room"];
    anaId = joined["you"];
    bobId = relay.join(bob, code, "Bob", "client-bob")["you"];
    chloeId = relay.join(chloe, code, "Chloé", "client-chloe")["you"];
    // Drops the presence frames caused by the joins, so that each test sees what its own messages
    // produce.
    for (auto c : {ana, bob, chloe}) relay.take(c);
  }
};

TEST(Rooms, CreateAnswersWithACodeAndAParticipantIdOfTheRelaysOwn) {
  MemoryRelay relay;
  const auto ana = relay.connect();
  const json joined = relay.create(ana, "Ana", "client-ana");
  EXPECT_EQ(joined["type"], "joined");
  EXPECT_TRUE(std::regex_match(joined["room"].get<std::string>(), std::regex("[A-HJ-NP-Z2-9]{6}")));
  const std::string you = joined["you"];
  EXPECT_TRUE(std::regex_match(you, std::regex("[0-9a-f]{16}")));
  EXPECT_EQ(joined["ice"], json::parse(R"([{"urls":["stun:stun.example.org"]}])"));
  EXPECT_EQ(joined["serverTime"], relay.clock.unixMs());
  // With nothing stored yet, the keys are left out rather than sent as null.
  for (const char* absent : {"script", "position", "playback"}) EXPECT_FALSE(joined.contains(absent)) << absent;
  EXPECT_EQ(relay.take(ana), std::vector<json>{presence({member(you, "Ana")})});
}

TEST(Rooms, CodesAreNeverGivenTwice) {
  MemoryRelay relay;
  const std::vector<std::uint8_t> same = {0, 1, 2, 3, 4, 5};
  // Draws in the order the relay makes them: six bytes for the first code, eight for the
  // participant id (16 hex digits), then the first six again. The second room therefore draws the
  // code already in use and has to draw another. Each byte picks a letter by its place, 0 giving A
  // and 5 giving F, hence ABCDEF.
  relay.random.queued = {same, {9, 9, 9, 9, 9, 9, 9, 9}, same};
  const std::string first = relay.create(relay.connect(), "Ana", "a")["room"];
  const std::string second = relay.create(relay.connect(), "Bob", "b")["room"];
  EXPECT_EQ(first, "ABCDEF");
  EXPECT_NE(second, first);
}

TEST_F(ThreeInARoom, NewcomerGetsTheStoredStateAndEveryoneThePresenceInJoinOrder) {
  relay.say(ana, {{"type", "script"}, {"text", "Bonjour"}, {"hash", "h1"}, {"title", "Essai"}, {"rtf", "{\\rtf1}"}});
  relay.say(bob, {{"type", "position"}, {"word", 12}, {"seq", 4}, {"source", "voice"}, {"confidence", 0.8}});
  relay.say(ana, {{"type", "playback"}, {"word", 3}, {"running", true}, {"voice", true}, {"pos", 3.5}, {"wps", 2.0}});
  // Taken before the clock moves. The second playback comes 1500 ms later, which is the "t"
  // expected below, and the join 500 ms after that, so serverTime is setAt + 2000.
  const auto setAt = relay.clock.unixMs();
  relay.clock.advance(1500);
  relay.say(ana, {{"type", "playback"}, {"running", false}, {"pos", 7.25}, {"el", 4.2}});
  relay.clock.advance(500);

  const auto dan = relay.connect();
  const json joined = relay.join(dan, code, "Dan", "client-dan");
  EXPECT_EQ(joined["script"], json({{"text", "Bonjour"}, {"hash", "h1"}, {"title", "Essai"}, {"rtf", "{\\rtf1}"},
                                    {"from", anaId}}));
  // Word and sender are what is kept of a position; seq, source and confidence are passed on but
  // not stored. The playback Ana sent afterwards has word 3 and leaves Bob's 12 in place.
  EXPECT_EQ(joined["position"], json({{"word", 12}, {"from", bobId}}));
  // The last playback, with the voice mode of the one before it kept.
  EXPECT_EQ(joined["playback"],
            json({{"running", false}, {"voice", true}, {"pos", 7.25}, {"el", 4.2}, {"t", setAt + 1500}}));
  EXPECT_EQ(joined["serverTime"], setAt + 2000);
  const std::string danId = joined["you"];
  const json everyone =
      presence({member(anaId, "Ana"), member(bobId, "Bob"), member(chloeId, "Chloé"), member(danId, "Dan")});
  EXPECT_EQ(relay.take(dan), std::vector<json>{everyone});
  // The older members still hold the frames of the script, position and playback, so the last one
  // is compared.
  for (auto c : {ana, bob, chloe}) EXPECT_EQ(relay.take(c).back(), everyone);
}

TEST_F(ThreeInARoom, PassesEachMessageOnRebuiltWithTheSendersIdToWhomItConcerns) {
  struct Case {
    json sent;
    json delivered; // without "from"
    std::vector<int> to; // 0 Ana, 1 Bob, 2 Chloé
  };
  // The unknown key "extra" and the forged "from" must not get through. A record message comes
  // back to its sender too, while an rtc message reaches the one member named in "to", with that
  // key removed. Sent to oneself or to an unknown id, it reaches nobody.
  const std::vector<Case> cases = {
      {{{"type", "script"}, {"text", "T"}, {"hash", "h"}, {"doc", "d1"}, {"html", "<p>T</p>"}, {"extra", 1}},
       {{"type", "script"}, {"text", "T"}, {"hash", "h"}, {"doc", "d1"}, {"html", "<p>T</p>"}}, {1, 2}},
      {{{"type", "position"}, {"word", 5}, {"seq", 9}, {"source", "manual"}, {"confidence", 1}, {"from", "forged"}},
       {{"type", "position"}, {"word", 5}, {"seq", 9}, {"source", "manual"}, {"confidence", 1}}, {1, 2}},
      {{{"type", "playback"}, {"word", 2}, {"running", true}, {"pos", 2.5}, {"wps", 1.5}, {"el", 0.3}},
       {{"type", "playback"}, {"word", 2}, {"running", true}, {"pos", 2.5}, {"wps", 1.5}, {"el", 0.3}}, {1, 2}},
      {{{"type", "record"}, {"action", "prepare"}, {"prep", "ab12cd34"}},
       {{"type", "record"}, {"action", "prepare"}, {"prep", "ab12cd34"}}, {0, 1, 2}},
      {{{"type", "record"}, {"action", "start"}, {"countdown", 3}},
       {{"type", "record"}, {"action", "start"}, {"countdown", 3}}, {0, 1, 2}},
      {{{"type", "temoin"}, {"temoin", std::string(32, 'a')}},
       {{"type", "temoin"}, {"temoin", std::string(32, 'a')}}, {1, 2}},
      {{{"type", "rtc"}, {"to", "BOB"}, {"data", {{"sdp", "v=0"}}}}, {{"type", "rtc"}, {"data", {{"sdp", "v=0"}}}}, {1}},
      {{{"type", "rtc"}, {"to", "ANA"}, {"data", json::array({1, 2})}}, {}, {}},
      {{{"type", "rtc"}, {"to", "nobody"}, {"data", json::array()}}, {}, {}},
  };
  const std::vector<ConnectionId> connections = {ana, bob, chloe};
  // Taken by copy because the BOB and ANA placeholders are replaced below: the real ids are drawn
  // in SetUp, after the table's text is fixed.
  for (Case c : cases) {
    if (c.sent.value("to", "") == "BOB") c.sent["to"] = bobId;
    if (c.sent.value("to", "") == "ANA") c.sent["to"] = anaId;
    relay.say(ana, c.sent);
    json expected = c.delivered;
    // An rtc message that reaches nobody has a null expectation, which is left alone; the others
    // get the id the relay gave Ana.
    if (!expected.is_null()) expected["from"] = anaId;
    // Every member is looked at, so a frame that reaches someone it doesn't concern fails the test
    // too.
    for (int i = 0; i < 3; ++i) {
      const auto got = relay.take(connections[i]);
      const bool concerned = std::find(c.to.begin(), c.to.end(), i) != c.to.end();
      if (concerned) EXPECT_EQ(got, std::vector<json>{expected}) << c.sent << " to " << i;
      else EXPECT_TRUE(got.empty()) << c.sent << " to " << i;
    }
  }
}

TEST_F(ThreeInARoom, DropsMistypedFramesWithoutAWord) {
  // Each entry breaks one expectation: not JSON, not an object, a missing or mistyped "type", a
  // type clients may not send, or a field that is missing, mistyped or out of range.
  // 18446744073709551615 is an integer, but too large for a signed 64-bit word.
  const std::vector<std::string> frames = {
      "not json",
      "[1,2]",
      R"({"word":1})",
      R"({"type":5,"word":1})",
      R"({"type":"unknown"})",
      R"({"type":"presence","members":[]})",
      R"({"type":"position","word":"3"})",
      R"({"type":"position","word":1.5})",
      R"({"type":"position","word":18446744073709551615})",
      R"({"type":"position"})",
      R"({"type":"position","word":3,"source":"guess"})",
      R"({"type":"position","word":3,"confidence":"high"})",
      R"({"type":"script","text":"no hash"})",
      R"({"type":"script","text":"T","hash":"h","title":7})",
      R"({"type":"playback","pos":1.0})",
      R"({"type":"playback","running":"yes"})",
      R"({"type":"record","prep":"x"})",
      R"({"type":"status"})",
      R"({"type":"status","reading":1})",
      R"({"type":"temoin","temoin":true})",
      R"({"type":"rtc","to":"x","data":"text"})",
      R"({"type":"rtc","data":{}})",
      "{\"type\":\"rtc\",\"to\":\"x\",\"data\":" + std::string(100, '[') + std::string(100, ']') + "}",
  };
  for (const auto& frame : frames) relay.sayText(ana, frame);
  // Ana is included: the sender gets no error frame either.
  for (auto c : {ana, bob, chloe}) EXPECT_TRUE(relay.take(c).empty());
  // A null member counts as absent.
  relay.sayText(ana, R"({"type":"position","word":4,"seq":null})");
  // Shows two things: the null seq is left out of what Bob receives, and Ana's connection still
  // works after all the refused frames.
  EXPECT_EQ(relay.take(bob), std::vector<json>{json({{"type", "position"}, {"word", 4}, {"from", anaId}})});
}

TEST_F(ThreeInARoom, StatusChangesTellEveryoneAndOnlyOneMemberFilmsTheTemoin) {
  relay.say(bob, {{"type", "status"}, {"reading", true}});
  const json bobReading =
      presence({member(anaId, "Ana"), member(bobId, "Bob", true), member(chloeId, "Chloé")});
  for (auto c : {ana, bob, chloe}) EXPECT_EQ(relay.take(c), std::vector<json>{bobReading});
  // Repeating a flag's current value must send no new member list.
  relay.say(bob, {{"type", "status"}, {"reading", true}});
  for (auto c : {ana, bob, chloe}) EXPECT_TRUE(relay.take(c).empty()) << "nothing changed";

  relay.say(ana, {{"type", "status"}, {"temoin", true}});
  // A status names just the flags it changes. Were temoin reset by this message, Chloé's request
  // below would be granted.
  relay.say(ana, {{"type", "status"}, {"call", true}});
  for (auto c : {ana, bob, chloe}) relay.take(c);
  relay.say(chloe, {{"type", "status"}, {"temoin", true}});
  // The refusal names the holder and goes to the one who asked; nobody gets a new member list,
  // since no flag changed.
  EXPECT_EQ(relay.take(chloe), std::vector<json>{json({{"type", "temoin-taken"}, {"name", "Ana"}})});
  EXPECT_TRUE(relay.take(bob).empty());

  relay.hub.closed(ana); // the holder goes: the témoin is free
  relay.take(bob);
  relay.say(chloe, {{"type", "status"}, {"temoin", true}});
  relay.say(chloe, {{"type", "status"}, {"rec", true}});
  const auto frames = relay.take(bob);
  // One member list for each of Chloé's two messages. The second shows temoin and rec both set,
  // because flags add up from one status to the next.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1], presence({member(bobId, "Bob", true), member(chloeId, "Chloé", false, false, true, true)}));
}

TEST_F(ThreeInARoom, MemberListsOfOneTurnReachEachMemberOnceTheLastBeforeWhatFollows) {
  std::vector<std::function<void()>> endOfTurn;
  // Gives the hub a queue that the test runs by hand, so it can look at the outboxes before and
  // after the end of a turn.
  relay.hub.setLater([&](std::function<void()> task) { endOfTurn.push_back(std::move(task)); });
  const auto endTurn = [&] {
    // The exchange empties the queue before any task runs, so a task that schedules another adds
    // to a fresh list rather than to the one being walked.
    for (auto& task : std::exchange(endOfTurn, {})) task();
  };
  relay.say(bob, {{"type", "status"}, {"reading", true}});
  relay.say(bob, {{"type", "status"}, {"call", true}});
  relay.say(chloe, {{"type", "status"}, {"reading", true}});
  EXPECT_TRUE(relay.take(ana).empty()) << "not before the turn ends";
  endTurn();
  // Three changes by two members make one list, holding the final state.
  const json last = presence({member(anaId, "Ana"), member(bobId, "Bob", true, true), member(chloeId, "Chloé", true)});
  for (auto c : {ana, bob, chloe}) EXPECT_EQ(relay.take(c), std::vector<json>{last});

  relay.say(bob, {{"type", "status"}, {"reading", false}});
  relay.say(chloe, {{"type", "position"}, {"word", 4}});
  // A pending list can't wait for the end of the turn once another frame is due: it goes out
  // first, so that nobody receives the position with an outdated list.
  EXPECT_EQ(relay.types(ana), (std::vector<std::string>{"presence", "position"}));
  // The task scheduled earlier still runs, but finds its list already sent.
  endTurn();
  EXPECT_TRUE(relay.take(ana).empty()) << "sent once";
}

TEST_F(ThreeInARoom, StatusesBeyondAMembersShareWaitAndTheLastOneIsToldLater) {
  // The flag alternates from true at i = 0, so each message is a real change. The expectations
  // below need an even limit: were it 20, message i = 19 would be the last one told, with false,
  // and i = 24 the last one sent, with true.
  for (int i = 0; i < Hub::kStatusesPerTenSeconds + 5; ++i)
    relay.say(bob, {{"type", "status"}, {"reading", i % 2 == 0}});
  const auto frames = relay.take(ana);
  EXPECT_EQ(frames.size(), static_cast<std::size_t>(Hub::kStatusesPerTenSeconds));
  EXPECT_EQ(frames.back(), presence({member(anaId, "Ana"), member(bobId, "Bob"), member(chloeId, "Chloé")}));

  relay.clock.advance(10'000);
  relay.say(bob, {{"type", "position"}, {"word", 2}});
  // Once the ten seconds have passed, the status held back, Bob reading, is told ahead of what his
  // next message produces.
  EXPECT_EQ(relay.take(ana).at(0),
            presence({member(anaId, "Ana"), member(bobId, "Bob", true), member(chloeId, "Chloé")}));
}

TEST(Rooms, RefusesWithTheSixCodes) {
  // Small limits make each refusal quick to reach. They all apply at once, so each case has to
  // stay under the ones it isn't about.
  Limits limits;
  limits.connectionsPerAddress = 3;
  limits.roomsPerAddress = 1;
  limits.maxConnections = 12;
  limits.wrongCodes = 3;
  struct Case {
    const char* code;
    std::function<ConnectionId(MemoryRelay&)> refused; // sets up and returns the refused connection
  } cases[] = {
      {"room_not_found",
       [](MemoryRelay& r) {
         const auto c = r.connect();
         r.say(c, {{"type", "join"}, {"room", "ZZZZZZ"}, {"name", "X"}});
         return c;
       }},
      {"room_full",
       [](MemoryRelay& r) {
         // Each member has its own address because three connections from one address would be the
         // limit. The creator and the seven joins fill the eight places.
         const std::string code = r.create(r.connect("198.51.100.1"), "0", "c0")["room"];
         for (int i = 1; i < 8; ++i)
           r.join(r.connect("198.51.100." + std::to_string(i + 1)), code, "n", "c" + std::to_string(i));
         const auto ninth = r.connect("198.51.100.20");
         r.say(ninth, {{"type", "join"}, {"room", code}, {"name", "9"}, {"clientId", "c9"}});
         return ninth;
       }},
      {"too_many_rooms",
       [](MemoryRelay& r) {
         // Both connections use the default address, and one room uses up its share.
         r.create(r.connect(), "A", "a");
         const auto c = r.connect();
         r.say(c, {{"type", "create"}, {"name", "A"}});
         return c;
       }},
      {"too_many_attempts",
       [](MemoryRelay& r) {
         // The room is made from another address, so the right code tried at the end exists and is
         // refused because of the three wrong ones.
         const std::string code = r.create(r.connect("198.51.100.1"), "A", "a")["room"];
         const auto c = r.connect();
         for (const char* wrong : {"AAAAAA", "BBBBBB", "CCCCCC"}) r.join(c, wrong, "X", "x");
         r.say(c, {{"type", "join"}, {"room", code}, {"name", "X"}}); // right, but too late
         return c;
       }},
      {"too_many_connections",
       [](MemoryRelay& r) {
         r.connect();
         r.connect();
         r.connect();
         const auto c = r.connect();
         r.say(c, {{"type", "create"}, {"name", "A"}});
         return c;
       }},
      {"server_full",
       [](MemoryRelay& r) {
         // Twelve different addresses fill the relay without any of them reaching its own limit of
         // three.
         for (int i = 0; i < 12; ++i) r.connect("192.0.2." + std::to_string(i));
         const auto c = r.connect("192.0.2.100");
         r.say(c, {{"type", "create"}, {"name", "A"}});
         return c;
       }},
  };
  for (const auto& c : cases) {
    // A fresh relay for each case, so that counts from one don't leak into the next.
    MemoryRelay relay(limits);
    const auto refused = c.refused(relay);
    const json error = relay.take(refused).back();
    EXPECT_EQ(error["type"], "error") << c.code;
    EXPECT_EQ(error["code"], c.code);
    // The code is what clients can rely on; the message just has to be there, whatever its
    // wording.
    EXPECT_FALSE(error.value("message", "").empty()) << c.code;
  }
}

TEST(Rooms, WrongCodesLockAnAddressOutForTenMinutes) {
  Limits limits;
  limits.wrongCodes = 3;
  MemoryRelay relay(limits);
  const std::string code = relay.create(relay.connect("198.51.100.1"), "A", "a")["room"];
  const auto guesser = relay.connect();
  relay.join(guesser, "AAAAAA", "X", "x");
  relay.clock.advance(10 * 60 * 1000); // the first one is forgotten
  relay.join(guesser, "BBBBBB", "X", "x");
  relay.join(guesser, "CCCCCC", "X", "x");
  // Two wrong codes count at this point, BBBBBB and CCCCCC, one below the limit.
  EXPECT_EQ(relay.join(guesser, code, "X", "x")["type"], "joined");
  // The third within ten minutes. The successful join just before didn't wipe the count: had it
  // done so, this would be the first and the next join would pass.
  relay.join(guesser, "DDDDDD", "X", "x");
  EXPECT_EQ(relay.join(guesser, code, "X", "x")["code"], "too_many_attempts");
  EXPECT_EQ(relay.create(guesser, "X", "x")["type"], "joined") << "creating is not guessing";
  EXPECT_EQ(relay.join(relay.connect("198.51.100.9"), code, "Y", "y")["type"], "joined") << "others are not locked";
  relay.clock.advance(10 * 60 * 1000 - 1);
  // One millisecond before the end. This refused try must not prolong the lock either, or the join
  // a millisecond later would fail.
  EXPECT_EQ(relay.join(guesser, code, "X", "x")["code"], "too_many_attempts");
  relay.clock.advance(1);
  EXPECT_EQ(relay.join(guesser, code, "X", "x")["type"], "joined");
}

// Left empty, a room still counts against the address that made it until it
// goes: leaving each room it makes lets nobody make rooms without end.
TEST(Rooms, RoomsAnAddressHasLeftCountAgainstItUntilTheyGo) {
  Limits limits;
  limits.roomsPerAddress = 2;
  MemoryRelay relay(limits);
  const auto ana = relay.connect();
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(relay.create(ana, "A", "a")["type"], "joined");
    // The same connection can create again after leaving, so the connection limit plays no part
    // here.
    relay.say(ana, {{"type", "leave"}});
  }
  EXPECT_EQ(relay.create(ana, "A", "a")["code"], "too_many_rooms");
  EXPECT_EQ(relay.create(relay.connect("198.51.100.4"), "B", "b")["type"], "joined") << "another address";
  relay.clock.advance(limits.emptyRoomMs - 1);
  // Going past the delay isn't enough on its own: sweep is what removes rooms, and it keeps them
  // until the full emptyRoomMs has passed.
  relay.rooms.sweep();
  EXPECT_EQ(relay.create(ana, "A", "a")["code"], "too_many_rooms");
  relay.clock.advance(1);
  relay.rooms.sweep();
  EXPECT_EQ(relay.create(ana, "A", "a")["type"], "joined") << "both empty rooms are gone";
}

TEST_F(ThreeInARoom, AReconnectingMemberTakesOverItsPlaceAndFlags) {
  relay.say(bob, {{"type", "status"}, {"reading", true}});
  for (auto c : {ana, bob, chloe}) relay.take(c);
  // The list must be the same after the takeover, with Bob in second place and still reading.
  const json before = presence({member(anaId, "Ana"), member(bobId, "Bob", true), member(chloeId, "Chloé")});

  struct Case {
    const char* what;
    std::string clientId;
    std::string address;
    bool takesOver;
  };
  // What decides is the client id alone: the right one works from another address, while a wrong
  // one fails even from an address used before.
  const std::vector<Case> cases = {
      {"its own client id", "client-bob", "10.9.9.9", true},
      // The participant id is in every member's presence: it proves nothing.
      {"its participant id, same address", bobId, "203.0.113.7", false},
      {"its participant id, another address", bobId, "10.9.9.9", false},
      {"another member's client id is someone else", "client-nobody", "203.0.113.7", false},
  };
  for (const auto& c : cases) {
    const auto again = relay.connect(c.address);
    const json joined = relay.join(again, code, "Bob", c.clientId);
    if (c.takesOver) {
      EXPECT_EQ(joined["you"], bobId) << c.what;
      // The connection that was replaced is closed, exactly once.
      EXPECT_EQ(relay.outbox.closes.count(bob), 1u) << c.what;
      EXPECT_EQ(relay.take(again), std::vector<json>{before}) << c.what;
      EXPECT_TRUE(relay.take(ana).empty()) << c.what << ": nothing changed for the others";
      // The old connection no longer speaks for Bob, and its end does not take him out.
      relay.say(bob, {{"type", "position"}, {"word", 1}});
      relay.hub.closed(bob);
      EXPECT_TRUE(relay.take(ana).empty()) << c.what;
      relay.say(again, {{"type", "position"}, {"word", 2}});
      EXPECT_EQ(relay.take(ana).at(0)["from"], bobId) << c.what;
      // From here on Bob speaks through the new connection, which later cases need.
      bob = again;
    } else {
      EXPECT_NE(joined["you"], bobId) << c.what;
      EXPECT_EQ(relay.take(ana).back()["members"].size(), 4u) << c.what;
      // The extra member leaves, so the next case starts with three members again.
      relay.say(again, {{"type", "leave"}});
      relay.take(ana);
    }
    relay.take(chloe);
  }
}

TEST_F(ThreeInARoom, EachMemberAnnouncesAFewTemoinsAMinuteReconnectedOrNot) {
  const auto temoin = [](int i) {
    std::string id = std::to_string(i);
    // Pads the number with "a" to 32 characters, so 7 becomes 31 letters and a 7. Each
    // announcement is different and can't be dropped as a repeat.
    return json({{"type", "temoin"}, {"temoin", std::string(32 - id.size(), 'a') + id}});
  };
  const auto temoinsTo = [&](ConnectionId c) {
    int count = 0;
    for (const auto& frame : relay.take(c)) count += frame.value("type", "") == "temoin";
    return count;
  };
  // All sent at the same instant, far above the limit; the surplus is dropped without closing the
  // connection.
  for (int i = 0; i < 300; ++i) relay.say(ana, temoin(i));
  EXPECT_EQ(temoinsTo(bob), Hub::kTemoinsPerMinute);
  EXPECT_EQ(temoinsTo(chloe), Hub::kTemoinsPerMinute);
  // The others keep their own share.
  relay.say(bob, temoin(1000));
  EXPECT_EQ(temoinsTo(chloe), 1);

  // Coming back on a new connection does not start the count again.
  relay.clock.advance(59'000);
  const auto again = relay.connect();
  // The same client id gives back the same participant, and the count goes with the participant
  // rather than the connection.
  EXPECT_EQ(relay.join(again, code, "Ana", "client-ana")["you"], anaId);
  relay.say(again, temoin(2000));
  EXPECT_EQ(temoinsTo(bob), 0);

  // Now a full minute after the first burst: the whole share is free again, and the new burst is
  // cut at the same number.
  relay.clock.advance(1'000);
  for (int i = 0; i < 300; ++i) relay.say(again, temoin(3000 + i));
  EXPECT_EQ(temoinsTo(bob), Hub::kTemoinsPerMinute);
}

TEST(Rooms, AnEmptyRoomStaysJoinableForFiveMinutes) {
  MemoryRelay relay;
  const auto ana = relay.connect();
  const std::string kept = relay.create(ana, "Ana", "a")["room"];
  relay.say(ana, {{"type", "script"}, {"text", "T"}, {"hash", "h"}});
  relay.hub.closed(ana);
  // One millisecond short of the delay: sweep has to leave the room, and its script, in place.
  relay.clock.advance(5 * 60 * 1000 - 1);
  relay.rooms.sweep();
  const auto bob = relay.connect();
  const json joined = relay.join(bob, kept, "Bob", "b");
  EXPECT_EQ(joined["script"]["text"], "T");
  // Bob's stay started the delay afresh, so the room gets five full minutes from this moment, not
  // from Ana's departure.
  relay.say(bob, {{"type", "leave"}});
  relay.clock.advance(5 * 60 * 1000);
  relay.rooms.sweep();
  EXPECT_EQ(relay.join(bob, kept, "Bob", "b")["code"], "room_not_found");
  EXPECT_EQ(relay.rooms.roomCount(), 0u);
}

TEST_F(ThreeInARoom, AScriptTooLargeForTheOthersIsNeitherKeptNorPassedOn) {
  // The sender's own rule: 2,000,000 bytes of frame at the most.
  auto scriptOf = [](std::size_t frameBytes) {
    const std::string head = R"({"hash":"h","type":"script","text":")";
    // The 2 is for the closing quote and brace, so the frame has exactly the size asked for.
    return head + std::string(frameBytes - head.size() - 2, 'x') + "\"}";
  };
  const std::string largest = scriptOf(kMaxScriptFrameBytes);
  ASSERT_EQ(largest.size(), kMaxScriptFrameBytes);
  relay.sayText(ana, largest);
  ASSERT_EQ(relay.take(bob).size(), 1u);
  relay.sayText(ana, scriptOf(kMaxScriptFrameBytes + 1));
  // One byte above the limit and nothing is passed on; the join below shows that the earlier
  // script is still the one stored.
  EXPECT_TRUE(relay.take(bob).empty());
  const json joined = relay.join(relay.connect(), code, "Dan", "d");
  // 38 is the size of the JSON around the text: 36 bytes of head and the 2 that close it.
  EXPECT_EQ(joined["script"]["text"].get<std::string>().size(), largest.size() - 38);
  // Stored and passed on, the script gains a sender id and, for a newcomer, the rest of the
  // "joined" frame. Even so, the largest frame sent has to fit in one message.
  EXPECT_LE(relay.outbox.largest, kMaxMessageBytes);
}

TEST_F(ThreeInARoom, LeavingOrDroppingTakesAMemberOutOfThePresence) {
  relay.say(bob, {{"type", "leave"}});
  EXPECT_EQ(relay.take(ana), std::vector<json>{presence({member(anaId, "Ana"), member(chloeId, "Chloé")})});
  relay.say(bob, {{"type", "position"}, {"word", 3}});
  EXPECT_TRUE(relay.take(ana).empty()) << "no longer in the room";
  // A lost connection has the same effect on the others as a "leave" message.
  relay.hub.closed(chloe);
  EXPECT_EQ(relay.take(ana), std::vector<json>{presence({member(anaId, "Ana")})});
  // A code typed in lower case finds the room too; the one who left may come back.
  std::string lower = code;
  for (auto& ch : lower) ch = static_cast<char>(std::tolower(ch));
  // The answer gives the code in its own upper-case form, not as it was typed.
  EXPECT_EQ(relay.join(bob, lower, "Bob", "client-bob")["room"], code);
}

} // namespace
} // namespace lisorel::relay::test
