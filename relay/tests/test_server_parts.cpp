#include <gtest/gtest.h>

#include <algorithm>

#include "httprouter.h"
#include "options.h"
#include "peerwatch.h"

namespace lisorel::relay {
namespace {

TEST(PeerWatch, PingsAfterHalfTheTimeOutAndDropsAfterAllOfIt) {
  PeerWatch watch(1000);
  EXPECT_EQ(watch.periodMs(), 250);
  watch.heard(1, 0);
  watch.heard(2, 0);
  EXPECT_TRUE(watch.check(499).ping.empty());
  auto due = watch.check(500);
  std::sort(due.ping.begin(), due.ping.end());
  EXPECT_EQ(due.ping, (std::vector<ConnectionId>{1, 2}));
  EXPECT_TRUE(watch.check(750).ping.empty()) << "one ping per silence";
  watch.heard(2, 800); // its pong
  due = watch.check(1000);
  EXPECT_EQ(due.drop, std::vector<ConnectionId>{1});
  EXPECT_TRUE(due.ping.empty());
  due = watch.check(1300);
  EXPECT_EQ(due.ping, std::vector<ConnectionId>{2});
  watch.forget(2);
  EXPECT_TRUE(watch.check(5000).drop.empty()) << "dropped and forgotten peers are not dropped again";
}

TEST(Options, ReadsWhatTheReadmeShows) {
  const auto parsed = parseOptions({"--listen", "[::1]:0", "--redis=127.0.0.1:6379", "--ping-timeout", "0.5",
                                    "--max-connections", "50", "--max-connections-per-address", "4",
                                    "--max-rooms-per-address", "2", "--max-wrong-codes", "3",
                                    "--max-http-per-address", "5"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  const Options& o = *parsed.options;
  EXPECT_EQ(o.listen.host, "::1");
  EXPECT_EQ(o.listen.port, 0);
  ASSERT_TRUE(o.redis);
  EXPECT_EQ(o.redis->host, "127.0.0.1");
  EXPECT_EQ(o.redis->port, 6379);
  EXPECT_EQ(o.pingTimeoutMs, 500);
  EXPECT_EQ(o.limits.maxConnections, 50);
  EXPECT_EQ(o.limits.connectionsPerAddress, 4);
  EXPECT_EQ(o.limits.roomsPerAddress, 2);
  EXPECT_EQ(o.limits.wrongCodes, 3);
  EXPECT_EQ(o.httpPerAddress, 5);
  EXPECT_EQ(o.ice, "[]");
  EXPECT_EQ(o.limits.roomSize, 8u);

  const auto defaults = parseOptions({});
  ASSERT_TRUE(defaults.options);
  EXPECT_EQ(defaults.options->listen.host, "127.0.0.1");
  EXPECT_EQ(defaults.options->listen.port, 8080);
  EXPECT_FALSE(defaults.options->redis);
}

TEST(Options, IceServersAreCheckedAndWrittenCompactly) {
  EXPECT_EQ(readIceServers(R"([ {"urls": ["stun:a", "turn:b"], "username": "u", "credential": "c"} ])"),
            R"([{"credential":"c","urls":["stun:a","turn:b"],"username":"u"}])");
  for (const char* bad : {"{}", R"([{"urls":"stun:a"}])", R"([{"urls":[1]}])", R"([{"urls":[],"username":5}])", "["})
    EXPECT_FALSE(readIceServers(bad)) << bad;
}

TEST(HttpRouter, AnswersItsRoutesAnd404Elsewhere) {
  HttpRouter router;
  router.add("GET", "/appel.html", [](const HttpRequest&) { return HttpResponse{200, "text/html", "page", {}}; });
  router.add("GET", "/temoin/", [](const HttpRequest& r) { return HttpResponse{200, "text/plain", r.path, {}}; });
  auto get = [&](const std::string& method, const std::string& path) {
    HttpRequest request;
    request.method = method;
    request.path = path;
    return router.route(request);
  };
  EXPECT_EQ(get("GET", "/appel.html").body, "page");
  EXPECT_EQ(get("GET", "/temoin/abc").body, "/temoin/abc");
  EXPECT_EQ(get("POST", "/appel.html").status, 404);
  EXPECT_EQ(get("GET", "/appel.html/x").status, 404);
  EXPECT_EQ(get("GET", "/temoin").status, 404);
}

TEST(HttpRouter, OwnOriginsAreTheHostsOwnSchemeAndPort) {
  const struct {
    const char *origin, *host;
    bool own;
  } cases[] = {
      {"https://relais.example.org", "relais.example.org", true},
      {"https://Relais.Example.org", "relais.example.org:443", true},
      {"http://127.0.0.1:8080", "127.0.0.1:8080", true},
      {"http://[::1]:8080", "[::1]:8080", true},
      {"http://127.0.0.1:8080", "127.0.0.1:8081", false},
      {"https://relais.example.org:8443", "relais.example.org", false},
      {"https://autre.example.org", "relais.example.org", false},
      {"https://relais.example.org.autre.example", "relais.example.org", false},
      {"null", "relais.example.org", false},
      {"file://", "relais.example.org", false},
      {"https://relais.example.org/page", "relais.example.org", false},
      {"https://x@relais.example.org", "relais.example.org", false},
      {"https://relais.example.org", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isOwnOrigin(c.origin, c.host), c.own) << c.origin << " at " << c.host;
}

} // namespace
} // namespace lisorel::relay
