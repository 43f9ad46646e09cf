// What strangers on the open internet may hold of the real relay: its
// descriptors, its memory for bodies, its rooms and its names. Other addresses
// of 127.0.0.0/8 stand for other computers.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include "rawhttp.h"
#include "relayprocess.h"
#include "wsclient.h"

namespace lisorel::relay::test {
namespace {

// The relay's open files and sockets, from /proc.
std::size_t openDescriptors(pid_t pid) {
  std::error_code ec;
  std::size_t count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++count;
  return count;
}

// Waits, within a generous limit, for the relay's descriptors to come down to `most`.
bool descriptorsComeDownTo(pid_t pid, std::size_t most, std::chrono::milliseconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (openDescriptors(pid) > most) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::map<std::string, std::string> upgradeHeaders(std::map<std::string, std::string> more = {}) {
  more.insert({{"Upgrade", "websocket"},
               {"Connection", "Upgrade"},
               {"Sec-WebSocket-Version", "13"},
               {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}});
  return more;
}

// Connections that each sent `request`, and the answers they got within a
// common time limit (none for a connection that got nothing in time).
struct Flood {
  std::vector<std::unique_ptr<HttpConnection>> connections;
  std::vector<std::optional<HttpAnswer>> answers;
  int count(int status) const {
    return static_cast<int>(
        std::count_if(answers.begin(), answers.end(), [&](const auto& a) { return a && a->status == status; }));
  }
};
Flood flood(std::uint16_t port, const std::string& from, int connections, const std::string& request,
            bool readAnswers = true) {
  Flood f;
  for (int i = 0; i < connections; ++i) {
    auto& c = f.connections.emplace_back(std::make_unique<HttpConnection>(port, from));
    c->send(request);
  }
  if (!readAnswers) return f;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  for (auto& c : f.connections) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    f.answers.push_back(c->answer(std::max(left, 1ms)));
  }
  return f;
}

std::optional<HttpAnswer> getFrom(std::uint16_t port, const std::string& from, const std::string& target) {
  HttpConnection connection(port, from);
  if (!connection.send(requestText("GET", target))) return std::nullopt;
  return connection.answer(10s);
}

TEST(Strangers, OneAddressHoldsItsShareOfWebSocketsAndOtherAddressesAreServed) {
  RelayProcess relay({}, true, 256);
  const std::size_t before = openDescriptors(relay.pid());
  // More upgrades than the relay has descriptors, none of them joining a room.
  Flood sockets = flood(relay.port(), "127.0.0.2", 300, requestText("GET", "/relais", "", upgradeHeaders()));
  EXPECT_LE(sockets.count(101), 20) << "its share of WebSockets";
  EXPECT_GT(sockets.count(429), 0) << "the others are refused, or hung up on before their head";
  // Its WebSockets, and refused handshakes waiting for their peer to hang up.
  EXPECT_LE(openDescriptors(relay.pid()), before + 20 + 32);

  const auto page = getFrom(relay.port(), "127.0.0.1", "/appel-mac.html");
  ASSERT_TRUE(page) << "another address gets nothing";
  EXPECT_EQ(page->status, 200);
  HttpConnection other(relay.port(), "127.0.0.3");
  ASSERT_TRUE(other.send(requestText("GET", "/relais", "", upgradeHeaders())));
  const auto otherSocket = other.answer(10s);
  ASSERT_TRUE(otherSocket);
  EXPECT_EQ(otherSocket->status, 101);
  WsClient member(relay.port());
  createRoom(member, "Ana");

  // The sockets that joined nothing are closed within seconds; the member stays.
  for (std::size_t i = 0; i < sockets.connections.size(); ++i) {
    if (sockets.answers[i] && sockets.answers[i]->status == 101) {
      EXPECT_TRUE(sockets.connections[i]->endedByRelay(30s)) << "a socket in no room is still open";
    }
  }
  EXPECT_TRUE(other.endedByRelay(30s));
  member.send({{"type", "status"}, {"reading", true}});
  EXPECT_TRUE(member.nextOf("presence", 10s)) << "the member was closed too";
}

// Behind a NAT many members share one address: each one that joined is no
// longer among its sockets in no room.
TEST(Strangers, MembersBehindOneAddressJoinOneAfterAnother) {
  RelayProcess relay({"--max-rooms-per-address", "20"});
  std::vector<std::unique_ptr<WsClient>> members;
  for (int i = 0; i < 12; ++i) {
    ASSERT_NO_THROW({
      members.push_back(std::make_unique<WsClient>(relay.port()));
      createRoom(*members.back(), "Membre " + std::to_string(i));
    }) << "member "
       << i;
  }
}

class StrangersWithTemoins : public ::testing::Test {
 protected:
  explicit StrangersWithTemoins(std::vector<std::string> arguments = {}) : relay(withData(std::move(arguments))) {}
  std::vector<std::string> withData(std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), {"--data", data.file("temoins")});
    return arguments;
  }
  // A témoin started from `from`: the answer's status.
  int start(const std::string& from) {
    HttpConnection connection(relay.port(), from);
    connection.send(requestText("POST", "/temoin/", R"({"title":"T","text":"un deux"})"));
    const auto answer = connection.answer(30s);
    return answer ? answer->status : 0;
  }
  TempDir data;
  RelayProcess relay;
};

TEST_F(StrangersWithTemoins, HeadsThatAnnounceLargeBodiesBookNothing) {
  // Creations announced by 128 heads from 16 addresses, as long as all bodies
  // may be together, and no body.
  const std::string head = requestText("POST", "/temoin/", "", {{"Content-Length", std::to_string(512 * 1024)}});
  std::vector<Flood> heads;
  for (int a = 0; a < 16; ++a) heads.push_back(flood(relay.port(), "127.0.1." + std::to_string(a + 1), 8, head, false));
  EXPECT_EQ(start("127.0.0.1"), 201);
}

class StrangersWithSmallShares : public StrangersWithTemoins {
 protected:
  StrangersWithSmallShares()
      : StrangersWithTemoins({"--max-http-per-address", "4", "--body-memory-per-address", "1M"}) {}
};

TEST_F(StrangersWithSmallShares, AnAddressHoldsItsShareOfTheMemoryForBodies) {
  // Three creations under way, each with 500 000 bytes of its body in: one
  // goes past the address's share and is refused at once.
  const std::string sent =
      requestText("POST", "/temoin/", "", {{"Content-Length", "589000"}}) + std::string(500'000, ' ');
  Flood bodies = flood(relay.port(), "127.0.0.4", 3, sent, false);
  std::optional<HttpAnswer> refused;
  for (int round = 0; round < 100 && !refused; ++round)
    for (auto& c : bodies.connections)
      if (!refused) refused = c->answer(100ms);
  ASSERT_TRUE(refused) << "no body refused within half a minute";
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(start("127.0.0.5"), 201) << "another address";
}

TEST_F(StrangersWithSmallShares, UploadsAndRefusalsLeaveTheAddressItsPages) {
  // The page is asked for again until the relay has read what they sent,
  // well within the 10 seconds a silent body is kept and the 3 seconds a
  // refused one waits for its peer.
  const struct {
    const char* what;
    std::string from, request;
    int status; // what each of them gets meanwhile; 0: nothing yet
    std::chrono::milliseconds within;
  } cases[] = {
      {"creations under way", "127.0.0.6",
       requestText("POST", "/temoin/", "", {{"Content-Length", "1000"}}) + R"({"title":)", 0, 8s},
      {"refused uploads", "127.0.0.7",
       requestText("POST", "/temoin/" + std::string(32, 'a') + "/morceau?offset=0", "",
                   {{"Content-Length", std::to_string(16 << 20)}}) +
           std::string(1000, 'v'),
       404, 2500ms},
  };
  for (const auto& c : cases) {
    // As many as the address's share of connections without a body.
    Flood held = flood(relay.port(), c.from, 4, c.request, c.status != 0);
    if (c.status != 0) {
      EXPECT_EQ(held.count(c.status), 4) << c.what;
    }
    std::optional<HttpAnswer> page;
    for (const auto until = std::chrono::steady_clock::now() + c.within;
         !page && std::chrono::steady_clock::now() < until;)
      page = getFrom(relay.port(), c.from, "/appel-mac.html");
    ASSERT_TRUE(page) << c.what << ": no page for their address";
    EXPECT_EQ(page->status, 200) << c.what;
    if (c.status != 0) {
      for (auto& connection : held.connections) EXPECT_TRUE(connection->endedByRelay(10s)) << c.what;
    }
  }
}

TEST(Strangers, RoomsLeftEmptyCountAgainstTheAddressThatMadeThem) {
  RelayProcess relay({"--max-rooms-per-address", "3"});
  WsClient client(relay.port());
  for (int i = 0; i < 3; ++i) createRoom(client, "Ana");
  client.send({{"type", "create"}, {"protocol", 1}, {"name", "Ana"}, {"clientId", "ana"}});
  const auto refused = client.nextOf("error");
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["code"], "too_many_rooms");
}

TEST(Strangers, TheRelayAnswersOnlyToItsOwnNamesAndOrigins) {
  RelayProcess plain;
  RelayProcess fronted({"--public-origin", "https://relais.example.org"});
  const std::string port = std::to_string(plain.port());
  const std::string own = "127.0.0.1:" + port;
  const struct {
    const char* what;
    const RelayProcess& relay;
    std::string method, target, host, origin;
    int status;
  } cases[] = {
      {"the application's socket", plain, "GET", "/relais", own, "", 101},
      {"our page's socket", plain, "GET", "/relais", own, "http://" + own, 101},
      {"our page's socket by the name localhost", plain, "GET", "/relais", "localhost:" + port,
       "http://localhost:" + port, 101},
      {"a page under a name that now points here", plain, "GET", "/relais", "ailleurs.example:" + port,
       "http://ailleurs.example:" + port, 421},
      {"a témoin from that page", plain, "POST", "/temoin/", "ailleurs.example:" + port,
       "http://ailleurs.example:" + port, 421},
      {"a page read under that name", plain, "GET", "/appel-mac.html", "ailleurs.example:" + port, "", 421},
      {"an https page on a plain relay", plain, "GET", "/relais", own, "https://" + own, 403},
      {"a page on another port", plain, "GET", "/relais", own, "http://127.0.0.1:1", 403},
      {"our page behind a TLS front", fronted, "GET", "/relais", "relais.example.org", "https://relais.example.org",
       101},
      {"a plain page behind a TLS front", fronted, "GET", "/relais", "relais.example.org", "http://relais.example.org",
       403},
      {"the relay's own address behind a TLS front", fronted, "GET", "/appel-mac.html",
       "127.0.0.1:" + std::to_string(fronted.port()), "", 421},
  };
  for (const auto& c : cases) {
    auto headers = c.target == "/relais" ? upgradeHeaders() : std::map<std::string, std::string>{};
    headers["Host"] = c.host;
    if (!c.origin.empty()) headers["Origin"] = c.origin;
    HttpConnection connection(c.relay.port());
    ASSERT_TRUE(
        connection.send(requestText(c.method, c.target, c.method == "POST" ? R"({"title":"x"})" : "", headers)));
    const auto answer = connection.answer();
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->status, c.status) << c.what;
  }

  // An Origin told twice is another site's, whichever comes last.
  for (const auto& [first, second] : {std::pair<std::string, std::string>{"https://ailleurs.example", "http://" + own},
                                      std::pair<std::string, std::string>{"http://" + own, "http://" + own}}) {
    HttpConnection connection(plain.port());
    std::string request = requestText("GET", "/relais", "", upgradeHeaders({{"Host", own}}));
    request.insert(request.size() - 2, std::string("Origin: ") + first + "\r\nOrigin: " + second + "\r\n");
    ASSERT_TRUE(connection.send(request));
    const auto answer = connection.answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 403) << first << " then " << second;
  }
}

// The status of the answer to one request sent over TLS, 0 when none came.
int tlsStatus(std::uint16_t port, const std::string& request) {
  namespace asio = boost::asio;
  try {
    asio::io_context io;
    asio::ssl::context context(asio::ssl::context::tls_client);
    context.set_verify_mode(asio::ssl::verify_none);
    asio::ssl::stream<asio::ip::tcp::socket> stream(io, context);
    stream.lowest_layer().connect({asio::ip::make_address("127.0.0.1"), port});
    stream.handshake(asio::ssl::stream_base::client);
    asio::write(stream, asio::buffer(request));
    std::string answer;
    asio::read_until(stream, asio::dynamic_buffer(answer), "\r\n\r\n");
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

TEST(Strangers, ARelayOnTlsAnswersToItsCertificatesNames) {
  TempDir dir;
  ASSERT_EQ(run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=relais.test -addext "
                "subjectAltName=DNS:relais.test,DNS:*.relais.test -keyout " +
                dir.file("key.pem") + " -out " + dir.file("cert.pem") + " 2>/dev/null"),
            0);
  RelayProcess relay({"--tls-cert", dir.file("cert.pem"), "--tls-key", dir.file("key.pem")});
  const std::string port = std::to_string(relay.port());
  const struct {
    std::string host, origin;
    int status;
  } cases[] = {
      {"relais.test:" + port, "https://relais.test:" + port, 101},
      {"a.relais.test:" + port, "https://a.relais.test:" + port, 101},
      {"127.0.0.1:" + port, "https://127.0.0.1:" + port, 101},
      {"relais.test:" + port, "http://relais.test:" + port, 403},
      {"ailleurs.test:" + port, "https://ailleurs.test:" + port, 421},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tlsStatus(relay.port(),
                        requestText("GET", "/relais", "", upgradeHeaders({{"Host", c.host}, {"Origin", c.origin}}))),
              c.status)
        << c.host << " " << c.origin;
}

TEST(Strangers, HalfOpenTlsHandshakesAreBoundedPerAddress) {
  TempDir dir;
  const auto tls = tlsArguments(dir);
  ASSERT_FALSE(tls.empty()) << "openssl makes a certificate";
  auto arguments = tls;
  arguments.insert(arguments.end(), {"--max-http-per-address", "8"});
  RelayProcess relay(arguments);
  const std::size_t before = openDescriptors(relay.pid());
  // Connections that never say hello, and ones that stop inside their hello.
  Flood silent = flood(relay.port(), "127.0.0.8", 100, "", false);
  Flood halfway =
      flood(relay.port(), "127.0.0.9", 100, std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), false);
  // The connections beyond the address's share are closed as they come: their
  // descriptors go well before the 10 s a silent head is given, which would
  // close them all anyway.
  EXPECT_TRUE(descriptorsComeDownTo(relay.pid(), before + 16 + 2, 5s)) << openDescriptors(relay.pid()) << " open";
  EXPECT_EQ(httpGet(relay.port(), "/appel-mac.html", true).first, 200);
}

TEST(Strangers, TenThousandShortConnectionsLeaveNothingBehind) {
  RelayProcess relay;
  const std::size_t descriptors = openDescriptors(relay.pid());
  const auto page = requestText("GET", "/appel-mac.html");
  const auto upgrade = requestText("GET", "/relais", "", upgradeHeaders());
  auto connectOnce = [&](int i) {
    HttpConnection connection(relay.port(), "127.0.2." + std::to_string(1 + i % 8));
    connection.send(i % 2 ? upgrade : page);
    return connection.answer(10s).has_value();
  };
  for (int i = 0; i < 200; ++i) connectOnce(i);
  // A few descriptors are opened once, at their first need (the spare one, timers):
  // the count after these first connections is the one to come back to.
  ASSERT_TRUE(descriptorsComeDownTo(relay.pid(), descriptors + 4));
  const std::size_t settled = openDescriptors(relay.pid());
  const auto memory = residentBytes(relay.pid());
  ASSERT_TRUE(memory);
  int answered = 0;
  for (int i = 0; i < 10'000; ++i) answered += connectOnce(i) ? 1 : 0;
  EXPECT_EQ(answered, 10'000);
  EXPECT_TRUE(descriptorsComeDownTo(relay.pid(), settled)) << openDescriptors(relay.pid()) << " open";
  const auto after = residentBytes(relay.pid());
  ASSERT_TRUE(after);
  EXPECT_LT(*after, *memory + (8 << 20)) << "grew from " << *memory << " to " << *after;
}

} // namespace
} // namespace lisorel::relay::test
