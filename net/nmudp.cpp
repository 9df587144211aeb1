#include "net/nmudp.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QUdpSocket>
#include <QVariant>

#include <algorithm>

namespace {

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

// The first IPv4 address of a host name; a null address when there is none.
QHostAddress lookUp(const std::string& host)
{
    if (host.empty())
        return {};
    for (const QHostAddress& candidate :
         QHostInfo::fromName(QString::fromStdString(host)).addresses()) {
        if (candidate.protocol() == QAbstractSocket::IPv4Protocol)
            return candidate;
    }
    return {};
}

} // namespace

TNMUDP::TNMUDP(QObject* parent) : QObject(parent)
{
    setLocalPort(0);
}

TNMUDP::~TNMUDP() = default;

void TNMUDP::setLocalPort(int port)
{
    // No address sharing: a second server on the port must be refused, not
    // handed half of the requests.
    reopen(port, "Cannot open UDP port %1: %2", [port](QUdpSocket& socket) {
        return socket.bind(QHostAddress::AnyIPv4, static_cast<quint16>(port),
                           QAbstractSocket::DontShareAddress);
    });
}

void TNMUDP::adoptLocalPort(std::intptr_t descriptor, int port)
{
    reopen(port, "Cannot take over UDP port %1: %2", [descriptor](QUdpSocket& socket) {
        return socket.setSocketDescriptor(descriptor, QAbstractSocket::BoundState);
    });
}

void TNMUDP::reopen(int port, const char* refusal, const std::function<bool(QUdpSocket&)>& open)
{
    delete socket_;
    socket_ = nullptr;
    localPort_ = port;

    auto* socket = new QUdpSocket(this);
    if (!open(*socket)) {
        const PortRefused error(
            reasonOf(socket->error()),
            QString::fromLatin1(refusal).arg(port).arg(socket->errorString()).toStdString());
        delete socket;
        throw error;
    }
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption,
                            QVariant(receiveBufferBytes));
    socket_ = socket;
    connect(socket_, &QUdpSocket::readyRead, this, &TNMUDP::receivePending);
}

int TNMUDP::boundPort() const
{
    return socket_ ? socket_->localPort() : 0;
}

void TNMUDP::receivePending()
{
    // Reading until the socket is empty would let a flood starve the window;
    // reading re-arms the socket's notifier, so what is left of a batch is
    // taken at the next wake-up. Asking whether a datagram is pending costs a
    // system call of its own, so the read itself tells.
    if (held_)
        return;
    QHostAddress from;
    for (int taken = 0; taken < datagramsPerWakeUp && socket_; ++taken) {
        quint16 fromPort = 0;
        const qint64 size =
            socket_->readDatagram(reinterpret_cast<char*>(datagram_.data()),
                                  static_cast<qint64>(datagram_.size()), &from, &fromPort);
        if (size < 0)
            break;
        datagramSize_ = static_cast<std::size_t>(size);
        emit OnDataReceived(this, static_cast<int>(size), from.toString(), fromPort);
    }
}

void TNMUDP::holdDatagrams(bool hold)
{
    held_ = hold;
    if (!held_)
        receivePending();
}

std::size_t TNMUDP::read(std::span<std::uint8_t> buffer)
{
    const std::size_t count = std::min(buffer.size(), datagramSize_);
    std::copy_n(datagram_.begin(), count, buffer.begin());
    return count;
}

// Every reply goes to the same dotted address, so it is parsed once; a host
// name is looked up at each send.
QHostAddress TNMUDP::destination()
{
    if (parsedHost_ && *parsedHost_ == remoteHost_)
        return parsedAddress_;
    QHostAddress address;
    if (address.setAddress(QString::fromStdString(remoteHost_))) {
        parsedHost_ = remoteHost_;
        parsedAddress_ = address;
        return address;
    }
    parsedHost_.reset();
    return lookUp(remoteHost_);
}

void TNMUDP::send(std::span<const std::uint8_t> bytes)
{
    const QHostAddress to = destination();
    if (to.protocol() != QAbstractSocket::IPv4Protocol || to == QHostAddress::AnyIPv4)
        throw UDPSockError(UDPSockError::Cause::Destination,
                           "No usable destination: '" + remoteHost_ + "'");
    if (!socket_)
        throw UDPSockError(UDPSockError::Cause::NotOpen, "The UDP endpoint is not open");

    const auto size = static_cast<qint64>(bytes.size());
    if (socket_->writeDatagram(reinterpret_cast<const char*>(bytes.data()), size, to,
                               static_cast<quint16>(remotePort_)) != size)
        throw UDPSockError(UDPSockError::Cause::Transmission, socket_->errorString().toStdString());
}
