#pragma once

#include "net/addresstext.h"
#include "net/datagramendpoint.h"
#include "net/datagramsocket.h"
#include "net/outbox.h"
#include "net/portrefused.h"
#include "net/readturns.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

class QEvent;

// The UDP endpoint: one socket bound to all IPv4 addresses, announcing each
// datagram that arrives with OnDataReceived, on the thread that owns it.
// How much a wake-up reads is ReadTurns', the batch of replies Outbox's.
class TNMUDP : public QObject, public DatagramEndpoint {
    Q_OBJECT

public:
    static constexpr int datagramsPerWakeUp = ReadTurns::datagramsPerWakeUp;
    static constexpr int receiveBufferBytes = DatagramSocket::receiveBufferBytes;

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
    // What the system holds for the open socket.
    DatagramSocket::Settings socketSettings() const;

    int RemotePort() const { return remotePort_; }
    void setRemotePort(int port) { remotePort_ = port; }

    // Kept as set; a dotted address is parsed here, and a host name makes
    // each send fail (Destination).
    std::string RemoteHost() const { return destination_.text(); }
    void setRemoteHost(const std::string& host) override { destination_.set(host); }

    // Kept for the settings' sake; nothing reports status.
    int ReportLevel() const { return reportLevel_; }
    void setReportLevel(int level) { reportLevel_ = level; }

    // While held, datagrams wait in the socket instead of being announced;
    // releasing announces those that came meanwhile.
    void holdDatagrams(bool hold);

    std::size_t read(std::span<std::uint8_t> buffer) override;
    Arrival arrival() const override { return arrival_; }
    int SendInterface() const { return sendInterface_; }
    void setSendInterface(int interfaceIndex) override { sendInterface_ = interfaceIndex; }
    // While a batch is announced, the datagrams handed over wait and go out
    // together once each of the batch has been announced; otherwise at once.
    void send(std::span<const std::uint8_t> bytes, SendReceiver& receiver) override;
    void settle() override;
    // Sends at once, after what waits; throws UDPSockError when there is no
    // usable destination or the system refuses.
    void send(std::span<const std::uint8_t> bytes);

signals:
    void OnDataReceived(QObject* Sender, int NumberBytes, const QString& FromIP, int Port);

protected:
    bool event(QEvent* event) override;

private:
    void take(std::unique_ptr<DatagramSocket> socket);
    void receivePending();
    void readWakeUp(DatagramSocket* socket, ReadTurns::WakeUp& wakeUp);
    void announce(const DatagramSocket* socket, int taken);
    void watchAgain();
    void watchAfterQueuedEvents();
    void handOver(std::span<const std::uint8_t> bytes, SendReceiver& receiver);

    std::unique_ptr<DatagramSocket> socket_;
    int localPort_ = 0;
    int remotePort_ = 0;
    Destination destination_;
    int reportLevel_ = 0;
    int sendInterface_ = 0;
    bool held_ = false;
    bool receiving_ = false;    // a batch is being announced
    bool resumePosted_ = false; // the socket is watched again from a posted event
    ReadTurns turns_{DatagramSocket::habits};

    DatagramBatch batch_;
    Outbox outbox_;
    const std::uint8_t* datagram_ = nullptr; // the datagram just announced
    std::size_t datagramSize_ = 0;
    Arrival arrival_;
    SenderTexts senderTexts_;
};
