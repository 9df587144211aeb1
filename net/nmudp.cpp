#include "net/nmudp.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>

namespace {

// Posted after a full batch: the socket is watched again only once the
// events queued meanwhile, the operator's among them, have had their turn.
const QEvent::Type watchAgainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

TNMUDP::TNMUDP(QObject* parent) : QObject(parent)
{
    setLocalPort(0);
}

TNMUDP::~TNMUDP()
{
    settle();
}

void TNMUDP::setLocalPort(int port)
{
    settle();
    socket_.reset();
    localPort_ = port;
    take(DatagramSocket::bind(port));
}

void TNMUDP::adoptLocalPort(std::intptr_t descriptor, int port)
{
    settle();
    socket_.reset();
    localPort_ = port;
    take(DatagramSocket::adopt(descriptor, port));
}

void TNMUDP::take(std::unique_ptr<DatagramSocket> socket)
{
    socket_ = std::move(socket);
    connect(socket_.get(), &DatagramSocket::readable, this, &TNMUDP::receivePending);
    if (held_)
        socket_->setWatching(false);
}

int TNMUDP::boundPort() const
{
    return socket_ ? socket_->localPort() : 0;
}

DatagramSocket::Settings TNMUDP::socketSettings() const
{
    return socket_ ? socket_->settings() : DatagramSocket::Settings{};
}

void TNMUDP::receivePending()
{
    // Held, or asked again from an event loop that a handler runs (the error
    // box): the socket goes unwatched until the batch is done or the hold
    // released, so its notifier does not spin meanwhile.
    if (!socket_)
        return;
    if (held_ || receiving_) {
        socket_->setWatching(false);
        return;
    }
    DatagramSocket* const socket = socket_.get();
    ReadTurns::WakeUp wakeUp = turns_.wakeUp();
    readWakeUp(socket, wakeUp);
    if (socket_.get() != socket || held_)
        return;
    if (turns_.resumeAfterQueuedEvents(wakeUp.announced())) {
        socket->setWatching(false);
        watchAfterQueuedEvents();
        return;
    }
    socket->setWatching(true);
}

// Reads and announces as the wake-up allows, until a handler opens another
// port or holds the datagrams.
void TNMUDP::readWakeUp(DatagramSocket* socket, ReadTurns::WakeUp& wakeUp)
{
    receiving_ = true;
    for (ReadTurns::Read read = ReadTurns::Read::now; read != ReadTurns::Read::done;) {
        const int taken = read == ReadTurns::Read::waiting ? socket->receiveNext(batch_)
                                                           : socket->receive(batch_);
        announce(socket, taken);
        settle();
        if (socket_.get() != socket || held_)
            break;
        read = wakeUp.next(taken);
    }
    receiving_ = false;
    datagram_ = nullptr;
    datagramSize_ = 0;
    arrival_ = {};
}

// Announces each datagram of the batch in turn, until a handler opens
// another port, which ends the batch of the old one.
void TNMUDP::announce(const DatagramSocket* socket, int taken)
{
    for (int slot = 0; slot < taken && socket_.get() == socket; ++slot) {
        const DatagramBatch::Received& received = batch_.received[slot];
        datagram_ = batch_.room(slot).data();
        datagramSize_ = received.size;
        arrival_ = received.arrival;
        emit OnDataReceived(this, static_cast<int>(received.size),
                            senderTexts_.of(received.arrival.sender), received.arrival.senderPort);
    }
}

bool TNMUDP::event(QEvent* event)
{
    if (event->type() != watchAgainEvent)
        return QObject::event(event);
    resumePosted_ = false;
    watchAgain();
    return true;
}

void TNMUDP::watchAfterQueuedEvents()
{
    if (!resumePosted_) {
        resumePosted_ = true;
        QCoreApplication::postEvent(this, new QEvent(watchAgainEvent));
    }
}

void TNMUDP::watchAgain()
{
    if (socket_ && !held_ && !receiving_)
        socket_->setWatching(true);
}

void TNMUDP::holdDatagrams(bool hold)
{
    held_ = hold;
    if (!socket_)
        return;
    if (held_)
        socket_->setWatching(false);
    else
        watchAgain();
}

std::size_t TNMUDP::read(std::span<std::uint8_t> buffer)
{
    const std::size_t count = std::min(buffer.size(), datagramSize_);
    if (count)
        std::copy_n(datagram_, count, buffer.begin());
    return count;
}

void TNMUDP::send(std::span<const std::uint8_t> bytes)
{
    settle();
    if (destination_.address() == 0)
        throw UDPSockError(UDPSockError::Cause::Destination, destination_.refusal());
    if (!socket_)
        throw UDPSockError(UDPSockError::Cause::NotOpen, "The UDP endpoint is not open");
    socket_->send(bytes, destination_.address(), static_cast<std::uint16_t>(remotePort_),
                  sendInterface_);
}

void TNMUDP::send(std::span<const std::uint8_t> bytes, SendReceiver& receiver)
{
    if (bytes.size() > Outbox::bytesPerDatagram) {
        settle();
        try {
            send(bytes);
        } catch (const UDPSockError& error) {
            receiver.sent(error.what());
            return;
        }
        receiver.sent({});
        return;
    }
    if (outbox_.full())
        settle();
    handOver(bytes, receiver);
    if (!receiving_)
        settle();
}

// With the destination and link as they are now; one that cannot go
// anywhere is refused here and told in its turn.
void TNMUDP::handOver(std::span<const std::uint8_t> bytes, SendReceiver& receiver)
{
    if (destination_.address() == 0)
        outbox_.refuse("the reply has no address to go to: " + destination_.refusal(), receiver);
    else if (!socket_)
        outbox_.refuse("the port is closed: The UDP endpoint is not open", receiver);
    else
        outbox_.add(bytes, destination_.address(), static_cast<std::uint16_t>(remotePort_),
                    sendInterface_, receiver);
}

void TNMUDP::settle()
{
    outbox_.settle(socket_);
}
