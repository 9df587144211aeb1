#pragma once

// Asks the firewall what it does with the boxes' requests on a thread of its
// own, so that the window never waits for the firewall's COM server.

#include "net/firewall.h"

#include <QMetaType>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

Q_DECLARE_METATYPE(platform::FirewallView)

class FirewallCheck : public QObject {
    Q_OBJECT

public:
    using Asking = std::function<platform::FirewallView()>;

    // Asks platform::firewallForBootpPort().
    explicit FirewallCheck(QObject* parent = nullptr);
    // Asks ASKING instead (a test's firewall); it runs on a thread of its own.
    explicit FirewallCheck(Asking asking, QObject* parent = nullptr);
    // Waits a short while (200 ms) for a check that runs, then leaves it to
    // end by itself; its answer is then told to no one.
    ~FirewallCheck() override;

    // Starts a check and returns at once, unless one runs: its answer will do.
    void ask();
    // A check runs, or its answer is not told yet.
    bool isAsking() const { return run_ != nullptr; }

    // Waits at most TIMEOUT until no check runs on a thread of its own, those
    // that deleted ones left too (nor any other job of ownthread.h); whether
    // none runs.
    static bool waitForAllChecks(std::chrono::milliseconds timeout);

signals:
    // Once for each check started, on this object's thread.
    void answered(const platform::FirewallView& view);

private:
    struct Run;
    static void answer(std::shared_ptr<Run> run, Asking asking);

    Asking asking_;
    std::shared_ptr<Run> run_;
};
