// Platform file (systems without their own): Qt's interfaces, which say
// nothing of routers, so every network counts as one without.
#include "net/networks.h"

#include <QNetworkInterface>

namespace platform {

std::vector<Network> networksUp()
{
    std::vector<Network> networks;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (!interface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            networks.push_back({interface.index(), interface.humanReadableName().toStdString(),
                                entry.ip().toIPv4Address(), entry.prefixLength(), 0,
                                interface.flags().testFlag(QNetworkInterface::IsLoopBack)});
        }
    }
    return networks;
}

} // namespace platform
