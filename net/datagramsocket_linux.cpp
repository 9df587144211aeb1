// Platform file: the endpoint's socket on Linux. A wake-up takes what is
// waiting with one recvmmsg, into the batch's own room.
#include "net/datagramsocket.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

std::string refusal(const char* what, int port, int error)
{
    return std::string(what) + " UDP port " + std::to_string(port) + ": " + std::strerror(error);
}

PortRefused::Reason reasonOf(int error)
{
    switch (error) {
    case EADDRINUSE:
        return PortRefused::Reason::AddressInUse;
    case EACCES:
    case EPERM:
        return PortRefused::Reason::PermissionDenied;
    default:
        return PortRefused::Reason::Other;
    }
}

// The settings every endpoint socket carries; the system's error number, or 0.
int prepare(int fd)
{
    const int on = 1;
    const int buffer = DatagramSocket::receiveBufferBytes;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 ||
        fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        return errno;
    // Less than asked is still a socket that works.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    return 0;
}

} // namespace

struct DatagramSocket::System {
    explicit System(int fd) : fd(fd), notifier(fd, QSocketNotifier::Read) {}
    ~System() { ::close(fd); }

    int fd;
    QSocketNotifier notifier;
    std::array<mmsghdr, DatagramBatch::capacity> headers{};
    std::array<iovec, DatagramBatch::capacity> rooms{};
    std::array<sockaddr_in, DatagramBatch::capacity> senders{};
    // The room the headers point into, as prepareFor() laid them out.
    const std::uint8_t* preparedRoom = nullptr;

    void prepareFor(DatagramBatch& batch);
};

DatagramSocket::DatagramSocket(std::unique_ptr<System> system) : system_(std::move(system))
{
    connect(&system_->notifier, &QSocketNotifier::activated, this, &DatagramSocket::readable);
}

DatagramSocket::~DatagramSocket() = default;

std::unique_ptr<DatagramSocket> DatagramSocket::bind(int port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        const int error = errno;
        throw PortRefused(reasonOf(error), refusal("Cannot open", port, error));
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(port));
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // No SO_REUSEADDR: a second server on the port is refused, not handed
    // half of the requests.
    int error = prepare(fd);
    if (!error && ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        error = errno;
    if (error) {
        ::close(fd);
        throw PortRefused(reasonOf(error), refusal("Cannot open", port, error));
    }
    return std::unique_ptr<DatagramSocket>(new DatagramSocket(std::make_unique<System>(fd)));
}

std::unique_ptr<DatagramSocket> DatagramSocket::adopt(std::intptr_t descriptor, int port)
{
    const int fd = static_cast<int>(descriptor);
    int type = 0;
    socklen_t typeLength = sizeof type;
    sockaddr_in bound{};
    socklen_t boundLength = sizeof bound;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0) {
        const int error = errno;
        throw PortRefused(PortRefused::Reason::Other, refusal("Cannot take over", port, error));
    }
    if (type != SOCK_DGRAM || bound.sin_family != AF_INET)
        throw PortRefused(PortRefused::Reason::Other,
                          refusal("Cannot take over", port, EPROTOTYPE));
    if (const int error = prepare(fd))
        throw PortRefused(PortRefused::Reason::Other, refusal("Cannot take over", port, error));
    return std::unique_ptr<DatagramSocket>(new DatagramSocket(std::make_unique<System>(fd)));
}

bool DatagramSocket::inputWaitsBehindSockets()
{
    return false;
}

int DatagramSocket::localPort() const
{
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (getsockname(system_->fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return 0;
    return ntohs(bound.sin_port);
}

// The headers point into the batch's room. They are laid out once per room,
// and after a read only the sender's length, which the read overwrites, is
// set again: laying out all 64 each time was a tenth of the CPU a request
// took one at a time.
void DatagramSocket::System::prepareFor(DatagramBatch& batch)
{
    for (int slot = 0; slot < DatagramBatch::capacity; ++slot) {
        const std::span<std::uint8_t> room = batch.room(slot);
        rooms[slot] = {room.data(), room.size()};
        msghdr& header = headers[slot].msg_hdr;
        header = {};
        header.msg_name = &senders[slot];
        header.msg_namelen = sizeof(sockaddr_in);
        header.msg_iov = &rooms[slot];
        header.msg_iovlen = 1;
    }
    preparedRoom = batch.room(0).data();
}

int DatagramSocket::receive(DatagramBatch& batch)
{
    System& system = *system_;
    if (system.preparedRoom != batch.room(0).data())
        system.prepareFor(batch);
    int taken;
    do
        taken = recvmmsg(system.fd, system.headers.data(), DatagramBatch::capacity, MSG_DONTWAIT,
                         nullptr);
    while (taken < 0 && errno == EINTR);
    // A failed read (nothing waiting, or an error the socket reports once)
    // leaves the rest to the next wake-up.
    if (taken <= 0)
        return 0;
    for (int slot = 0; slot < taken; ++slot) {
        const sockaddr_in& sender = system.senders[slot];
        batch.received[slot] = {system.headers[slot].msg_len, ntohl(sender.sin_addr.s_addr),
                                ntohs(sender.sin_port)};
        system.headers[slot].msg_hdr.msg_namelen = sizeof(sockaddr_in);
    }
    return taken;
}

void DatagramSocket::send(std::span<const std::uint8_t> bytes, std::uint32_t address,
                          std::uint16_t port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    ssize_t sent;
    do
        sent = ::sendto(system_->fd, bytes.data(), bytes.size(), 0,
                        reinterpret_cast<const sockaddr*>(&to), sizeof to);
    while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(bytes.size()))
        throw UDPSockError(UDPSockError::Cause::Transmission,
                           sent < 0 ? std::strerror(errno) : "The datagram was cut short");
}

void DatagramSocket::setWatching(bool watching)
{
    system_->notifier.setEnabled(watching);
}

DatagramSocket::Settings DatagramSocket::settings() const
{
    Settings settings;
    const int flags = fcntl(system_->fd, F_GETFL);
    settings.nonBlocking = flags >= 0 && (flags & O_NONBLOCK);
    int value = 0;
    socklen_t length = sizeof value;
    if (getsockopt(system_->fd, SOL_SOCKET, SO_BROADCAST, &value, &length) == 0)
        settings.broadcast = value != 0;
    length = sizeof value;
    if (getsockopt(system_->fd, SOL_SOCKET, SO_RCVBUF, &value, &length) == 0)
        settings.receiveBufferBytes = value;
    return settings;
}
