/*
 * Runs the relay and a redis-server as child processes of a test, finds out their ports and ends
 * them again. The relay's standard output comes through a pipe, from which the constructor takes
 * the port, while its standard error goes to a temporary file that errorOutput() and, through it,
 * statusPort() read. In both classes pid_ is above zero while there is a child to signal or reap
 * and -1 once it has been reaped, and the methods that signal or wait check it first. The free
 * functions run shell commands, poll for a condition and pick ports.
 */
#include "relayprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace lisorel::relay::test {

std::string relayProgram() { return LISOREL_RELAY_PROGRAM; }

RelayProcess::RelayProcess(std::vector<std::string> arguments, bool waitForPort, int descriptorLimit,
                           int descriptorHardLimit) {
  bool listens = false;
  for (const auto& a : arguments) listens = listens || a == "--listen";
  // Port 0 makes the kernel pick a free one, so relays running side by side do not collide; the
  // real number comes back in the banner.
  if (!listens) arguments.insert(arguments.begin(), {"--listen", "127.0.0.1:0"});
  char errorTemplate[] = "/tmp/relay-stderr-XXXXXX";
  const int errorFd = mkstemp(errorTemplate);
  errorFile_ = errorTemplate;
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    if (descriptorLimit > 0) {
      // Set in the child, so the test's own limits stay as they are. With 64 alone both limits are
      // 64 and an unprivileged relay cannot raise its own; with 64 and 256 it starts at 64 and may
      // go up to 256.
      const rlimit limit{rlim_t(descriptorLimit),
                         rlim_t(descriptorHardLimit > 0 ? descriptorHardLimit : descriptorLimit)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    dup2(out[1], 1);
    dup2(errorFd, 2);
    close(out[0]);
    std::vector<char*> argv;
    std::string program = relayProgram();
    argv.push_back(program.data());
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and stream buffers copied from
    // the test process, and exitStatus() then gives 127.
    _exit(127);
  }
  // With the parent's copy of the write end closed, a relay that dies early shows as end of stream
  // in the loop below instead of silence until the deadline.
  close(out[1]);
  close(errorFd);
  stdout_ = out[0];
  if (!waitForPort) return;

  // The first line: "lisorel-relay à l'écoute sur ws://127.0.0.1:PORT/relais".
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{stdout_, POLLIN, 0};
    // Waits in slices of 100 ms so that the deadline is looked at even when the relay prints
    // nothing.
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(stdout_, buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  banner_ = line.substr(0, line.find('\n'));
  const auto slash = banner_.rfind("/relais");
  const auto colon = banner_.rfind(':', slash);
  if (slash == std::string::npos || colon == std::string::npos)
    throw std::runtime_error("the relay did not start: " + errorOutput());
  port_ = static_cast<std::uint16_t>(std::stoi(banner_.substr(colon + 1, slash - colon - 1)));
}

RelayProcess::~RelayProcess() {
  kill();
  if (stdout_ >= 0) close(stdout_);
  std::filesystem::remove(errorFile_);
}

std::optional<int> RelayProcess::exitStatus(std::chrono::milliseconds within) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (true) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Once reaped, the number may go to another process, so it is forgotten here and a later
      // kill() or signal() does nothing.
      pid_ = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // A death by signal is told the shell's way: 143 for SIGTERM (15), 137 for SIGKILL (9).
      return 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// On a timeout pid_ is kept, so kill() or the destructor can still end the relay.
std::optional<int> RelayProcess::terminate(std::chrono::milliseconds within) {
  if (pid_ <= 0) return std::nullopt;
  ::kill(pid_, SIGTERM);
  return exitStatus(within);
}

void RelayProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void RelayProcess::signal(int number) {
  if (pid_ > 0) ::kill(pid_, number);
}

std::string RelayProcess::errorOutput() const {
  std::ifstream in(errorFile_);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TempDir::TempDir() {
  char name[] = "/tmp/relay-test-XXXXXX";
  if (!mkdtemp(name)) throw std::runtime_error("mkdtemp");
  path_ = name;
}

TempDir::~TempDir() { std::filesystem::remove_all(path_); }

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  // The condition is asked before the clock is read, so it is tried at least once even with a
  // `within` of zero.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::uint16_t statusPort(const RelayProcess& relay) {
  // The newline is sought too, so the address must end its line: in one ending in :40124/sante,
  // the port is what stands between the last colon and the slash.
  const std::string said = "/sante\n";
  std::string log;
  if (!eventually([&] { return (log = relay.errorOutput()).find(said) != std::string::npos; })) return 0;
  const auto end = log.find(said);
  const auto colon = log.rfind(':', end);
  return static_cast<std::uint16_t>(std::stoi(log.substr(colon + 1, end - colon - 1)));
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // The search goes on after the whole match, so overlaps do not count: "aa" is found twice in
  // "aaaa".
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

std::vector<std::string> tlsArguments(const TempDir& dir) {
  if (run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout " + dir.file("key.pem") +
          " -out " + dir.file("cert.pem") + " 2>/dev/null") != 0)
    return {};
  return {"--tls-cert", dir.file("cert.pem"), "--tls-key", dir.file("key.pem")};
}

} // namespace lisorel::relay::test

#include <netinet/in.h>
#include <sys/socket.h>

namespace lisorel::relay::test {

// The port in `address` is zero at the bind, so the kernel chooses one, and getsockname tells
// which.
std::uint16_t freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

RedisServer::RedisServer(std::vector<std::string> more) : port_(freePort()), more_(std::move(more)) { start(); }

RedisServer::~RedisServer() { kill(); }

// Uses port_ again, so a server killed and started anew is at the same address. A running one must
// be killed first, since pid_ is overwritten.
void RedisServer::start() {
  pid_ = fork();
  if (pid_ == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    const std::string port = std::to_string(port_);
    std::vector<std::string> arguments = {"redis-server", "--port", port,           "--bind", "127.0.0.1",
                                          "--save",       "",       "--appendonly", "no"};
    arguments.insert(arguments.end(), more_.begin(), more_.end());
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("redis-server", argv.data());
    _exit(127);
  }
  // Ready once it takes connections.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // A new socket for each try, as one whose connect failed cannot portably be used again.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (up) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("redis-server did not start");
}

void RedisServer::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

} // namespace lisorel::relay::test
