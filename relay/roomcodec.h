#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rooms.h"

namespace lisorel::relay {

// How rooms are written into Redis and onto their channel, so that every
// instance holds the same copy.

std::string encodeMembers(const std::vector<Member>& members);
std::optional<std::vector<Member>> decodeMembers(std::string_view json);

std::string encodePosition(const StoredPosition& position);
std::optional<StoredPosition> decodePosition(std::string_view json);
std::string encodePlayback(const StoredPlayback& playback);
std::optional<StoredPlayback> decodePlayback(std::string_view json);

// A room from the fields of its hash ("v", "members", "script", "pos", "play",
// "creator"); nothing when they do not make one.
std::optional<RoomState> decodeRoom(const std::string& code, const std::map<std::string, std::string>& fields);

// The hash fields that hold what a step leaves stored: "script", "pos" or "play",
// and their value; an empty name when it stores nothing.
std::pair<std::string, std::string> storedField(const RoomChange& change);

// A step as its channel carries it, after the version Redis gives it: a head, the
// stored value, a new line, the frame. Passing a message on, Redis joins the three
// itself, so that a script goes over the wire once.
struct ChangeText {
  std::string head, value, tail;
};
ChangeText changeText(const RoomChange& change);
std::string encodeChange(const RoomChange& change);
std::optional<RoomChange> decodeChange(std::string_view message);

} // namespace lisorel::relay
