#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace lisorel {

// What the recorder builds a take with, tried for real with GStreamer: raw
// frames and sound go in, H.264 and AAC must come out. An encoder that fails
// its trial while ranked above one that works is given rank none, so that the
// recorder never picks it. Blocking (a fraction of a second; each trial ends
// within a few seconds whatever the encoder does): run it off the main thread.
// Answers what cannot be made: "mov" (QuickTime muxer), "h264", "aac"; empty
// when a take can be encoded.
QStringList tryTakeEncoders();

// Seconds that the QuickTime movie at `path` plays, when it has its index,
// opens and gives a positive duration with a video stream; none for anything
// else (no file, no index, not a movie). Blocking, with a deadline of a few
// seconds: run it off the main thread.
std::optional<double> playableMovieSeconds(const QString& path);

} // namespace lisorel
