// The relay against the protocol's table (relayprotocol.h): each message type has
// a golden frame in tests/data/sessionmessage that the relay reads or writes as
// the table says, and relay/README.md's "Messages" section is the table's.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include <nlohmann/json.hpp>

#include "relayprotocol.h"
#include "rooms.h"
#include "sessionframes.h"
#include "wire.h"

namespace lisorel::relay {
namespace {

using nlohmann::json;
using protocol::Direction;
using protocol::Kind;

// A value of each kind that is not of it.
json notOfKind(Kind kind) {
  switch (kind) {
    case Kind::String: return 1;
    // 1.5 is still a number, so this tells a reader that checks for integers from one that accepts
    // numbers in general.
    case Kind::Integer: return 1.5;
    case Kind::Number: return "1";
    case Kind::Boolean: return 1;
    // A string, but neither "voice" nor "manual": the reader has to check the value and not just
    // the JSON type.
    case Kind::Source: return "keyboard";
    case Kind::Structured: return "x";
    case Kind::Object: return json::array();
    case Kind::List: return json::object();
  }
  return nullptr;
}

// The frame a member sends for one that is passed on: without "from", with what
// the relay keeps ("to" names the member "me").
json sentFrame(const protocol::Message& message, json frame) {
  frame.erase("from");
  // The golden frame shows what members receive, and kept fields are missing from it because the
  // relay does not pass them on. They are put back here, optional ones included, with an id that
  // exists in the room of twoInARoom.
  for (const auto& field : message.fields)
    if (field.kept) frame[std::string(field.key)] = "me";
  return frame;
}

// A room with "me" and "p2"; p2 sends.
RoomState twoInARoom() {
  RoomState room;
  room.code = "K7P2QX";
  // The pair at the end of each member is its connection. Passing {"", 2} to decideForward
  // therefore makes p2 the sender, which the golden frames must name in "from" for the comparison
  // to hold.
  room.members = {{"me", "c1", "Moi", "a", {"", 1}}, {"p2", "c2", "Léa", "a", {"", 2}}};
  return room;
}

TEST(Protocol, EachTypeHasAGoldenFrameThatHoldsWhatTheTableSays) {
  for (const auto& message : protocol::kMessages) {
    SCOPED_TRACE(std::string(message.type));
    const std::string text = golden(std::string(message.type));
    ASSERT_FALSE(text.empty()) << "no golden frame";
    const json frame = json::parse(text);
    EXPECT_EQ(frame.value("type", ""), message.type);
    // This loop catches fields the table does not know; the loop over message.fields after it
    // catches required ones that are missing. Both are needed for the frame and the table to
    // agree.
    for (const auto& [key, value] : frame.items()) {
      if (key == "type") continue;
      if (key == "from") {
        EXPECT_EQ(message.direction, Direction::Passed) << "only a message passed on has \"from\"";
        continue;
      }
      const auto* field = protocol::findField(message, key);
      ASSERT_NE(field, nullptr) << key << " is not in the table";
      EXPECT_FALSE(field->kept) << key << " is not passed on";
    }
    for (const auto& field : message.fields) {
      // A kept field is left out even when required: the relay takes it from the sender but does
      // not send it on, so the golden frame cannot hold it.
      if (field.required && !field.kept) {
        EXPECT_TRUE(frame.contains(field.key)) << field.key << " is required";
      }
    }
    if (message.direction == Direction::Passed) {
      EXPECT_TRUE(frame.contains("from"));
    }
  }
}

// The relay's reader and its switch against the table: every type it reads is
// taken, and passed on as its golden frame; each field is checked for its kind and
// presence.
TEST(Protocol, TheRelayReadsEachTypeAsTheTableSays) {
  std::size_t read = 0;
  for (const auto& message : protocol::kMessages) {
    if (!protocol::relayReads(message.direction)) continue;
    SCOPED_TRACE(std::string(message.type));
    ++read;
    const json frame = json::parse(golden(std::string(message.type)));
    // For a message passed on, the golden frame is the relay's output, so the input is rebuilt
    // from it. For one that stops at the relay, the golden frame is already the input.
    const json sent = message.direction == Direction::Passed ? sentFrame(message, frame) : frame;
    const auto taken = readClientMessage(sent.dump());
    ASSERT_TRUE(taken);
    EXPECT_EQ(messageTypeName(taken->type), message.type);

    if (message.direction == Direction::Passed) {
      const auto change = decideForward(twoInARoom(), {"", 2}, *taken, 0);
      ASSERT_TRUE(change) << "not passed on";
      // Compares parsed values, so neither key order nor spacing matters.
      EXPECT_EQ(json::parse(change->frame), frame);
    }

    for (const auto& field : message.fields) {
      const std::string key(field.key);
      // Starts again from the valid frame for each field, so one wrong field is the single reason
      // for a refusal. An optional field missing from the golden frame is added here with the
      // wrong kind.
      json wrong = sent;
      wrong[key] = notOfKind(field.kind);
      EXPECT_FALSE(readClientMessage(wrong.dump())) << key << " of another kind";
      json without = sent;
      without.erase(key);
      // Size 1 means that "type" alone is left. Such a status is refused although the field taken
      // out is optional, so the rule below would not hold for it.
      if (message.type == "status" && without.size() == 1) continue; // a status sets one flag at least
      // Reading must succeed exactly when the field is optional: a required one left out refuses
      // the frame, an optional one does not.
      EXPECT_EQ(readClientMessage(without.dump()).has_value(), !field.required) << key << " left out";
    }
  }
  // Ties the table to the reader's own count of types, so a type added on one side alone fails
  // here.
  EXPECT_EQ(read, kMessageTypes);
}

TEST(Protocol, TheRelayWritesEachTypeItSends) {
  std::set<std::string> written;
  // Collects the names of the golden files that the relay's own frames are compared with. A
  // FromRelay row in the table without such a name fails below.
  for (const auto& frame : framesTheRelayWrites()) written.insert(frame.file);
  for (const auto& message : protocol::kMessages) {
    if (message.direction == Direction::FromRelay) {
      EXPECT_TRUE(written.count(std::string(message.type))) << message.type << " has no frame the relay writes";
    }
  }
}

// The README's section, as the table makes it.

std::string grouped(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left, this one included, are a multiple of
    // three. 2097152 has seven digits, so commas fall at i = 1 (six left) and i = 4 (three left):
    // "2,097,152". The test on i keeps "900" from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string_view kindText(Kind kind) {
  switch (kind) {
    case Kind::String: return "string";
    case Kind::Integer: return "integer";
    case Kind::Number: return "number";
    case Kind::Boolean: return "boolean";
    case Kind::Source: return "`\"voice\"` or `\"manual\"`";
    case Kind::Structured: return "any JSON";
    case Kind::Object: return "object";
    case Kind::List: return "list";
  }
  return "";
}

std::string_view directionText(Direction direction) {
  switch (direction) {
    case Direction::ToRelay: return "client → relay";
    case Direction::Passed: return "client → relay → members";
    case Direction::FromRelay: return "relay → client";
  }
  return "";
}

std::string messagesSection() {
  std::string out =
      "| Type | Direction | What it does | Fields | Limits |\n"
      "|---|---|---|---|---|\n";
  for (const auto& message : protocol::kMessages) {
    std::string fields;
    // Puts a break before each entry but the first, then returns the same cell so that the caller
    // can go on appending to it.
    auto line = [](std::string& cell) -> std::string& {
      if (!cell.empty()) cell += "<br>";
      return cell;
    };
    for (const auto& field : message.fields) {
      line(fields).append("`").append(field.key).append("` ").append(kindText(field.kind));
      if (field.required) fields.append(", required");
      fields.append(": ").append(field.meaning);
      if (field.kept) fields.append(" (not passed on)");
    }
    // "from" is not among the table's fields, because the relay sets it itself, so its entry is
    // added here for messages passed on.
    if (message.direction == Direction::Passed) line(fields).append("`from` (set by the relay)");
    std::string limits;
    for (const auto& limit : message.limits) {
      line(limits).append(limit.subject).append(": ").append(grouped(limit.value)).append(" ").append(limit.unit);
      limits.append("; ").append(limit.beyond);
    }
    out.append("| `").append(message.type).append("` | ").append(directionText(message.direction)).append(" | ");
    out.append(message.meaning).append(" | ").append(fields).append(" | ").append(limits).append(" |\n");
  }
  out.append("\nProtocol version ").append(std::to_string(protocol::kVersion));
  out.append("; any frame, either way, ").append(grouped(protocol::kMaxFrameBytes)).append(" bytes at most.\n");
  return out;
}

TEST(Protocol, TheReadmeListsTheMessagesOfTheTable) {
  // Binary mode keeps line endings as they are in the file, since the section is compared byte for
  // byte.
  std::ifstream file(LISOREL_RELAY_README, std::ios::binary);
  const std::string readme((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The marker includes its newline, so the section starts right at the table's first line.
  const std::string begin = "<!-- messages: made from protocol/relayprotocol.h -->\n";
  const std::string end = "<!-- end of messages -->";
  const auto from = readme.find(begin);
  const auto to = readme.find(end);
  // Both positions must be found before substr uses them. A README that could not be opened reads
  // as empty and stops here too.
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  const std::string section = readme.substr(from + begin.size(), to - from - begin.size());
  EXPECT_EQ(section, messagesSection()) << "relay/README.md's section, as the table makes it:\n" << messagesSection();
}

} // namespace
} // namespace lisorel::relay
