#pragma once

#include "net/datagramendpoint.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QUdpSocket;

// The endpoint could not open its port, and why, as far as the system says.
class PortRefused : public UDPSockError {
public:
    enum class Reason { AddressInUse, PermissionDenied, Other };

    PortRefused(Reason reason, const std::string& message)
        : UDPSockError(Cause::Port, message), reason_(reason)
    {
    }
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

// The UDP endpoint: one socket bound to all IPv4 addresses, announcing each
// datagram that arrives with OnDataReceived, on the thread that owns it.
class TNMUDP : public QObject, public DatagramEndpoint {
    Q_OBJECT

public:
    // A flood is taken in batches of this many datagrams per wake-up, so the
    // event loop still gets to the window between them.
    static constexpr int datagramsPerWakeUp = 64;
    // Asked of the system so that a burst of requests waits instead of being
    // dropped; the system may grant less (net.core.rmem_max on Linux).
    static constexpr int receiveBufferBytes = 4 * 1024 * 1024;

    explicit TNMUDP(QObject* parent = nullptr);
    ~TNMUDP() override;

    int LocalPort() const { return localPort_; }
    // Closes the socket and binds a new one on this port (0: the system's
    // choice). Throws PortRefused when the port cannot be opened.
    void setLocalPort(int port);
    // Takes over a socket already bound to the port, as the port opener
    // hands it over; the endpoint owns it from then on.
    void adoptLocalPort(std::intptr_t descriptor, int port);
    // The port actually bound, which differs from LocalPort() for port 0.
    int boundPort() const;

    int RemotePort() const { return remotePort_; }
    void setRemotePort(int port) { remotePort_ = port; }

    std::string RemoteHost() const { return remoteHost_; }
    void setRemoteHost(const std::string& host) override { remoteHost_ = host; }

    // Kept for the settings' sake; nothing reports status.
    int ReportLevel() const { return reportLevel_; }
    void setReportLevel(int level) { reportLevel_ = level; }

    // While held, datagrams wait in the socket instead of being announced;
    // releasing announces those that came meanwhile.
    void holdDatagrams(bool hold);

    std::size_t read(std::span<std::uint8_t> buffer) override;
    void send(std::span<const std::uint8_t> bytes) override;

signals:
    void OnDataReceived(QObject* Sender, int NumberBytes, const QString& FromIP, int Port);

private:
    // Closes the socket and puts a new one on the port, as OPEN makes it; a
    // refusal is raised with REFUSAL's words and the system's.
    void reopen(int port, const char* refusal, const std::function<bool(QUdpSocket&)>& open);
    void receivePending();
    QHostAddress destination();

    QUdpSocket* socket_ = nullptr;
    int localPort_ = 0;
    int remotePort_ = 0;
    std::string remoteHost_;
    std::optional<std::string> parsedHost_; // the dotted RemoteHost that parsedAddress_ holds
    QHostAddress parsedAddress_;
    int reportLevel_ = 0;
    bool held_ = false;

    // The datagram just announced; large enough for any UDP payload.
    std::array<std::uint8_t, 65536> datagram_{};
    std::size_t datagramSize_ = 0;
};
