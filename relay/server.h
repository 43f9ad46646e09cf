#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "clock.h"
#include "httprouter.h"
#include "hub.h"
#include "options.h"

namespace lisorel::relay {

// A certificate, key or address that cannot be used: the options are at fault.
struct SettingError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ServerSettings {
  Endpoint listen;
  std::string tlsCert, tlsKey; // both empty: plain ws:// and http://
  std::int64_t pingTimeoutMs = 30'000;
  int httpPerAddress = 32;   // plain HTTP connections open at once from one address, bodies under way aside
  int uploadsPerAddress = 8; // connections of one address whose request body is under way
  int webSocketsPerAddress = 20;
  std::uint64_t bodyMemoryPerAddress = 8 << 20; // of the bodies read whole, for one address
  // The origins of the relay's pages; none: the address each connection came in
  // on (and "localhost" on a loopback one) and the certificate's names.
  std::vector<WebOrigin> publicOrigins;
};

// The listening socket and every connection on it: HTTP requests go to the router,
// "/relais" becomes a WebSocket whose text frames go to the hub. Frames queued for
// one peer while a write is under way leave together in the next write.
class Server final : public Outbox {
 public:
  Server(boost::asio::io_context& io, ServerSettings settings, HttpRouter router, const Clock& clock);
  ~Server() override;

  void setHub(Hub* hub);
  // Throws SettingError for an unusable certificate, key or address, std::runtime_error
  // when it cannot listen; both in French.
  void start();
  std::uint16_t port() const;
  bool secure() const;
  // Connections open now, plain HTTP and WebSockets.
  std::size_t connectionCount() const;
  // Reads the certificate and key files again for the connections to come; those
  // open keep theirs. Empty when done, else why not (in French): the certificate
  // in use then stays.
  std::string reloadCertificate();
  // Stops listening and closes every connection ("going away"); `done` runs once they
  // are all gone, or after a short grace.
  void stop(std::function<void()> done);

  void send(ConnectionId connection, std::string_view frame) override;
  void close(ConnectionId connection, CloseCode code, std::string_view reason) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

} // namespace lisorel::relay
