#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <thread>

#include "hub.h"
#include "relayprocess.h"
#include "slowlink.h"
#include "wsclient.h"

namespace lisorel::relay::test {
namespace {

std::vector<std::string> names(const json& presence) {
  std::vector<std::string> list;
  for (const auto& m : presence.at("members")) list.push_back(m.at("name"));
  return list;
}

std::vector<std::string> sharing(const RedisServer& redis, std::vector<std::string> more = {}) {
  more.insert(more.begin(), {"--redis", redis.address()});
  return more;
}

// Reads a connection's frames until one of this type satisfies `check`.
std::optional<json> until(WsClient& client, const std::string& type, const std::function<bool(const json&)>& check,
                          std::chrono::milliseconds within = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline) {
    auto frame = client.nextOf(type, std::chrono::duration_cast<std::chrono::milliseconds>(
                                         deadline - std::chrono::steady_clock::now()));
    if (frame && check(*frame)) return frame;
  }
  return std::nullopt;
}

TEST(SharedRooms, MembersOnDifferentInstancesGetWhatOneRelayGives) {
  RedisServer redis;
  RelayProcess a(sharing(redis)), b(sharing(redis)), c(sharing(redis));
  WsClient ana(a.port()), bob(b.port()), chloe(c.port());
  const auto room = createRoom(ana, "Ana");
  ana.send({{"type", "script"}, {"text", "Bonjour"}, {"hash", "h"}, {"title", "Essai"}});
  ana.send({{"type", "position"}, {"word", 4}, {"seq", 1}});
  ana.send({{"type", "playback"}, {"running", true}, {"voice", true}, {"pos", 4.0}});
  const std::string bobId = joinRoom(bob, room.code, "Bob");
  const std::string chloeId = joinRoom(chloe, room.code, "Chloé");
  EXPECT_EQ(names(*until(ana, "presence", [](const json& p) { return p["members"].size() == 3; })),
            (std::vector<std::string>{"Ana", "Bob", "Chloé"}));

  WsClient dan(c.port());
  dan.send({{"type", "join"}, {"room", room.code}, {"name", "Dan"}, {"clientId", "d"}});
  const auto joined = dan.nextOf("joined");
  ASSERT_TRUE(joined);
  EXPECT_EQ((*joined)["script"]["text"], "Bonjour");
  EXPECT_EQ((*joined)["script"]["from"], room.you);
  EXPECT_EQ((*joined)["position"], json({{"word", 4}, {"from", room.you}}));
  EXPECT_EQ((*joined)["playback"]["voice"], true);
  EXPECT_EQ(names(*dan.nextOf("presence")), (std::vector<std::string>{"Ana", "Bob", "Chloé", "Dan"}));

  bob.send({{"type", "record"}, {"action", "prepare"}, {"prep", "p1"}});
  for (WsClient* everyone : {&ana, &bob, &chloe, &dan}) EXPECT_EQ(everyone->nextOf("record")->at("from"), bobId);
  chloe.send({{"type", "rtc"}, {"to", room.you}, {"data", {{"sdp", "x"}}}});
  EXPECT_EQ(ana.nextOf("rtc")->at("from"), chloeId);
  chloe.send({{"type", "position"}, {"word", 8}, {"seq", 2}});
  EXPECT_EQ(bob.nextOf("position")->at("word"), 8) << "the rtc went to Ana alone";
  // Scripts flushed from Redis are loaded again: one message lost at the most.
  ASSERT_EQ(run("redis-cli -p " + std::to_string(redis.port()) + " SCRIPT FLUSH > /dev/null"), 0);
  std::optional<json> passed;
  for (int seq = 3; seq < 20 && !passed; ++seq) {
    chloe.send({{"type", "position"}, {"word", seq}, {"seq", seq}});
    passed = bob.nextOf("position", 300ms);
  }
  EXPECT_TRUE(passed);

  ana.send({{"type", "status"}, {"temoin", true}});
  until(bob, "presence", [](const json& p) { return p["members"][0]["temoin"] == true; });
  bob.send({{"type", "status"}, {"temoin", true}});
  EXPECT_EQ(*bob.nextOf("temoin-taken"), json({{"type", "temoin-taken"}, {"name", "Ana"}}));

  // Eight at the most, wherever they are.
  std::vector<std::unique_ptr<WsClient>> more;
  for (int i = 0; i < 4; ++i) {
    more.push_back(std::make_unique<WsClient>((i % 2 ? a : b).port()));
    joinRoom(*more.back(), room.code, "N" + std::to_string(i));
  }
  WsClient ninth(c.port());
  ninth.send({{"type", "join"}, {"room", room.code}, {"name", "Neuf"}});
  EXPECT_EQ(ninth.nextOf("error")->at("code"), "room_full");
}

// Messages passed on in one turn reach Redis together, those of two rooms mixed:
// each sender's still arrive in their order, and the sender's leave after them.
TEST(SharedRooms, MessagesPassedOnTogetherKeepTheirOrderAcrossInstances) {
  RedisServer redis;
  RelayProcess a(sharing(redis)), b(sharing(redis));
  WsClient ana(a.port()), carl(a.port()), bob(b.port()), dan(b.port());
  joinRoom(bob, createRoom(ana, "Ana").code, "Bob");
  joinRoom(dan, createRoom(carl, "Carl").code, "Dan");

  std::vector<std::string> sent;
  for (int k = 1; k <= 200; ++k) {
    for (WsClient* sender : {&ana, &carl}) sender->send({{"type", "position"}, {"word", k}, {"seq", k}});
    sent.push_back("p" + std::to_string(k));
    if (k % 80 == 0) {
      for (WsClient* sender : {&ana, &carl})
        sender->send({{"type", "script"}, {"text", std::string(300'000, 't')}, {"hash", "h"}});
      sent.push_back("script");
    }
  }
  for (WsClient* sender : {&ana, &carl}) sender->send({{"type", "leave"}});
  sent.push_back("alone");
  for (WsClient* reader : {&bob, &dan}) {
    std::vector<std::string> got;
    while (got.size() < sent.size()) {
      const auto frame = reader->next(10s);
      ASSERT_TRUE(frame) << got.size() << " frames";
      const std::string type = frame->at("type");
      if (type == "position") got.push_back("p" + std::to_string(frame->at("seq").get<int>()));
      if (type == "script") got.push_back("script");
      if (type == "presence") got.push_back(frame->at("members").size() == 1 ? "alone" : "presence");
    }
    EXPECT_EQ(got, sent);
  }
}

// Redis forgot one room (evicted, flushed by hand) while its members talk, and
// another room's messages go to Redis with its own in the same calls: the other
// room hears every one of them, and the forgotten one is made again from what
// its instances hold, its talk going on.
TEST(SharedRooms, ARoomRedisForgotIsMadeAgainAndTheOthersMessagesGoOn) {
  RedisServer redis;
  RelayProcess a(sharing(redis)), b(sharing(redis));
  WsClient ana(a.port()), carl(a.port()), bob(b.port()), dan(b.port());
  const auto forgotten = createRoom(ana, "Ana");
  joinRoom(bob, forgotten.code, "Bob");
  joinRoom(dan, createRoom(carl, "Carl").code, "Dan");
  ASSERT_EQ(
      run("redis-cli -p " + std::to_string(redis.port()) + " DEL lisorel:room:" + forgotten.code + " > /dev/null"), 0);

  std::vector<int> sent, heard;
  for (int seq = 1; seq <= 40; ++seq) {
    for (WsClient* sender : {&ana, &carl}) sender->send({{"type", "position"}, {"word", seq}, {"seq", seq}});
    sent.push_back(seq);
    EXPECT_EQ(dan.nextOf("position").value_or(json::object()).value("seq", 0), seq);
  }
  while (heard.size() < sent.size()) {
    const auto position = bob.nextOf("position", 10s);
    if (!position) break;
    heard.push_back(position->value("seq", 0));
  }
  EXPECT_EQ(heard, sent) << "the forgotten room is back, nothing of its talk lost";
  // Back with its members in it, for a newcomer too.
  WsClient eve(a.port());
  joinRoom(eve, forgotten.code, "Eve");
  EXPECT_EQ(names(*until(bob, "presence", [](const json& p) { return p["members"].size() == 3; })),
            (std::vector<std::string>{"Ana", "Bob", "Eve"}));
}

TEST(SharedRooms, JoinsThatRaceOnDifferentInstancesAllGetIn) {
  RedisServer redis;
  RelayProcess a(sharing(redis)), b(sharing(redis)), c(sharing(redis));
  const RelayProcess* relays[] = {&a, &b, &c};
  for (int round = 0; round < 5; ++round) {
    WsClient host(a.port());
    const auto room = createRoom(host, "Hôte");
    std::vector<std::unique_ptr<WsClient>> guests;
    for (int i = 0; i < 7; ++i) guests.push_back(std::make_unique<WsClient>(relays[i % 3]->port()));
    for (int i = 0; i < 7; ++i)
      guests[i]->send({{"type", "join"}, {"room", room.code}, {"name", "G" + std::to_string(i)}});
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(guests[i]->nextOf("joined")) << "round " << round << ", guest " << i;
    EXPECT_TRUE(until(host, "presence", [](const json& p) { return p["members"].size() == 8; }));
  }
}

// What the relay answered a create or a join: "joined", the error's code, or
// nothing when no answer came.
std::string answer(WsClient& client) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const auto frame = left.count() > 0 ? client.next(left) : std::nullopt;
    if (!frame) return "";
    const std::string type = frame->value("type", "");
    if (type == "joined") return type;
    if (type == "error") return frame->value("code", "");
  }
}

TEST(SharedRooms, LimitsCountOverEveryInstance) {
  RedisServer redis;
  const auto limits = std::vector<std::string>{"--max-connections-per-address", "3", "--max-rooms-per-address", "1",
                                               "--max-wrong-codes", "2"};
  // Instance a reaches Redis late: what it counts is in only well after it sent it.
  SlowLink far(redis.port(), 300ms);
  auto options = limits;
  options.insert(options.end(), {"--redis", far.address()});
  RelayProcess a(options), b(sharing(redis, limits));
  WsClient one(a.port()), two(b.port());
  const auto room = createRoom(one, "Ana");
  two.send({{"type", "create"}, {"name", "Ana"}});
  EXPECT_EQ(answer(two), "too_many_rooms");

  two.send({{"type", "join"}, {"room", "AAAAAA"}, {"name", "X"}});
  EXPECT_EQ(answer(two), "room_not_found");
  WsClient three(a.port());
  three.send({{"type", "join"}, {"room", "BBBBBB"}, {"name", "X"}});
  EXPECT_EQ(answer(three), "room_not_found");
  // The second wrong code was counted before it was told: the address is locked
  // out on every instance at once.
  two.send({{"type", "join"}, {"room", room.code}, {"name", "X"}});
  EXPECT_EQ(answer(two), "too_many_attempts");

  WsClient four(b.port());
  four.send({{"type", "create"}, {"name", "X"}});
  EXPECT_EQ(answer(four), "too_many_connections");
}

// An address that leaves each room it makes still has them, empty, for their
// minutes: on every instance they count against it until they go.
TEST(SharedRooms, RoomsLeftEmptyCountAgainstTheAddressThatMadeThem) {
  RedisServer redis;
  const auto options = sharing(redis, {"--max-rooms-per-address", "3"});
  RelayProcess a(options), b(options);
  WsClient onA(a.port(), {.from = "127.0.0.2"}), onB(b.port(), {.from = "127.0.0.2"});
  // Each create leaves the room made before it.
  createRoom(onA, "Ana");
  createRoom(onB, "Ana");
  createRoom(onA, "Ana");
  onA.send({{"type", "leave"}});
  for (WsClient* again : {&onA, &onB}) {
    again->send({{"type", "create"}, {"name", "Ana"}});
    EXPECT_EQ(answer(*again), "too_many_rooms");
  }
  WsClient other(b.port());
  other.send({{"type", "create"}, {"name", "Bob"}});
  EXPECT_EQ(answer(other), "joined") << "another address";
}

// Creates from one address that race, on an instance far from Redis and on
// another, get no more rooms between them than the limit.
TEST(SharedRooms, CreatesThatRaceOnInstancesGetNoMoreRoomsThanTheLimit) {
  RedisServer redis;
  const auto limit = std::vector<std::string>{"--max-rooms-per-address", "3"};
  // What a counts reaches Redis only well after the other creates are in.
  SlowLink far(redis.port(), 300ms);
  auto options = limit;
  options.insert(options.end(), {"--redis", far.address()});
  RelayProcess a(options), b(sharing(redis, limit));
  std::vector<std::unique_ptr<WsClient>> makers;
  for (int i = 0; i < 6; ++i)
    makers.push_back(std::make_unique<WsClient>((i < 4 ? a : b).port(), WsClient::Settings{.from = "127.0.0.2"}));
  for (auto& maker : makers) maker->send({{"type", "create"}, {"name", "Ana"}});
  std::map<std::string, int> answers;
  for (auto& maker : makers) ++answers[answer(*maker)];
  EXPECT_EQ(answers, (std::map<std::string, int>{{"joined", 3}, {"too_many_rooms", 3}}));
}

// Waits for the relay to have written this in its error output.
bool said(const RelayProcess& relay, const std::string& text, std::chrono::seconds within = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (relay.errorOutput().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Connections that close while an instance is cut off from Redis leave nothing
// of theirs in the count of their address once it is back.
TEST(SharedRooms, ConnectionsClosedWhileRedisWasAwayNoLongerCount) {
  RedisServer redis;
  const auto options = sharing(redis, {"--max-connections-per-address", "2", "--ping-timeout", "2"});
  RelayProcess a(options), b(options);
  auto one = std::make_unique<WsClient>(a.port());
  auto two = std::make_unique<WsClient>(a.port());
  createRoom(*one, "Ana");
  const std::string redisCli = "redis-cli -p " + std::to_string(redis.port());
  ASSERT_EQ(run(redisCli + " CLIENT PAUSE 4000 ALL > /dev/null"), 0);
  ASSERT_TRUE(said(a, "Redis perdu"));
  one.reset();
  two.reset();
  ASSERT_TRUE(said(a, "Redis retrouvé"));

  WsClient three(b.port());
  three.send({{"type", "create"}, {"name", "Bob"}});
  EXPECT_EQ(answer(three), "joined");
}

TEST(SharedRooms, AnInstanceThatDiesLeavesThePresenceWithinThePingTimeout) {
  RedisServer redis;
  // The members of a dead instance go within two thirds of the ping time-out: the
  // last third is the slack a loaded machine may take.
  const auto pingTimeout = 9s;
  const auto options = sharing(redis, {"--ping-timeout", std::to_string(pingTimeout.count())});
  RelayProcess a(options), b(options);
  WsClient ana(a.port()), bob(b.port());
  const auto room = createRoom(ana, "Ana");
  joinRoom(bob, room.code, "Bob");
  const auto killed = std::chrono::steady_clock::now();
  a.kill();
  const auto alone = until(bob, "presence", [](const json& p) { return p["members"].size() == 1; }, 60s);
  ASSERT_TRUE(alone);
  EXPECT_EQ(names(*alone), std::vector<std::string>{"Bob"});
  EXPECT_LT(std::chrono::steady_clock::now() - killed, pingTimeout);
}

TEST(SharedRooms, TheClientsOfARestartedInstanceRejoinTheirPlaces) {
  RedisServer redis;
  RelayProcess a(sharing(redis));
  const std::uint16_t port = freePort();
  const auto onPort = sharing(redis, {"--listen", "127.0.0.1:" + std::to_string(port)});
  auto b = std::make_unique<RelayProcess>(onPort);
  WsClient ana(a.port());
  auto bob = std::make_unique<WsClient>(port);
  const auto room = createRoom(ana, "Ana");
  // What Bob's desktop called itself first: its reconnections prove themselves so.
  const std::string bobSecret = "desktop-bob-7f3a";
  std::string bobId = joinRoom(*bob, room.code, "Bob", bobSecret);
  ana.nextOf("presence");

  // Stopped: its members leave the room before it ends.
  EXPECT_EQ(b->terminate(), 0);
  EXPECT_EQ(bob->closed(), 1001);
  EXPECT_EQ(names(*ana.nextOf("presence")), std::vector<std::string>{"Ana"});
  b = std::make_unique<RelayProcess>(onPort);
  bob = std::make_unique<WsClient>(port);
  bobId = joinRoom(*bob, room.code, "Bob", bobSecret);
  ana.nextOf("presence");

  // Killed: its members stay until a reconnection takes their places over.
  b->kill();
  bob.reset();
  b = std::make_unique<RelayProcess>(onPort);
  // Bob's desktop reconnects with its first clientId.
  WsClient again(port);
  EXPECT_EQ(joinRoom(again, room.code, "Bob", bobSecret), bobId);
  ana.send({{"type", "position"}, {"word", 2}, {"seq", 5}});
  EXPECT_EQ(again.nextOf("position")->at("from"), room.you);
  again.send({{"type", "position"}, {"word", 3}, {"seq", 6}});
  EXPECT_EQ(ana.nextOf("position")->at("from"), bobId);
}

// Another instance trusts what it reads from Redis, never a public id: a member
// at the same address that joins there with Ana's participant id gets a place of
// its own, and Ana keeps hers.
TEST(SharedRooms, AParticipantIdSeenInThePresenceTakesNoPlaceOnAnotherInstance) {
  RedisServer redis;
  RelayProcess a(sharing(redis)), b(sharing(redis));
  WsClient ana(a.port()), bob(b.port());
  const auto room = createRoom(ana, "Ana", "desktop-ana-91c2");
  joinRoom(bob, room.code, "Bob");
  ASSERT_TRUE(until(ana, "presence", [](const json& p) { return p["members"].size() == 2; }));

  WsClient mallory(b.port());
  const std::string malloryId = joinRoom(mallory, room.code, "Ana", room.you);
  EXPECT_NE(malloryId, room.you);
  EXPECT_TRUE(until(ana, "presence", [](const json& p) { return p["members"].size() == 3; }));
  mallory.send({{"type", "position"}, {"word", 6}, {"seq", 1}});
  EXPECT_EQ(bob.nextOf("position")->at("from"), malloryId) << "not passed on as Ana's";
  ana.send({{"type", "position"}, {"word", 5}, {"seq", 1}});
  EXPECT_EQ(bob.nextOf("position")->at("from"), room.you) << "Ana keeps her place";

  WsClient again(b.port());
  EXPECT_EQ(joinRoom(again, room.code, "Ana", "desktop-ana-91c2"), room.you);
  EXPECT_EQ(ana.closed(), 1008);
}

TEST(SharedRooms, AMemberTogglingItsStatusReachesOtherInstancesOnlyUpToItsShare) {
  RedisServer redis;
  RelayProcess a(sharing(redis)), b(sharing(redis));
  WsClient ana(a.port()), bob(b.port());
  const auto room = createRoom(ana, "Ana");
  joinRoom(bob, room.code, "Bob");
  ASSERT_TRUE(until(ana, "presence", [](const json& p) { return p["members"].size() == 2; }));
  for (int i = 0; i < 3000; ++i) bob.send({{"type", "status"}, {"reading", i % 2 == 0}});
  bob.send({{"type", "position"}, {"word", 3}});
  int presences = 0;
  while (const auto frame = ana.next(10s)) {
    if (frame->at("type") == "position") break;
    presences += frame->at("type") == "presence";
  }
  EXPECT_LE(presences, Hub::kStatusesPerTenSeconds);
}

TEST(SharedRooms, WithoutRedisTheMembersOfAnInstanceKeepTalkingAndNewcomersWait) {
  RedisServer redis;
  RelayProcess a(sharing(redis)), b(sharing(redis));
  WsClient ana(a.port()), bob(a.port()), chloe(b.port());
  const auto room = createRoom(ana, "Ana");
  joinRoom(bob, room.code, "Bob");
  const std::string chloeId = joinRoom(chloe, room.code, "Chloé");

  redis.kill();
  // Once the instance knows, newcomers are told to come back later...
  WsClient dan(a.port());
  std::optional<json> refusal;
  for (int attempt = 0; attempt < 50 && !refusal; ++attempt) {
    dan.send({{"type", "create"}, {"name", "Dan"}});
    refusal = dan.nextOf("error");
  }
  ASSERT_TRUE(refusal);
  EXPECT_EQ((*refusal)["code"], "server_full");
  dan.send({{"type", "join"}, {"room", room.code}, {"name", "Dan"}});
  EXPECT_EQ(dan.nextOf("error")->value("code", ""), "server_full");
  // ...while the members it holds go on together.
  ana.send({{"type", "position"}, {"word", 10}, {"seq", 1}});
  EXPECT_EQ(bob.nextOf("position").value_or(json::object()).value("word", 0), 10);
  bob.send({{"type", "status"}, {"reading", true}});
  EXPECT_TRUE(until(ana, "presence", [](const json& p) { return p["members"][1]["reading"] == true; }));

  redis.start();
  std::optional<json> joined;
  for (int attempt = 0; attempt < 50 && !joined; ++attempt) {
    dan.send({{"type", "join"}, {"room", room.code}, {"name", "Dan"}});
    const auto answer = dan.next(1s);
    if (answer && answer->value("type", "") == "joined") joined = answer;
    else std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(joined) << "the instances take Redis up again";
  const auto everyone = until(dan, "presence", [](const json& p) { return p["members"].size() == 4; });
  ASSERT_TRUE(everyone);
  EXPECT_EQ(names(*everyone), (std::vector<std::string>{"Ana", "Bob", "Chloé", "Dan"}));
  EXPECT_EQ((*everyone)["members"][1]["reading"], true) << "what changed meanwhile is kept";
  chloe.send({{"type", "position"}, {"word", 11}, {"seq", 2}});
  EXPECT_EQ(until(ana, "position", [](const json& p) { return p["word"] == 11; })->at("from"), chloeId);
  EXPECT_FALSE(a.exitStatus(0ms));
  EXPECT_FALSE(b.exitStatus(0ms));
}

TEST(SharedRooms, RedisUnreachableAtStartIsAClearErrorAndANonZeroExit) {
  RelayProcess relay({"--redis", "127.0.0.1:" + std::to_string(freePort())}, false);
  const auto status = relay.exitStatus(10s);
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_NE(relay.errorOutput().find("Redis injoignable à 127.0.0.1:"), std::string::npos) << relay.errorOutput();
}

TEST(SharedRooms, ProbesHearTheRelayIsUnwellWhileRedisIsLost) {
  RedisServer redis;
  RelayProcess a(sharing(redis, {"--status-listen", "127.0.0.1:0"}));
  const std::uint16_t status = statusPort(a);
  ASSERT_NE(status, 0) << a.errorOutput();
  auto answer = [&] {
    const auto [code, body] = httpGet(status, "/sante");
    return std::make_pair(code, json::parse(body, nullptr, false).value("redis", ""));
  };
  EXPECT_EQ(answer(), std::make_pair(200, std::string("connected")));
  redis.kill();
  EXPECT_TRUE(eventually([&] { return answer() == std::make_pair(503, std::string("lost")); })) << a.errorOutput();
  redis.start();
  EXPECT_TRUE(eventually([&] { return answer() == std::make_pair(200, std::string("connected")); }, 20s));
}

// A Redis that asks for a password, on TCP and a unix socket; rooms kept in database 3.
struct GuardedRedis : ::testing::Test {
  std::string cli(const std::string& command) {
    run("REDISCLI_AUTH=" + password + " redis-cli -s " + socket + " " + command + " > " + dir.file("cli") + " 2>&1");
    std::ifstream in(dir.file("cli"));
    std::string line;
    std::getline(in, line);
    return line;
  }
  TempDir dir;
  const std::string password = "mot-de-passe-7Qx";
  const std::string socket = dir.file("redis.sock");
  RedisServer redis{{"--requirepass", password, "--unixsocket", socket, "--unixsocketperm", "700"}};
};

TEST_F(GuardedRedis, RelaysGetInWithAPasswordOnADatabaseByTcpOrUnixSocketAndNeverSayThePassword) {
  std::ofstream(dir.file("password")) << password << "\n";
  RelayProcess a({"--redis", "redis://:" + password + "@" + redis.address() + "/3"});
  RelayProcess b({"--redis", "unix://" + socket + "?db=3", "--redis-password-file", dir.file("password")});
  WsClient ana(a.port()), bob(b.port());
  const auto room = createRoom(ana, "Ana");
  joinRoom(bob, room.code, "Bob");
  EXPECT_EQ(until(ana, "presence", [](const json& p) { return p["members"].size() == 2; })->at("members").size(), 2u);
  EXPECT_NE(cli("-n 3 DBSIZE"), "0");
  EXPECT_EQ(cli("-n 0 DBSIZE"), "0");
  for (RelayProcess* relay : {&a, &b}) EXPECT_EQ(relay->errorOutput().find(password), std::string::npos);
  EXPECT_NE(a.errorOutput().find("Redis " + redis.address() + "/3"), std::string::npos) << a.errorOutput();
}

TEST_F(GuardedRedis, AWrongPasswordOrDatabaseIsAClearErrorAndExitStatus1) {
  const struct {
    std::string redis, says;
  } cases[] = {
      {redis.address(), "NOAUTH"},
      {"redis://:faux-9Zt@" + redis.address(), "WRONGPASS"},
      {"redis://intrus:" + password + "@" + redis.address(), "WRONGPASS"},
      {"unix://:" + password + "@" + socket + "?db=99", "DB index"},
  };
  for (const auto& c : cases) {
    RelayProcess relay({"--redis", c.redis}, false);
    EXPECT_EQ(relay.exitStatus(10s), 1) << c.redis;
    const std::string said = relay.errorOutput();
    EXPECT_NE(said.find("Redis injoignable"), std::string::npos) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    for (const std::string& secret : {password, std::string("faux-9Zt")})
      EXPECT_EQ(said.find(secret), std::string::npos) << said;
  }
}

} // namespace
} // namespace lisorel::relay::test
