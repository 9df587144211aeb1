#pragma once

#include "net/networks.h"

#include <QHostAddress>
#include <QList>
#include <QObject>

#include <functional>
#include <string>
#include <vector>

// The local-address query: which IPv4 address this computer is known by.
class TPowersock : public QObject {
    Q_OBJECT

public:
    explicit TPowersock(QObject* parent = nullptr) : QObject(parent) {}

    int Port() const { return port_; }
    void setPort(int port) { port_ = port; }
    int ReportLevel() const { return reportLevel_; }
    void setReportLevel(int level) { reportLevel_ = level; }

    using Found = std::function<void(const std::string& dottedAddress)>;
    using Failed = std::function<void(const std::string& reason)>;

    // Finds the host's address without holding up the event loop: FOUND gets
    // it as dotted text, or FAILED the reason when the computer has no IPv4
    // network address, later, from the event loop. A name server that does
    // not answer is given a second (nameServerWait).
    virtual void LocalIP(Found found, Failed failed);

    static constexpr int nameServerWait = 1000; // milliseconds

    // Whether a host-name lookup of this process has not yet answered: Qt
    // waits for it to end before the process can, however long the name
    // server keeps it.
    static bool lookupUnderway();

private:
    int port_ = 0;
    int reportLevel_ = 0;
};

// The first non-loopback IPv4 address the host name resolves to that a link
// that is up carries, else the first address of those links; a null address
// when there is none. Loopback is never the answer: replies to 127.x would
// not reach the box. Nor is an address of a network the PC is not on: every
// reply would be lost without a word. Where the PC has several links and
// only some of them a router or a tunnel's two ends, the first such address
// on a link without: a box is plugged in beside the PC, while a network
// with a router is an office's, whose computers must not get the box's
// address.
QHostAddress chooseLocalAddress(const QList<QHostAddress>& resolvedHostName,
                                const std::vector<Network>& networks);
