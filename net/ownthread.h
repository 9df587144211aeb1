#pragma once

// Work on a thread of its own that is left to end by itself, as a check
// that a closed window started may be; counted, so that a test can wait
// until none runs.

#include <chrono>
#include <functional>

namespace ownthread {

// Runs JOB on a new thread that nothing joins. What JOB holds goes before
// the count does. Throws std::system_error where the system gives no thread.
void start(std::function<void()> job);

// Waits at most TIMEOUT until no job started here runs; whether none does.
bool waitForAll(std::chrono::milliseconds timeout);

} // namespace ownthread
