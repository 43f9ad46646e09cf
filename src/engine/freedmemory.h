#pragma once

namespace lisorel {

// Hands the memory the process has freed back to the system. After a large
// text is made ready, what its building needed for a while lies free in the
// heaps of the threads that built it (the pool thread's never serves the main
// thread), and the process would otherwise keep it resident.
void returnFreedMemory();

} // namespace lisorel
