#pragma once

// A local-address query with a fixed answer, or none.

#include "net/powersock.h"

#include <QTimer>

#include <string>
#include <utility>

class FixedPowersock : public TPowersock {
public:
    explicit FixedPowersock(std::string answer) : answer(std::move(answer)) {}
    void LocalIP(Found found, Failed failed) override
    {
        const auto reply = [=, this] {
            if (answer.empty())
                failed("No IPv4 network address found on this computer");
            else
                found(answer);
        };
        if (delay == 0)
            reply();
        else
            QTimer::singleShot(delay, this, reply);
    }
    std::string answer;
    // Milliseconds until the answer, as a slow name server takes.
    int delay = 0;
};
