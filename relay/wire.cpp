/*
 * Turns the text frames clients send into checked messages, and builds the JSON text the relay
 * sends back or keeps. An incoming frame goes through a strict reader that yields one member at a
 * time, then is matched against the protocol table, which decides which fields are needed and of
 * what kind. Some fields are decoded into members of the message; the others keep their JSON text
 * exactly as received and are later spliced into outgoing frames without being parsed again.
 * Scripts are stored in that same ready-to-splice form, so both a script frame and the joined
 * frame of a later arrival can reuse them.
 */
#include "wire.h"

#include "utf8.h"
#include "wsframe.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <span>

namespace lisorel::relay {

namespace {

using nlohmann::json;

using protocol::Kind;

// A message the relay reads, as the protocol table describes it. The type and fields are views, so
// the table must outlive them.
struct Spec {
  std::string_view type;
  MessageType message;
  std::span<const protocol::Field> fields;
};

const std::vector<Spec>& specs() {
  static const std::vector<Spec> table = [] {
    std::vector<Spec> specs;
    // The enum value is the message's position among those the relay reads, so MessageType must
    // list them in the table's order. With A read, B not read and C read, A becomes 0 and C
    // becomes 1.
    for (const auto& message : protocol::kMessages)
      if (protocol::relayReads(message.direction))
        specs.push_back({message.type, static_cast<MessageType>(specs.size()), message.fields});
    return specs;
  }();
  return table;
}

// Deeper structures are refused: writing JSON back out recurses.
constexpr int kMaxDepth = 64;

// One JSON value as read: its kind, its text as received, and for a string its
// decoded content.
struct Value {
  // Objects and lists share `structured`; hasKind() tells them apart by the first character of
  // `text`.
  enum class Type { string, integer, number, boolean, null, structured } type = Type::null;
  // A view into the frame, without surrounding space: usable only while the frame's buffer lives,
  // so whatever outlasts the reading must be copied.
  std::string_view text;
  std::string decoded;
  bool truth = false;
};

// A strict reader of one JSON object, its members read one by one: the few
// members a client sends are taken as they are, without building a document.
class ObjectReader {
 public:
  explicit ObjectReader(std::string_view text) : text_(text) {}

  // A missing brace is reported by the result alone and leaves failed() false, so the caller has
  // to check both.
  bool begin() {
    skipSpace();
    return take('{');
  }
  // The next member; false at the end of the object or on a fault (see failed()).
  bool next(Value& key, Value& value) {
    // Before the first member only a closing brace or a key may come; after it, a closing brace or
    // a comma. A key must follow the comma, so both `{,"a":1}` and `{"a":1,}` are faults.
    skipSpace();
    if (first_) {
      first_ = false;
      if (take('}')) return finish();
    } else {
      if (take('}')) return finish();
      if (!take(',')) return fail();
      skipSpace();
    }
    if (!string(key, true)) return fail();
    skipSpace();
    if (!take(':')) return fail();
    skipSpace();
    // Depth counts from the member's value, not from the outer object: 64 nested lists under one
    // member pass, the 65th is refused.
    if (!read(value, 1)) return fail();
    return true;
  }
  bool failed() const { return failed_; }

 private:
  // Only space may follow the closing brace. The result is false either way, since there is no
  // further member; failed_ tells a clean end from trailing text.
  bool finish() {
    skipSpace();
    if (at_ != text_.size()) failed_ = true;
    return false;
  }
  bool fail() {
    failed_ = true;
    return false;
  }
  void skipSpace() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  bool take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Matches the word without looking at what follows: `truex` passes here and fails at the next
  // step, where a comma or closing bracket is expected.
  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // Expects space to have been skipped already. The first character settles the kind, and the text
  // between the start and where the parse stopped is kept as received.
  bool read(Value& value, int depth) {
    if (at_ >= text_.size()) return false;
    const std::size_t start = at_;
    const char c = text_[at_];
    bool ok = false;
    if (c == '"') {
      ok = string(value, true);
    } else if (c == '{' || c == '[') {
      value.type = Value::Type::structured;
      ok = skipStructure(depth);
    } else if (c == 't' || c == 'f') {
      value.type = Value::Type::boolean;
      value.truth = c == 't';
      ok = literal(c == 't' ? "true" : "false");
    } else if (c == 'n') {
      value.type = Value::Type::null;
      ok = literal("null");
    } else {
      ok = number(value);
    }
    value.text = text_.substr(start, at_ - start);
    return ok;
  }

  // Checks a nested object or list without keeping its content: it and read() call each other, one
  // level deeper each time, and the depth limit bounds the stack they use.
  bool skipStructure(int depth) {
    if (depth > kMaxDepth) return false;
    const char close = text_[at_] == '{' ? '}' : ']';
    const bool object = close == '}';
    ++at_;
    skipSpace();
    // The empty structure is settled here, so that in the loop a closing bracket is accepted only
    // after a value and `[1,]` is refused.
    if (take(close)) return true;
    Value inner;
    while (true) {
      if (object) {
        if (!string(inner, false)) return false;
        skipSpace();
        if (!take(':')) return false;
        skipSpace();
      }
      if (!read(inner, depth + 1)) return false;
      skipSpace();
      if (take(close)) return true;
      if (!take(',')) return false;
      skipSpace();
    }
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool unicodeEscape(std::uint32_t& unit) {
    if (at_ + 4 > text_.size()) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex(text_[at_ + i]);
      if (h < 0) return false;
      unit = unit * 16 + static_cast<std::uint32_t>(h);
    }
    at_ += 4;
    return true;
  }

  // A string; its content decoded when `decode`. Lone surrogates are refused, as
  // the clients' readers refuse them.
  bool string(Value& value, bool decode) {
    value.type = Value::Type::string;
    value.decoded.clear();
    if (!take('"')) return false;
    // Start of the stretch not yet copied. Plain characters are appended in one go when an escape
    // or the closing quote is met, rather than one by one.
    std::size_t run = at_;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        if (decode) value.decoded.append(text_.substr(run, at_ - run));
        ++at_;
        return true;
      }
      // Control characters must be escaped in JSON. The cast keeps bytes of 0x80 and above, parts
      // of UTF-8 sequences, from comparing as negative where char is signed.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        ++at_;
        continue;
      }
      if (decode) value.decoded.append(text_.substr(run, at_ - run));
      ++at_;
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      std::uint32_t cp = 0;
      switch (e) {
        case '"': cp = '"'; break;
        case '\\': cp = '\\'; break;
        case '/': cp = '/'; break;
        case 'b': cp = '\b'; break;
        case 'f': cp = '\f'; break;
        case 'n': cp = '\n'; break;
        case 'r': cp = '\r'; break;
        case 't': cp = '\t'; break;
        case 'u': {
          if (!unicodeEscape(cp)) return false;
          // A low half may only come after a high one, which reads it itself below; met here, it
          // stands alone.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low = 0;
            if (!literal("\\u") || !unicodeEscape(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          break;
        }
        default: return false;
      }
      if (decode) appendUtf8(value.decoded, cp);
      run = at_;
    }
    return false;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  bool number(Value& value) {
    const std::size_t start = at_;
    auto digits = [&] {
      const std::size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ > from;
    };
    take('-');
    // Nothing more is read after a leading zero: in `012` the number ends at `0`, and the `1` is
    // then refused where a separator should stand.
    if (take('0')) {
    } else if (!digits()) {
      return false;
    }
    bool whole = true;
    if (take('.')) {
      whole = false;
      if (!digits()) return false;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      whole = false;
      ++at_;
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    const std::string_view token = text_.substr(start, at_ - start);
    if (whole) {
      // A whole number beyond 64 bits is not an integer to the clients.
      std::int64_t n = 0;
      const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), n);
      // Within 64 bits it is a double too: reading it again as one would change nothing.
      if (error == std::errc()) {
        value.type = Value::Type::integer;
        return true;
      }
    }
    // Fractions, exponents and whole numbers too large for 64 bits end here. One beyond a double's
    // range, such as `1e999`, gives an error and so refuses the whole frame.
    value.type = Value::Type::number;
    double d = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), d);
    return error == std::errc();
  }

  std::string_view text_;
  std::size_t at_ = 0;
  bool first_ = true;
  bool failed_ = false;
};

// An integer passes as a number, but not the reverse: `3.0` does not satisfy Kind::Integer,
// because its form decides and not its value.
bool hasKind(const Value& value, Kind kind) {
  switch (kind) {
    case Kind::String: return value.type == Value::Type::string;
    case Kind::Integer: return value.type == Value::Type::integer;
    case Kind::Number: return value.type == Value::Type::integer || value.type == Value::Type::number;
    case Kind::Boolean: return value.type == Value::Type::boolean;
    case Kind::Source:
      return value.type == Value::Type::string && (value.decoded == "voice" || value.decoded == "manual");
    case Kind::Structured: return value.type == Value::Type::structured;
    case Kind::Object: return value.type == Value::Type::structured && value.text.front() == '{';
    case Kind::List: return value.type == Value::Type::structured && value.text.front() == '[';
  }
  return false;
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx), so a cut never splits one.
// "éa" cut to 1: C3 is counted, A9 is skipped, and 61 would be the second, so the first two bytes
// are returned.
std::string cutToCharacters(const std::string& text, std::size_t characters) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == characters) return text.substr(0, i);
  }
  return text;
}

// `{"a":1}` with `"from":"x","type":"t"` put in front of its members.
std::string withMembers(const std::string& object, const std::string& lead) {
  std::string out;
  out.reserve(object.size() + lead.size() + 1);
  out += '{';
  out += lead;
  // More than two characters means the object is not `{}`: a comma is needed, and everything after
  // its opening brace is copied. This relies on compact JSON, with no space inside an empty
  // object.
  if (object.size() > 2) {
    out += ',';
    out.append(object, 1, std::string::npos);
  } else {
    out += '}';
  }
  return out;
}

// The ids the relay makes need no escaping: those are written as they are, the
// rest as the JSON writer escapes them.
std::string quoted(std::string_view text) {
  // Bytes of 0x80 and above fail this test whether char is signed or not, so non-ASCII text goes
  // through the JSON writer.
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
  });
  if (!plain) return dumpJson(json(std::string(text)));
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

// The passed-on fields as members of an object, after the members in `lead`.
template <class... Lead>
std::string objectWith(const ClientMessage& message, const Lead&... lead) {
  // Reserves the exact length: 2 for the braces and, below, 4 per field for its comma, two quotes
  // and colon.
  std::size_t size = (std::string_view(lead).size() + ... + 2);
  for (const auto& f : message.fields) size += f.key.size() + f.json.size() + 4;
  std::string out;
  out.reserve(size);
  out += '{';
  (out += ... += lead);
  // Each field starts with a comma, so `lead` must hold at least one member. Keys are written
  // unescaped because they come from the protocol table, not from the client.
  for (const auto& f : message.fields) {
    out += ",\"";
    out += f.key;
    out += "\":";
    out += f.json;
  }
  out += '}';
  return out;
}

// For text the reader has already accepted as a number; anything unreadable would give 0.
double numberOf(const std::string& json) {
  double d = 0;
  std::from_chars(json.data(), json.data() + json.size(), d);
  return d;
}

} // namespace

// Compact output. Invalid UTF-8 is replaced by U+FFFD, where the library's default would throw.
std::string dumpJson(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Null when the field was not sent, and also for those readClientMessage() puts in members of
// their own, such as `name` or `to`. The pointer holds until `fields` changes.
const std::string* ClientMessage::field(std::string_view key) const {
  for (const auto& f : fields)
    if (f.key == key) return &f.json;
  return nullptr;
}

std::optional<ClientMessage> readClientMessage(std::string_view text) {
  // Checked once for the whole frame, since the reader copies bytes above 0x7F as they come.
  if (!isValidUtf8(text)) return std::nullopt;
  ObjectReader reader(text);
  if (!reader.begin()) return std::nullopt;
  // The members are kept as read until the type is known; a member given twice
  // counts as its last value, as for the clients' readers.
  struct Member {
    std::string key;
    Value value;
  };
  // Kept from one message to the next, so that reading one allocates nothing here.
  thread_local std::vector<Member> members;
  // What the last call left still views that call's frame, so it goes before anything is looked
  // up.
  members.clear();
  Value key, value;
  while (reader.next(key, value)) {
    auto same = std::find_if(members.begin(), members.end(), [&](const Member& m) { return m.key == key.decoded; });
    if (same != members.end()) same->value = std::move(value);
    else members.push_back({std::move(key.decoded), std::move(value)});
    value = Value();
  }
  if (reader.failed()) return std::nullopt;
  const auto type = std::find_if(members.begin(), members.end(), [](const Member& m) { return m.key == "type"; });
  if (type == members.end() || type->value.type != Value::Type::string) return std::nullopt;
  const Spec* spec = nullptr;
  for (const auto& candidate : specs())
    if (type->value.decoded == candidate.type) spec = &candidate;
  if (!spec) return std::nullopt;

  ClientMessage message;
  message.type = spec->message;
  message.bytes = text.size();
  message.fields.reserve(spec->fields.size());
  for (const auto& field : spec->fields) {
    const auto found =
        std::find_if(members.begin(), members.end(), [&](const Member& m) { return m.key == field.key; });
    // A null counts as absent: it refuses the message for a required field and is skipped for an
    // optional one. Members the table does not list are never looked at, so they are dropped
    // without an error.
    if (found == members.end() || found->value.type == Value::Type::null) {
      if (field.required) return std::nullopt;
      continue;
    }
    const Value& v = found->value;
    if (!hasKind(v, field.kind)) return std::nullopt;
    const std::string_view name = field.key;
    switch (spec->message) {
      case MessageType::create:
      case MessageType::join:
        if (name == "room") message.room = v.decoded;
        if (name == "name") message.name = cutToCharacters(v.decoded, kMaxNameLength);
        if (name == "clientId") {
          // A name that is too long is cut, but an id is refused: a shortened one would be a
          // different id.
          if (v.decoded.size() > kMaxClientIdBytes) return std::nullopt;
          message.clientId = v.decoded;
        }
        break;
      case MessageType::status:
        if (name == "reading") message.status.reading = v.truth;
        if (name == "call") message.status.call = v.truth;
        if (name == "temoin") message.status.temoin = v.truth;
        if (name == "rec") message.status.rec = v.truth;
        break;
      case MessageType::rtc:
        if (name == "to") {
          // The addressee is kept apart and stays out of `fields`, so it is not passed on with the
          // rest.
          message.to = v.decoded;
          break;
        }
        [[fallthrough]];
      default: message.fields.push_back({name, std::string(v.text)});
    }
  }
  if (message.type == MessageType::status && !message.status.reading && !message.status.call &&
      !message.status.temoin && !message.status.rec)
    return std::nullopt;
  return message;
}

std::string_view refusalCode(Refusal refusal) {
  switch (refusal) {
    case Refusal::roomNotFound: return "room_not_found";
    case Refusal::roomFull: return "room_full";
    case Refusal::serverFull: return "server_full";
    case Refusal::tooManyRooms: return "too_many_rooms";
    case Refusal::tooManyAttempts: return "too_many_attempts";
    case Refusal::tooManyConnections: return "too_many_connections";
  }
  return "";
}

std::string errorFrame(Refusal refusal) {
  // Indexed by the Refusal's numeric value: the texts must follow the enum's order, and a new
  // refusal needs its own here as well as its code above. The numbers in them are plain text, to
  // be changed by hand with the limits they speak of.
  static const std::array<const char*, 6> texts = {
      "Séance introuvable (code erroné ou séance terminée)",
      "Séance complète (8 personnes)",
      "Trop de monde en ce moment, réessaie plus tard",
      "Trop de séances ouvertes depuis cette connexion, fermes-en une",
      "Trop de codes erronés, réessaie dans 10 minutes",
      "Trop de connexions depuis cette adresse",
  };
  json frame = {{"type", "error"},
                {"code", std::string(refusalCode(refusal))},
                {"message", texts[static_cast<std::size_t>(refusal)]}};
  return dumpJson(frame);
}

std::string presenceFrame(const std::vector<PresenceEntry>& members) {
  // Made a list explicitly, so that with no members it is written `[]` and not `null`.
  json list = json::array();
  for (const auto& member : members) {
    list.push_back({{"id", member.id},
                    {"name", member.name},
                    {"reading", member.reading},
                    {"call", member.call},
                    {"temoin", member.temoin},
                    {"rec", member.rec}});
  }
  return dumpJson(json{{"type", "presence"}, {"members", std::move(list)}});
}

std::string temoinTakenFrame(std::string_view holderName) {
  return dumpJson(json{{"type", "temoin-taken"}, {"name", std::string(holderName)}});
}

// From `x`, a message of type `t` with a field `a` of 1 becomes `{"from":"x","type":"t","a":1}`.
std::string forwardFrame(const ClientMessage& message, std::string_view from) {
  return objectWith(message, std::string_view("\"from\":"), quoted(from), std::string_view(",\"type\":\""),
                    messageTypeName(message.type), std::string_view("\""));
}

// Kept without a type, because the joined frame nests it under `script`; scriptFrame() adds the
// type when it is sent by itself.
std::string storedScript(const ClientMessage& script, std::string_view from) {
  return objectWith(script, std::string_view("\"from\":"), quoted(from));
}

std::string scriptFrame(const std::string& stored) { return withMembers(stored, "\"type\":\"script\""); }

StoredPosition storedPosition(const ClientMessage& position, std::string_view from) {
  // Dereferenced unchecked: the message must carry `word`. A number that does not fit the stored
  // type leaves it at 0.
  const std::string& word = *position.field("word");
  StoredPosition stored{0, std::string(from)};
  std::from_chars(word.data(), word.data() + word.size(), stored.word);
  return stored;
}

StoredPlayback storedPlayback(const ClientMessage& playback, const std::optional<StoredPlayback>& before,
                              std::int64_t nowUnixMs) {
  StoredPlayback stored;
  // Fields hold their JSON text, so a boolean is compared with the word `true`. `running` must be
  // present.
  stored.running = *playback.field("running") == "true";
  // Only `voice` carries over from the state before when the message omits it; `pos`, `wps` and
  // `el` are then left unset, not taken from an older moment.
  if (const auto* voice = playback.field("voice")) stored.voice = *voice == "true";
  else if (before) stored.voice = before->voice;
  if (const auto* pos = playback.field("pos")) stored.pos = numberOf(*pos);
  if (const auto* wps = playback.field("wps")) stored.wps = numberOf(*wps);
  if (const auto* el = playback.field("el")) stored.el = numberOf(*el);
  stored.t = nowUnixMs;
  return stored;
}

std::string joinedFrame(const JoinedState& state, std::string_view ice) {
  json head = {{"type", "joined"}, {"room", state.room}, {"you", state.you}, {"serverTime", state.serverTime}};
  if (state.position) head["position"] = {{"word", state.position->word}, {"from", state.position->from}};
  if (state.playback) {
    const StoredPlayback& p = *state.playback;
    json playback = {{"running", p.running}, {"t", p.t}};
    // What was never given is left out of the frame, so that a client can tell it from a zero or a
    // false.
    if (p.voice) playback["voice"] = *p.voice;
    if (p.pos) playback["pos"] = *p.pos;
    if (p.wps) playback["wps"] = *p.wps;
    if (p.el) playback["el"] = *p.el;
    head["playback"] = std::move(playback);
  }
  // `ice` and the script are already JSON text and are put in as they stand, so both must be valid
  // JSON; an empty `ice` becomes an empty list. The head always has members, so withMembers()
  // joins the two with a comma.
  std::string lead = "\"ice\":" + std::string(ice.empty() ? "[]" : ice);
  if (state.script) lead += ",\"script\":" + *state.script;
  return withMembers(dumpJson(head), lead);
}

} // namespace lisorel::relay
