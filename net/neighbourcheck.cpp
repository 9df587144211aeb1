/*
 * Limits and shares the probes of neighbours. ask() reuses a running probe or a fresh answer,
 * queues the key when too many probes run, or calls start(). The probe's thread blocks in probe()
 * and posts its result back to ended(), which stores it, starts waiting keys and emits the signal.
 * The maps and the queue are touched on the object's own thread alone, so they need no lock; only
 * Run's back pointer is shared.
 */
#include "net/neighbourcheck.h"

#include "net/ownthread.h"

#include <QMetaObject>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>

// What a probe's thread shares with the NeighbourCheck that started it.
struct NeighbourCheck::Run {
    std::mutex mutex;
    // Cleared, under mutex, when the NeighbourCheck goes.
    NeighbourCheck* check = nullptr;
};

NeighbourCheck::NeighbourCheck(QObject* parent)
    : NeighbourCheck(platform::askNeighbour, Timing{}, parent)
{
}

NeighbourCheck::NeighbourCheck(Asking asking, Timing timing, QObject* parent)
    : QObject(parent), asking_(std::move(asking)), timing_(timing)
{
    qRegisterMetaType<platform::Neighbour>();
}

NeighbourCheck::~NeighbourCheck()
{
    for (auto& [key, run] : running_) {
        // Taking the lock waits out a thread that is just posting its answer; after that the
        // thread finds null and posts nothing.
        const std::lock_guard lock(run->mutex);
        run->check = nullptr;
    }
}

void NeighbourCheck::ask(std::uint32_t address, int interfaceIndex)
{
    const Key key{address, interfaceIndex};
    // This check also keeps a key from standing twice in waiting_ or running_.
    if (isAsking(address, interfaceIndex))
        return;
    const auto answer = answers_.find(key);
    if (answer != answers_.end() && Clock::now() - answer->second.at < timing_.interval) {
        // Queued, so that the signal comes after ask() has returned, as it does for a real probe.
        QMetaObject::invokeMethod(
            this,
            [this, key, neighbour = answer->second.neighbour] {
                emit answered(key.first, key.second, neighbour);
            },
            Qt::QueuedConnection);
        return;
    }
    if (static_cast<int>(running_.size()) >= timing_.atOnce) {
        waiting_.push_back(key);
        return;
    }
    start(key);
}

bool NeighbourCheck::isAsking(std::uint32_t address, int interfaceIndex) const
{
    const Key key{address, interfaceIndex};
    return running_.count(key) != 0 ||
           std::find(waiting_.begin(), waiting_.end(), key) != waiting_.end();
}

void NeighbourCheck::start(Key key)
{
    auto run = std::make_shared<Run>();
    run->check = this;
    // Entered before the thread starts, so that isAsking() is true at once and the key counts
    // towards atOnce.
    running_[key] = run;
    try {
        ownthread::start(
            [run, asking = asking_, key, wait = timing_.wait] { probe(run, asking, key, wait); });
    } catch (const std::system_error& error) {
        platform::Neighbour neighbour;
        neighbour.reason = std::string("no thread to ask on: ") + error.what();
        // The key stays in running_ until ended() runs from the event loop. A direct call would
        // nest, since ended() calls start() for the next waiting key.
        QMetaObject::invokeMethod(
            this, [this, key, neighbour] { ended(key, neighbour); }, Qt::QueuedConnection);
    }
}

void NeighbourCheck::probe(std::shared_ptr<Run> run, Asking asking, Key key,
                           std::chrono::milliseconds wait)
{
    platform::Neighbour neighbour;
    try {
        neighbour = asking(key.first, key.second, wait);
    } catch (const std::exception& error) {
        // An exception must not leave the thread; the state keeps its default, CannotAsk, and the
        // key is still freed by ended().
        neighbour.reason = error.what();
    }
    // Under the lock the NeighbourCheck cannot go; once posted, one that
    // goes takes the posted answer with it.
    const std::lock_guard lock(run->mutex);
    if (NeighbourCheck* const check = run->check) {
        QMetaObject::invokeMethod(
            check, [check, key, neighbour] { check->ended(key, neighbour); }, Qt::QueuedConnection);
    }
}

void NeighbourCheck::ended(Key key, const platform::Neighbour& neighbour)
{
    running_.erase(key);
    const Clock::time_point now = Clock::now();
    // Dropping stale answers here keeps the map from growing with every address ever asked. With
    // an interval of 5000 ms an answer aged 5000 goes, just when ask() stops using it.
    std::erase_if(answers_,
                  [&](const auto& each) { return now - each.second.at >= timing_.interval; });
    answers_[key] = {now, neighbour};
    while (!waiting_.empty() && static_cast<int>(running_.size()) < timing_.atOnce) {
        const Key next = waiting_.front();
        waiting_.pop_front();
        start(next);
    }
    // Emitted last, when the maps are up to date: a slot that asks for the same key again finds
    // the fresh answer.
    emit answered(key.first, key.second, neighbour);
}

bool NeighbourCheck::waitForAllProbes(std::chrono::milliseconds timeout)
{
    return ownthread::waitForAll(timeout);
}
