#include "net/powersock.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QTimer>

#include <atomic>
#include <memory>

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

// Started and not yet answered; a lookup given up on counts until it ends,
// which nothing tells.
std::atomic<int> lookupsUnanswered = 0;

} // namespace

bool TPowersock::lookupUnderway()
{
    return lookupsUnanswered > 0;
}

QHostAddress chooseLocalAddress(const QList<QHostAddress>& resolvedHostName,
                                const QList<QHostAddress>& interfaceAddresses)
{
    QList<QHostAddress> carried;
    for (const QHostAddress& address : resolvedHostName) {
        if (interfaceAddresses.contains(address))
            carried.append(address);
    }
    const QHostAddress resolved = firstNetworkIPv4(carried);
    return resolved.isNull() ? firstNetworkIPv4(interfaceAddresses) : resolved;
}

void TPowersock::LocalIP(Found found, Failed failed)
{
    // Whichever comes first, the name server's answer or the end of the
    // wait, decides; the other is ignored.
    struct Query {
        Found found;
        Failed failed;
        int lookup = -1;
        bool answered = false;
    };
    auto query = std::make_shared<Query>(Query{std::move(found), std::move(failed)});
    const auto answer = [query](const QList<QHostAddress>& resolved) {
        if (query->answered)
            return;
        query->answered = true;
        const QHostAddress address = chooseLocalAddress(resolved, addressesOfInterfacesUp());
        if (address.isNull())
            query->failed("No IPv4 network address found on this computer. Connect it to the "
                          "box's network, then press \"Start service\" again");
        else
            query->found(address.toString().toStdString());
    };
    ++lookupsUnanswered;
    query->lookup =
        QHostInfo::lookupHost(QHostInfo::localHostName(), this, [answer](const QHostInfo& host) {
            --lookupsUnanswered;
            answer(host.addresses());
        });
    QTimer::singleShot(nameServerWait, this, [query, answer] {
        if (query->answered)
            return;
        QHostInfo::abortHostLookup(query->lookup);
        answer({});
    });
}
