// Platform file (systems without their own): Qt's interfaces, which say
// nothing of routers, so every network counts as one without.
#include "net/networks.h"

#include <QNetworkInterface>

#include <optional>

namespace platform {

// Flattens Qt's interfaces into one Network per IPv4 address, so a link without one is left out.
// routed and gateway keep their defaults, which leaves boxCanBeOn() to decide by loopback and
// pointToPoint alone. The result is never nullopt: when Qt lists nothing, the vector is empty.
std::optional<std::vector<Network>> networks()
{
    std::vector<Network> networks;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            Network network;
            network.interfaceIndex = interface.index();
            network.name = interface.humanReadableName().toStdString();
            network.address = entry.ip().toIPv4Address();
            network.prefixLength = entry.prefixLength();
            network.loopback = interface.flags().testFlag(QNetworkInterface::IsLoopBack);
            network.pointToPoint = interface.flags().testFlag(QNetworkInterface::IsPointToPoint);
            network.running = interface.flags().testFlag(QNetworkInterface::IsUp) &&
                              interface.flags().testFlag(QNetworkInterface::IsRunning);
            networks.push_back(network);
        }
    }
    return networks;
}

} // namespace platform
