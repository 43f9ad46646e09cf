#pragma once

#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

namespace lisorel::relay {

struct HttpRequest {
  std::string method;
  std::string path; // without the query
  std::string query;
  std::map<std::string, std::string> headers; // names in lower case
  std::string body;
  std::string address; // the peer's IP address
};

// An open file descriptor, closed once nothing holds it any more.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Bytes of a file sent as an answer's body, read as they are written out.
struct FilePart {
  std::shared_ptr<OpenFile> file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct HttpResponse {
  int status = 404;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body = "Introuvable\n";
  std::vector<std::pair<std::string, std::string>> headers{};
  std::optional<FilePart> file{}; // sent instead of `body`
};

// A request body handed over piece by piece as it arrives, for bodies too large
// to hold in memory.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // An answer stops the reading: it is sent at once and the connection closes.
  virtual std::optional<HttpResponse> write(std::string_view piece) = 0;
  // The whole body arrived.
  virtual HttpResponse finish() = 0;
};

// What a streamed route makes of a request's head: a sink for its body, or
// an answer (the body is then not read).
struct StreamStart {
  std::unique_ptr<BodySink> sink;
  HttpResponse refusal;
  std::uint64_t maxBytes = 0; // a longer body is refused with 413
};

// ASCII letters in lower case (header names and values compare so).
inline std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// One origin of the relay's pages: "http" or "https", a host in lower case (an
// IPv6 address in brackets, as URLs write it) and a port.
struct WebOrigin {
  std::string scheme, host;
  std::uint16_t port = 0;
  bool operator==(const WebOrigin&) const = default;
};

// A host name, an IPv4 address or a bracketed IPv6 address, then an optional
// port ("name:8080"), read into `host` (lower case) and `port` (nothing when
// none is written). False for anything else: user info, a path, a port that is
// not one, characters no host name has.
inline bool readAuthority(std::string_view text, std::string& host, std::optional<std::uint16_t>& port) {
  std::string_view name = text, portText;
  bool hasPort = false;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return false;
    name = text.substr(0, close + 1);
    const auto rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    hasPort = !rest.empty();
    if (hasPort) portText = rest.substr(1);
    if (name.size() < 3) return false;
    for (const char c : name.substr(1, name.size() - 2))
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
  } else {
    const auto colon = text.find(':');
    if (colon != std::string_view::npos) {
      name = text.substr(0, colon);
      portText = text.substr(colon + 1);
      hasPort = true;
    }
    if (name.empty() || name.size() > 253) return false;
    for (const char c : name)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_') return false;
  }
  port.reset();
  if (hasPort) {
    if (portText.empty() || portText.size() > 5) return false;
    unsigned value = 0;
    for (const char c : portText) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
  }
  host = asciiLower(name);
  return true;
}

// An Origin header (or an option naming one): "http" or "https", "://", a host
// and an optional port, the scheme's own when none is written. Nothing for
// "null", another scheme, a path, user info or a bad port.
inline std::optional<WebOrigin> parseOrigin(std::string_view text) {
  const auto scheme = text.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  WebOrigin origin;
  origin.scheme = asciiLower(text.substr(0, scheme));
  if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
  std::optional<std::uint16_t> port;
  if (!readAuthority(text.substr(scheme + 3), origin.host, port)) return std::nullopt;
  origin.port = port.value_or(origin.scheme == "https" ? 443 : 80);
  return origin;
}

// Whether `name` is `pattern`, or, for a certificate's "*.example.org", a name
// of one more label under it.
inline bool nameMatches(std::string_view pattern, std::string_view name) {
  if (pattern.starts_with("*.")) {
    const auto dot = name.find('.');
    return dot != std::string_view::npos && dot > 0 && name.substr(dot) == pattern.substr(1);
  }
  return pattern == name;
}

// Where the relay is reached: the origins of its pages, given by its options or
// made at start from its address and its certificate's names, and the address
// each connection came in on. A request whose Host is none of their names is
// refused, and so is a change whose Origin is none of them: a page that
// reaches the relay under a name of its own (one that points to the relay
// meanwhile) can neither join rooms nor change témoins through its visitors'
// browsers.
struct PublicOrigins {
  std::vector<WebOrigin> origins;
  // Also the address each connection came in on, at `port` ("localhost" too
  // for a loopback address): the defaults, when no origin is given.
  bool localAddress = true;
  std::string scheme = "http";
  std::uint16_t port = 0;

  // `local`: the connection's own address, an IPv6 one in brackets.
  std::vector<WebOrigin> of(const std::string& local) const {
    std::vector<WebOrigin> all = origins;
    if (localAddress) {
      all.push_back({scheme, local, port});
      if (local == "[::1]" || local.starts_with("127.")) all.push_back({scheme, "localhost", port});
    }
    return all;
  }
  // An absent Host is not refused: browsers always send one.
  bool knowsHost(std::string_view host, const std::string& local) const {
    if (host.empty()) return true;
    std::string name;
    std::optional<std::uint16_t> port;
    if (!readAuthority(host, name, port)) return false;
    for (const auto& o : of(local))
      if (nameMatches(o.host, name)) return true;
    return false;
  }
  bool knowsOrigin(std::string_view text, const std::string& local) const {
    const auto origin = parseOrigin(text);
    if (!origin) return false;
    for (const auto& o : of(local))
      if (o.scheme == origin->scheme && o.port == origin->port && nameMatches(o.host, origin->host)) return true;
    return false;
  }
};

// The relay's plain HTTP side: each route answers one method on one path, or on
// every path under a prefix ending in "/"; a "*" segment stands for any one
// segment. Everything else is 404. Bodies are read whole up to their route's
// limit, or handed over as they arrive on a streamed route. A route may check
// a request's head before its body is read, and make what its body says off
// the relay's thread.
class HttpRouter {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  using StreamHandler = std::function<StreamStart(const HttpRequest&)>;
  // An answer refuses the request from its head alone, before its body is read.
  using Admission = std::function<std::optional<HttpResponse>(const HttpRequest& head)>;
  // Runs off the relay's thread on the whole request, touching nothing the
  // relay's thread changes, and gives back what the relay's thread then does.
  using Reader = std::function<Handler(const HttpRequest&)>;
  static constexpr std::size_t kDefaultBodyLimit = 64 * 1024;

  void add(std::string method, std::string path, Handler handler, std::size_t bodyLimit = kDefaultBodyLimit) {
    routes_.push_back({std::move(method), std::move(path), std::move(handler), bodyLimit, nullptr, nullptr});
  }
  void addRead(std::string method, std::string path, Admission admit, Reader read, std::size_t bodyLimit) {
    routes_.push_back({std::move(method), std::move(path), nullptr, bodyLimit, std::move(admit), std::move(read)});
  }
  void addStream(std::string method, std::string path, StreamHandler handler) {
    streams_.push_back({std::move(method), std::move(path), std::move(handler)});
  }

  // The whole way on one thread: the head checked, the body read, the answer.
  HttpResponse route(const HttpRequest& request) const {
    if (auto refusal = admit(request)) return *refusal;
    return answer(request);
  }
  std::optional<HttpResponse> admit(const HttpRequest& head) const {
    const Route* r = find(routes_, head);
    return r && r->admit ? r->admit(head) : std::nullopt;
  }
  // The answer to a request whose head was admitted.
  HttpResponse answer(const HttpRequest& request) const {
    const Route* r = find(routes_, request);
    if (!r) return {};
    return r->read ? r->read(request)(request) : r->handler(request);
  }
  const Reader* reader(const HttpRequest& request) const {
    const Route* r = find(routes_, request);
    return r && r->read ? &r->read : nullptr;
  }
  // The streamed route of a request, from its head.
  const StreamHandler* stream(const HttpRequest& head) const {
    const Stream* s = find(streams_, head);
    return s ? &s->handler : nullptr;
  }
  std::size_t bodyLimit(const HttpRequest& head) const {
    const Route* r = find(routes_, head);
    return r ? r->bodyLimit : kDefaultBodyLimit;
  }

  static bool matches(std::string_view pattern, std::string_view path) {
    const bool prefix = !pattern.empty() && pattern.back() == '/';
    while (!pattern.empty()) {
      const auto star = pattern.find('*');
      if (star == std::string_view::npos) break;
      if (path.substr(0, star) != pattern.substr(0, star)) return false;
      const auto segmentEnd = std::min(path.find('/', star), path.size());
      if (segmentEnd == star) return false; // "*" needs one non-empty segment
      pattern.remove_prefix(star + 1);
      path.remove_prefix(segmentEnd);
    }
    return prefix ? path.substr(0, pattern.size()) == pattern : path == pattern;
  }

 private:
  struct Route {
    std::string method, path;
    Handler handler;
    std::size_t bodyLimit;
    Admission admit;
    Reader read;
  };
  struct Stream {
    std::string method, path;
    StreamHandler handler;
  };
  template <class List>
  static const typename List::value_type* find(const List& list, const HttpRequest& request) {
    for (const auto& r : list)
      if (r.method == request.method && matches(r.path, request.path)) return &r;
    return nullptr;
  }

  std::vector<Route> routes_;
  std::vector<Stream> streams_;
};

} // namespace lisorel::relay
