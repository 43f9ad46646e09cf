#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lisorel::relay::test {

using namespace std::chrono_literals;

// One answer as it came on the wire.
struct HttpAnswer {
  int status = 0;
  std::map<std::string, std::string> headers; // names in lower case
  std::string body;
  nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

// A plain TCP connection to the relay on 127.0.0.1, written and read byte by
// byte as a hostile client would: nothing is sent that the test does not say.
// `from` is the local address it connects from (any of 127.0.0.0/8).
class HttpConnection {
 public:
  explicit HttpConnection(std::uint16_t port, const std::string& from = "127.0.0.1");
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  // False once the relay closed the connection or would not take the bytes in time.
  bool send(std::string_view bytes);
  // The next answer, read whole; none when the connection ended first or time ran out.
  // An answer to HEAD has no body, whatever its Content-Length says.
  std::optional<HttpAnswer> answer(std::chrono::milliseconds within = 10s, bool toHead = false);
  // Waits for the relay to end the connection (end of stream or reset), reading
  // and dropping what comes meanwhile; true when it did within `within`.
  bool endedByRelay(std::chrono::milliseconds within);

 private:
  bool fill(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string in_;
  bool ended_ = false;
};

// The text of one request; Host and Content-Length are added when not given.
std::string requestText(const std::string& method, const std::string& target, const std::string& body = "",
                        const std::map<std::string, std::string>& headers = {});

// One request on a connection of its own.
std::optional<HttpAnswer> exchange(std::uint16_t port, const std::string& method, const std::string& target,
                                   const std::string& body = "", const std::map<std::string, std::string>& headers = {});

// The resident memory of a process, in bytes, from /proc/<pid>/status.
std::optional<std::uint64_t> residentBytes(pid_t pid);

} // namespace lisorel::relay::test
