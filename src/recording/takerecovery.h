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
// next start. Empty or unreadable movies are deleted. A movie that a running
// copy holds (holdTakeMovie) is left alone: the takes folder is shared by every
// copy of the program on the account. Call before any take starts.
void recoverLeftTakes(RecordingsStore& library, const QString& takesFolder);

// Marks `movie`, a take's movie about to be filmed in the takes folder, as this
// process's: a lock on ".<its name>.lock", hidden beside it, that no other
// copy's recovery takes. Call before the movie is written. The lock lasts while
// the take is filmed and waits for its save; it goes with the process, or once
// the movie has left, at a later take. False when no lock could be made.
bool holdTakeMovie(const QString& movie);

} // namespace lisorel
