#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>

#include <string>

// The local-address query: which IPv4 address this computer is known by.
class TPowersock : public QObject {
    Q_OBJECT

public:
    explicit TPowersock(QObject* parent = nullptr) : QObject(parent) {}

    int Port() const { return port_; }
    void setPort(int port) { port_ = port; }
    int ReportLevel() const { return reportLevel_; }
    void setReportLevel(int level) { reportLevel_ = level; }

    // The host's address as dotted text; throws std::runtime_error when the
    // computer has no IPv4 network address.
    virtual std::string LocalIP();

private:
    int port_ = 0;
    int reportLevel_ = 0;
};

// The first non-loopback IPv4 address the host name resolves to, else the
// first of the interfaces that are up; a null address when there is none.
// Loopback is never the answer: replies to 127.x would not reach the box.
QHostAddress chooseLocalAddress(const QList<QHostAddress>& resolvedHostName,
                                const QList<QHostAddress>& interfaceAddresses);
