#pragma once

// Whether the test runs in a network namespace of its own, where port 67 and
// broadcasts reach no one else.

#include <QNetworkInterface>

inline bool inOwnNetwork()
{
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (!interface.flags().testFlag(QNetworkInterface::IsLoopBack) &&
            interface.flags().testFlag(QNetworkInterface::IsUp))
            return false;
    }
    return true;
}
inline const char* const outsideOwnNetwork =
    "run this test through tests/in-own-netns, never in the machine's own network";
