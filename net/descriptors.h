#pragma once

// How many files this process may still open. Each system answers in a
// platform file of its own (descriptors_*.cpp, chosen in CMakeLists.txt);
// the plain one, for systems that give a process thousands, holds nothing
// back and never runs short.

#include <string>

namespace platform {

// A few descriptors held from start-up for the error box. When the process
// has used all the system gives it, the box that says why must still be
// drawn, and Qt's X11 painting takes a descriptor for each new window's
// shared memory (and, refused one, waits for ever).
void reserveDescriptors();
// Gives the held descriptors back, for the error box to take.
void releaseDescriptors();

// The system's words when it gives this process no more descriptors right
// now ("Too many open files"); empty while it does.
std::string descriptorShortage();

// Whether the system lets this process open so few descriptors (a low
// "ulimit -n") that it may run out of them while it serves.
bool fewDescriptorsAllowed();

} // namespace platform
