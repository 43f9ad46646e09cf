/*
 * Runs the relay from its options to its exit status: builds the router, server, hub and one room
 * backend, joins them, then runs a single event loop until a signal or a failed start stops it.
 * The order of construction matters: routes are added before the router moves into the server, and
 * the hub exists before the backend that reports to it. With Redis, listening waits until the
 * shared rooms have started. The exit status is 0 after a normal stop, 2 for bad settings and 1
 * for other failures.
 */
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <nlohmann/json.hpp>

#include "callpage.h"
#include "clock.h"
#include "hub.h"
#include "memoryrooms.h"
#include "options.h"
#include "random.h"
#include "redisrooms.h"
#include "server.h"
#include "statuslistener.h"
#include "temoinpage.h"
#include "temoinservice.h"

namespace asio = boost::asio;
using namespace lisorel::relay;

namespace {

std::string hostForUrl(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// Every second, the rooms left empty too long go.
void sweepEverySecond(asio::steady_timer& timer, MemoryRooms& rooms) {
  // Armed again only after a sweep, so sweeps never overlap. Cancelling the timer gives the
  // handler an error, which ends the chain. The timer and the rooms are held by reference and must
  // outlive the wait.
  timer.expires_after(std::chrono::seconds(1));
  timer.async_wait([&timer, &rooms](boost::system::error_code ec) {
    if (ec) return;
    rooms.sweep();
    sweepEverySecond(timer, rooms);
  });
}

// Every ten minutes, the témoins whose days are over and the uploads left idle go.
void sweepTemoins(asio::steady_timer& timer, TemoinService& temoins) {
  // The first sweep comes one whole interval after the start, then the chain goes on as for the
  // rooms.
  timer.expires_after(std::chrono::milliseconds(kTemoinSweepMs));
  timer.async_wait([&timer, &temoins](boost::system::error_code ec) {
    if (ec) return;
    temoins.sweep();
    sweepTemoins(timer, temoins);
  });
}

// Tells the service manager that started the relay, if any, how it is: "READY=1",
// "STOPPING=1". Its socket is a path or, after "@", an abstract name.
void notifyServiceManager(const std::string& state) {
  const char* where = std::getenv("NOTIFY_SOCKET");
  // Without a service manager there is nobody to tell, and the relay runs just the same.
  if (!where || !*where) return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = where;
  // Strictly shorter than the field, so that a path keeps a final zero from the zeroed structure.
  // A name starting with neither "/" nor "@" is ignored.
  if (path.size() >= sizeof address.sun_path || (path[0] != '/' && path[0] != '@')) return;
  std::copy(path.begin(), path.end(), address.sun_path);
  // An abstract name is marked by a leading zero byte, which takes the place of the "@".
  if (path[0] == '@') address.sun_path[0] = '\0';
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // Counts only the bytes used, because every byte within the length belongs to an abstract name:
  // "@ab" adds 3 to the offset, and trailing zeros would name another socket.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
  if (::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), length) < 0)
    std::cerr << "lisorel-relay : NOTIFY_SOCKET injoignable\n";
  ::close(fd);
}

// The descriptors the relay needs beside its connections: the listening socket,
// Redis, the témoins' files, the spare one and a margin.
constexpr rlim_t kOtherDescriptors = 64;

// Raises the soft limit of open descriptors to the hard one, which the system
// allows without privileges; warns once when --max-connections does not fit.
void raiseDescriptorLimit(int maxConnections) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  // Nothing to raise when the soft limit is unlimited or already at the hard one.
  if (limit.rlim_cur != RLIM_INFINITY && (limit.rlim_max == RLIM_INFINITY || limit.rlim_cur < limit.rlim_max)) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // An unlimited hard limit is not one the kernel takes for descriptors.
    if (limit.rlim_max == RLIM_INFINITY) raised.rlim_cur = 1 << 20;
    // The old value stays in `limit` when the system refuses, so the check below compares with the
    // limit really in force.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return;
  // For example, 1000 connections want 1064 descriptors: a limit of 1024 brings the warning, one
  // of 4096 does not.
  const rlim_t wanted = static_cast<rlim_t>(maxConnections) + kOtherDescriptors;
  if (wanted > limit.rlim_cur)
    std::cerr << "lisorel-relay : attention, --max-connections " << maxConnections << " ne tient pas dans la limite de "
              << limit.rlim_cur << " descripteurs ouverts (ulimit -n, LimitNOFILE=) : il en faudrait " << wanted
              << " ; au-delà, les connexions seront refusées\n";
}

} // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> environment;
  for (char** variable = environ; *variable; ++variable) {
    const std::string text = *variable;
    // Only variables with the relay's prefix are kept. The cut is at the first "=", so a value may
    // hold others: "a=b" after the name stays whole.
    if (text.rfind(kEnvironmentPrefix, 0) == 0 && text.find('=') != std::string::npos)
      environment.emplace(text.substr(0, text.find('=')), text.substr(text.find('=') + 1));
  }
  const auto parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc), environment);
  if (!parsed.options) {
    std::cerr << "lisorel-relay : " << parsed.error << "\n\n" << usageText();
    return 2;
  }
  const Options& options = *parsed.options;
  if (options.help) {
    std::cout << usageText();
    return 0;
  }
  if (options.version) {
    std::cout << "lisorel-relay " << LISOREL_VERSION << "\n";
    return 0;
  }
  // Writing to a connection the peer has closed then fails with an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  raiseDescriptorLimit(options.limits.maxConnections);

  // Declared before the timers, server and signal sets that use it, so it is destroyed after them.
  // The hint of 1 promises that one thread runs it.
  asio::io_context io(1);
  SystemClock clock;
  SystemRandom random;
  // The pages and services that share this port add their routes here.
  HttpRouter router;
  addCallPage(router);
  std::unique_ptr<TemoinService> temoins;
  asio::steady_timer temoinSweep(io);
  // Without a data directory there is no témoin service: its routes and page are not added, and
  // `temoins` stays null.
  if (!options.dataDir.empty()) {
    temoins = std::make_unique<TemoinService>(options.dataDir, options.temoin, clock, random);
    try {
      // Opened before its routes are added and before the relay listens, so a directory that
      // cannot be used ends the start with status 1.
      temoins->open();
    } catch (const std::exception& e) {
      std::cerr << "lisorel-relay : " << e.what() << "\n";
      return 1;
    }
    temoins->addRoutes(router);
    addTemoinPage(router);
    sweepTemoins(temoinSweep, *temoins);
  }
  ServerSettings settings;
  settings.listen = options.listen;
  settings.tlsCert = options.tlsCert;
  settings.tlsKey = options.tlsKey;
  settings.pingTimeoutMs = options.pingTimeoutMs;
  settings.httpPerAddress = options.httpPerAddress;
  settings.uploadsPerAddress = options.uploadsPerAddress;
  settings.webSocketsPerAddress = options.limits.connectionsPerAddress;
  settings.bodyMemoryPerAddress = options.bodyMemoryPerAddress;
  settings.publicOrigins = options.publicOrigins;
  // Takes the router over: a route added to the local `router` after this would not reach the
  // server.
  Server server(io, std::move(settings), std::move(router), clock);
  // Hub and server need each other: the hub sends through the server, which learns of the hub by
  // setHub().
  Hub hub(server, clock);
  // A posted task runs after the current handler returns, which lets the hub replace a member list
  // within the turn.
  hub.setLater([&io](std::function<void()> task) { asio::post(io, std::move(task)); });
  server.setHub(&hub);

  std::unique_ptr<MemoryRooms> memory;
  std::unique_ptr<RedisRooms> shared;
  asio::steady_timer sweep(io);
  // Exactly one of `shared` and `memory` is set, and later code tells the two cases apart by
  // testing `shared`. Only the in-memory rooms are swept from here.
  if (options.redis) {
    shared = std::make_unique<RedisRooms>(io, clock, random, options.limits, options.ice, hub, *options.redis,
                                          options.pingTimeoutMs);
    hub.setBackend(shared.get());
  } else {
    memory = std::make_unique<MemoryRooms>(clock, random, options.limits, options.ice, hub);
    hub.setBackend(memory.get());
    sweepEverySecond(sweep, *memory);
  }

  // What probes and monitoring read.
  StatusListener probes(io, [&] {
    // Without Redis nothing can be lost, so the answer has status "ok" and redis "none". With
    // Redis down they are "redis-lost" and "lost", and the answer's first field is false.
    const bool lost = shared && !shared->up();
    const nlohmann::json state = {
        {"status", lost ? "redis-lost" : "ok"},
        {"redis", !shared ? "none"
                  : lost  ? "lost"
                          : "connected"},
        {"connections", server.connectionCount()},
        {"rooms", shared ? shared->roomCount() : memory->roomCount()},
        {"temoinsUnderWay", temoins ? temoins->unfinishedCount() : 0},
    };
    return StatusAnswer{!lost, state.dump()};
  });

  int status = 0;
  // Called directly with in-memory rooms, or from the Redis start callback. A failure is kept in
  // `status`, which main returns once the loop has ended.
  auto listen = [&] {
    try {
      server.start();
      if (options.statusListen) probes.start(*options.statusListen);
    } catch (const SettingError& e) {
      std::cerr << "lisorel-relay : " << e.what() << "\n";
      status = 2;
    } catch (const std::exception& e) {
      std::cerr << "lisorel-relay : " << e.what() << "\n";
      status = 1;
    }
    // With in-memory rooms this comes before io.run(), which then returns at once because the
    // context is already stopped.
    if (status != 0) return io.stop();
    std::cout << "lisorel-relay à l'écoute sur " << (server.secure() ? "wss" : "ws") << "://"
              << hostForUrl(options.listen.host) << ":" << server.port() << "/relais" << std::endl;
    if (options.statusListen)
      std::cerr << "lisorel-relay : état sur http://" << hostForUrl(options.statusListen->host) << ":" << probes.port()
                << "/sante\n";
    // Sent only once the sockets are listening, so whatever waits on readiness can connect.
    notifyServiceManager("READY=1");
  };
  if (shared) {
    // An empty error means the shared rooms are ready. Any other ends the process with status 1,
    // without having listened.
    shared->start([&](const std::string& error) {
      if (error.empty()) {
        std::cerr << "lisorel-relay : séances partagées par Redis " << options.redis->shown() << "\n";
        return listen();
      }
      std::cerr << "lisorel-relay : Redis injoignable à " << options.redis->shown() << " : " << error << "\n";
      status = 1;
      io.stop();
    });
  } else {
    listen();
  }

  // SIGHUP: the certificate renewed on disk is taken without a restart.
  asio::signal_set hangups(io, SIGHUP);
  // Each wait catches one signal, so the function arms itself again. It is captured by reference
  // and must live until io.run() returns.
  std::function<void()> awaitHangup = [&] {
    hangups.async_wait([&](boost::system::error_code ec, int) {
      if (ec) return;
      const std::string problem = server.reloadCertificate();
      // Without TLS the message alone is shown, since no certificate is in service to be kept.
      if (!server.secure()) std::cerr << "lisorel-relay : SIGHUP : " << problem << "\n";
      else if (problem.empty())
        std::cerr << "lisorel-relay : SIGHUP : certificat et clé relus pour les connexions à venir\n";
      else std::cerr << "lisorel-relay : SIGHUP : " << problem << " ; le certificat en service reste\n";
      awaitHangup();
    });
  };
  awaitHangup();

  asio::signal_set signals(io, SIGTERM, SIGINT);
  // The repeating waits and the probes stop first, then the server, and Redis only in the server's
  // callback, so the rooms' backend outlasts the closing of connections. The loop is stopped last,
  // as the earlier steps finish on it.
  signals.async_wait([&](boost::system::error_code ec, int) {
    if (ec) return;
    std::cerr << "lisorel-relay : arrêt demandé, fermeture des connexions\n";
    notifyServiceManager("STOPPING=1");
    sweep.cancel();
    temoinSweep.cancel();
    hangups.cancel();
    probes.stop();
    server.stop([&] {
      if (shared) shared->stop([&io] { io.stop(); });
      else io.stop();
    });
  });
  io.run();
  // Set when the start failed. The closing message is kept for a normal stop.
  if (status != 0) return status;
  std::cerr << "lisorel-relay : arrêté\n";
  return 0;
}
