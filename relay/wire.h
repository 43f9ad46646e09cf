#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "relayprotocol.h"

namespace lisorel::relay {

// The relay's side of the message format (relayprotocol.h): what clients send,
// read and checked field by field, and the frames the relay writes.

// The types the relay reads, in the order of protocol::kMessages.
enum class MessageType { create, join, leave, status, script, position, playback, record, temoin, rtc };
inline constexpr std::size_t kMessageTypes = 10;

constexpr std::string_view messageTypeName(MessageType type) {
  switch (type) {
    case MessageType::create: return "create";
    case MessageType::join: return "join";
    case MessageType::leave: return "leave";
    case MessageType::status: return "status";
    case MessageType::script: return "script";
    case MessageType::position: return "position";
    case MessageType::playback: return "playback";
    case MessageType::record: return "record";
    case MessageType::temoin: return "temoin";
    case MessageType::rtc: return "rtc";
  }
  return "";
}

// MessageType follows the table's types that the relay reads, one for one.
constexpr bool messageTypesFollowTheTable() {
  std::size_t read = 0;
  for (const auto& message : protocol::kMessages) {
    if (!protocol::relayReads(message.direction)) continue;
    if (read >= kMessageTypes || messageTypeName(static_cast<MessageType>(read)) != message.type) return false;
    ++read;
  }
  return read == kMessageTypes;
}
static_assert(messageTypesFollowTheTable(), "MessageType and protocol::kMessages disagree");

// A member's flags as its "status" messages set them; absent ones are unchanged.
struct StatusFlags {
  std::optional<bool> reading, call, temoin, rec;
};

struct ClientMessage {
  MessageType type = MessageType::leave;
  std::size_t bytes = 0;               // the size of the frame it came in
  std::string room;                    // join
  std::string name;                    // create, join: at most kMaxNameLength characters
  std::optional<std::string> clientId; // create, join
  StatusFlags status;                  // status
  std::string to;                      // rtc
  // What is passed on: the checked fields of script, position, playback, record,
  // temoin and rtc, without "type" and "from", each as its JSON text.
  struct Field {
    std::string_view key;
    std::string json;
  };
  std::vector<Field> fields;

  const std::string* field(std::string_view key) const;
};

inline constexpr std::size_t kMaxNameLength = protocol::kMaxNameCharacters;
inline constexpr std::size_t kMaxClientIdBytes = protocol::kMaxClientIdBytes;
// A script is stored and passed on only when the frame it came in stays within this
// size, the one its sender checks.
inline constexpr std::size_t kMaxScriptFrameBytes = protocol::kMaxScriptFrameBytes;

// Nothing when the frame is to be dropped: not a JSON object, no known "type", a
// required field missing, or any field of the wrong JSON type.
std::optional<ClientMessage> readClientMessage(std::string_view text);

// The six refusals a client turns into its own texts.
enum class Refusal { roomNotFound, roomFull, serverFull, tooManyRooms, tooManyAttempts, tooManyConnections };

std::string_view refusalCode(Refusal refusal);
std::string errorFrame(Refusal refusal);

struct PresenceEntry {
  std::string id;
  std::string name;
  bool reading = false, call = false, temoin = false, rec = false;
};
std::string presenceFrame(const std::vector<PresenceEntry>& members);

std::string temoinTakenFrame(std::string_view holderName);

// A member's message as the others get it: its checked fields, "type" and "from".
std::string forwardFrame(const ClientMessage& message, std::string_view from);

// The stored state of a room as "joined" tells it; the JSON members are kept as text.
struct StoredPosition {
  std::int64_t word = 0;
  std::string from;
  bool operator==(const StoredPosition&) const = default;
};

struct StoredPlayback {
  bool running = false;
  std::optional<bool> voice;
  std::optional<double> pos, wps, el;
  std::int64_t t = 0; // the relay's clock, Unix milliseconds, when it was set
  bool operator==(const StoredPlayback&) const = default;
};

// The room's script object ("text", "hash", ..., "from") as JSON text.
std::string storedScript(const ClientMessage& script, std::string_view from);
// The "script" frame the others get: the stored object with its type.
std::string scriptFrame(const std::string& stored);
StoredPosition storedPosition(const ClientMessage& position, std::string_view from);
// A playback without "voice" keeps the voice of the one before.
StoredPlayback storedPlayback(const ClientMessage& playback, const std::optional<StoredPlayback>& before,
                              std::int64_t nowUnixMs);

struct JoinedState {
  std::string room;
  std::string you;
  std::optional<std::string> script; // JSON object text
  std::optional<StoredPosition> position;
  std::optional<StoredPlayback> playback;
  std::int64_t serverTime = 0;
};
// `ice` is the JSON text of the list of ICE servers.
std::string joinedFrame(const JoinedState& state, std::string_view ice);

std::string dumpJson(const nlohmann::json& value);

} // namespace lisorel::relay
