/*
 * Turns rooms and their changes into text and back: members, position and playback as JSON, a
 * whole room from its stored fields, and a change as a channel message of lines. storedField names
 * the field a change writes, with the names decodeRoom reads, and changeText puts that same value
 * into the message. encodeChange leaves the version out, while decodeChange expects it as a line
 * in front. The decoders answer nullopt when a part they require is missing or unreadable.
 */
#include "roomcodec.h"

#include <charconv>

#include <nlohmann/json.hpp>

namespace lisorel::relay {

namespace {

using nlohmann::json;

// With exceptions off, malformed text gives a discarded value, which is neither array nor object,
// so the callers' type checks refuse it.
json parse(std::string_view text) { return json::parse(text, nullptr, false); }

// The JSON type is checked before get, because the library would convert between numbers and
// booleans on its own: 3.7 would become 3 in an integer. On a missing key or a wrong type, `into`
// keeps its value.
template <class T>
bool read(const json& object, const char* key, T& into) {
  const auto found = object.find(key);
  if (found == object.end()) return false;
  // bool is an integral type too, so it has to be tested first.
  if constexpr (std::is_same_v<T, bool>) {
    if (!found->is_boolean()) return false;
  } else if constexpr (std::is_integral_v<T>) {
    if (!found->is_number_integer()) return false;
  } else if constexpr (std::is_floating_point_v<T>) {
    // Whole numbers pass here as well: a double written as 5 reads back as 5.0.
    if (!found->is_number()) return false;
  } else {
    if (!found->is_string()) return false;
  }
  try {
    into = found->get<T>();
    return true;
  } catch (const json::exception&) {
    return false;
  }
}

// The lines of a channel message; the last one takes the rest, new lines and all.
std::vector<std::string_view> lines(std::string_view text, std::size_t count) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    const auto end = text.find('\n');
    // Too few lines give an empty list, which callers tell by its size. With count 2, "a\nb\nc"
    // gives "a" and "b\nc". The parts are views into the caller's text and must not outlive it.
    if (end == std::string_view::npos) return {};
    parts.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  parts.push_back(text);
  return parts;
}

} // namespace

std::string encodeMembers(const std::vector<Member>& members) {
  json list = json::array();
  for (const auto& m : members) {
    list.push_back({{"id", m.id},
                    {"clientId", m.clientId},
                    {"name", m.name},
                    {"address", m.address},
                    {"instance", m.owner.instance},
                    {"connection", m.owner.connection},
                    {"reading", m.reading},
                    {"call", m.call},
                    {"temoin", m.temoin},
                    {"rec", m.rec}});
  }
  return dumpJson(list);
}

// One incomplete member refuses the whole list, so a room is not read with someone missing. An
// empty array is a valid, empty list.
std::optional<std::vector<Member>> decodeMembers(std::string_view text) {
  const json list = parse(text);
  if (!list.is_array()) return std::nullopt;
  std::vector<Member> members;
  for (const auto& item : list) {
    Member m;
    const bool complete = item.is_object() && read(item, "id", m.id) && read(item, "clientId", m.clientId) &&
                          read(item, "name", m.name) && read(item, "address", m.address) &&
                          read(item, "instance", m.owner.instance) && read(item, "connection", m.owner.connection) &&
                          read(item, "reading", m.reading) && read(item, "call", m.call) &&
                          read(item, "temoin", m.temoin) && read(item, "rec", m.rec);
    if (!complete) return std::nullopt;
    members.push_back(std::move(m));
  }
  return members;
}

// The library sorts object keys, so "from" comes out before "word"; the quick path of
// decodePosition relies on that order and on the compact form.
std::string encodePosition(const StoredPosition& position) {
  return dumpJson(json{{"word", position.word}, {"from", position.from}});
}

std::optional<StoredPosition> decodePosition(std::string_view text) {
  // What encodePosition writes, read without a parser: every position passed on
  // through Redis comes this way.
  constexpr std::string_view head = "{\"from\":\"", middle = "\",\"word\":";
  // The shortest text that fits has an empty `from` and one digit: 9 + 9 + 1 + 1 = 20 characters.
  if (text.substr(0, head.size()) == head && text.size() > head.size() + middle.size() + 1 && text.back() == '}') {
    const auto split = text.find(middle, head.size());
    // When `middle` is not found, split is npos and this takes the rest of the text; the next test
    // drops it.
    const std::string_view from = text.substr(head.size(), split - head.size());
    // A backslash means an escape that has to be decoded, so such a name goes to the parser.
    if (split != std::string_view::npos && from.find_first_of("\\\"") == std::string_view::npos) {
      StoredPosition position;
      const char* begin = text.data() + split + middle.size();
      const char* end = text.data() + text.size() - 1;
      const auto [last, error] = std::from_chars(begin, end, position.word);
      // The number must reach right up to the closing brace. In {"from":"ab","word":12} split is
      // 11, the number runs from 20 to 22, and 22 is the brace.
      if (error == std::errc() && last == end) {
        position.from = std::string(from);
        return position;
      }
    }
  }
  // Other spacing, key order or escapes are still accepted here, more slowly.
  const json object = parse(text);
  StoredPosition position;
  if (!object.is_object() || !read(object, "word", position.word) || !read(object, "from", position.from))
    return std::nullopt;
  return position;
}

std::string encodePlayback(const StoredPlayback& p) {
  json object = {{"running", p.running}, {"t", p.t}};
  // Unset values are left out rather than written as null, so that they come back unset.
  if (p.voice) object["voice"] = *p.voice;
  if (p.pos) object["pos"] = *p.pos;
  if (p.wps) object["wps"] = *p.wps;
  if (p.el) object["el"] = *p.el;
  return dumpJson(object);
}

std::optional<StoredPlayback> decodePlayback(std::string_view text) {
  const json object = parse(text);
  StoredPlayback p;
  if (!object.is_object() || !read(object, "running", p.running) || !read(object, "t", p.t)) return std::nullopt;
  bool voice = false;
  double number = 0;
  // An optional value of the wrong type counts as absent and does not refuse the playback. A voice
  // of false is kept as set, apart from no voice at all.
  if (read(object, "voice", voice)) p.voice = voice;
  if (read(object, "pos", number)) p.pos = number;
  if (read(object, "wps", number)) p.wps = number;
  if (read(object, "el", number)) p.el = number;
  return p;
}

std::optional<RoomState> decodeRoom(const std::string& code, const std::map<std::string, std::string>& fields) {
  RoomState room;
  room.code = code;
  const auto field = [&](const char* name) -> const std::string* {
    const auto found = fields.find(name);
    return found == fields.end() ? nullptr : &found->second;
  };
  const std::string* version = field("v");
  const std::string* members = field("members");
  // A key without fields, as for a room that is gone, ends here.
  if (!version || !members) return std::nullopt;
  const auto [end, error] = std::from_chars(version->data(), version->data() + version->size(), room.version);
  if (error != std::errc()) return std::nullopt;
  auto list = decodeMembers(*members);
  if (!list) return std::nullopt;
  room.members = std::move(*list);
  // An empty script means that the room has none.
  if (const auto* script = field("script"); script && !script->empty()) room.script = *script;
  // An unreadable position or playback leaves that part unset; the room is still read.
  if (const auto* position = field("pos")) room.position = decodePosition(*position);
  if (const auto* playback = field("play")) room.playback = decodePlayback(*playback);
  if (const auto* creator = field("creator")) room.creator = *creator;
  return room;
}

// At most one field is stored for a change, script first. An empty name means that the frame is
// passed on with nothing to store.
std::pair<std::string, std::string> storedField(const RoomChange& change) {
  if (change.script) return {"script", *change.script};
  if (change.position) return {"pos", encodePosition(*change.position)};
  if (change.playback) return {"play", encodePlayback(*change.playback)};
  return {};
}

// "M", the member who came in, the members; or "F", from, to, whether the sender
// gets it too, the stored field and value, the frame. Compact JSON holds no new line.
ChangeText changeText(const RoomChange& change) {
  if (change.members) return {"M\n" + change.joined + "\n", encodeMembers(*change.members), ""};
  auto [field, value] = storedField(change);
  ChangeText text;
  // Lines are told apart by new lines alone, so none of these parts may hold one. A position from
  // "a" to nobody named, not back to the sender, starts "F\na\n\n0\npos\n".
  text.head = "F\n" + change.from + "\n" + change.to + "\n" + (change.toSender ? "1" : "0") + "\n" + field + "\n";
  // A script's frame is its stored object with its type: it is not sent twice.
  if (field != "script") text.tail = change.frame;
  text.value = std::move(value);
  return text;
}

std::string encodeChange(const RoomChange& change) {
  const ChangeText text = changeText(change);
  // The new line before the tail is written even when the tail is empty, as for a script:
  // decodeChange needs six parts.
  return change.members ? text.head + text.value : text.head + text.value + "\n" + text.tail;
}

std::optional<RoomChange> decodeChange(std::string_view message) {
  const auto versionEnd = message.find('\n');
  if (versionEnd == std::string_view::npos) return std::nullopt;
  RoomChange change;
  const auto [end, error] = std::from_chars(message.data(), message.data() + versionEnd, change.version);
  // The version must fill its line: "12" is taken, "12x" refused.
  if (error != std::errc() || end != message.data() + versionEnd) return std::nullopt;
  message.remove_prefix(versionEnd + 1);
  if (message.substr(0, 2) == "M\n") {
    const auto parts = lines(message.substr(2), 2);
    if (parts.size() != 2) return std::nullopt;
    change.joined = std::string(parts[0]);
    change.members = decodeMembers(parts[1]);
    if (!change.members) return std::nullopt;
    return change;
  }
  if (message.substr(0, 2) != "F\n") return std::nullopt;
  // From, to, the sender flag, field, value and frame; the frame comes last and may hold new
  // lines.
  const auto parts = lines(message.substr(2), 6);
  if (parts.size() != 6) return std::nullopt;
  change.from = std::string(parts[0]);
  change.to = std::string(parts[1]);
  change.toSender = parts[2] == "1";
  const std::string_view field = parts[3], value = parts[4], frame = parts[5];
  if (field == "script") {
    change.script = std::string(value);
    // The message carried no frame for a script, so it is made again from the stored text.
    change.frame = scriptFrame(*change.script);
    return change;
  }
  if (field == "pos") change.position = decodePosition(value);
  if (field == "play") change.playback = decodePlayback(value);
  // A known field that cannot be read refuses the change; an empty field name passes, with its
  // frame alone.
  if ((field == "pos" && !change.position) || (field == "play" && !change.playback)) return std::nullopt;
  change.frame = std::string(frame);
  return change;
}

} // namespace lisorel::relay
