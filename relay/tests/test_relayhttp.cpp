// The relay's HTTP side against what a stranger may send it: the real program
// on 127.0.0.1 with a data folder, spoken to byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "rawhttp.h"
#include "relayprocess.h"
#include "temoinfixture.h"

namespace lisorel::relay::test {
namespace {

class RelayHttpTest : public ::testing::Test {
 protected:
  // Derived fixtures pass their own options here, while the defaults let the fixture be used as it
  // is. withData runs while relay is being initialised, so the data folder must exist by then.
  explicit RelayHttpTest(std::vector<std::string> arguments = {}, int descriptorLimit = 0)
      : relay(withData(std::move(arguments)), true, descriptorLimit) {}

  std::vector<std::string> withData(std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), {"--data", data.file("temoins")});
    return arguments;
  }

  // What the relay returns for a new témoin: id goes into the paths, and owner is the secret sent
  // in X-Temoin-Owner to add pieces or finish it.
  struct Made {
    std::string id, owner;
  };
  Made create() {
    // EXPECT is used rather than ASSERT because a function that returns a value cannot leave
    // through a fatal assertion.
    const auto made = exchange(relay.port(), "POST", "/temoin/", R"({"title":"T","text":"un deux trois"})");
    EXPECT_TRUE(made && made->status == 201) << (made ? made->body : "no answer");
    const json body = made ? made->json() : json();
    return {body.value("id", ""), body.value("owner", "")};
  }
  // offset says where in the recording the bytes go. The result is empty when no answer came.
  std::optional<HttpAnswer> piece(const Made& t, std::uint64_t offset, const std::string& bytes) {
    return exchange(relay.port(), "POST", "/temoin/" + t.id + "/morceau?offset=" + std::to_string(offset), bytes,
                    {{"X-Temoin-Owner", t.owner}});
  }
  // The relay still serves its pages.
  bool serves() {
    const auto page = exchange(relay.port(), "GET", "/appel-mac.html");
    return page && page->status == 200;
  }

  // Must stay declared before relay: the relay's arguments name a path inside this folder. It also
  // outlives the relay, which is destroyed first.
  TempDir data;
  RelayProcess relay;
};

// nested(3) gives "[[[]]]". The brackets balance, so the text is valid JSON and its depth is the
// one thing to object to.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST_F(RelayHttpTest, BodiesNestedDeepAreRefusedAndTheRelayLives) {
  const Made t = create();
  const std::string& movie = liveWebm();
  // The end of a témoin without a piece is answered 409, so a first piece is stored to let the
  // cases on /fin reach the reading of their body.
  ASSERT_EQ(piece(t, 0, movie)->status, 200);
  const struct {
    const char* what;
    std::string target, body;
  } cases[] = {
      {"others in a creation", "/temoin/", R"({"others":)" + nested(200'000) + "}"},
      {"a track's pair", "/temoin/" + t.id + "/fin", R"({"duration":3,"track":[)" + nested(200'000) + "]}"},
      {"the track", "/temoin/" + t.id + "/fin", R"({"duration":3,"track":)" + nested(200'000) + "}"},
  };
  for (const auto& c : cases) {
    const auto answer = exchange(relay.port(), "POST", c.target, c.body, {{"X-Temoin-Owner", t.owner}});
    ASSERT_TRUE(answer) << c.what << ": " << relay.errorOutput();
    EXPECT_EQ(answer->status, 400) << c.what;
  }
  EXPECT_TRUE(serves());
  // An ordinary end on the same témoin still works, so the refused ones neither finished it nor
  // damaged it.
  const auto fin = exchange(relay.port(), "POST", "/temoin/" + t.id + "/fin", R"({"duration":3,"track":[[0.5,1]]})",
                            {{"X-Temoin-Owner", t.owner}});
  ASSERT_TRUE(fin);
  EXPECT_EQ(fin->status, 200) << fin->body;
}

// Behind a NAT or a TLS front everyone shares one address: a stranger's refused
// finishes of its own témoin never lock the owner of another out.
TEST_F(RelayHttpTest, RefusedFinishesOfOneTemoinLeaveItsNeighboursAlone) {
  const Made stranger = create(), owner = create();
  for (const Made& t : {stranger, owner}) ASSERT_EQ(piece(t, 0, liveWebm())->status, 200);
  for (int i = 0; i < 25; ++i) {
    const auto bad = exchange(relay.port(), "POST", "/temoin/" + stranger.id + "/fin", R"({"duration":-1})",
                              {{"X-Temoin-Owner", stranger.owner}});
    ASSERT_TRUE(bad);
    // The first 20 refusals, i = 0 to 19, are answered 400 for the negative duration. From i = 20
    // on the answer is 429 (too many requests).
    EXPECT_EQ(bad->status, i < 20 ? 400 : 429) << i;
  }
  // This comes from the same address as the 25 refused ends. It can succeed only if those are
  // counted by témoin and not by address.
  const auto fin = exchange(relay.port(), "POST", "/temoin/" + owner.id + "/fin", R"({"duration":3})",
                            {{"X-Temoin-Owner", owner.owner}});
  ASSERT_TRUE(fin);
  EXPECT_EQ(fin->status, 200) << fin->body;
}

TEST_F(RelayHttpTest, FirstPiecesUnderWayHoldLittleMemory) {
  const auto before = residentBytes(relay.pid());
  ASSERT_TRUE(before);
  // Four témoins, each sent its first piece twice at once, 10 MiB of each
  // piece in and the rest still to come.
  const std::string sent = liveWebm() + std::string((10 << 20) - liveWebm().size(), 'v');
  // The pointers keep the eight connections open until the memory is measured; closing one would
  // let the relay drop what it holds for it.
  std::vector<std::unique_ptr<HttpConnection>> uploads;
  for (int i = 0; i < 4; ++i) {
    const Made t = create();
    for (int twice = 0; twice < 2; ++twice) {
      auto& upload = uploads.emplace_back(std::make_unique<HttpConnection>(relay.port()));
      // Content-Length announces 16 MiB while 10 MiB are sent, so the relay goes on waiting for
      // the rest and the pieces stay under way.
      const std::string head = requestText("POST", "/temoin/" + t.id + "/morceau?offset=0", "",
                                           {{"X-Temoin-Owner", t.owner}, {"Content-Length", std::to_string(16 << 20)}});
      upload->send(head + sent);
    }
  }
  const auto during = residentBytes(relay.pid());
  ASSERT_TRUE(during);
  // Eight uploads send 80 MiB in total. Growth below 24 MiB means the relay cannot be holding the
  // pieces in memory as they come.
  EXPECT_LT(*during, *before + (24 << 20)) << "grew from " << *before << " to " << *during;
  EXPECT_TRUE(serves());
}

TEST_F(RelayHttpTest, ARefusedUploadIsAnsweredAtOnceAndItsConnectionEnds) {
  const Made t = create();
  // The length is announced but never sent, so the status must follow from the path, the owner
  // header and the témoin's state alone.
  const struct {
    const char* what;
    std::string target, owner;
    std::uint64_t length;
    int status;
  } cases[] = {
      {"a piece of an unknown témoin", "/temoin/" + std::string(32, 'a') + "/morceau?offset=0", t.owner, 16 << 20, 404},
      {"a piece without its owner", "/temoin/" + t.id + "/morceau?offset=0", "", 16 << 20, 403},
      {"a piece at a wrong offset", "/temoin/" + t.id + "/morceau?offset=7", t.owner, 16 << 20, 409},
      {"the end of an unknown témoin", "/temoin/" + std::string(32, 'a') + "/fin", t.owner, 400'000, 404},
      {"the end without its owner", "/temoin/" + t.id + "/fin", "", 400'000, 403},
      {"the end before any piece", "/temoin/" + t.id + "/fin", t.owner, 400'000, 409},
  };
  for (const auto& c : cases) {
    HttpConnection connection(relay.port());
    std::map<std::string, std::string> headers = {{"Content-Length", std::to_string(c.length)}};
    // An empty owner leaves the header out altogether, rather than sending it empty.
    if (!c.owner.empty()) headers["X-Temoin-Owner"] = c.owner;
    // Only the head: the answer comes before any of the body.
    ASSERT_TRUE(connection.send(requestText("POST", c.target, "", headers)));
    const auto answer = connection.answer(30s);
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->status, c.status) << c.what;
    // The count is checked first because at would throw on a missing header; an absent one then
    // fails as "" against "close".
    EXPECT_EQ(answer->headers.count("connection") ? answer->headers.at("connection") : "", "close") << c.what;
    // The announced body was never read, so the relay could not tell where a next request starts
    // on this connection. Ending it avoids taking body bytes for a request.
    EXPECT_TRUE(connection.endedByRelay(30s)) << c.what;
  }
}

TEST_F(RelayHttpTest, ABodyThatTricklesIsCut) {
  const Made t = create();
  const struct {
    const char* what;
    std::string target;
  } cases[] = {{"a piece", "/temoin/" + t.id + "/morceau?offset=0"}, {"a creation", "/temoin/"}};
  std::vector<std::unique_ptr<HttpConnection>> trickles;
  for (const auto& c : cases) {
    auto& connection = trickles.emplace_back(std::make_unique<HttpConnection>(relay.port()));
    // Announces 1,000,000 bytes and sends 1,000, so at one byte a round the body is nowhere near
    // complete when the test ends.
    ASSERT_TRUE(connection->send(requestText("POST", c.target, "",
                                             {{"X-Temoin-Owner", t.owner}, {"Content-Length", "1000000"}}) +
                                 liveWebm().substr(0, 1000)));
  }
  // A byte now and then on each, well within the ten seconds of silence allowed.
  std::vector<bool> cut(trickles.size(), false);
  // At most 200 rounds of two waits of 150 ms, about 60 seconds. The loop ends sooner once both
  // connections are cut.
  for (int round = 0; round < 200 && std::find(cut.begin(), cut.end(), false) != cut.end(); ++round) {
    for (std::size_t i = 0; i < trickles.size(); ++i) {
      if (cut[i]) continue;
      // The result is ignored because the relay may have closed the connection since the last
      // round; endedByRelay on the next line is what decides.
      trickles[i]->send("v");
      cut[i] = trickles[i]->endedByRelay(150ms);
    }
  }
  for (std::size_t i = 0; i < trickles.size(); ++i) EXPECT_TRUE(cut[i]) << cases[i].what << " still open after a minute";
  // A piece at offset 1 does not fit an empty témoin, so this request stores nothing itself and
  // its answer reports the size held.
  const auto piece = exchange(relay.port(), "POST", "/temoin/" + t.id + "/morceau?offset=1", "x",
                              {{"X-Temoin-Owner", t.owner}});
  ASSERT_TRUE(piece);
  // The default of -1 tells an answer without "size" from one that really reports 0.
  EXPECT_EQ(piece->json().value("size", -1), 0) << "nothing of the cut piece is kept";
}

class RelayQuotaTest : public RelayHttpTest {
 protected:
  // The quota is six movies, so a quarter of it is one and a half: one address can store a first
  // movie but not a second.
  RelayQuotaTest() : RelayHttpTest({"--temoin-quota", std::to_string(6 * liveWebm().size())}) {}
};

// Uploads left unfinished keep their room for an hour: one address's take no more
// than a quarter of the quota, and the others still find room.
TEST_F(RelayQuotaTest, OneAddressesUnfinishedTemoinsHoldOnlyAShareOfTheQuota) {
  int uploaded = 0;
  for (int i = 0; i < 6; ++i) {
    // Each round makes a new témoin, so the refusal comes from what the address holds in total and
    // not from a single recording.
    const auto answer = piece(create(), 0, liveWebm());
    ASSERT_TRUE(answer);
    if (answer->status != 200) {
      // 507 is "Insufficient Storage". The loop stops at the first refusal, and the count after it
      // must then be 1.
      EXPECT_EQ(answer->status, 507) << answer->body;
      break;
    }
    ++uploaded;
  }
  EXPECT_EQ(uploaded, 1);

  const auto fromElsewhere = [&](const std::string& target, const std::string& body,
                                 const std::map<std::string, std::string>& headers) {
    HttpConnection connection(relay.port(), "127.0.0.2");
    EXPECT_TRUE(connection.send(requestText("POST", target, body, headers)));
    return connection.answer();
  };
  const auto made = fromElsewhere("/temoin/", R"({"title":"T"})", {});
  ASSERT_TRUE(made && made->status == 201);
  const json t = made->json();
  // With this movie two of the six are in use, so the quota itself has room and just the first
  // address's share was full.
  const auto answer = fromElsewhere("/temoin/" + t.value("id", "") + "/morceau?offset=0", liveWebm(),
                                    {{"X-Temoin-Owner", t.value("owner", "")}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200) << answer->body;
}

class RelayDescriptorTest : public RelayHttpTest {
 protected:
  // The limit of 256 descriptors lies below the 400 connections the test opens, so the relay runs
  // out unless it limits what one address holds.
  RelayDescriptorTest() : RelayHttpTest({}, 256) {}
};

TEST_F(RelayDescriptorTest, OneAddressCannotTakeEveryDescriptor) {
  // Far more connections than the relay may open, each holding a refused
  // upload open with a byte now and then.
  const std::string head = requestText("POST", "/temoin/" + std::string(32, 'a') + "/morceau?offset=0", "",
                                       {{"Content-Length", std::to_string(16 << 20)}});
  std::vector<std::unique_ptr<HttpConnection>> flood;
  for (int i = 0; i < 400; ++i) {
    auto& c = flood.emplace_back(std::make_unique<HttpConnection>(relay.port()));
    // The result is not checked: the relay may already have refused or closed some of these
    // connections.
    c->send(head);
  }
  // Another address still gets the call page and a room's socket.
  HttpConnection page(relay.port(), "127.0.0.2");
  ASSERT_TRUE(page.send(requestText("GET", "/appel-mac.html")));
  HttpConnection socket(relay.port(), "127.0.0.2");
  ASSERT_TRUE(socket.send(requestText("GET", "/relais", "",
                                      {{"Upgrade", "websocket"},
                                       {"Connection", "Upgrade"},
                                       {"Sec-WebSocket-Version", "13"},
                                       {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}})));
  std::optional<HttpAnswer> pageAnswer, socketAnswer;
  // Up to 60 rounds with two waits of 250 ms make the half minute named in the messages below. An
  // answer already received is not waited for again.
  for (int round = 0; round < 60 && !(pageAnswer && socketAnswer); ++round) {
    // The byte sent each round keeps the flood's connections from falling silent while the other
    // address waits.
    for (auto& c : flood) c->send("v");
    if (!pageAnswer) pageAnswer = page.answer(250ms);
    if (!socketAnswer) socketAnswer = socket.answer(250ms);
  }
  ASSERT_TRUE(pageAnswer) << "no call page within half a minute";
  EXPECT_EQ(pageAnswer->status, 200);
  ASSERT_TRUE(socketAnswer) << "no room's socket within half a minute";
  // 101 is "Switching Protocols": the socket was really opened, not just answered.
  EXPECT_EQ(socketAnswer->status, 101);
}

TEST_F(RelayHttpTest, HeadIsAnsweredWithoutABodyAndTheNextAnswerFollowsIt) {
  // An ordinary GET gives the body and length that the answers below are compared with.
  const auto page = exchange(relay.port(), "GET", "/appel-mac.html");
  ASSERT_TRUE(page);
  const struct {
    std::string target;
    int status;
  } cases[] = {{"/nulle-part", 404}, {"/appel-mac.html", 200}, {"/relais", 426}};
  for (const auto& c : cases) {
    HttpConnection connection(relay.port());
    // Both requests go out in one write. If a HEAD answer carried a body, its bytes would be read
    // as the start of the GET's answer, and the check on that one would fail.
    ASSERT_TRUE(connection.send(requestText("HEAD", c.target) + requestText("GET", "/appel-mac.html")));
    // The second argument tells the reader that no body follows, whatever Content-Length says;
    // otherwise it would wait for bytes that never come.
    const auto head = connection.answer(10s, true);
    ASSERT_TRUE(head) << c.target;
    EXPECT_EQ(head->status, c.status) << c.target;
    if (c.status == 200) {
      EXPECT_EQ(head->headers.at("content-length"), std::to_string(page->body.size()));
    }
    if (c.status == 426) continue; // the connection ends after it
    const auto next = connection.answer();
    ASSERT_TRUE(next) << "after HEAD " << c.target;
    EXPECT_EQ(next->status, 200);
    EXPECT_EQ(next->body, page->body);
  }
}

TEST_F(RelayHttpTest, AnotherSitesPageNeitherJoinsNorChangesTemoins) {
  // The port differs from run to run, so the relay's own origin is built here and matches the Host
  // header set below.
  const std::string own = "http://127.0.0.1:" + std::to_string(relay.port());
  const std::map<std::string, std::string> upgrade = {{"Upgrade", "websocket"},
                                                      {"Connection", "Upgrade"},
                                                      {"Sec-WebSocket-Version", "13"},
                                                      {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
  const struct {
    const char* what;
    std::string method, target, body, origin;
    int status;
  } cases[] = {
      {"a room's socket from another site", "GET", "/relais", "", "https://ailleurs.example", 403},
      {"a room's socket from a sandboxed page", "GET", "/relais", "", "null", 403},
      {"a room's socket from our page", "GET", "/relais", "", own, 101},
      {"a room's socket from the application", "GET", "/relais", "", "", 101},
      {"a témoin started from another site", "POST", "/temoin/", R"({"title":"x"})", "https://ailleurs.example", 403},
      {"a témoin started from our page", "POST", "/temoin/", R"({"title":"x"})", own, 201},
      {"a témoin started by the application", "POST", "/temoin/", R"({"title":"x"})", "", 201},
      {"a page read from another site", "GET", "/appel-mac.html", "", "https://ailleurs.example", 200},
  };
  for (const auto& c : cases) {
    auto headers = c.target == "/relais" ? upgrade : std::map<std::string, std::string>{};
    headers["Host"] = "127.0.0.1:" + std::to_string(relay.port());
    // An empty origin means no Origin header at all, which is how the application's requests look;
    // the text "null" is sent as it stands.
    if (!c.origin.empty()) headers["Origin"] = c.origin;
    HttpConnection connection(relay.port());
    ASSERT_TRUE(connection.send(requestText(c.method, c.target, c.body, headers)));
    const auto answer = connection.answer();
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->status, c.status) << c.what;
  }
}

// The suite an OpenSSL client agrees on over TLS 1.2 when it offers these, in
// this order; "(NONE)" when there is none.
std::string agreedSuite(std::uint16_t port, const std::string& offered, const TempDir& dir) {
  const std::string out = dir.file("s_client.txt");
  // Input from /dev/null ends the client once the handshake is done. Its errors go to the same
  // file, so a refused handshake leaves text to search too.
  run("openssl s_client -connect 127.0.0.1:" + std::to_string(port) + " -tls1_2 -cipher '" + offered +
      "' < /dev/null > " + out + " 2>&1");
  const std::string text = readBytes(out);
  // The name runs from after "Cipher is ", which is 10 characters long, to the end of the line. No
  // such line counts as no agreement.
  const auto at = text.find("Cipher is ");
  if (at == std::string::npos) return "(NONE)";
  return text.substr(at + 10, text.find('\n', at) - at - 10);
}

TEST(RelayTls, Tls12TakesOnlyForwardSecretAuthenticatedSuitesInTheRelaysOrder) {
  TempDir dir;
  const auto tls = tlsArguments(dir);
  ASSERT_FALSE(tls.empty()) << "openssl makes a certificate";
  RelayProcess relay(tls);
  // The refused suites lack forward secrecy (the first two), use CBC instead of authenticated
  // encryption (the two ECDHE ones ending in SHA and SHA384), or use DHE. The two accepted ones
  // also show that the client does connect, so "(NONE)" is not just a failed run. In the last case
  // the client prefers AES128 and gets AES256, so the relay's order decides.
  const struct {
    std::string offered, agreed;
  } cases[] = {
      {"AES128-SHA:@SECLEVEL=0", "(NONE)"},
      {"AES256-GCM-SHA384", "(NONE)"},
      {"ECDHE-RSA-AES128-SHA:ECDHE-RSA-AES256-SHA384", "(NONE)"},
      {"DHE-RSA-AES128-GCM-SHA256", "(NONE)"},
      {"ECDHE-RSA-CHACHA20-POLY1305", "ECDHE-RSA-CHACHA20-POLY1305"},
      {"ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384", "ECDHE-RSA-AES256-GCM-SHA384"},
  };
  for (const auto& c : cases) EXPECT_EQ(agreedSuite(relay.port(), c.offered, dir), c.agreed) << c.offered;
}

} // namespace
} // namespace lisorel::relay::test
