#pragma once

// A stand-in for the system whose answer waits until the test opens it, at
// most 10 s: a check that runs on a thread of its own is held mid-way.

#include <chrono>
#include <condition_variable>
#include <mutex>

class Gate {
public:
    void open()
    {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    bool waitOpen()
    {
        std::unique_lock lock(mutex_);
        return opened_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};
