#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "clock.h"
#include "hub.h"
#include "memoryrooms.h"
#include "random.h"

namespace lisorel::relay::test {

using nlohmann::json;

// Gives queued byte strings first, then bytes counting up: codes and ids are
// predictable and unique unless a test queues a repeat.
class ScriptedRandom final : public RandomSource {
 public:
  std::deque<std::vector<std::uint8_t>> queued;
  void fill(std::uint8_t* bytes, std::size_t size) override {
    if (!queued.empty() && queued.front().size() == size) {
      std::copy(queued.front().begin(), queued.front().end(), bytes);
      queued.pop_front();
      return;
    }
    counting_.fill(bytes, size);
  }

 private:
  CountingRandom counting_;
};

// The frames each connection was sent, read back as JSON, and the closes.
class RecordingOutbox final : public Outbox {
 public:
  std::map<ConnectionId, std::vector<json>> sent;
  std::map<ConnectionId, CloseCode> closes;
  std::size_t largest = 0;
  void send(ConnectionId connection, std::string_view frame) override {
    largest = std::max(largest, frame.size());
    sent[connection].push_back(json::parse(frame));
  }
  void close(ConnectionId connection, CloseCode code, std::string_view) override { closes[connection] = code; }
};

// One relay process with its rooms in memory, driven frame by frame.
struct MemoryRelay {
  explicit MemoryRelay(Limits limits = {}, std::string ice = R"([{"urls":["stun:stun.example.org"]}])")
      : rooms(clock, random, limits, std::move(ice), hub) {
    hub.setBackend(&rooms);
  }

  ConnectionId connect(const std::string& address = "203.0.113.7") {
    hub.opened(++lastConnection, address);
    return lastConnection;
  }
  void say(ConnectionId connection, const json& message) { hub.received(connection, message.dump()); }
  void sayText(ConnectionId connection, const std::string& text) { hub.received(connection, text); }

  // The frames sent to a connection since the last call.
  std::vector<json> take(ConnectionId connection) {
    auto frames = std::move(outbox.sent[connection]);
    outbox.sent[connection].clear();
    return frames;
  }
  std::vector<std::string> types(ConnectionId connection) {
    std::vector<std::string> names;
    for (const auto& frame : take(connection)) names.push_back(frame.value("type", ""));
    return names;
  }

  // A connection that created a room or joined one; its "joined" is returned.
  json create(ConnectionId connection, const std::string& name, const std::string& clientId) {
    take(connection);
    say(connection, {{"type", "create"}, {"protocol", 1}, {"name", name}, {"clientId", clientId}});
    return first(connection);
  }
  json join(ConnectionId connection, const std::string& room, const std::string& name, const std::string& clientId) {
    take(connection);
    say(connection, {{"type", "join"}, {"protocol", 1}, {"room", room}, {"name", name}, {"clientId", clientId}});
    return first(connection);
  }
  // The first frame sent to a connection, leaving the ones after it.
  json first(ConnectionId connection) {
    auto& frames = outbox.sent[connection];
    if (frames.empty()) return json();
    json head = frames.front();
    frames.erase(frames.begin());
    return head;
  }

  ManualClock clock;
  ScriptedRandom random;
  RecordingOutbox outbox;
  Hub hub{outbox, clock};
  MemoryRooms rooms;
  ConnectionId lastConnection = 0;
};

} // namespace lisorel::relay::test
