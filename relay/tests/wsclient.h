#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace lisorel::relay::test {

using nlohmann::json;
using namespace std::chrono_literals;

// A WebSocket client on another implementation than the relay's (Beast's), on its
// own thread: frames are read as they come and answered pings, as a desktop
// client's socket does.
class WsClient {
 public:
  struct Settings {
    bool tls = false;
    std::string path = "/relais";
    std::string from = {}; // the local address it connects from (any of 127.0.0.0/8), when not the system's choice
  };
  explicit WsClient(std::uint16_t port) : WsClient(port, Settings{}) {}
  WsClient(std::uint16_t port, Settings settings);
  ~WsClient();

  void send(const json& message);
  void sendText(const std::string& text);
  // The next text frame, read as JSON (null when it is not).
  std::optional<json> next(std::chrono::milliseconds within = 3s);
  // The next frame of this type; the ones before it are passed over.
  std::optional<json> nextOf(const std::string& type, std::chrono::milliseconds within = 3s);
  // Waits for the relay to end the connection; its close code (1006 when the
  // connection just broke).
  std::optional<int> closed(std::chrono::milliseconds within = 3s);
  // Stops reading: pings go unanswered, as from a peer that died.
  void goSilent();
  void close();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// A room made for a test: its creator and code.
struct CreatedRoom {
  std::string code;
  std::string you;
};
CreatedRoom createRoom(WsClient& client, const std::string& name, const std::string& clientId = "");
std::string joinRoom(WsClient& client, const std::string& code, const std::string& name,
                     const std::string& clientId = "");

// One plain HTTP request; the status and body.
std::pair<int, std::string> httpGet(std::uint16_t port, const std::string& target, bool tls = false);

} // namespace lisorel::relay::test
