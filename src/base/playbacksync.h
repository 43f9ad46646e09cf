#pragma once

#include <optional>

namespace lisorel {

// A peer's shared playback as the session hands it to the reading engine:
// running or not, the fractional word position and pace (words a second) of
// its text, the seconds since the room's state was anchored (computed on
// receipt) and the sender's reading time.
struct PlaybackSync {
    bool running = false;
    std::optional<double> pos{};
    std::optional<double> wps{};
    double elapsed = 0;
    std::optional<double> el{};
    bool operator==(const PlaybackSync&) const = default;
};

} // namespace lisorel
