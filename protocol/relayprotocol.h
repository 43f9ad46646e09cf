#pragma once

// The messages of the séance protocol, in one table that both programs read:
// the relay builds its reader from it, and the tests of both sides check their
// encoders, decoders and golden frames (tests/data/sessionmessage/<type>.json)
// against it; relay/README.md's "Messages" section is made from it. Plain C++,
// without Qt or any JSON library, so that the relay and the application both
// include it.
//
// A new message type touches, besides its row here:
// - its golden frame, tests/data/sessionmessage/<type>.json;
// - for one the relay reads: its MessageType and name in relay/wire.h, and what
//   the relay does with it, relay/rooms.cpp (passed on) or relay/hub.cpp;
// - for one the relay writes: its writer in relay/wire.*, and its case in
//   relay/tests/test_sessionframes.cpp;
// - relay/README.md's "Messages", as relay_rooms_test prints it;
// - in the application: a field it needs in src/session/sessionmessage.* (the
//   record and its field table), the session's reaction in sessiondispatch.cpp or
//   the verb that sends it, and for one it sends its case in
//   tests/session/test_sessionmessage.cpp.
// Left out, each part but the session's reaction and verb fails the build
// (MessageType) or a test that names what is missing.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace lisorel::protocol {

// The protocol version a client sends in "create" and "join".
inline constexpr std::int64_t kVersion = 1;

// Any frame, either way: the relay closes a connection that sends a larger one
// (1009) and never sends one; the application takes in none larger.
inline constexpr std::size_t kMaxFrameBytes = 2'097'152;
// A member's name, cut to this many characters by the relay.
inline constexpr std::size_t kMaxNameCharacters = 100;
// A clientId longer than this drops its frame.
inline constexpr std::size_t kMaxClientIdBytes = 128;
// A "script" in a larger frame is neither kept nor passed on; its sender checks it too.
inline constexpr std::size_t kMaxScriptFrameBytes = 2'000'000;
// "temoin" announcements passed on within a minute, per member and per address in a room.
inline constexpr int kTemoinsPerMemberPerMinute = 10;
inline constexpr int kTemoinsPerAddressPerMinute = 30;
// "status" changes taken within ten seconds, per member and per address in a room.
inline constexpr int kStatusesPerMemberPerTenSeconds = 20;
inline constexpr int kStatusesPerAddressPerTenSeconds = 60;

enum class Direction {
  ToRelay,   // a client to the relay, which acts on it
  Passed,    // a client to the relay, rebuilt from its fields with "from" and passed on to members
  FromRelay, // the relay to a client
};

enum class Kind {
  String,
  Integer, // a whole number within 64 bits
  Number,
  Boolean,
  Source,     // "voice" or "manual"
  Structured, // any object or list, passed on as it is
  Object,
  List,
};

struct Field {
  std::string_view key;
  Kind kind;
  bool required;
  std::string_view meaning;
  // Read by the relay and not passed on with the rest ("rtc"'s "to").
  bool kept = false;
};

// "<subject>: <value> <unit>; <beyond>".
struct Limit {
  std::string_view subject;
  std::uint64_t value;
  std::string_view unit;
  std::string_view beyond;
};

struct Message {
  std::string_view type;
  Direction direction;
  std::span<const Field> fields;
  std::span<const Limit> limits;
  std::string_view meaning;
};

// One row a line, as read.
// clang-format off
namespace table {

inline constexpr Field kCreate[] = {
    {"protocol", Kind::Integer, false, "the client's protocol version"},
    {"name", Kind::String, false, "the member's name"},
    {"clientId", Kind::String, false, "the client's own id, never shown to anyone"},
};
inline constexpr Field kJoin[] = {
    {"protocol", Kind::Integer, false, "the client's protocol version"},
    {"room", Kind::String, true, "the room's code, in any case"},
    {"name", Kind::String, false, "the member's name"},
    {"clientId", Kind::String, false, "the client's own id; a member's own takes its place back"},
};
inline constexpr Limit kSeatLimits[] = {
    {"name", kMaxNameCharacters, "characters at most", "cut there"},
    {"clientId", kMaxClientIdBytes, "bytes at most", "beyond, the frame is dropped"},
};
inline constexpr Field kStatus[] = {
    {"reading", Kind::Boolean, false, "reading the shared script"},
    {"call", Kind::Boolean, false, "in the call"},
    {"temoin", Kind::Boolean, false, "filming the témoin"},
    {"rec", Kind::Boolean, false, "recording"},
};
inline constexpr Limit kStatusLimits[] = {
    {"per member", kStatusesPerMemberPerTenSeconds, "in ten seconds", "beyond, held, the last flags winning"},
    {"per address in a room", kStatusesPerAddressPerTenSeconds, "in ten seconds", "beyond, held"},
};
inline constexpr Field kScript[] = {
    {"text", Kind::String, true, "the script's plain text"},
    {"hash", Kind::String, true, "the text's hash"},
    {"title", Kind::String, false, "its title"},
    {"doc", Kind::String, false, "its document"},
    {"html", Kind::String, false, "its formatted text"},
    {"rtf", Kind::String, false, "its formatted text as RTF"},
};
inline constexpr Limit kScriptLimits[] = {
    {"frame", kMaxScriptFrameBytes, "bytes at most", "beyond, neither kept nor passed on"},
};
inline constexpr Field kPosition[] = {
    {"word", Kind::Integer, true, "the word reached"},
    {"seq", Kind::Integer, false, "the sender's count"},
    {"source", Kind::Source, false, "where the position comes from"},
    {"confidence", Kind::Number, false, "how sure the voice is"},
};
inline constexpr Field kPlayback[] = {
    {"running", Kind::Boolean, true, "scrolling"},
    {"word", Kind::Integer, false, "the word reached"},
    {"voice", Kind::Boolean, false, "following the voice"},
    {"pos", Kind::Number, false, "the scroll position"},
    {"wps", Kind::Number, false, "words per second"},
    {"el", Kind::Number, false, "seconds elapsed"},
};
inline constexpr Field kRecord[] = {
    {"action", Kind::String, true, "the step of the record-for-all handshake"},
    {"prep", Kind::String, false, "the preparation's id"},
    {"message", Kind::String, false, "why it failed"},
    {"countdown", Kind::Integer, false, "seconds before it starts"},
};
inline constexpr Field kTemoin[] = {
    {"temoin", Kind::String, true, "the témoin's id"},
};
inline constexpr Limit kTemoinLimits[] = {
    {"per member", kTemoinsPerMemberPerMinute, "a minute", "beyond, dropped"},
    {"per address in a room", kTemoinsPerAddressPerMinute, "a minute", "beyond, dropped"},
};
inline constexpr Field kRtc[] = {
    {"to", Kind::String, true, "the member it goes to", true},
    {"data", Kind::Structured, true, "the call's signalling"},
};
inline constexpr Field kJoined[] = {
    {"room", Kind::String, true, "the room's code"},
    {"you", Kind::String, true, "the member's participant id"},
    {"serverTime", Kind::Integer, true, "the relay's clock, Unix milliseconds"},
    {"ice", Kind::List, true, "the call's ICE servers ({urls, username, credential})"},
    {"script", Kind::Object, false, "the room's script, with its \"from\""},
    {"position", Kind::Object, false, "the last position ({word, from})"},
    {"playback", Kind::Object, false, "the last playback ({running, voice, pos, wps, el, t})"},
};
inline constexpr Field kPresence[] = {
    {"members", Kind::List, true, "in join order: {id, name, reading, call, temoin, rec}"},
};
inline constexpr Field kError[] = {
    {"code", Kind::String, true,
     "room_not_found, room_full, server_full, too_many_rooms, too_many_attempts, too_many_connections"},
    {"message", Kind::String, true, "the refusal in French"},
};
inline constexpr Field kTemoinTaken[] = {
    {"name", Kind::String, true, "the member who films it"},
};

} // namespace table

// The relay reads the types of the first two directions in this order.
inline constexpr Message kMessages[] = {
    {"create", Direction::ToRelay, table::kCreate, table::kSeatLimits, "makes a room; answered by \"joined\""},
    {"join", Direction::ToRelay, table::kJoin, table::kSeatLimits,
     "asks for a place; answered by \"joined\" or \"error\""},
    {"leave", Direction::ToRelay, {}, {}, "leaves the room"},
    {"status", Direction::ToRelay, table::kStatus, table::kStatusLimits,
     "sets the member's flags (at least one); \"presence\" follows"},
    {"script", Direction::Passed, table::kScript, table::kScriptLimits, "kept in the room; to the others"},
    {"position", Direction::Passed, table::kPosition, {}, "kept in the room; to the others"},
    {"playback", Direction::Passed, table::kPlayback, {}, "kept in the room with the relay's time; to the others"},
    {"record", Direction::Passed, table::kRecord, {}, "to every member, the sender included"},
    {"temoin", Direction::Passed, table::kTemoin, table::kTemoinLimits, "to the others"},
    {"rtc", Direction::Passed, table::kRtc, {}, "only to the member named in \"to\""},
    {"joined", Direction::FromRelay, table::kJoined, {}, "a place in a room, with what the room keeps"},
    {"presence", Direction::FromRelay, table::kPresence, {},
     "the members, after every change of the list or of a flag"},
    {"error", Direction::FromRelay, table::kError, {}, "a create or a join refused"},
    {"temoin-taken", Direction::FromRelay, table::kTemoinTaken, {}, "another member already films the témoin"},
};

// clang-format on

constexpr const Message* findMessage(std::string_view type) {
  for (const Message& message : kMessages)
    if (message.type == type) return &message;
  return nullptr;
}

constexpr const Field* findField(const Message& message, std::string_view key) {
  for (const Field& field : message.fields)
    if (field.key == key) return &field;
  return nullptr;
}

// Whether the relay reads messages of this direction.
constexpr bool relayReads(Direction direction) { return direction != Direction::FromRelay; }

} // namespace lisorel::protocol
