#pragma once

namespace lisorel {

// Turns SIGTERM, SIGINT and SIGHUP into QCoreApplication::quit(), so that a
// session ending, a Ctrl-C or a closed terminal leaves through the event loop and
// aboutToQuit handlers (the journal's quit snapshot, the pending script writes)
// still run. A second signal while quitting ends
// the process at once, as it would without this. Call once, on the main thread,
// after the application object exists; later calls do nothing.
void installQuitOnTerminationSignals();

} // namespace lisorel
