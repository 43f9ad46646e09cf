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

// The next movie a recorder makes at a path that starts with `path`: its
// file sink writes each piece as it comes, instead of holding 64 KB first, so
// the movie grows from its first frames (which is when the take is known to
// run); it is watched for its end and its encoder kept for endMovieTracks.
// Main thread, before the recorder
// starts (it builds its pipeline there).
void watchMovie(const QString& path);
// The watched movie's file sink received its end: the movie is whole on
// disk. Qt 6.4 tells its recorder so up to seconds later. Any thread.
bool movieWritten();
// Tells every track of the watched movie's encoder that it ends, each aside.
// Qt 6.4 stops a recorder by taking its pipeline apart from the main thread,
// which waits for ever on a track whose streaming thread is held by the
// muxer (waiting for a track that gets nothing, as from a microphone that
// stopped): ended first, the muxer lets every track go. Main thread, right
// before the recorder is stopped.
void endMovieTracks();
// The next sound source made (Qt makes one with each microphone input) is
// watched for its first sound: a take waits for it, else its first second
// would be silent picture (the sound server takes that long to start).
// Main thread, before the microphone input is made.
void watchSound();
// That source delivered sound. Any thread.
bool soundCame();

} // namespace lisorel
