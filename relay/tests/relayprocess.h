#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lisorel::relay::test {

// The lisorel-relay program started by a test, on 127.0.0.1 and a free port unless
// the arguments say otherwise.
class RelayProcess {
 public:
  // With `descriptorLimit`, the program may open no more files and sockets than that;
  // with `descriptorHardLimit` too, that is its soft limit and this its hard one.
  explicit RelayProcess(std::vector<std::string> arguments = {}, bool waitForPort = true, int descriptorLimit = 0,
                        int descriptorHardLimit = 0);
  ~RelayProcess();
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  std::uint16_t port() const { return port_; }
  // The line the relay printed once listening.
  const std::string& banner() const { return banner_; }
  // SIGTERM, then its exit status (nothing when it did not end in time).
  std::optional<int> terminate(std::chrono::milliseconds within = std::chrono::seconds(5));
  void kill();
  void signal(int number);
  // Waits for it to end on its own.
  std::optional<int> exitStatus(std::chrono::milliseconds within = std::chrono::seconds(5));
  std::string errorOutput() const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  std::string errorFile_;
  std::uint16_t port_ = 0;
  std::string banner_;
};

std::string relayProgram();

// A folder removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs a shell command line, returns its exit status.
int run(const std::string& command);

// Whether `condition` holds within `within`, asked again every few milliseconds.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds within = std::chrono::seconds(10));

// The port of the relay's status address, from what it logged (0 when it said none).
std::uint16_t statusPort(const RelayProcess& relay);

// How many times `part` is in `text`.
std::size_t occurrences(const std::string& text, const std::string& part);

// The relay's arguments for TLS with a self-signed certificate for 127.0.0.1
// that openssl makes in `dir`; empty when it could not.
std::vector<std::string> tlsArguments(const TempDir& dir);

} // namespace lisorel::relay::test

namespace lisorel::relay::test {

// A port nobody listens on right now.
std::uint16_t freePort();

// A redis-server of the test's own, on a free port, keeping nothing on disk;
// `more` are its further settings ("--requirepass", "…").
class RedisServer {
 public:
  explicit RedisServer(std::vector<std::string> more = {});
  ~RedisServer();
  std::uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  void start();
  void kill();

 private:
  std::uint16_t port_;
  std::vector<std::string> more_;
  pid_t pid_ = -1;
};

} // namespace lisorel::relay::test
