#pragma once

#include <QString>
#include <QStringList>

#include <functional>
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
// The sound sources made from now on (Qt makes one with each microphone
// input) are watched for their sound: a take waits for the first, else its
// first second would be silent picture (the sound server takes that long to
// start), and ends when the sound stops. Main thread, before the microphone
// input is made.
void watchSound();
// Such a source delivered sound since the last watchSound. Any thread.
bool soundCame();
// Milliseconds since the latest sound; -1 before the first. Any thread.
qint64 msSinceSound();

// Qt 6.4 reshapes a running capture pipeline (a camera's new format, a part
// taken out) paused, from the main thread: when a streaming thread is then
// held by a sink waiting for its preroll (as with a query under way), the
// main thread waits for ever on that thread. The capture pipeline the camera
// joins next is kept for the two calls below. Main thread, before the camera
// joins its session.
void watchCapture();
// Runs `change` (Qt's reshaping) on that pipeline stopped, then starts it
// again; the movie's parts still in it keep their state, and the microphone's
// first sound is waited for anew (soundCame). Main thread.
void reshapeStoppedCapture(const std::function<void()>& change);
// Runs `start` (a recorder's start) with the sound and the pictures held at
// their sources. Qt 6.4 links the movie's encoder into the running pipeline
// before it starts it: a sound or a picture pushed in between is refused
// (flushing), which stops its source for good, silently: a microphone that
// never sounds again, and a muxer that waits for it. The sound source is the
// one in the pipeline (Qt may have made and dropped others), and both are let
// go from the main thread's event loop once no pad of the pipeline refuses
// what comes, 2 s at the latest. Main thread.
void startRecorderHeld(const std::function<void()>& start);
// Stops that pipeline, before Qt takes it apart (once the recorder is gone:
// Qt 6.4 lets a recorder go when its movie's end reaches the pipeline's bus,
// which a stopped pipeline empties). Main thread.
void stopCapture();
// Tells the capture pipeline's bus that the watched movie's file sink ended,
// while the sink is still in it: Qt 6.4 lets a recorder it stopped go only on
// that message and waits for it for ever, also when it never comes (a muxer
// that never finished). Main thread.
void tellMovieEnded();

} // namespace lisorel
