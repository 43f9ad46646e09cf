#pragma once

#include <QString>

namespace lisorel {

// The name of the sound server's default source (PulseAudio, or PipeWire's
// PulseAudio service), which Qt does not follow by itself; empty when no server
// answers within half a second.
QString pulseDefaultSource();

} // namespace lisorel
