// The relay's own work for one message, without the network: reading a client's
// frame, deciding where it goes and writing what the others get.
#include <benchmark/benchmark.h>

#include "clock.h"
#include "hub.h"
#include "memoryrooms.h"
#include "random.h"
#include "wsframe.h"

namespace {

using namespace lisorel::relay;


// Frames the server would write, framed as it frames them.
class FramingOutbox final : public Outbox {
 public:
  std::string out;
  std::size_t frames = 0, bytes = 0;
  void send(ConnectionId, std::string_view frame) override {
    appendFrame(out, Opcode::text, frame);
    ++frames;
    bytes += frame.size();
    if (out.size() > 1 << 20) out.clear();
  }
  void close(ConnectionId, CloseCode, std::string_view) override {}
};

// The rooms of one relay process, in memory, their codes and ids from `random`.
struct RoomsInMemory {
  explicit RoomsInMemory(RandomSource& random) : rooms(clock, random, Limits{}, "[]", hub) { hub.setBackend(&rooms); }
  ManualClock clock;
  FramingOutbox outbox;
  Hub hub{outbox, clock};
  MemoryRooms rooms;
};

const char* const kPosition = R"({"confidence":0.9,"seq":12345,"source":"voice","type":"position","word":321})";

void readPosition(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(readClientMessage(kPosition));
}
BENCHMARK(readPosition);

// Room ABCDEF with members on connections 1 to `members`: all from one address,
// or each from its own.
struct BenchRoom {
  BenchRoom(ConnectionId members, bool oneAddress) {
    hub.setBackend(&rooms);
    for (ConnectionId c = 1; c <= members; ++c) {
      hub.opened(c, oneAddress ? "a" : "a" + std::to_string(c));
      hub.received(c, c == 1 ? R"({"type":"create","name":"A","clientId":"a"})"
                             : R"({"type":"join","room":"ABCDEF","name":"B","clientId":")" + std::to_string(c) + "\"}");
    }
  }
  ManualClock clock;
  CountingRandom random;
  FramingOutbox outbox;
  Hub hub{outbox, clock};
  MemoryRooms rooms{clock, random, Limits{}, "[]", hub};
};

// One position into a room of four: read, checked, rebuilt, framed for three.
void positionThroughARoomOfFour(benchmark::State& state) {
  BenchRoom room(4, true);
  const std::size_t before = room.outbox.frames;
  for (auto _ : state) room.hub.received(1, kPosition);
  state.counters["delivered"] =
      benchmark::Counter(static_cast<double>(room.outbox.frames - before), benchmark::Counter::kIsRate);
}
BENCHMARK(positionThroughARoomOfFour);

// One member of a room of six toggling "reading" a thousand times a second: what
// the relay sends the room for each toggle, and what that costs it.
void statusFloodThroughARoomOfSix(benchmark::State& state) {
  BenchRoom room(6, false);
  const std::size_t before = room.outbox.bytes;
  bool reading = false;
  for (auto _ : state) {
    room.clock.advance(1);
    room.hub.received(
        1, (reading = !reading) ? R"({"type":"status","reading":true})" : R"({"type":"status","reading":false})");
  }
  state.counters["sentBytesPerToggle"] =
      benchmark::Counter(static_cast<double>(room.outbox.bytes - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(statusFloodThroughARoomOfSix);

// A room made, and left at once, while the relay holds many rooms made by
// other addresses: what a create costs as rooms pile up.
void createAmongRooms(benchmark::State& state) {
  SystemRandom random;
  RoomsInMemory relay(random);
  Hub& hub = relay.hub;
  ConnectionId next = 0;
  auto makeOne = [&](bool stay) {
    const ConnectionId c = ++next;
    hub.opened(c, "198.18." + std::to_string(c / 256 % 256) + "." + std::to_string(c % 256) + "/" + std::to_string(c));
    hub.received(c, R"({"type":"create","name":"A","clientId":"a"})");
    if (!stay) hub.closed(c);
  };
  for (std::int64_t i = 0; i < state.range(0); ++i) makeOne(true);
  for (auto _ : state) makeOne(false);
  state.counters["rooms"] = static_cast<double>(relay.rooms.roomCount());
}
BENCHMARK(createAmongRooms)->Arg(100)->Arg(5000);

// A client's masked frame read back by the server.
void readMaskedFrame(benchmark::State& state) {
  const std::uint8_t mask[4] = {1, 2, 3, 4};
  std::string wire;
  appendFrame(wire, Opcode::text, kPosition, mask);
  struct Sink : FrameSink {
    void onText(std::string&& text) override { benchmark::DoNotOptimize(text); }
    void onClose(std::uint16_t, std::string_view) override {}
    void onFail(CloseCode) override {}
  } sink;
  std::string buffer;
  for (auto _ : state) {
    buffer = wire;
    FrameReader reader(FrameReader::Role::server);
    benchmark::DoNotOptimize(reader.read(buffer.data(), buffer.size(), sink));
  }
}
BENCHMARK(readMaskedFrame);

} // namespace

BENCHMARK_MAIN();
