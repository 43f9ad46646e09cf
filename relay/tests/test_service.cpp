/*
 * Starts the relay as a child process and judges it from outside, by its exit status, error
 * output, sockets, served certificate and /proc entry. Most checks follow a signal or a start, so
 * they poll or wait for a sign of the change before looking further. Environment variables meant
 * for the relay are set in the test process itself, so they must be in place before a RelayProcess
 * is built and are taken away again for the tests that follow.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "rawhttp.h"
#include "relayprocess.h"
#include "wsclient.h"

// The relay as a system service runs it: signals, limits and what it says of itself.

namespace lisorel::relay::test {
namespace {

// A file that can't be opened reads as an empty string, so callers check for emptiness or compare
// with text that isn't empty.
std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The SHA-256 fingerprint of the certificate in a PEM file, or of the one the
// relay shows a new TLS connection; empty when there is none.
std::string fingerprint(const std::string& source, const TempDir& dir) {
  const std::string out = dir.file("fingerprint.txt");
  // The last result goes first, so that a command that never runs can't leave an old fingerprint
  // to be read as new.
  std::filesystem::remove(out);
  // openssl x509 skips what surrounds the PEM block, so the whole talk of s_client can be piped in
  // as it is.
  run(source + " 2>/dev/null | openssl x509 -noout -fingerprint -sha256 > " + out + " 2>/dev/null");
  return readText(out);
}
std::string fileFingerprint(const std::string& pem, const TempDir& dir) { return fingerprint("cat " + pem, dir); }
std::string servedFingerprint(std::uint16_t port, const TempDir& dir) {
  // With its input at end of file, s_client closes after the handshake instead of waiting for
  // something to send.
  return fingerprint("openssl s_client -connect 127.0.0.1:" + std::to_string(port) + " < /dev/null", dir);
}

// A new certificate and key for 127.0.0.1 put in place of `cert` and `key`, each by a rename.
bool renewCertificate(const std::string& cert, const std::string& key) {
  // The new files are written beside the old ones, so a reader finds a whole file under either
  // name, old or new. If openssl fails, && leaves the old pair in place. Between the two moves key
  // and certificate don't match: signal the relay after this returns.
  return run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout " + key + ".new -out " +
             cert + ".new 2>/dev/null && mv " + key + ".new " + key + " && mv " + cert + ".new " + cert) == 0;
}

TEST(RelayService, SighupTakesARenewedCertificateForNewConnectionsAndKeepsItWhenTheNextFilesAreBroken) {
  TempDir dir, served;
  const auto tls = tlsArguments(dir);
  ASSERT_FALSE(tls.empty()) << "openssl makes a certificate";
  const std::string cert = dir.file("cert.pem"), key = dir.file("key.pem");
  RelayProcess relay(tls);
  WsClient ana(relay.port(), {.tls = true}), bob(relay.port(), {.tls = true});
  const auto room = createRoom(ana, "Ana");
  joinRoom(bob, room.code, "Bob");
  const std::string first = fileFingerprint(cert, dir);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(servedFingerprint(relay.port(), served), first);

  ASSERT_TRUE(renewCertificate(cert, key));
  const std::string second = fileFingerprint(cert, dir);
  // Were the two fingerprints equal, the wait below would succeed without any reload.
  ASSERT_NE(second, first);
  relay.signal(SIGHUP);
  EXPECT_TRUE(eventually([&] { return servedFingerprint(relay.port(), served) == second; })) << relay.errorOutput();
  ana.send({{"type", "position"}, {"word", 4}});
  EXPECT_EQ(bob.nextOf("position")->at("word"), 4) << "the sockets opened before go on";
  WsClient carl(relay.port(), {.tls = true});
  joinRoom(carl, room.code, "Carl");

  // The first case fails at the certificate; the second has a good one, so reading gets as far as
  // the key. That copy is taken here, before the loop overwrites the file.
  const struct {
    std::string cert, key, says;
  } broken[] = {
      {"not a certificate", "not a key", "certificat illisible"},
      {readText(cert), "not a key", "clé illisible"},
  };
  // The error output accumulates, so the message of the first round would satisfy the second:
  // round one waits for more than 0 occurrences, round two for more than 1.
  std::size_t kept = 0;
  for (const auto& b : broken) {
    // These temporary streams close at the end of their statements, so both files are written out
    // before the signal.
    std::ofstream(cert) << b.cert;
    std::ofstream(key) << b.key;
    relay.signal(SIGHUP);
    EXPECT_TRUE(eventually([&] { return occurrences(relay.errorOutput(), "le certificat en service reste") > kept; }))
        << relay.errorOutput();
    ++kept;
    EXPECT_NE(relay.errorOutput().find(b.says), std::string::npos) << relay.errorOutput();
    EXPECT_EQ(servedFingerprint(relay.port(), served), second) << b.says;
  }
  carl.send({{"type", "position"}, {"word", 5}});
  EXPECT_EQ(ana.nextOf("position")->at("word"), 5);
  EXPECT_EQ(relay.terminate(), 0);
}

TEST(RelayService, SighupWithoutTlsLeavesTheRelayRunning) {
  RelayProcess relay;
  WsClient ana(relay.port());
  createRoom(ana, "Ana");
  relay.signal(SIGHUP);
  // SIGHUP ends a process that doesn't handle it. Waiting for its mention in the output makes the
  // checks below look at a relay that has already received it.
  EXPECT_TRUE(eventually([&] { return relay.errorOutput().find("SIGHUP") != std::string::npos; }));
  EXPECT_FALSE(relay.exitStatus(std::chrono::milliseconds(0)));
  ana.send({{"type", "position"}, {"word", 1}});
  EXPECT_FALSE(ana.closed(std::chrono::milliseconds(200)));
  EXPECT_EQ(relay.terminate(), 0);
}

// "Max open files            4096                 4096                 files"
std::pair<std::string, std::string> openFilesLimits(pid_t pid) {
  std::istringstream lines(readText("/proc/" + std::to_string(pid) + "/limits"));
  std::smatch match;
  // Gives the soft limit, then the hard one; letters are matched too, for "unlimited".
  for (std::string line; std::getline(lines, line);)
    if (std::regex_search(line, match, std::regex("^Max open files +([0-9a-z]+) +([0-9a-z]+)")))
      return {match[1], match[2]};
  // No such line, as when the process is gone, gives two empty strings, which equal no expected
  // limit.
  return {};
}

TEST(RelayService, RaisesItsDescriptorLimitToTheHardOneAndWarnsOnceWhenTheConnectionsDoNotFit) {
  // Against a limit of 4096, 4000 connections leave 96 descriptors over and fit; 4090 leave 6 and
  // must warn, though the number itself is below the limit.
  const struct {
    std::vector<std::string> arguments;
    bool warns;
  } cases[] = {
      {{}, true}, // 10000 by default
      {{"--max-connections", "4000"}, false},
      {{"--max-connections", "4090"}, true},
  };
  for (const auto& c : cases) {
    RelayProcess relay(c.arguments, true, 256, 4096);
    EXPECT_EQ(openFilesLimits(relay.pid()), std::make_pair(std::string("4096"), std::string("4096")));
    EXPECT_EQ(occurrences(relay.errorOutput(), "ne tient pas dans la limite de 4096"), c.warns ? 1u : 0u)
        << relay.errorOutput();
  }
}

TEST(RelayService, SaysItsVersion) {
  TempDir dir;
  EXPECT_EQ(run(relayProgram() + " --version > " + dir.file("out") + " 2>&1"), 0);
  // The whole output must match, both streams together, so one more line of any kind fails the
  // test.
  EXPECT_TRUE(std::regex_match(readText(dir.file("out")), std::regex("lisorel-relay [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << readText(dir.file("out"));
}

// The socket a service manager gives the programs it starts in NOTIFY_SOCKET.
class NotifySocket {
 public:
  // Build this before the relay, which inherits the variable when it starts. SOCK_CLOEXEC keeps
  // the descriptor itself out of the child.
  explicit NotifySocket(const std::string& path) : fd_(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte less than the room there is, in a zeroed structure, keeps the path terminated.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    setenv("NOTIFY_SOCKET", path.c_str(), 1);
  }
  ~NotifySocket() {
    unsetenv("NOTIFY_SOCKET");
    close(fd_);
  }
  // The next state sent, if one comes in time.
  std::string next(std::chrono::milliseconds within = std::chrono::seconds(10)) {
    pollfd p{fd_, POLLIN, 0};
    // A time-out gives 0 and an error -1; both come back as an empty string.
    if (poll(&p, 1, static_cast<int>(within.count())) <= 0) return {};
    char buffer[256];
    // A datagram socket hands over one message per call, so READY=1 and STOPPING=1 can't run
    // together.
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

 private:
  int fd_;
};

TEST(RelayService, TellsTheServiceManagerOnceItListensAndWhenItStops) {
  TempDir dir;
  NotifySocket manager(dir.file("notify"));
  RelayProcess relay;
  EXPECT_EQ(manager.next(), "READY=1");
  EXPECT_EQ(httpGet(relay.port(), "/").first, 404) << "ready means listening";
  relay.signal(SIGTERM);
  EXPECT_EQ(manager.next(), "STOPPING=1");
  EXPECT_EQ(relay.exitStatus(), 0);
}

TEST(RelayService, AnswersProbesOnItsLocalStatusAddressWithWhatItHolds) {
  TempDir data;
  RelayProcess relay({"--status-listen", "127.0.0.1:0", "--data", data.file("temoins")});
  const std::uint16_t status = statusPort(relay);
  ASSERT_NE(status, 0) << relay.errorOutput();
  auto state = [&] {
    const auto [code, body] = httpGet(status, "/sante");
    EXPECT_EQ(code, 200) << body;
    // With exceptions off, a body that isn't JSON gives a discarded value, and the comparison
    // fails instead of the parse throwing.
    return json::parse(body, nullptr, false);
  };
  EXPECT_EQ(state(),
            json({{"status", "ok"}, {"redis", "none"}, {"connections", 0}, {"rooms", 0}, {"temoinsUnderWay", 0}}));

  WsClient ana(relay.port());
  createRoom(ana, "Ana");
  const auto made = exchange(relay.port(), "POST", "/temoin/", R"({"title":"T"})");
  ASSERT_TRUE(made && made->status == 201);
  const json now = state();
  EXPECT_EQ(now["rooms"], 1);
  EXPECT_EQ(now["temoinsUnderWay"], 1);
  // At least one, not exactly one: the POST above used a connection of its own, which may still be
  // counted.
  EXPECT_GE(now["connections"], 1);

  EXPECT_EQ(httpGet(status, "/").first, 404);
  EXPECT_EQ(httpGet(relay.port(), "/sante").first, 404) << "the state is not on the public address";
  EXPECT_EQ(relay.terminate(), 0);
}

TEST(RelayService, TakesItsOptionsFromAConfigFileAndTheEnvironment) {
  TempDir dir;
  std::ofstream(dir.file("relay.conf")) << "status-listen = 127.0.0.1:0\nmax-connections = 4000\n";
  setenv("LISOREL_RELAY_CONFIG", dir.file("relay.conf").c_str(), 1);
  // The file says 4000, which would fit in 4096 without a warning. The warning naming 4095 shows
  // that the environment wins over the file, while the status address, set in the file alone,
  // shows that the file was read.
  setenv("LISOREL_RELAY_MAX_CONNECTIONS", "4095", 1);
  RelayProcess relay({}, true, 256, 4096);
  unsetenv("LISOREL_RELAY_CONFIG");
  unsetenv("LISOREL_RELAY_MAX_CONNECTIONS");
  EXPECT_NE(statusPort(relay), 0) << relay.errorOutput();
  EXPECT_NE(relay.errorOutput().find("--max-connections 4095 ne tient pas"), std::string::npos) << relay.errorOutput();
}

} // namespace
} // namespace lisorel::relay::test
