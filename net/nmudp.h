#pragma once

#include "net/datagramendpoint.h"
#include "net/datagramsocket.h"
#include "net/portrefused.h"

#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QEvent;

// The UDP endpoint: one socket bound to all IPv4 addresses, announcing each
// datagram that arrives with OnDataReceived, on the thread that owns it.
class TNMUDP : public QObject, public DatagramEndpoint {
    Q_OBJECT

public:
    // A flood is taken in batches of this many datagrams per wake-up, so the
    // event loop still gets to the window between them.
    static constexpr int datagramsPerWakeUp = DatagramBatch::capacity;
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

    std::string RemoteHost() const { return remoteHost_; }
    void setRemoteHost(const std::string& host) override { remoteHost_ = host; }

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
    void announce(const DatagramSocket* socket, int taken);
    void watchAgain();
    const QString& senderText(std::uint32_t address);
    std::uint32_t destination();

    std::unique_ptr<DatagramSocket> socket_;
    int localPort_ = 0;
    int remotePort_ = 0;
    std::string remoteHost_;
    std::optional<std::string> parsedHost_; // the dotted RemoteHost that parsedAddress_ holds
    std::uint32_t parsedAddress_ = 0;
    int reportLevel_ = 0;
    int sendInterface_ = 0;
    bool held_ = false;
    bool receiving_ = false;    // a batch is being announced
    bool resumePosted_ = false; // the socket is watched again from a posted event
    // Short enough that a click or a key waits no longer than a frame.
    static constexpr std::chrono::milliseconds inputTurn{5};
    std::chrono::steady_clock::time_point lastInputTurn_{};

    DatagramBatch batch_;

    // The datagrams handed over during a batch, in the order handed over.
    // Of the first count_, sent_ have gone to the system and told_ have had
    // their outcome told.
    struct Outbox {
        static constexpr int capacity = DatagramBatch::capacity;
        // A reply fits; a larger datagram is sent at once.
        static constexpr std::size_t bytesPerDatagram = 1024;
        std::unique_ptr<std::uint8_t[]> bytes =
            std::make_unique<std::uint8_t[]>(capacity * bytesPerDatagram);
        std::array<DatagramSocket::Outgoing, capacity> datagrams;
        std::array<SendReceiver*, capacity> receivers{};
        std::array<bool, capacity> refused{}; // refused before the system saw it
        int count = 0;
        int sent = 0;
        int told = 0;
    };
    Outbox outbox_;
    void handOver(std::span<const std::uint8_t> bytes, SendReceiver& receiver);
    void sendHandedOver();
    const std::uint8_t* datagram_ = nullptr; // the datagram just announced
    std::size_t datagramSize_ = 0;
    Arrival arrival_;

    // Senders' text, so that a flood from a few boxes formats nothing.
    struct Sender {
        std::uint32_t address = 0;
        QString text;
    };
    std::array<Sender, 8> senders_;
    std::size_t nextSender_ = 0;
};
