#pragma once

#include "derush/derushnote.h"

#include <QString>

#include <optional>

namespace lisorel {

// The time texts of the derush review, the same in the window and in the exports.
// Numbers never follow the user's locale: a decimal point, replaced by a comma
// where French text wants one.

// x rounded to 1/scale, halves away from zero, from the double product x × scale
// (so 1.005 at scale 100 gives 1.0).
double roundToFraction(double x, int scale);
// A note time from the playback position: hundredths of a second.
inline double roundToHundredths(double x) { return roundToFraction(x, 100); }

// x with exactly `decimals` decimals and a point, as C's "%.Nf" writes it.
QString fixedText(double x, int decimals);
// The same with a decimal comma.
QString fixedTextWithComma(double x, int decimals);

// "MM:SS.s", "H:MM:SS.s" from one hour on, "—" without a time.
QString clockText(std::optional<double> t);
// "HH:MM:SS:FF" of t (below 0 counts as 0) at `fps` frames per second.
QString timecode(double t, int fps);
// "HH:MM:SS:FF" of a whole number of frames.
QString timecodeOfFrames(long long frames, int fps);
// The whole number of frames nearest to t (below 0 counts as 0).
long long framesAt(double t, int fps);
// "3,5 s" below 10 s, "43 s" below 60 s, "2 min 05" from 60 s on.
QString durationText(double seconds);
// A cut passage: "01:05.3 → 01:10.8 (5,5 s)"; another note: its clock text.
QString timeText(const DerushNote& note);

} // namespace lisorel
