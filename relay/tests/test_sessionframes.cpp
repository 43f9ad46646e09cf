// The frames the clients' decoder is tested on (tests/data/sessionmessage) are
// the ones this relay writes: built here from what the relay keeps, or read back
// by its own reader and passed on again, each gives the same JSON.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "sessionframes.h"
#include "wire.h"

namespace lisorel::relay {

std::string golden(const std::string& name) {
  std::ifstream file(std::string(LISOREL_SESSION_FRAMES "/") + name + ".json", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

namespace {

std::string forwarded(const std::string& sent, std::string_view from) {
  const auto message = readClientMessage(sent);
  return message ? forwardFrame(*message, from) : std::string();
}

} // namespace

std::vector<WrittenFrame> framesTheRelayWrites() {
  JoinedState joined;
  joined.room = "K7P2QX";
  joined.you = "p2";
  joined.serverTime = 900;
  joined.script = R"({"from":"p1","text":"un deux trois","hash":"h","rtf":"{\\rtf1 un}"})";
  joined.position = StoredPosition{2, "p1"};
  joined.playback = StoredPlayback{true, false, 1.5, 2, 3, 400};

  return {
      {"error", errorFrame(Refusal::roomFull)},
      {"joined", joinedFrame(joined, R"([{"urls":["stun:a"],"username":"u","credential":"c"}])")},
      {"presence", presenceFrame({{"me", "Moi", false, false, false, false}, {"p2", "Léa", true, true, false, true}})},
      {"temoin-taken", temoinTakenFrame("Léa")},
      {"rtc", forwarded(R"({"type":"rtc","to":"me","data":{"diag":{"state":"x"}}})", "p2")},
      // What a member sent, read by the relay and passed on once more, is unchanged.
      {"playback", forwarded(golden("playback"), "p2")},
      {"position", forwarded(golden("position"), "p2")},
      {"record", forwarded(golden("record"), "p2")},
  };
}

namespace {

TEST(SessionFrames, TheRelayWritesTheFramesTheClientsRead) {
  const std::vector<WrittenFrame> cases = framesTheRelayWrites();
  for (const auto& c : cases) {
    const std::string expected = golden(c.file);
    ASSERT_FALSE(expected.empty()) << c.file;
    ASSERT_FALSE(c.written.empty()) << c.file;
    EXPECT_EQ(nlohmann::json::parse(c.written), nlohmann::json::parse(expected)) << c.file << ": " << c.written;
  }
}

} // namespace
} // namespace lisorel::relay
