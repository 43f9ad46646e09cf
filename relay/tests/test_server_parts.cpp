/*
 * Checks parts of the server that work without a socket: the watch on silent peers, the reading of
 * options, the HTTP routes, and the decision on which origins and hosts are the relay's own.
 * Times, arguments and environment are passed in as plain values, so results don't depend on the
 * machine's clock or settings. Configuration files are the exception, written to disk for the
 * length of a test. Many tests are tables of inputs with their expected result, where a new case
 * is one more line.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <algorithm>

#include "httprouter.h"
#include "options.h"
#include "peerwatch.h"

namespace lisorel::relay {
namespace {

// With a timeout of 1000, checks are due every 250, a ping goes out after 500 of silence and the
// peer is dropped at 1000. Silence is counted from the last time the peer was heard, not from the
// ping.
TEST(PeerWatch, PingsAfterHalfTheTimeOutAndDropsAfterAllOfIt) {
  PeerWatch watch(1000);
  EXPECT_EQ(watch.periodMs(), 250);
  watch.heard(1, 0);
  watch.heard(2, 0);
  EXPECT_TRUE(watch.check(499).ping.empty());
  auto due = watch.check(500);
  // The order in which peers are listed isn't part of the contract, so it is fixed here before
  // comparing.
  std::sort(due.ping.begin(), due.ping.end());
  EXPECT_EQ(due.ping, (std::vector<ConnectionId>{1, 2}));
  EXPECT_TRUE(watch.check(750).ping.empty()) << "one ping per silence";
  watch.heard(2, 800); // its pong
  // Peer 1 has been silent for 1000 and is dropped. Peer 2 was heard at 800, a silence of 200, so
  // it is neither dropped nor pinged.
  due = watch.check(1000);
  EXPECT_EQ(due.drop, std::vector<ConnectionId>{1});
  EXPECT_TRUE(due.ping.empty());
  // 500 after its pong, peer 2 is due for a new ping: hearing from a peer allows the next one.
  due = watch.check(1300);
  EXPECT_EQ(due.ping, std::vector<ConnectionId>{2});
  watch.forget(2);
  EXPECT_TRUE(watch.check(5000).drop.empty()) << "dropped and forgotten peers are not dropped again";
}

TEST(Options, ReadsWhatTheReadmeShows) {
  // Mixes the two ways to give a value, as the next argument or after an equals sign, and repeats
  // --public-origin, which adds to a list.
  const auto parsed = parseOptions({"--listen",
                                    "[::1]:0",
                                    "--redis=127.0.0.1:6379",
                                    "--ping-timeout",
                                    "0.5",
                                    "--max-connections",
                                    "50",
                                    "--max-connections-per-address",
                                    "4",
                                    "--max-rooms-per-address",
                                    "2",
                                    "--max-wrong-codes",
                                    "3",
                                    "--max-http-per-address",
                                    "5",
                                    "--max-uploads-per-address",
                                    "3",
                                    "--body-memory-per-address",
                                    "2M",
                                    "--public-origin",
                                    "https://relais.example.org",
                                    "--public-origin=http://[::1]:8080"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  const Options& o = *parsed.options;
  // The brackets around an IPv6 address are removed here, whereas an origin keeps them, as in
  // "[::1]" below.
  EXPECT_EQ(o.listen.host, "::1");
  EXPECT_EQ(o.listen.port, 0);
  ASSERT_TRUE(o.redis);
  EXPECT_EQ(o.redis->tcp.host, "127.0.0.1");
  EXPECT_EQ(o.redis->tcp.port, 6379);
  // The option is in seconds and may have a fraction; it is held in milliseconds, so 0.5 gives
  // 500.
  EXPECT_EQ(o.pingTimeoutMs, 500);
  EXPECT_EQ(o.limits.maxConnections, 50);
  EXPECT_EQ(o.limits.connectionsPerAddress, 4);
  EXPECT_EQ(o.limits.roomsPerAddress, 2);
  EXPECT_EQ(o.limits.wrongCodes, 3);
  EXPECT_EQ(o.httpPerAddress, 5);
  EXPECT_EQ(o.uploadsPerAddress, 3);
  // M counts in powers of two: 2M is 2,097,152 bytes.
  EXPECT_EQ(o.bodyMemoryPerAddress, 2u << 20);
  // An https origin without a port gets 443, so that later comparisons have a port on both sides.
  EXPECT_EQ(o.publicOrigins, (std::vector<WebOrigin>{{"https", "relais.example.org", 443}, {"http", "[::1]", 8080}}));
  // Refused in turn: no scheme, a trailing slash, and a scheme that isn't a web page's.
  for (const char* bad : {"relais.example.org", "https://relais.example.org/", "ws://relais.example.org"})
    EXPECT_FALSE(parseOptions({"--public-origin", bad}).options) << bad;
  EXPECT_EQ(o.ice, "[]");
  EXPECT_EQ(o.limits.roomSize, 8u);

  const auto defaults = parseOptions({});
  ASSERT_TRUE(defaults.options);
  EXPECT_EQ(defaults.options->listen.host, "127.0.0.1");
  EXPECT_EQ(defaults.options->listen.port, 8080);
  EXPECT_FALSE(defaults.options->redis);
}

TEST(Options, RedisIsAnAddressAUrlOrAUnixSocketWithItsUserPasswordAndDatabase) {
  // Expected values follow the order of these fields. "shown" is the form meant for display: it
  // keeps the user and a database other than 0, and leaves the password out.
  const struct {
    std::string text;
    std::string host;
    int port;
    std::string socket, user, password;
    int database;
    std::string shown;
  } cases[] = {
      {"127.0.0.1:6379", "127.0.0.1", 6379, "", "", "", 0, "127.0.0.1:6379"},
      {"redis://redis.example.org", "redis.example.org", 6379, "", "", "", 0, "redis.example.org:6379"},
      {"redis://:p%40ss:w@10.0.0.2:7000/3", "10.0.0.2", 7000, "", "", "p@ss:w", 3, "10.0.0.2:7000/3"},
      {"redis://relais:pw@[::1]:6380/", "::1", 6380, "", "relais", "pw", 0, "relais@[::1]:6380"},
      {"redis://[::1]/2", "::1", 6379, "", "", "", 2, "[::1]:6379/2"},
      {"unix:///run/redis/redis.sock", "", 0, "/run/redis/redis.sock", "", "", 0, "unix:/run/redis/redis.sock"},
      {"redis+unix://relais:pw@/run/redis.sock?db=5", "", 0, "/run/redis.sock", "relais", "pw", 5,
       "unix:relais@/run/redis.sock?db=5"},
  };
  // The first colon splits user from password, so ":p%40ss:w" has an empty user and, once decoded,
  // the password "p@ss:w". Without a port a URL gets 6379; a socket leaves host empty and port 0,
  // and takes its database from "db".
  for (const auto& c : cases) {
    const auto target = parseRedisTarget(c.text);
    ASSERT_TRUE(target) << c.text;
    EXPECT_EQ(target->tcp.host, c.host) << c.text;
    EXPECT_EQ(target->tcp.port, c.port) << c.text;
    EXPECT_EQ(target->socketPath, c.socket) << c.text;
    EXPECT_EQ(target->user, c.user) << c.text;
    EXPECT_EQ(target->password, c.password) << c.text;
    EXPECT_EQ(target->database, c.database) << c.text;
    EXPECT_EQ(target->shown(), c.shown) << c.text;
  }
  for (const char* bad : {"redis://", "redis://host:port", "redis://host:0", "redis://host/x", "redis://:%zz@host",
                          "unix://run/redis.sock", "unix:///run/redis.sock?database=1", "unix:///s?db=-1", "host"})
    EXPECT_FALSE(parseRedisTarget(bad)) << bad;
}

// A configuration file of the test's own, removed at the end.
struct ConfigFile {
  explicit ConfigFile(const std::string& text) {
    char name[] = "/tmp/relay-config-XXXXXX";
    // mkstemp replaces the X's in the array with a unique name and opens the file. That descriptor
    // isn't needed, because the text is written through a stream opened by name.
    close(mkstemp(name));
    path = name;
    // The temporary stream is destroyed at the end of this statement, so the text is on file
    // before the constructor returns.
    std::ofstream(path) << text;
  }
  ~ConfigFile() { std::filesystem::remove(path); }
  std::string path;
};

TEST(Options, TheCommandLineWinsOverTheEnvironmentWhichWinsOverTheConfigFile) {
  // Covers what the format accepts: comments with an apostrophe, blank lines, spaces around names
  // and values, leading dashes, and an option given twice.
  const ConfigFile file(
      "# le relais de l'école\n"
      "listen = 0.0.0.0:9000\n"
      "  max-connections = 500  \n"
      "\n"
      "--ping-timeout=2\n"
      "public-origin = https://a.example.org\n"
      "public-origin = https://b.example.org\n");
  // max-connections is 500 in the file and 600 in the environment, and 600 wins. HOME lacks the
  // relay's prefix and is ignored, where an unknown name with the prefix is an error, as shown
  // further down.
  const auto parsed = parseOptions(
      {"--config", file.path, "--public-origin", "https://c.example.org"},
      {{"LISOREL_RELAY_MAX_CONNECTIONS", "600"}, {"LISOREL_RELAY_MAX_ROOMS_PER_ADDRESS", "3"}, {"HOME", "/root"}});
  ASSERT_TRUE(parsed.options) << parsed.error;
  const Options& o = *parsed.options;
  EXPECT_EQ(o.listen.host, "0.0.0.0");
  EXPECT_EQ(o.listen.port, 9000);
  EXPECT_EQ(o.limits.maxConnections, 600);
  EXPECT_EQ(o.limits.roomsPerAddress, 3);
  EXPECT_EQ(o.pingTimeoutMs, 2000);
  // A list from a stronger source replaces the weaker one instead of adding to it: the file's two
  // origins are gone.
  EXPECT_EQ(o.publicOrigins, (std::vector<WebOrigin>{{"https", "c.example.org", 443}}));
  const auto fromEnvironment = parseOptions({}, {{"LISOREL_RELAY_CONFIG", file.path}});
  ASSERT_TRUE(fromEnvironment.options) << fromEnvironment.error;
  EXPECT_EQ(fromEnvironment.options->publicOrigins.size(), 2u);

  // These objects have to outlive the loop below, since their destructors delete the files it
  // reads.
  const ConfigFile unknown("listen = 127.0.0.1:0\nbogus = 1\n"), bare("listen\n"),
      bad("redis = redis://:secret-pw@host:x\n");
  const struct {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    std::string says;
  } cases[] = {
      {{"--config", unknown.path}, {}, "option inconnue « bogus » dans " + unknown.path + ", ligne 2"},
      {{"--config", bare.path}, {}, bare.path + ", ligne 1 : il faut « option = valeur »"},
      {{"--config", "/nowhere/relay.conf"}, {}, "impossible de lire « /nowhere/relay.conf »"},
      {{},
       {{"LISOREL_RELAY_PING_TIMEOUT", "0"}},
       "valeur invalide pour --ping-timeout « 0 » (LISOREL_RELAY_PING_TIMEOUT)"},
      {{}, {{"LISOREL_RELAY_BOGUS", "1"}}, "variable d'environnement inconnue LISOREL_RELAY_BOGUS"},
      {{"--config", bad.path}, {}, "valeur invalide pour --redis (" + bad.path + ", ligne 1)"},
  };
  for (const auto& c : cases) {
    const auto failed = parseOptions(c.arguments, c.environment);
    EXPECT_FALSE(failed.options) << c.says;
    // Looks for the text within the error, so the wording around it may change. Each message says
    // where the value came from: a file and its line, counted from 1, or the variable's name.
    EXPECT_NE(failed.error.find(c.says), std::string::npos) << failed.error;
    // A bad --redis value isn't quoted in the error, unlike a bad --ping-timeout, because it can
    // hold a password.
    EXPECT_EQ(failed.error.find("secret-pw"), std::string::npos) << failed.error;
  }
}

TEST(Options, IceServersAreCheckedAndWrittenCompactly) {
  // The result is written afresh from the parsed JSON, with keys in alphabetical order and no
  // spaces, so the input's layout doesn't show.
  EXPECT_EQ(readIceServers(R"([ {"urls": ["stun:a", "turn:b"], "username": "u", "credential": "c"} ])"),
            R"([{"credential":"c","urls":["stun:a","turn:b"],"username":"u"}])");
  // Refused: an object instead of a list, urls as a single string, a url that isn't a string, a
  // numeric username, and JSON cut short.
  for (const char* bad : {"{}", R"([{"urls":"stun:a"}])", R"([{"urls":[1]}])", R"([{"urls":[],"username":5}])", "["})
    EXPECT_FALSE(readIceServers(bad)) << bad;
}

TEST(HttpRouter, AnswersItsRoutesAnd404Elsewhere) {
  HttpRouter router;
  router.add("GET", "/appel.html", [](const HttpRequest&) { return HttpResponse{200, "text/html", "page", {}}; });
  // The final slash makes this route a prefix: "/temoin/abc" matches and reaches the handler with
  // its full path, while "/temoin" doesn't. "/appel.html" has no such slash and matches exactly.
  router.add("GET", "/temoin/", [](const HttpRequest& r) { return HttpResponse{200, "text/plain", r.path, {}}; });
  auto get = [&](const std::string& method, const std::string& path) {
    HttpRequest request;
    request.method = method;
    request.path = path;
    return router.route(request);
  };
  EXPECT_EQ(get("GET", "/appel.html").body, "page");
  EXPECT_EQ(get("GET", "/temoin/abc").body, "/temoin/abc");
  // A known path with another method also answers 404, not 405.
  EXPECT_EQ(get("POST", "/appel.html").status, 404);
  EXPECT_EQ(get("GET", "/appel.html/x").status, 404);
  EXPECT_EQ(get("GET", "/temoin").status, 404);
}

// A plain relay on 127.0.0.1:8080 whose pages are also served, through a TLS
// front, at https://relais.example.org and under a certificate's wildcard name.
TEST(HttpRouter, OwnOriginsAreTheRelaysPublicOnesOrTheAddressItIsReachedAt) {
  PublicOrigins relay;
  // The wildcard stands for exactly one label: a.lisorel.example matches, but neither
  // a.b.lisorel.example nor lisorel.example does.
  relay.origins = {*parseOrigin("https://relais.example.org"), {"https", "*.lisorel.example", 443}};
  relay.port = 8080;
  // Scheme, host and port must all agree, with case ignored in the host and 443 implied for https.
  // The local address and localhost count over plain http on port 8080. Text with a path, a user,
  // an empty port or a port outside 1 to 65535 isn't accepted as an origin at all.
  const struct {
    const char* origin;
    bool own;
  } origins[] = {
      {"https://relais.example.org", true},
      {"https://Relais.Example.org:443", true},
      {"http://127.0.0.1:8080", true},
      {"http://localhost:8080", true},
      {"https://a.lisorel.example", true},
      {"https://a.b.lisorel.example", false},
      {"https://lisorel.example", false},
      {"https://127.0.0.1:8080", false},
      {"http://127.0.0.1:8081", false},
      {"http://relais.example.org", false},
      {"https://relais.example.org:8443", false},
      {"https://autre.example.org", false},
      {"https://relais.example.org.autre.example", false},
      {"null", false},
      {"file://", false},
      {"https://relais.example.org/page", false},
      {"https://x@relais.example.org", false},
      {"https://relais.example.org:", false},
      {"https://relais.example.org:99999", false},
      {"https://relais.example.org:0", false},
      {"https://relais.exa mple.org", false},
  };
  for (const auto& c : origins) EXPECT_EQ(relay.knowsOrigin(c.origin, "127.0.0.1"), c.own) << c.origin;
  EXPECT_TRUE(relay.knowsOrigin("http://[::1]:8080", "[::1]"));
  // The local origin has to match the address this request came in on, not just any address of the
  // machine.
  EXPECT_FALSE(relay.knowsOrigin("http://[::1]:8080", "127.0.0.1"));

  // A Host header has no scheme, and here its port may be missing, even for the local address. An
  // empty host is accepted, while a malformed port or a path is refused.
  const struct {
    const char* host;
    bool known;
  } hosts[] = {
      {"relais.example.org", true}, {"relais.example.org:443", true}, {"127.0.0.1:8080", true},
      {"127.0.0.1", true},          {"localhost:8080", true},         {"", true},
      {"a.lisorel.example", true},  {"ailleurs.example", false},      {"ailleurs.example:8080", false},
      {"127.0.0.2:8080", false},    {"relais.example.org:x", false},  {"relais.example.org/a", false},
      {"[::1]:8080", false},
  };
  for (const auto& c : hosts) EXPECT_EQ(relay.knowsHost(c.host, "127.0.0.1"), c.known) << c.host;

  relay.localAddress = false; // origins given: only those
  EXPECT_FALSE(relay.knowsHost("127.0.0.1:8080", "127.0.0.1"));
  EXPECT_FALSE(relay.knowsOrigin("http://127.0.0.1:8080", "127.0.0.1"));
  EXPECT_TRUE(relay.knowsOrigin("https://relais.example.org", "127.0.0.1"));
}

} // namespace
} // namespace lisorel::relay
