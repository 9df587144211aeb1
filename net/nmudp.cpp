#include "net/nmudp.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHostAddress>
#include <QHostInfo>

#include <algorithm>
#include <cstdio>

namespace {

// The first IPv4 address of a host name; 0.0.0.0 when there is none.
std::uint32_t lookUp(const std::string& host)
{
    if (host.empty())
        return 0;
    for (const QHostAddress& candidate :
         QHostInfo::fromName(QString::fromStdString(host)).addresses()) {
        if (candidate.protocol() == QAbstractSocket::IPv4Protocol)
            return candidate.toIPv4Address();
    }
    return 0;
}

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
    receiving_ = true;
    // Datagrams are read and announced until nothing more waits or a batch's
    // worth is done. Where waiting for the next one costs less than a round
    // of the event loop, the next read waits for it, if a whole wait still
    // fits in inputTurn.
    const DatagramSocket::Habits& habits = DatagramSocket::habits;
    const auto turnEnds = std::chrono::steady_clock::now() + inputTurn;
    int announced = 0;
    bool waiting = false;
    while (announced < DatagramBatch::capacity) {
        const int taken = waiting ? socket->receiveNext(batch_) : socket->receive(batch_);
        announce(socket, taken);
        settle();
        announced += taken;
        if (socket_.get() != socket || held_)
            break;
        if (taken == habits.datagramsPerRead) {
            waiting = false;
            continue;
        }
        if ((waiting && taken == 0) || habits.nextDatagramWait.count() == 0 ||
            turnEnds - std::chrono::steady_clock::now() < habits.nextDatagramWait)
            break;
        waiting = true;
    }
    receiving_ = false;
    datagram_ = nullptr;
    datagramSize_ = 0;
    arrival_ = {};
    if (socket_.get() != socket || held_)
        return;
    // After a batch's worth more may wait, and where the system hands out
    // socket notifications before input, wake-ups that take less can follow
    // one another without end as well: then the next wake-up waits for a
    // posted event, which comes only once the queued events have been
    // handled, and a request or two at a time costs no detour. A socket
    // watched through batches (Linux) needs none after a batch's worth.
    const auto inputsTurn = [this] {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastInputTurn_ < inputTurn)
            return false;
        lastInputTurn_ = now;
        return true;
    };
    if ((announced >= DatagramBatch::capacity && !habits.watchedThroughBatches) ||
        (announced > 0 && habits.inputWaitsBehindSockets && inputsTurn())) {
        socket->setWatching(false);
        if (!resumePosted_) {
            resumePosted_ = true;
            QCoreApplication::postEvent(this, new QEvent(watchAgainEvent));
        }
        return;
    }
    socket->setWatching(true);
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
                            senderText(received.arrival.sender), received.arrival.senderPort);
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

// The dotted text of a sender, formatted once per sender of late.
const QString& TNMUDP::senderText(std::uint32_t address)
{
    for (const Sender& sender : senders_) {
        if (!sender.text.isNull() && sender.address == address)
            return sender.text;
    }
    char text[16];
    const int length =
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xffu,
                      (address >> 16) & 0xffu, (address >> 8) & 0xffu, address & 0xffu);
    Sender& sender = senders_[nextSender_];
    nextSender_ = (nextSender_ + 1) % senders_.size();
    sender.address = address;
    sender.text = QString::fromLatin1(text, length);
    return sender.text;
}

std::size_t TNMUDP::read(std::span<std::uint8_t> buffer)
{
    const std::size_t count = std::min(buffer.size(), datagramSize_);
    if (count)
        std::copy_n(datagram_, count, buffer.begin());
    return count;
}

// Every reply goes to the same dotted address, so it is parsed once per
// change of RemoteHost; a host name is looked up at each send.
std::uint32_t TNMUDP::destination()
{
    if (parsedHost_ && *parsedHost_ == remoteHost_)
        return parsedAddress_;
    QHostAddress address;
    if (address.setAddress(QString::fromStdString(remoteHost_)) &&
        address.protocol() == QAbstractSocket::IPv4Protocol) {
        parsedHost_ = remoteHost_;
        parsedAddress_ = address.toIPv4Address();
        return parsedAddress_;
    }
    parsedHost_.reset();
    return lookUp(remoteHost_);
}

void TNMUDP::send(std::span<const std::uint8_t> bytes)
{
    settle();
    const std::uint32_t to = destination();
    if (to == 0)
        throw UDPSockError(UDPSockError::Cause::Destination,
                           "No usable destination: '" + remoteHost_ + "'");
    if (!socket_)
        throw UDPSockError(UDPSockError::Cause::NotOpen, "The UDP endpoint is not open");
    socket_->send(bytes, to, static_cast<std::uint16_t>(remotePort_), sendInterface_);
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
    if (outbox_.count == Outbox::capacity)
        settle();
    handOver(bytes, receiver);
    if (!receiving_)
        settle();
}

// Takes a copy, with the destination and link as they are now; one that
// cannot go anywhere is refused here and told in its turn.
void TNMUDP::handOver(std::span<const std::uint8_t> bytes, SendReceiver& receiver)
{
    const int slot = outbox_.count++;
    outbox_.receivers[slot] = &receiver;
    DatagramSocket::Outgoing& datagram = outbox_.datagrams[slot];
    const std::uint32_t to = destination();
    outbox_.refused[slot] = to == 0 || !socket_;
    if (to == 0) {
        datagram.failure =
            "the reply has no address to go to: No usable destination: '" + remoteHost_ + "'";
        return;
    }
    if (!socket_) {
        datagram.failure = "the port is closed: The UDP endpoint is not open";
        return;
    }
    std::uint8_t* room = outbox_.bytes.get() + slot * Outbox::bytesPerDatagram;
    std::copy(bytes.begin(), bytes.end(), room);
    datagram.bytes = {room, bytes.size()};
    datagram.address = to;
    datagram.port = static_cast<std::uint16_t>(remotePort_);
    datagram.interfaceIndex = sendInterface_;
}

// Each run of datagrams between those refused goes to the system at once.
void TNMUDP::sendHandedOver()
{
    int first = outbox_.sent;
    while (first < outbox_.count) {
        int end = first;
        while (end < outbox_.count && !outbox_.refused[end])
            ++end;
        if (end > first)
            socket_->send(std::span(outbox_.datagrams).subspan(first, end - first));
        first = end == first ? end + 1 : end;
    }
    outbox_.sent = outbox_.count;
}

// A receiver may hand over more, or settle again, while it is told: the
// datagrams it hands over go after those told, and a settle from within
// finishes the round.
void TNMUDP::settle()
{
    while (outbox_.told < outbox_.count) {
        if (outbox_.sent < outbox_.count)
            sendHandedOver();
        const int slot = outbox_.told++;
        outbox_.receivers[slot]->sent(outbox_.datagrams[slot].failure);
    }
    outbox_.count = outbox_.sent = outbox_.told = 0;
}
