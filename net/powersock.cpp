#include "net/powersock.h"

#include "net/descriptors.h"

#include <QHostInfo>
#include <QTimer>

#include <atomic>
#include <memory>

namespace {

// Started and not yet answered; a lookup given up on counts until it ends,
// which nothing tells.
std::atomic<int> lookupsUnanswered = 0;

} // namespace

bool TPowersock::lookupUnderway()
{
    return lookupsUnanswered > 0;
}

QHostAddress chooseLocalAddress(const QList<QHostAddress>& resolvedHostName,
                                const std::vector<Network>& networks)
{
    const auto usable = [](const Network& network) {
        return network.running && !network.loopback && network.address >> 24 != 127;
    };
    // The addresses the name resolves to, in its order, then the links'
    // others, in theirs.
    std::vector<const Network*> candidates;
    for (const QHostAddress& address : resolvedHostName) {
        for (const Network& network : networks) {
            if (usable(network) && address.protocol() == QAbstractSocket::IPv4Protocol &&
                network.address == address.toIPv4Address())
                candidates.push_back(&network);
        }
    }
    bool boxLinkThere = false;
    for (const Network& network : networks) {
        if (!usable(network))
            continue;
        candidates.push_back(&network);
        boxLinkThere = boxLinkThere || boxCanBeOn(network);
    }
    // Where a box can be on one link, the proposal is never on a link where
    // it cannot, so Start serves it without asking of any other network.
    for (const Network* candidate : candidates) {
        if (!boxLinkThere || boxCanBeOn(*candidate))
            return QHostAddress(candidate->address);
    }
    return {};
}

namespace {

// Out of descriptors, neither the name nor the interfaces can be asked:
// that, not the network, is what the operator must mend.
std::string shortageText(const std::string& shortage)
{
    return "This computer's address cannot be found: the system gives the program no more "
           "files (" +
           shortage +
           "). Close programs you do not need, or allow it more open files (ulimit -n), then "
           "press \"Start service\" again";
}

} // namespace

void TPowersock::LocalIP(Found found, Failed failed)
{
    // The lookup's thread cannot even start without a descriptor (its event
    // loop ends the whole process when refused one).
    if (const std::string shortage = platform::descriptorShortage(); !shortage.empty()) {
        QTimer::singleShot(
            0, this, [failed = std::move(failed), shortage] { failed(shortageText(shortage)); });
        return;
    }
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
        const QHostAddress address =
            chooseLocalAddress(resolved, platform::networks().value_or(std::vector<Network>{}));
        const std::string shortage = address.isNull() ? platform::descriptorShortage() : "";
        if (!shortage.empty())
            query->failed(shortageText(shortage));
        else if (address.isNull())
            query->failed("This PC has no IPv4 address on any of its network links. Give it a "
                          "fixed address on the box's network, e.g. 192.168.1.20/24 (README.txt "
                          "says how), then press \"Start service\" again");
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
