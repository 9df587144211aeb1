#include "net/ownthread.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace ownthread {

namespace {

// Never destroyed: a job that a closed window left may still end after
// main() has returned.
struct Running {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
};

Running& running()
{
    static Running* const all = new Running;
    return *all;
}

void leave()
{
    Running& all = running();
    {
        const std::lock_guard lock(all.mutex);
        --all.count;
    }
    all.ended.notify_all();
}

} // namespace

void start(std::function<void()> job)
{
    {
        const std::lock_guard lock(running().mutex);
        ++running().count;
    }
    try {
        std::thread([job = std::move(job)]() mutable {
            job();
            job = nullptr;
            leave();
        }).detach();
    } catch (...) {
        leave();
        throw;
    }
}

bool waitForAll(std::chrono::milliseconds timeout)
{
    Running& all = running();
    std::unique_lock lock(all.mutex);
    return all.ended.wait_for(lock, timeout, [&all] { return all.count == 0; });
}

} // namespace ownthread
