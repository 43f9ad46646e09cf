#include "rawhttp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace lisorel::relay::test {

namespace {

// Never negative, since poll() takes a negative timeout as a wait without end; past the deadline
// it gives 0, a single check.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

} // namespace

HttpConnection::HttpConnection(std::uint16_t port, const std::string& from) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in relay{};
  relay.sin_family = AF_INET;
  relay.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &relay.sin_addr);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&relay), sizeof relay) != 0) {
    ::close(fd);
    return;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  // Non-blocking mode comes after connect(), which would otherwise return before the connection is
  // made.
  fd_ = fd;
}

HttpConnection::~HttpConnection() {
  if (fd_ >= 0) ::close(fd_);
}

// True means the kernel took every byte, not that the relay read them.
bool HttpConnection::send(std::string_view bytes) {
  if (fd_ < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, millisecondsUntil(deadline)) <= 0) return false;
      if (p.revents & (POLLERR | POLLHUP)) return false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
  return true;
}

// Returns after one successful read. On false, ended_ tells a finished connection from a passed
// deadline.
bool HttpConnection::fill(std::chrono::steady_clock::time_point deadline) {
  if (fd_ < 0 || ended_) return false;
  while (true) {
    char buffer[64 * 1024];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) {
      in_.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
    // A reset counts as an end, just like an orderly close.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      ended_ = true;
      return false;
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, millisecondsUntil(deadline)) <= 0) return false;
  }
}

std::optional<HttpAnswer> HttpConnection::answer(std::chrono::milliseconds within, bool toHead) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  std::size_t headEnd;
  while ((headEnd = in_.find("\r\n\r\n")) == std::string::npos)
    if (!fill(deadline)) return std::nullopt;
  HttpAnswer answer;
  std::istringstream head(in_.substr(0, headEnd));
  std::string line;
  std::getline(head, line);
  // "HTTP/1.1 200" is 12 characters long, with the status at 9 to 11.
  if (line.size() < 12 || line.rfind("HTTP/1.", 0) != 0) return std::nullopt;
  answer.status = std::stoi(line.substr(9, 3));
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const auto value = line.find_first_not_of(' ', colon + 1);
    answer.headers[lower(line.substr(0, colon))] = value == std::string::npos ? "" : line.substr(value);
  }
  in_.erase(0, headEnd + 4);
  const auto length = answer.headers.find("content-length");
  // An answer to HEAD may announce a length but carries no body, so waiting for one would run to
  // the deadline.
  const std::size_t size = toHead || length == answer.headers.end() ? 0 : std::stoull(length->second);
  while (in_.size() < size)
    if (!fill(deadline)) return std::nullopt;
  answer.body = in_.substr(0, size);
  in_.erase(0, size);
  return answer;
}

// Discards whatever arrives meanwhile, so read any wanted answer first.
bool HttpConnection::endedByRelay(std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (!ended_ && std::chrono::steady_clock::now() < deadline) {
    if (fill(deadline)) in_.clear();
  }
  return ended_;
}

// A Content-Length given in `headers` is sent as it stands, even if it differs from the body's
// size. Names are matched by exact case.
std::string requestText(const std::string& method, const std::string& target, const std::string& body,
                        const std::map<std::string, std::string>& headers) {
  std::string text = method + " " + target + " HTTP/1.1\r\n";
  if (!headers.count("Host")) text += "Host: 127.0.0.1\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  if (!headers.count("Content-Length") && (!body.empty() || method == "POST"))
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + body;
}

std::optional<HttpAnswer> exchange(std::uint16_t port, const std::string& method, const std::string& target,
                                   const std::string& body, const std::map<std::string, std::string>& headers) {
  HttpConnection connection(port);
  if (!connection.send(requestText(method, target, body, headers))) return std::nullopt;
  return connection.answer(30s, method == "HEAD");
}

std::optional<std::uint64_t> residentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The value is in kB: "VmRSS: 2048 kB" gives 2097152, as stoull skips the leading blanks and
    // stops at the unit.
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return std::nullopt;
}

} // namespace lisorel::relay::test
