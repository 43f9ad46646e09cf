// The relay reads every byte a stranger's socket sends: framing, then JSON messages,
// then the rooms. Nothing may crash, hang or read out of bounds, and whatever the
// relay sends back must be valid UTF-8 JSON within the message cap. Its reader of
// messages takes nothing that is not JSON.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "clock.h"
#include "hub.h"
#include "memoryrooms.h"
#include "random.h"
#include "wsframe.h"

namespace {

using namespace lisorel::relay;


class CheckingOutbox final : public Outbox {
 public:
  void send(ConnectionId, std::string_view frame) override {
    if (frame.size() > kMaxMessageBytes || !isValidUtf8(frame) || !nlohmann::json::accept(frame)) std::abort();
  }
  void close(ConnectionId, CloseCode, std::string_view) override {}
};

// The fuzzed connection's frames go to the hub as the server hands them over.
class ToHub final : public FrameSink {
 public:
  ToHub(Hub& hub, ManualClock& clock, ConnectionId connection) : hub_(hub), clock_(clock), connection_(connection) {}
  void onText(std::string&& text) override {
    // The relay's own reader never takes what is not JSON.
    if (readClientMessage(text) && !nlohmann::json::accept(text)) std::abort();
    // Often enough for the shares of statuses and témoins to run out.
    clock_.advance(300);
    hub_.received(connection_, text);
  }
  void onClose(std::uint16_t, std::string_view) override {}
  void onFail(CloseCode) override {}

 private:
  Hub& hub_;
  ManualClock& clock_;
  ConnectionId connection_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ManualClock clock;
  CountingRandom random;
  CheckingOutbox outbox;
  Hub hub(outbox, clock);
  Limits limits;
  limits.wrongCodes = 3;
  MemoryRooms rooms(clock, random, limits, R"([{"urls":["stun:stun.example.org"]}])", hub);
  hub.setBackend(&rooms);
  // Each read is one turn of the event loop: the member lists it made go at its end.
  std::vector<std::function<void()>> endOfTurn;
  hub.setLater([&](std::function<void()> task) { endOfTurn.push_back(std::move(task)); });
  const auto endTurn = [&] {
      while (!endOfTurn.empty())
          for (auto& task : std::exchange(endOfTurn, {}))
              task();
  };

  // Two members already in room ABCDEF receive what the fuzzed peer passes on.
  hub.opened(1, "192.0.2.1");
  hub.received(1, R"({"type":"create","name":"Ana","clientId":"a"})");
  hub.opened(2, "192.0.2.2");
  hub.received(2, R"({"type":"join","room":"ABCDEF","name":"Bob","clientId":"b"})");
  hub.opened(3, "192.0.2.3");

  // The first byte sets how the stream is cut into reads and, by its top bit, whether
  // the rest is the raw stream or lines of messages that are framed here, so that
  // mutations inside the JSON keep their frames whole.
  const std::size_t piece = 1 + (data[0] & 0x7F) % 97;
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string stream;
  if (data[0] & 0x80) {
    static const std::uint8_t mask[4] = {0x11, 0x22, 0x33, 0x44};
    std::size_t start = 0;
    while (start <= rest.size()) {
      const std::size_t end = std::min(rest.find('\n', start), rest.size());
      appendFrame(stream, Opcode::text, std::string_view(rest).substr(start, end - start), mask);
      start = end + 1;
    }
  } else {
    stream = std::move(rest);
  }
  FrameReader reader(FrameReader::Role::server);
  ToHub sink(hub, clock, 3);
  std::string buffer;
  for (std::size_t at = 0; at < stream.size() && !reader.done(); at += piece) {
    buffer.append(stream, at, piece);
    buffer.erase(0, reader.read(buffer.data(), buffer.size(), sink));
    endTurn();
  }
  clock.advance(6 * 60 * 1000);
  rooms.sweep();
  hub.closed(3);
  hub.closed(2);
  endTurn();
  return 0;
}
