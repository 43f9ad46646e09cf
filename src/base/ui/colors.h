#pragma once

#include <QColor>

namespace lisorel {

// The colours that carry a meaning in the windows, one value each wherever
// they show. The reading screen, dark and seen from afar, has its own
// (ReadingColors).
namespace AppColors {
QColor green();   // done, saved, the same text, someone reading
QColor orange();  // waiting, locked, a text that differs
QColor red();     // an error, a destructive button, a cut, recording
QColor blue();    // a call, an observation, something received
QColor purple();  // a general comment on a take
QColor yellow();  // tips and highlighted words
} // namespace AppColors

} // namespace lisorel
