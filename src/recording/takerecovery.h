#pragma once

#include <QString>

namespace lisorel {

class RecordingsStore;

// The title of a take found in the takes folder at start.
QString recoveredTakeTitle();

// The takes folder holds a movie only while its take is filmed or saved: one
// found there at start was left by an earlier run that ended first. It goes to
// the movies folder under a name that says when it was filmed ("Prise
// retrouvée — 2025-03-14 10h05.mov", numbered when taken) and joins the
// library as an own take of that date; an entry that already lists it follows
// it instead. A movie that cannot go there stays listed where it is, for the
// next start. Empty or unreadable movies are deleted. Call before any take
// starts.
void recoverLeftTakes(RecordingsStore& library, const QString& takesFolder);

} // namespace lisorel
