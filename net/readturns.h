#pragma once

#include "net/datagramsocket.h"

#include <chrono>

// How much one wake-up of the endpoint reads, and how the socket is watched
// after it, so that the window's events get their turn beside a flood: a
// batch's worth of datagrams a wake-up at most, a wait for the next one only
// where it costs less than a round of the event loop, and a detour through
// the event queue where the system would otherwise keep input waiting.
class ReadTurns {
public:
    // A flood is taken in batches of this many datagrams per wake-up, so the
    // event loop still gets to the window between them.
    static constexpr int datagramsPerWakeUp = DatagramBatch::capacity;

    explicit ReadTurns(const DatagramSocket::Habits& habits) : habits_(habits) {}

    // How the next read of a wake-up goes, or that the wake-up is done.
    enum class Read { now, waiting, done };

    // The reads of one wake-up; its first reads now.
    class WakeUp {
    public:
        // The read before took TAKEN datagrams, all announced.
        Read next(int taken);
        int announced() const { return announced_; }

    private:
        friend class ReadTurns;
        WakeUp(const DatagramSocket::Habits& habits, std::chrono::steady_clock::time_point ends)
            : habits_(habits), turnEnds_(ends)
        {
        }
        const DatagramSocket::Habits& habits_;
        std::chrono::steady_clock::time_point turnEnds_;
        int announced_ = 0;
        bool waiting_ = false;
    };
    WakeUp wakeUp() const;

    // After a wake-up that announced ANNOUNCED: whether the socket is
    // watched again only once the events queued meanwhile have been handled.
    bool resumeAfterQueuedEvents(int announced);

private:
    // Short enough that a click or a key waits no longer than a frame.
    static constexpr std::chrono::milliseconds inputTurn{5};

    const DatagramSocket::Habits& habits_;
    std::chrono::steady_clock::time_point lastInputTurn_{};
};
