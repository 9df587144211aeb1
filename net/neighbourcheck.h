#pragma once

// Asks who answers for an address on threads of its own, so that the window
// never waits for the link; and asks the link seldom: one probe at a time
// for an address, none again within a few seconds of the last, and a few
// at most at once, so that a flood of requests never starts a flood of
// probes.

#include "net/neighbours.h"

#include <QMetaType>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>

Q_DECLARE_METATYPE(platform::Neighbour)

class NeighbourCheck : public QObject {
    Q_OBJECT

public:
    using Asking = std::function<platform::Neighbour(std::uint32_t address, int interfaceIndex,
                                                     std::chrono::milliseconds wait)>;
    struct Timing {
        // How long a probe waits for an answer.
        std::chrono::milliseconds wait{1000};
        // How long an answer stands for its address: asks within it get
        // that answer again, and the link is not asked.
        std::chrono::milliseconds interval{5000};
        // Probes that run at once; asks beyond them wait their turn.
        int atOnce = 4;
    };

    // Asks platform::askNeighbour().
    explicit NeighbourCheck(QObject* parent = nullptr);
    // Asks ASKING instead (a test's link); it runs on threads of their own.
    NeighbourCheck(Asking asking, Timing timing, QObject* parent = nullptr);
    // Waits for no probe: those that run end by themselves, and their
    // answers are told to no one.
    ~NeighbourCheck() override;

    // Asks who answers for ADDRESS on link INTERFACEINDEX (0: where the
    // routes send it) and returns at once; answered() tells, later on this
    // object's thread. A probe of it that runs, or an answer younger than
    // the interval, answers this ask too.
    void ask(std::uint32_t address, int interfaceIndex = 0);
    // A probe of ADDRESS on the link runs or waits its turn.
    bool isAsking(std::uint32_t address, int interfaceIndex = 0) const;

    // Waits at most TIMEOUT until no probe runs on a thread of its own, those
    // that deleted ones left too (nor any other job of ownthread.h); whether
    // none runs.
    static bool waitForAllProbes(std::chrono::milliseconds timeout);

signals:
    // Once for each probe that ended, and once for each ask that an answer
    // younger than the interval answered.
    void answered(std::uint32_t address, int interfaceIndex, const platform::Neighbour& neighbour);

private:
    using Key = std::pair<std::uint32_t, int>;
    using Clock = std::chrono::steady_clock;
    struct Run;
    struct Answer {
        Clock::time_point at;
        platform::Neighbour neighbour;
    };

    void start(Key key);
    void ended(Key key, const platform::Neighbour& neighbour);
    static void probe(std::shared_ptr<Run> run, Asking asking, Key key,
                      std::chrono::milliseconds wait);

    Asking asking_;
    Timing timing_;
    std::map<Key, std::shared_ptr<Run>> running_;
    std::deque<Key> waiting_;
    std::map<Key, Answer> answers_;
};
