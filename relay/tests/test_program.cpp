/*
 * Runs the relay as a separate process and checks it from outside: through WebSocket clients,
 * plain HTTP requests, its banner, its error output and its exit status. The usual path is to
 * start a relay, let one client create a room, join others by its code, then send from one and
 * read what the others get. Frames of one sender arrive in order, so several tests send a position
 * last and take its arrival as proof that whatever was passed on before it has been read. Rooms
 * and shares do not carry over between tests, because each test starts a relay of its own.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "hub.h"
#include "relayprocess.h"
#include "wsclient.h"

namespace lisorel::relay::test {
namespace {

// The hash is a fixed "h", not computed from the text, so two scripts made here differ by their
// text alone.
json script(const std::string& text) { return {{"type", "script"}, {"text", text}, {"hash", "h"}, {"title", "T"}}; }

TEST(RelayProgram, LinksARoomOnAFreePortAndStopsCleanlyOnSigterm) {
  RelayProcess relay;
  // regex_match has to cover the whole banner, so text after the path would fail the test. The
  // port is left open because it changes from run to run.
  EXPECT_TRUE(std::regex_match(relay.banner(), std::regex(".* ws://127\\.0\\.0\\.1:[0-9]+/relais"))) << relay.banner();
  WsClient ana(relay.port()), bob(relay.port());
  const auto room = createRoom(ana, "Ana");
  const std::string bobId = joinRoom(bob, room.code, "Bob");
  EXPECT_EQ(ana.nextOf("presence")->at("members").size(), 2u);

  // The phrase is searched for in the relay's error output at the end, so it has to pass through
  // the relay before that.
  ana.send(script("Texte-secret-42 que personne ne doit voir dans les journaux"));
  ana.send({{"type", "position"}, {"word", 7}, {"seq", 1}, {"source", "voice"}, {"confidence", 0.6}});
  EXPECT_EQ(bob.nextOf("script")->at("from"), room.you);
  // Comparing the whole object shows both that no field was lost or changed and that "from" is the
  // one addition.
  EXPECT_EQ(*bob.nextOf("position"), json({{"type", "position"},
                                           {"word", 7},
                                           {"seq", 1},
                                           {"source", "voice"},
                                           {"confidence", 0.6},
                                           {"from", room.you}}));
  bob.send({{"type", "record"}, {"action", "prepare"}, {"prep", "a1b2c3d4"}});
  EXPECT_EQ(bob.nextOf("record")->at("from"), bobId) << "a record comes back to its sender";
  EXPECT_EQ(ana.nextOf("record")->at("prep"), "a1b2c3d4");

  EXPECT_EQ(httpGet(relay.port(), "/").first, 404);
  EXPECT_EQ(httpGet(relay.port(), "/appel.html").first, 404);
  // 426 is HTTP's "Upgrade Required": the path exists, unlike the two above, but a plain GET does
  // not open a WebSocket there.
  EXPECT_EQ(httpGet(relay.port(), "/relais").first, 426);

  // Terminating first lets the clients see the closing code 1001 (going away), and the search of
  // the error output then covers the shutdown too.
  EXPECT_EQ(relay.terminate(), 0);
  EXPECT_EQ(ana.closed(), 1001);
  EXPECT_EQ(bob.closed(), 1001);
  EXPECT_EQ(relay.errorOutput().find("Texte-secret"), std::string::npos) << relay.errorOutput();
}

TEST(RelayProgram, RefusesFramesOverTheCapAndNeverSendsOne) {
  RelayProcess relay;
  WsClient ana(relay.port()), bob(relay.port());
  const auto room = createRoom(ana, "Ana");
  joinRoom(bob, room.code, "Bob");

  // 1.5 million characters plus a little JSON stay under the limits, so this script is both passed
  // on and kept. Dan's join relies on it further down.
  const std::string large(1'500'000, 'l');
  bob.send(script(large));
  EXPECT_EQ(ana.nextOf("script", 5s)->at("text"), large);

  // Within what a frame may hold, but too large a script to pass on or keep.
  ana.send(script(std::string(2'000'100, 'x')));
  // The position marks where the refused script would have been. Bob reads with next, which must
  // return the position itself: had the script been passed on, it would come first. It also shows
  // that Ana is still connected after the refusal.
  ana.send({{"type", "position"}, {"word", 3}});
  EXPECT_EQ(bob.next(5s)->at("type"), "position");
  WsClient dan(relay.port());
  dan.send({{"type", "join"}, {"room", room.code}, {"name", "Dan"}});
  // A newcomer is given the script the room holds. It is still the one of 1,500,000 characters, so
  // the refused one of 2,000,100 did not replace it.
  EXPECT_EQ(dan.nextOf("joined", 5s)->at("script").at("text"), large);
  EXPECT_EQ(bob.nextOf("presence")->at("members").size(), 3u);

  // The text alone is 2 MiB (2,097,152 bytes), and the JSON around it makes the frame larger
  // still. Here the sender is closed with 1009 (message too big), whereas the script of 2,000,100
  // was dropped and its sender stayed.
  ana.sendText("{\"type\":\"script\",\"hash\":\"h\",\"text\":\"" + std::string(2'097'152, 'y') + "\"}");
  EXPECT_EQ(ana.closed(5s), 1009);
  EXPECT_EQ(bob.nextOf("presence", 5s)->at("members").size(), 2u) << "Ana is out, Dan is in";
}

// A relay and a room of three: Ana made it, then Bob and Carl joined.
struct RoomOfThree : ::testing::Test {
  // SetUp runs after the members are initialised, so the room already exists and its code can be
  // used. Bob joins before Carl.
  void SetUp() override {
    joinRoom(bob, room.code, "Bob");
    joinRoom(carl, room.code, "Carl");
  }
  // The order of these members matters: the clients need the relay's port and the room needs Ana's
  // client. Destruction goes the other way, so the clients are gone before the relay is.
  RelayProcess relay;
  WsClient ana{relay.port()}, bob{relay.port()}, carl{relay.port()};
  const CreatedRoom room = createRoom(ana, "Ana");
};

// What each member sends reaches the others in the order it was sent, whether
// the frames leave alone or many to a write, small or large, and whatever the
// total of one write is: the cap is the frame's, not the write's.
TEST_F(RoomOfThree, EachSendersFramesArriveInTheirOrderThroughBatchedWrites) {
  // Frames are noted as short tokens, "p75" for position 75 and "s75" for the script sent right
  // after it, so that a mismatch prints a readable list instead of megabytes of text.
  std::vector<std::string> fromAna, fromCarl;
  for (int k = 1; k <= 300; ++k) {
    ana.send({{"type", "position"}, {"word", k}, {"seq", k}});
    fromAna.push_back("p" + std::to_string(k));
    carl.send({{"type", "position"}, {"word", k}, {"seq", k}});
    fromCarl.push_back("p" + std::to_string(k));
    // True for k = 75, 150, 225 and 300: four scripts of about 900 KB, 3.6 MB together, sent among
    // the small frames.
    if (k % 75 == 0) {
      ana.send(script(std::string(900'000, 's') + std::to_string(k)));
      fromAna.push_back("s" + std::to_string(k));
    }
  }
  std::vector<std::string> gotAna, gotCarl;
  // Goes on while either list is short. A lost frame ends in the assertion below once ten seconds
  // pass without one, and a duplicate or a swap shows in the final comparison.
  while (gotAna.size() < fromAna.size() || gotCarl.size() < fromCarl.size()) {
    const auto frame = bob.next(10s);
    ASSERT_TRUE(frame) << "Bob got " << gotAna.size() << " of Ana's and " << gotCarl.size() << " of Carl's";
    const std::string type = frame->value("type", "");
    if (type != "position" && type != "script") continue;
    // Skipping the 900,000 filler characters leaves the number put after them: a text ending in
    // "150" gives "s150".
    const std::string token = type == "position" ? "p" + std::to_string(frame->at("seq").get<int>())
                                                 : "s" + frame->at("text").get<std::string>().substr(900'000);
    (frame->at("from") == room.you ? gotAna : gotCarl).push_back(token);
  }
  // The lists are compared per sender, since nothing is promised about how Ana's frames and Carl's
  // interleave.
  EXPECT_EQ(gotAna, fromAna);
  EXPECT_EQ(gotCarl, fromCarl);
}

// A member that reads nothing is cut off once what waits for it would pass 8 MiB,
// and the others go on. The kernel's buffers take a few megabytes before the
// relay keeps anything, so the cut comes between 8 MiB and that much more.
TEST_F(RoomOfThree, AMemberThatReadsNothingIsCutOffOnceWhatWaitsForItPassesItsCap) {
  carl.nextOf("presence");
  bob.goSilent();

  // Bob is cut off while the script that passes his cap is passed on: Carl hears
  // of it just before that script.
  int sentWhenCut = 0;
  // Ana sends the next script after Carl has received the current one, so k counts what has gone
  // through the relay. The loop stops at the script that got Bob cut off.
  for (int k = 1; k <= 10 && sentWhenCut == 0; ++k) {
    // The letter changes with k, from 'b' to 'k', so a script left from an earlier round cannot
    // pass for the current one.
    const std::string text(1'900'000, static_cast<char>('a' + k));
    ana.send(script(text));
    for (auto frame = carl.next(10s); frame; frame = carl.next(10s)) {
      // Two members means Bob is gone. This presence comes before script k, so k is the script
      // that made the relay cut him off.
      if (frame->at("type") == "presence" && frame->at("members").size() == 2) sentWhenCut = k;
      if (frame->at("type") != "script") continue;
      EXPECT_EQ(frame->at("text"), text);
      break;
    }
  }
  // 8 MiB is about 8.39 MB. Four scripts of 1.9 MB make 7.6 MB and fit; the fifth brings the total
  // to 9.5 MB, so it is the earliest that can pass the cap.
  EXPECT_GE(sentWhenCut, 5) << "four make 7.6 MB, within the cap";
  EXPECT_LE(sentWhenCut, 9) << "the cap and the kernel's buffers are full by 17 MB";
  EXPECT_NE(relay.errorOutput().find("trop lente"), std::string::npos) << relay.errorOutput();
  ana.send({{"type", "position"}, {"word", 9}});
  EXPECT_EQ(carl.nextOf("position")->at("word"), 9);
}

TEST(RelayProgram, AMemberFloodingTemoinsReachesTheOthersOnlyUpToItsShare) {
  RelayProcess relay;
  WsClient ana(relay.port()), bob(relay.port());
  const auto room = createRoom(ana, "Ana");
  joinRoom(bob, room.code, "Bob");
  for (int i = 0; i < 300; ++i) {
    const std::string id = std::to_string(i);
    // Pads the number to 32 characters, for example 31 times 'a' and then "7", so the 300 ids are
    // distinct and of equal length.
    ana.send({{"type", "temoin"}, {"temoin", std::string(32 - id.size(), 'a') + id}});
  }
  // Frames arrive in order: once the position is there, every témoin passed on is too.
  ana.send({{"type", "position"}, {"word", 3}});
  int temoins = 0;
  bool marker = false;
  while (const auto frame = bob.next(10s)) {
    // The assignment inside the condition is deliberate: marker stays false if next times out, and
    // the assertion after the loop then tells a missing position from a low count.
    if ((marker = frame->at("type") == "position")) break;
    temoins += frame->at("type") == "temoin";
  }
  ASSERT_TRUE(marker);
  EXPECT_EQ(temoins, 10);
}

// Every test client comes from 127.0.0.1: Mallory shares Ana's address, as users
// behind one NAT do.
TEST(RelayProgram, AParticipantIdSeenInThePresenceTakesNoPlace) {
  RelayProcess relay;
  WsClient ana(relay.port()), bob(relay.port()), mallory(relay.port());
  // The last argument is the client id, which Ana's side alone holds. room.you is the participant
  // id, which the other members see in each presence and in "from".
  const auto room = createRoom(ana, "Ana", "desktop-ana-5be1");
  joinRoom(bob, room.code, "Bob");
  // Mallory uses Ana's name and gives Ana's participant id where a client id goes. The relay must
  // treat it as an unknown client id and hand out a new participant id.
  const std::string malloryId = joinRoom(mallory, room.code, "Ana", room.you);
  EXPECT_NE(malloryId, room.you);
  mallory.send({{"type", "position"}, {"word", 6}, {"seq", 1}});
  EXPECT_EQ(bob.nextOf("position")->at("from"), malloryId) << "not passed on as Ana's";
  ana.send({{"type", "position"}, {"word", 5}, {"seq", 1}});
  EXPECT_EQ(bob.nextOf("position")->at("from"), room.you) << "Ana keeps her place";

  // Her own reconnection, with what only her desktop holds, takes it back.
  WsClient again(relay.port());
  // The same client id gives back the same participant id, and the connection that held the place
  // before is closed with 1008 (policy violation).
  EXPECT_EQ(joinRoom(again, room.code, "Ana", "desktop-ana-5be1"), room.you);
  EXPECT_EQ(ana.closed(), 1008);
}

// Frames arrive in order: once the sender's position is there, whatever it sent
// before has been passed on too. Counts the frames of `type` until the first
// position, nobody else sending any.
int countUntilPosition(WsClient& reader, const std::string& type) {
  int count = 0;
  while (const auto frame = reader.next(10s)) {
    if (frame->at("type") == "position") return count;
    count += frame->at("type") == type;
  }
  // ADD_FAILURE marks the test as failed without stopping it, so the caller still gets the count
  // reached before the timeout.
  ADD_FAILURE() << "the position never came";
  return count;
}

TEST(RelayProgram, JoiningAgainUnderNewClientIdsGivesNoNewTemoinShare) {
  RelayProcess relay;
  WsClient ana(relay.port()), bob(relay.port()), mallory(relay.port());
  const auto room = createRoom(ana, "Ana");
  joinRoom(bob, room.code, "Bob");
  for (int round = 0; round < 60; ++round) {
    // Replies are not awaited: the relay takes one connection's frames in order, so the témoins
    // that follow are sent as a member of the room.
    mallory.send({{"type", "join"}, {"room", room.code}, {"name", "M"}, {"clientId", "m" + std::to_string(round)}});
    for (int i = 0; i < 12; ++i) {
      // Round 59 with i = 11 gives 5911. As i stays below 100, no number comes up twice, and the
      // 60 rounds send 720 different témoins.
      const std::string id = std::to_string(round * 100 + i);
      mallory.send({{"type", "temoin"}, {"temoin", std::string(32 - id.size(), 'a') + id}});
    }
    mallory.send({{"type", "leave"}});
  }
  // The last round ended with a leave, so Mallory has to join once more for the position to be
  // passed on to Bob.
  mallory.send({{"type", "join"}, {"room", room.code}, {"name", "M"}, {"clientId", "m-last"}});
  mallory.send({{"type", "position"}, {"word", 3}});
  // All the joins come from one address and so share one allowance. The check means something only
  // while this constant is below the 720 témoins sent.
  EXPECT_EQ(countUntilPosition(bob, "temoin"), Hub::kTemoinsPerAddressPerMinute);
}

TEST(RelayProgram, AMemberTogglingItsStatusReachesTheOthersOnlyUpToItsShare) {
  RelayProcess relay;
  WsClient ana(relay.port()), bob(relay.port());
  const auto room = createRoom(ana, "Ana");
  joinRoom(bob, room.code, "Bob");
  ana.nextOf("presence");
  // The value flips each time, true for even i and false for odd, so each status is a real change
  // from the one before.
  for (int i = 0; i < 3000; ++i) bob.send({{"type", "status"}, {"reading", i % 2 == 0}});
  bob.send({{"type", "position"}, {"word", 3}});
  EXPECT_LE(countUntilPosition(ana, "presence"), Hub::kStatusesPerTenSeconds);
}

TEST(RelayProgram, DropsAPeerThatStopsAnsweringPings) {
  // With 0.4 seconds the silent peer is dropped well within the three seconds allowed below, and
  // the last second of waiting spans more than two timeouts for Ana, who does answer.
  RelayProcess relay({"--ping-timeout", "0.4"});
  WsClient ana(relay.port()), bob(relay.port());
  const auto room = createRoom(ana, "Ana");
  joinRoom(bob, room.code, "Bob");
  ana.nextOf("presence");
  bob.goSilent();
  const auto presence = ana.nextOf("presence", 3s);
  ASSERT_TRUE(presence);
  EXPECT_EQ(presence->at("members").size(), 1u);
  EXPECT_FALSE(ana.closed(1s)) << "a peer that answers pings stays";
}

TEST(RelayProgram, SpeaksWssWithACertificate) {
  TempDir dir;
  const auto tls = tlsArguments(dir);
  ASSERT_FALSE(tls.empty()) << "openssl makes a certificate";
  RelayProcess relay(tls);
  EXPECT_NE(relay.banner().find("wss://127.0.0.1:"), std::string::npos) << relay.banner();
  WsClient ana(relay.port(), {.tls = true}), bob(relay.port(), {.tls = true});
  const auto room = createRoom(ana, "Ana");
  joinRoom(bob, room.code, "Bob");
  ana.send({{"type", "position"}, {"word", 1}});
  EXPECT_EQ(bob.nextOf("position")->at("from"), room.you);
  // The same port answers plain HTTP requests over TLS as well, with the same 404 as without it.
  EXPECT_EQ(httpGet(relay.port(), "/", true).first, 404);
  EXPECT_EQ(relay.terminate(), 0);
}

TEST(RelayProgram, BadOptionsSayWhatIsWrongAndExitWithStatus2) {
  TempDir dir;
  // The temporary stream is destroyed at the end of the statement, which writes the text to disk
  // before a relay reads it.
  std::ofstream(dir.file("garbage.pem")) << "not a certificate";
  // This is well-formed JSON, so the --ice case is refused for what the file holds, not for its
  // syntax. It also serves as a readable file for the password option given without --redis.
  std::ofstream(dir.file("ice.json")) << R"({"urls":"stun:x"})";
  struct Case {
    std::vector<std::string> arguments;
    std::string says;
  } cases[] = {
      {{"--bogus"}, "option inconnue"},
      {{"--listen", "nowhere"}, "--listen"},
      {{"--listen", "127.0.0.1:70000"}, "--listen"},
      {{"--listen", "999.1.1.1:0"}, "adresse d'écoute"},
      {{"--redis"}, "il manque la valeur de --redis"},
      {{"--redis", "redis://relais:pw@127.0.0.1:port"}, "valeur invalide pour --redis"},
      {{"--redis", "127.0.0.1:1", "--redis-password-file", dir.file("none")}, "impossible de lire"},
      {{"--redis-password-file", dir.file("ice.json")}, "va avec --redis"},
      {{"--status-listen", "0.0.0.0:0"}, "adresse locale"},
      {{"--tls-cert", dir.file("garbage.pem")}, "--tls-key"},
      {{"--tls-cert", dir.file("garbage.pem"), "--tls-key", dir.file("garbage.pem")}, "certificat"},
      {{"--tls-cert", dir.file("none.pem"), "--tls-key", dir.file("none.pem")}, "impossible de lire"},
      {{"--ice", dir.file("ice.json")}, "serveurs ICE"},
      {{"--ping-timeout", "0"}, "--ping-timeout"},
      {{"--max-connections", "-1"}, "--max-connections"},
      {{"--max-wrong-codes=lots"}, "--max-wrong-codes"},
  };
  for (const auto& c : cases) {
    auto arguments = c.arguments;
    // Cases that are not about --listen get a loopback address with port 0, so a port already in
    // use cannot be what makes the relay exit.
    if (c.arguments[0] != "--listen") arguments.insert(arguments.begin(), {"--listen", "127.0.0.1:0"});
    RelayProcess relay(arguments, false);
    EXPECT_EQ(relay.exitStatus(), 2) << c.says;
    EXPECT_NE(relay.errorOutput().find(c.says), std::string::npos) << relay.errorOutput();
  }
}

} // namespace
} // namespace lisorel::relay::test
