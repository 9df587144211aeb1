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

TNMUDP::~TNMUDP() = default;

void TNMUDP::setLocalPort(int port)
{
    socket_.reset();
    localPort_ = port;
    take(DatagramSocket::bind(port));
}

void TNMUDP::adoptLocalPort(std::intptr_t descriptor, int port)
{
    socket_.reset();
    localPort_ = port;
    take(DatagramSocket::adopt(descriptor, port));
}

void TNMUDP::take(std::unique_ptr<DatagramSocket> socket)
{
    socket_ = std::move(socket);
    batchSize_ = 0;
    nextSlot_ = 0;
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
    // What the last turn left of its batch goes first. Then datagrams are
    // read and announced until nothing more waits, a batch's worth is done
    // or the turn is over. Where waiting for the next one costs less than a
    // round of the event loop, the next read waits for it, if a whole wait
    // still fits in the turn.
    const DatagramSocket::Habits& habits = DatagramSocket::habits;
    const auto turnEnds = std::chrono::steady_clock::now() + inputTurn;
    int announced = announce(socket, turnEnds);
    bool waiting = false;
    while (announced < DatagramBatch::capacity && !left() && socket_.get() == socket && !held_) {
        const int taken = waiting ? socket->receiveNext(batch_) : socket->receive(batch_);
        batchSize_ = taken;
        nextSlot_ = 0;
        announced += announce(socket, turnEnds);
        if (left() || socket_.get() != socket || held_)
            break;
        // A read that took all it could leaves more waiting: when the
        // program lags behind its boxes, every read does.
        if (taken == habits.datagramsPerRead) {
            if (std::chrono::steady_clock::now() >= turnEnds)
                break;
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
    if (socket_.get() != socket || held_)
        return;
    // After a batch's worth or a whole turn more may be waiting, and where
    // the system hands out socket notifications before input, wake-ups that
    // take less can follow one another without end as well: then the next
    // wake-up waits for a posted event, which comes only once the queued
    // input has been handled. Where that is so, input gets its turn at least
    // every inputTurn, and a request or two at a time costs no detour.
    const bool inputsTurn = habits.inputWaitsBehindSockets &&
                            std::chrono::steady_clock::now() - lastInputTurn_ >= inputTurn;
    if (left() || announced >= DatagramBatch::capacity || (announced > 0 && inputsTurn)) {
        resumeLater();
        return;
    }
    socket->setWatching(true);
}

// Announces what is left of the batch in turn, until the turn is over, the
// endpoint is held or a handler opens another port, which drops the batch of
// the old one. Says how many it announced.
int TNMUDP::announce(const DatagramSocket* socket, std::chrono::steady_clock::time_point turnEnds)
{
    int announced = 0;
    while (left() && socket_.get() == socket && !held_) {
        const int slot = nextSlot_++;
        const DatagramBatch::Received& received = batch_.received[slot];
        datagram_ = batch_.room(slot).data();
        datagramSize_ = received.size;
        ++announced;
        emit OnDataReceived(this, static_cast<int>(received.size), senderText(received.address),
                            received.port);
        if (std::chrono::steady_clock::now() >= turnEnds)
            break;
    }
    return announced;
}

// The socket stays unwatched until a posted event, which comes once what
// was queued before it has had its turn.
void TNMUDP::resumeLater()
{
    socket_->setWatching(false);
    lastInputTurn_ = std::chrono::steady_clock::now();
    if (!resumePosted_) {
        resumePosted_ = true;
        QCoreApplication::postEvent(this, new QEvent(watchAgainEvent));
    }
}

bool TNMUDP::event(QEvent* event)
{
    if (event->type() != watchAgainEvent)
        return QObject::event(event);
    resumePosted_ = false;
    if (left() && socket_ && !held_ && !receiving_)
        receivePending();
    else
        watchAgain();
    return true;
}

// Datagrams left of a batch are announced from a posted event: the socket,
// which holds only the ones not read yet, might not tell of them.
void TNMUDP::watchAgain()
{
    if (!socket_ || held_ || receiving_)
        return;
    if (left())
        resumeLater();
    else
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
    const std::uint32_t to = destination();
    if (to == 0)
        throw UDPSockError(UDPSockError::Cause::Destination,
                           "No usable destination: '" + remoteHost_ + "'");
    if (!socket_)
        throw UDPSockError(UDPSockError::Cause::NotOpen, "The UDP endpoint is not open");
    socket_->send(bytes, to, static_cast<std::uint16_t>(remotePort_));
}
