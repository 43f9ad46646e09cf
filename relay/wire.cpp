#include "wire.h"

#include <array>

namespace lisorel::relay {

namespace {

using nlohmann::json;

enum class Kind { string, integer, number, boolean, source, structured };

struct Field {
  const char* key;
  Kind kind;
  bool required;
};

struct Spec {
  const char* type;
  MessageType message;
  std::vector<Field> fields;
};

const std::vector<Spec>& specs() {
  static const std::vector<Spec> table = {
      {"create", MessageType::create,
       {{"protocol", Kind::integer, false}, {"name", Kind::string, false}, {"clientId", Kind::string, false}}},
      {"join", MessageType::join,
       {{"protocol", Kind::integer, false},
        {"room", Kind::string, true},
        {"name", Kind::string, false},
        {"clientId", Kind::string, false}}},
      {"leave", MessageType::leave, {}},
      {"status", MessageType::status,
       {{"reading", Kind::boolean, false},
        {"call", Kind::boolean, false},
        {"temoin", Kind::boolean, false},
        {"rec", Kind::boolean, false}}},
      {"script", MessageType::script,
       {{"text", Kind::string, true},
        {"hash", Kind::string, true},
        {"title", Kind::string, false},
        {"doc", Kind::string, false},
        {"html", Kind::string, false},
        {"rtf", Kind::string, false}}},
      {"position", MessageType::position,
       {{"word", Kind::integer, true},
        {"seq", Kind::integer, false},
        {"source", Kind::source, false},
        {"confidence", Kind::number, false}}},
      {"playback", MessageType::playback,
       {{"running", Kind::boolean, true},
        {"word", Kind::integer, false},
        {"voice", Kind::boolean, false},
        {"pos", Kind::number, false},
        {"wps", Kind::number, false},
        {"el", Kind::number, false}}},
      {"record", MessageType::record,
       {{"action", Kind::string, true},
        {"prep", Kind::string, false},
        {"message", Kind::string, false},
        {"countdown", Kind::integer, false}}},
      {"temoin", MessageType::temoin, {{"temoin", Kind::string, true}}},
      {"rtc", MessageType::rtc, {{"to", Kind::string, true}, {"data", Kind::structured, true}}},
  };
  return table;
}

bool hasKind(const json& value, Kind kind) {
  switch (kind) {
    case Kind::string: return value.is_string();
    case Kind::integer:
      // A 64-bit signed whole number, as the clients read it.
      return value.is_number_integer() &&
             (!value.is_number_unsigned() || value.get<std::uint64_t>() <= std::uint64_t(INT64_MAX));
    case Kind::number: return value.is_number();
    case Kind::boolean: return value.is_boolean();
    case Kind::source: return value.is_string() && (value == "voice" || value == "manual");
    case Kind::structured: return value.is_object() || value.is_array();
  }
  return false;
}

// Deeper structures are refused before parsing: writing JSON back out recurses.
constexpr int kMaxDepth = 64;

bool nestsTooDeep(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxDepth) return true;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return false;
}

std::string cutToCharacters(const std::string& text, std::size_t characters) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == characters) return text.substr(0, i);
  }
  return text;
}

const char* typeName(MessageType type) {
  for (const auto& spec : specs())
    if (spec.message == type) return spec.type;
  return "";
}

// `{"a":1}` with `"from":"x","type":"t"` put in front of its members.
std::string withMembers(const std::string& object, const std::string& lead) {
  std::string out;
  out.reserve(object.size() + lead.size() + 1);
  out += '{';
  out += lead;
  if (object.size() > 2) {
    out += ',';
    out.append(object, 1, std::string::npos);
  } else {
    out += '}';
  }
  return out;
}

std::string quoted(std::string_view text) { return dumpJson(json(std::string(text))); }

} // namespace

std::string dumpJson(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::optional<ClientMessage> readClientMessage(std::string_view text) {
  if (nestsTooDeep(text)) return std::nullopt;
  json doc = json::parse(text, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  const auto type = doc.find("type");
  if (type == doc.end() || !type->is_string()) return std::nullopt;
  const Spec* spec = nullptr;
  for (const auto& candidate : specs())
    if (*type == candidate.type) spec = &candidate;
  if (!spec) return std::nullopt;

  ClientMessage message;
  message.type = spec->message;
  message.body = json::object();
  for (const auto& field : spec->fields) {
    const auto found = doc.find(field.key);
    if (found == doc.end() || found->is_null()) {
      if (field.required) return std::nullopt;
      continue;
    }
    if (!hasKind(*found, field.kind)) return std::nullopt;
    const std::string_view key = field.key;
    switch (spec->message) {
      case MessageType::create:
      case MessageType::join:
        if (key == "room") message.room = found->get<std::string>();
        if (key == "name") message.name = cutToCharacters(found->get<std::string>(), kMaxNameLength);
        if (key == "clientId") {
          if (found->get_ref<const std::string&>().size() > kMaxClientIdBytes) return std::nullopt;
          message.clientId = found->get<std::string>();
        }
        break;
      case MessageType::status: {
        const bool on = found->get<bool>();
        if (key == "reading") message.status.reading = on;
        if (key == "call") message.status.call = on;
        if (key == "temoin") message.status.temoin = on;
        if (key == "rec") message.status.rec = on;
        break;
      }
      case MessageType::rtc:
        if (key == "to") {
          message.to = found->get<std::string>();
          break;
        }
        [[fallthrough]];
      default: message.body[field.key] = std::move(*found);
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

std::string forwardFrame(const ClientMessage& message, std::string_view from) {
  std::string lead = "\"from\":" + quoted(from) + ",\"type\":\"" + typeName(message.type) + '"';
  return withMembers(dumpJson(message.body), lead);
}

std::string storedScript(const ClientMessage& script, std::string_view from) {
  return withMembers(dumpJson(script.body), "\"from\":" + quoted(from));
}

std::string scriptFrame(const std::string& stored) { return withMembers(stored, "\"type\":\"script\""); }

StoredPosition storedPosition(const ClientMessage& position, std::string_view from) {
  return {position.body.at("word").get<std::int64_t>(), std::string(from)};
}

StoredPlayback storedPlayback(const ClientMessage& playback, const std::optional<StoredPlayback>& before,
                              std::int64_t nowUnixMs) {
  const json& body = playback.body;
  StoredPlayback stored;
  stored.running = body.at("running").get<bool>();
  if (body.contains("voice")) stored.voice = body["voice"].get<bool>();
  else if (before) stored.voice = before->voice;
  if (body.contains("pos")) stored.pos = body["pos"].get<double>();
  if (body.contains("wps")) stored.wps = body["wps"].get<double>();
  if (body.contains("el")) stored.el = body["el"].get<double>();
  stored.t = nowUnixMs;
  return stored;
}

std::string joinedFrame(const JoinedState& state, std::string_view ice) {
  json head = {{"type", "joined"}, {"room", state.room}, {"you", state.you}, {"serverTime", state.serverTime}};
  if (state.position) head["position"] = {{"word", state.position->word}, {"from", state.position->from}};
  if (state.playback) {
    const StoredPlayback& p = *state.playback;
    json playback = {{"running", p.running}, {"t", p.t}};
    if (p.voice) playback["voice"] = *p.voice;
    if (p.pos) playback["pos"] = *p.pos;
    if (p.wps) playback["wps"] = *p.wps;
    if (p.el) playback["el"] = *p.el;
    head["playback"] = std::move(playback);
  }
  std::string lead = "\"ice\":" + std::string(ice.empty() ? "[]" : ice);
  if (state.script) lead += ",\"script\":" + *state.script;
  return withMembers(dumpJson(head), lead);
}

} // namespace lisorel::relay
