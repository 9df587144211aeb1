#include "powersock.h"

#include <QHostInfo>
#include <QNetworkInterface>

#include <stdexcept>

namespace {

QHostAddress firstNetworkIPv4(const QList<QHostAddress>& addresses)
{
    for (const QHostAddress& address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address;
    }
    return {};
}

QList<QHostAddress> addressesOfInterfacesUp()
{
    QList<QHostAddress> addresses;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (!interface.flags().testFlag(QNetworkInterface::IsUp) ||
            interface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries())
            addresses.append(entry.ip());
    }
    return addresses;
}

} // namespace

QHostAddress chooseLocalAddress(const QList<QHostAddress>& resolvedHostName,
                                const QList<QHostAddress>& interfaceAddresses)
{
    const QHostAddress resolved = firstNetworkIPv4(resolvedHostName);
    return resolved.isNull() ? firstNetworkIPv4(interfaceAddresses) : resolved;
}

std::string TPowersock::LocalIP()
{
    const QHostInfo host = QHostInfo::fromName(QHostInfo::localHostName());
    const QHostAddress address = chooseLocalAddress(host.addresses(), addressesOfInterfacesUp());
    if (address.isNull())
        throw std::runtime_error("No IPv4 network address found on this computer. Connect it to "
                                 "the box's network, then press \"Start service\" again");
    return address.toString().toStdString();
}
