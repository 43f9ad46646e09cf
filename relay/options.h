#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "httprouter.h"
#include "rooms.h"
#include "temoinservice.h"

namespace lisorel::relay {

struct Endpoint {
  std::string host;
  std::uint16_t port = 0;
};

// Where Redis is and how to be let in: a TCP address or a unix socket, the
// user and password AUTH takes, the database SELECT takes.
struct RedisTarget {
  Endpoint tcp;
  std::string socketPath; // when set, tcp is not used
  std::string user, password;
  int database = 0;
  // How logs name it: never with its password.
  std::string shown() const;
};

struct Options {
  Endpoint listen{"127.0.0.1", 8080};
  std::optional<RedisTarget> redis;
  std::string redisPasswordFile;
  std::optional<Endpoint> statusListen; // the probes' address, a loopback one
  std::string tlsCert, tlsKey;
  std::string iceFile;
  std::string ice = "[]"; // the JSON list read from iceFile
  Limits limits;
  std::int64_t pingTimeoutMs = 30'000;
  int httpPerAddress = 32;   // plain HTTP connections open at once from one address, bodies under way aside
  int uploadsPerAddress = 8; // requests whose body is under way from one address
  std::uint64_t bodyMemoryPerAddress = 8 << 20; // bodies read whole, held in memory for one address
  // The origins of the relay's pages; none: its own address and its certificate's names.
  std::vector<WebOrigin> publicOrigins;
  // Where the témoin service keeps its témoins; empty: no témoin service.
  std::string dataDir;
  TemoinLimits temoin;
  bool help = false;
  bool version = false;
};

struct ParsedOptions {
  std::optional<Options> options;
  std::string error; // in French, for the person who started the relay
};

// Reads the command line (without the program name), then the environment's
// LISOREL_RELAY_… variables and the --config file; files named there are read too.
ParsedOptions parseOptions(const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment = {});

// Where the environment's names for the options begin: LISOREL_RELAY_MAX_CONNECTIONS.
extern const char* const kEnvironmentPrefix;

std::string usageText();

// A size in bytes, with an optional binary suffix: "2000000", "16M", "4G".
std::optional<std::uint64_t> parseSize(const std::string& text);

// "host:port", "[v6]:port"; port 0 asks for a free one.
std::optional<Endpoint> parseEndpoint(const std::string& text);

// "HOST:PORT", "redis://[USER[:PASSWORD]@]HOST[:PORT][/DB]",
// "unix://[USER[:PASSWORD]@]/PATH[?db=DB]" or "redis+unix://…" the same way;
// user and password percent-encoded.
std::optional<RedisTarget> parseRedisTarget(const std::string& text);

// The ICE servers' list checked and written compactly, or nothing when it is not a
// list of objects with "urls" (strings) and optional "username" and "credential".
std::optional<std::string> readIceServers(const std::string& json);

} // namespace lisorel::relay
