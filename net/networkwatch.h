#pragma once

// Says when the system's networks may have changed: a link, an address, a
// route or a policy rule. What changed is not said: the one who listens
// reads the networks again (platform::networks()), compares, and decides how
// often. Each system tells it its own way (networkwatch_*.cpp, chosen in
// CMakeLists.txt); where it cannot, the watch asks every second.

#include <QObject>

#include <memory>

class NetworkWatch : public QObject {
    Q_OBJECT

public:
    explicit NetworkWatch(QObject* parent = nullptr);
    ~NetworkWatch() override;

signals:
    // On the watch's own thread, once for a burst of changes.
    void changed();

private:
    struct System;
    std::unique_ptr<System> system_;
};
