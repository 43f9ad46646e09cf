/*
 * Round trips between a room's in-memory state and the text that stands for it: values are
 * encoded, decoded and compared, then malformed texts are tried, which must decode to nothing.
 * Changes go through encodeChange and decodeChange and positions through a pair of their own,
 * while decodeRoom rebuilds a whole room from a map of string fields. No connection or clock takes
 * part, so a failure here points at the codec itself.
 */
#include <gtest/gtest.h>

#include "roomcodec.h"

namespace lisorel::relay {
namespace {

// temoin is the opposite of reading, so a codec that swapped the two flags would fail the
// comparison. The accents and guillemets check that a name outside ASCII survives.
Member member(const std::string& id, const std::string& instance, bool reading) {
  Member m;
  m.id = id;
  m.clientId = "client-" + id;
  m.name = "Chloé « " + id + " »";
  m.address = "2001:db8::1";
  m.owner = {instance, 42};
  m.reading = reading;
  m.temoin = !reading;
  return m;
}

TEST(RoomCodec, StepsComeOffTheChannelAsTheyWentOn) {
  RoomChange joined;
  joined.version = 7;
  joined.members = std::vector<Member>{member("a1", "i1", true), member("b2", "i2", false)};
  joined.joined = "b2";

  RoomChange position;
  position.version = 8;
  position.from = "a1";
  position.frame = R"({"from":"a1","type":"position","word":3})";
  position.position = StoredPosition{3, "a1"};

  RoomChange script;
  script.version = 9;
  script.from = "a1";
  // In this raw string \n is a backslash and an n, not a line break, so the JSON stays on one line
  // inside a format whose parts are separated by line breaks.
  script.script = R"({"from":"a1","hash":"h","text":"deux\nlignes"})";
  script.frame = scriptFrame(*script.script);

  RoomChange playback;
  playback.version = 10;
  playback.from = "b2";
  playback.frame = R"({"from":"b2","running":true,"type":"playback"})";
  playback.playback = StoredPlayback{true, false, 1.5, std::nullopt, 0.25, 1'700'000'000'123};

  RoomChange rtc;
  rtc.version = 11;
  rtc.from = "b2";
  rtc.to = "a1";
  rtc.frame = R"({"data":{},"from":"b2","type":"rtc"})";

  RoomChange record;
  record.version = 12;
  record.from = "a1";
  record.toSender = true;
  record.frame = R"({"action":"stop","from":"a1","type":"record"})";

  for (const RoomChange& change : {joined, position, script, playback, rtc, record}) {
    // encodeChange leaves the version out, so it is put in front on its own line, as in "7", a
    // line break, then the body.
    const auto back = decodeChange(std::to_string(change.version) + "\n" + encodeChange(change));
    ASSERT_TRUE(back) << encodeChange(change);
    EXPECT_EQ(back->version, change.version);
    EXPECT_EQ(back->members, change.members);
    EXPECT_EQ(back->joined, change.joined);
    EXPECT_EQ(back->from, change.from);
    EXPECT_EQ(back->to, change.to);
    EXPECT_EQ(back->toSender, change.toSender);
    EXPECT_EQ(back->frame, change.frame);
    EXPECT_EQ(back->script, change.script);
    EXPECT_EQ(back->position, change.position);
    EXPECT_EQ(back->playback, change.playback);
  }
  for (const char* broken : {"", "x\nM\n", "3\nZ\n", "3\nM\nb2\n[{\"id\":1}]", "3\nF\na1\n\n0\npos\n{}\n{}"})
    EXPECT_FALSE(decodeChange(broken)) << broken;
}

TEST(RoomCodec, PositionsAreReadBackHoweverTheyAreWritten) {
  // Zero, a negative word, an empty sender, the largest 64-bit value and a quote that needs
  // escaping.
  for (const StoredPosition& p : {StoredPosition{0, "a1"}, StoredPosition{-3, ""}, StoredPosition{INT64_MAX, "x\"y"}})
    EXPECT_EQ(decodePosition(encodePosition(p)), p) << encodePosition(p);
  // Other spacing and key order than encodePosition writes must read the same.
  EXPECT_EQ(decodePosition(R"({ "word": 4, "from": "b2" })"), (StoredPosition{4, "b2"}));
  for (const char* broken : {R"({"from":"a","word":1.5})", R"({"from":"a","word":})", R"({"from":"a"})", "{"})
    EXPECT_FALSE(decodePosition(broken)) << broken;
}

TEST(RoomCodec, ARoomIsReadBackFromItsHash) {
  const std::vector<Member> members = {member("a1", "i1", false)};
  const std::map<std::string, std::string> fields = {
      {"v", "12"},
      {"members", encodeMembers(members)},
      {"n", "1"},
      {"creator", "203.0.113.7"},
      {"script", R"({"from":"a1","hash":"h","text":"T"})"},
      {"pos", encodePosition({5, "a1"})},
      {"play", encodePlayback({false, true, 2.0, 1.0, 3.5, 99})},
  };
  const auto room = decodeRoom("ABCDEF", fields);
  ASSERT_TRUE(room);
  EXPECT_EQ(room->code, "ABCDEF");
  EXPECT_EQ(room->version, 12u);
  EXPECT_EQ(room->members, members);
  EXPECT_EQ(room->creator, "203.0.113.7");
  EXPECT_EQ(room->script, fields.at("script"));
  EXPECT_EQ(room->position, (StoredPosition{5, "a1"}));
  EXPECT_EQ(room->playback, (StoredPlayback{false, true, 2.0, 1.0, 3.5, 99}));
  EXPECT_FALSE(decodeRoom("ABCDEF", {{"v", "1"}})) << "no members";
  // A version that isn't a number refuses the room even though a member list is there.
  EXPECT_FALSE(decodeRoom("ABCDEF", {{"v", "one"}, {"members", "[]"}}));
}

} // namespace
} // namespace lisorel::relay
