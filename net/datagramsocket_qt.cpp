// The endpoint's socket where no file of the system's own is written for
// it: Qt's QUdpSocket, one datagram at a time.
#include "net/datagramsocket.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QVariant>

#include <algorithm>

namespace {

// Carries the endpoint's UDP traffic over one QUdpSocket, either bound here or taken over by its
// descriptor. Both ways end in the same constructor; a refusal leaves as PortRefused, its reason
// mapped from Qt's error. While watching is on, readyRead is passed on as readable(), and
// receive() then fills a batch slot by slot and returns how many it took. send() names the link by
// its index and throws UDPSockError unless Qt took the whole datagram.
PortRefused::Reason reasonOf(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::AddressInUseError:
        return PortRefused::Reason::AddressInUse;
    case QAbstractSocket::SocketAccessError:
        return PortRefused::Reason::PermissionDenied;
    default:
        return PortRefused::Reason::Other;
    }
}

std::string refusal(const char* what, int port, const QUdpSocket& socket)
{
    return std::string(what) + " UDP port " + std::to_string(port) + ": " +
           socket.errorString().toStdString();
}

} // namespace

struct DatagramSocket::System {
    QUdpSocket socket;
    // Read each time readyRead fires: switching it off leaves the connection in place and only
    // stops the forwarding.
    bool watching = true;
};

DatagramSocket::DatagramSocket(std::unique_ptr<System> system) : system_(std::move(system))
{
    // Set here because bind() and adopt() both arrive with a socket that has its descriptor;
    // before that Qt has nothing to set the option on.
    system_->socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption,
                                    QVariant(receiveBufferBytes));
    connect(&system_->socket, &QUdpSocket::readyRead, this, [this] {
        if (system_->watching)
            emit readable();
    });
}

DatagramSocket::~DatagramSocket() = default;

std::unique_ptr<DatagramSocket> DatagramSocket::bind(int port)
{
    auto system = std::make_unique<System>();
    // AnyIPv4 keeps the socket to IPv4, which the 32-bit addresses in receive() count on. The cast
    // keeps the low 16 bits, so port must lie in 0 to 65535: 65603 would bind 67.
    if (!system->socket.bind(QHostAddress::AnyIPv4, static_cast<quint16>(port),
                             QAbstractSocket::DontShareAddress))
        throw PortRefused(reasonOf(system->socket.error()),
                          refusal("Cannot open", port, system->socket));
    return std::unique_ptr<DatagramSocket>(new DatagramSocket(std::move(system)));
}

std::unique_ptr<DatagramSocket> DatagramSocket::adopt(std::intptr_t descriptor, int port)
{
    auto system = std::make_unique<System>();
    // BoundState tells Qt that the descriptor is bound already; port serves only the message.
    if (!system->socket.setSocketDescriptor(descriptor, QAbstractSocket::BoundState))
        throw PortRefused(reasonOf(system->socket.error()),
                          refusal("Cannot take over", port, system->socket));
    return std::unique_ptr<DatagramSocket>(new DatagramSocket(std::move(system)));
}

const DatagramSocket::Habits DatagramSocket::habits{false, DatagramBatch::capacity, {}, false};

int DatagramSocket::localPort() const
{
    return system_->socket.localPort();
}

// Through QNetworkDatagram, which brings the arrival link and address.
int DatagramSocket::receive(DatagramBatch& batch)
{
    int taken = 0;
    // What does not fit in the batch stays in the socket for a later call.
    while (taken < DatagramBatch::capacity && system_->socket.hasPendingDatagrams()) {
        const std::span<std::uint8_t> room = batch.room(taken);
        // The size limit makes Qt cut a longer datagram to the room there is; the copy below has
        // no check of its own and relies on it.
        const QNetworkDatagram datagram =
            system_->socket.receiveDatagram(static_cast<qint64>(room.size()));
        // Ends the batch early, but the datagrams already taken still count.
        if (!datagram.isValid())
            break;
        const QByteArray data = datagram.data();
        std::copy(data.cbegin(), data.cend(), room.begin());
        const Arrival arrival{datagram.senderAddress().toIPv4Address(),
                              static_cast<std::uint16_t>(datagram.senderPort()),
                              static_cast<int>(datagram.interfaceIndex()),
                              datagram.destinationAddress().toIPv4Address()};
        batch.received[taken] = {static_cast<std::size_t>(data.size()), arrival};
        ++taken;
    }
    return taken;
}

// Not asked here (habits.nextDatagramWait is zero): the event loop waits.
int DatagramSocket::receiveNext(DatagramBatch&)
{
    return 0;
}

void DatagramSocket::send(std::span<const std::uint8_t> bytes, std::uint32_t address,
                          std::uint16_t port, int interfaceIndex)
{
    const auto size = static_cast<qint64>(bytes.size());
    QNetworkDatagram datagram(QByteArray(reinterpret_cast<const char*>(bytes.data()), size),
                              QHostAddress(address), port);
    // Index 0 names no link and leaves the choice to the system's routes.
    datagram.setInterfaceIndex(static_cast<uint>(interfaceIndex));
    if (system_->socket.writeDatagram(datagram) != size) {
        // Qt reports TemporaryError when the send would have had to wait.
        const bool full = system_->socket.error() == QAbstractSocket::TemporaryError;
        throw UDPSockError(UDPSockError::Cause::Transmission,
                           std::string(full ? "the network adapter's queue is full: "
                                            : "the system refused it: ") +
                               system_->socket.errorString().toStdString());
    }
}

// A readyRead that fires while watching is off is lost, and without a read no other follows.
// Switching on with datagrams waiting therefore sends readable() by hand, queued so that it comes
// from the event loop and not inside this call.
void DatagramSocket::setWatching(bool watching)
{
    system_->watching = watching;
    // Qt tells of waiting datagrams once, until one is read.
    if (watching && system_->socket.hasPendingDatagrams())
        QMetaObject::invokeMethod(this, &DatagramSocket::readable, Qt::QueuedConnection);
}

DatagramSocket::Settings DatagramSocket::settings() const
{
    Settings settings;
    settings.readWait = {};    // Qt's sockets never block
    settings.broadcast = true; // Qt allows broadcasts on every UDP socket
    // Asked of the system, since it may grant another size than the constructor requested.
    settings.receiveBufferBytes =
        system_->socket.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
    settings.arrivalInterface = true; // QNetworkDatagram asks for it
    return settings;
}
