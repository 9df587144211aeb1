// Platform file: the endpoint's socket on Linux. A wake-up takes what is
// waiting with one recvmmsg, into the batch's own room, each datagram with
// the index of the interface it came in on, and while requests keep coming,
// the next recvmmsg waits for them itself. The replies to a batch go out with
// one system call: as one datagram that the kernel cuts into them where they
// are alike (UDP_SEGMENT), else with sendmmsg. The socket asks for its
// errors in full (IP_RECVERR): a datagram that this PC's own queue drops is
// then refused, not taken and lost unsaid.
#include "net/datagramsocket.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <linux/errqueue.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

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

// The settings every endpoint socket carries; errno, or 0.
// Each datagram read brings the index of the interface it came in on and the
// address it was sent to (IP_PKTINFO).
// A send that a queue of this PC drops fails with ENOBUFS (IP_RECVERR), where
// the kernel would otherwise say it was sent.
// Reads that must not wait say so (MSG_DONTWAIT), sends as well, so the
// socket itself may block: a read that waits for the next request is then
// one system call, not a poll and a read, and the receive timeout bounds it.
int prepare(int fd)
{
    const int on = 1;
    const int buffer = DatagramSocket::receiveBufferBytes;
    const auto wait = DatagramSocket::habits.nextDatagramWait;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    const timeval timeout{static_cast<time_t>(seconds.count()),
                          static_cast<suseconds_t>((wait - seconds).count())};
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0)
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
    // Room for each datagram's arrival, which is all the control data it gets.
    using Control = std::array<char, CMSG_SPACE(sizeof(in_pktinfo))>;
    alignas(cmsghdr) std::array<Control, DatagramBatch::capacity> controls{};
    // The room the headers point into, as prepareFor() laid them out.
    const std::uint8_t* preparedRoom = nullptr;

    // The same for a batch sent.
    std::array<mmsghdr, DatagramBatch::capacity> sendHeaders{};
    std::array<iovec, DatagramBatch::capacity> sendRooms{};
    std::array<sockaddr_in, DatagramBatch::capacity> destinations{};
    alignas(cmsghdr) std::array<Control, DatagramBatch::capacity> sendControls{};
    // The messages of a batch, each a datagram or a run of alike ones sent as
    // one, with the datagrams each holds, and for a run its interface index
    // and the size to cut at.
    std::array<mmsghdr, DatagramBatch::capacity> messages{};
    std::array<std::size_t, DatagramBatch::capacity + 1> messageStarts{};
    using CutControl =
        std::array<char, CMSG_SPACE(sizeof(in_pktinfo)) + CMSG_SPACE(sizeof(std::uint16_t))>;
    alignas(cmsghdr) std::array<CutControl, DatagramBatch::capacity> cutControls{};
    // Until the kernel has refused to cut a run that it then sent datagram
    // by datagram: by an interface whose MTU is below one, or one without
    // checksum offload where the kernel needs it.
    bool segmenting = true;
    // Whether the queues of the interface last asked about take a datagram
    // to be cut whole, whatever its size, and when that was asked.
    int queueLink = -1;
    bool queuesTakeWhole = false;
    std::chrono::steady_clock::time_point queuesAsked;

    bool takesWhole(int interfaceIndex);

    void prepareFor(DatagramBatch& batch);
    int read(DatagramBatch& batch, int flags);
    bool takeErrors();
    void layOut(std::size_t slot, const Outgoing& datagram);
    void layOutCut(std::size_t message, std::size_t from, std::size_t to, std::uint16_t size);
    template <typename Took, typename Refused>
    void sendAll(mmsghdr* headers, std::size_t count, Took took, Refused refused);
    void sendEach(std::span<Outgoing> datagrams, std::size_t from, std::size_t to);
    void sendMessages(std::span<Outgoing> datagrams, std::size_t count);
    void resendEach(std::span<Outgoing> datagrams, std::size_t from, std::size_t to, int error);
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

// Waiting in recvmmsg for the next request instead of in the event loop's
// poll saves a system call and a round of the loop for each request that
// comes one at a time (bench/README.md, "Why the code is as it is").
const DatagramSocket::Habits DatagramSocket::habits{false, DatagramBatch::capacity,
                                                    std::chrono::microseconds(1000), true};

int DatagramSocket::localPort() const
{
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (getsockname(system_->fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return 0;
    return ntohs(bound.sin_port);
}

// The headers point into the batch's room. They are laid out once per room,
// and after a read only the lengths that the read overwrites are set again,
// so that a request read alone does not pay for laying out all 64
// (bench/README.md, "Why the code is as it is").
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
        header.msg_control = controls[slot].data();
        header.msg_controllen = sizeof(Control);
    }
    preparedRoom = batch.room(0).data();
}

int DatagramSocket::System::read(DatagramBatch& batch, int flags)
{
    if (preparedRoom != batch.room(0).data())
        prepareFor(batch);
    int taken;
    do
        taken = recvmmsg(fd, headers.data(), DatagramBatch::capacity, flags, nullptr);
    while (taken < 0 && errno == EINTR);
    // A failed read (nothing waiting, or an error the socket reports once)
    // leaves the rest to the next wake-up. A socket woken with nothing to
    // read, or failed by an earlier send's error, may hold errors queued,
    // which keep it readable until they are taken.
    if (taken <= 0) {
        if (taken < 0 && (!(flags & MSG_WAITFORONE) || (errno != EAGAIN && errno != EWOULDBLOCK)))
            takeErrors();
        return 0;
    }
    for (int slot = 0; slot < taken; ++slot) {
        const sockaddr_in& sender = senders[slot];
        msghdr& header = headers[slot].msg_hdr;
        Arrival arrival{ntohl(sender.sin_addr.s_addr), ntohs(sender.sin_port)};
        for (cmsghdr* control = CMSG_FIRSTHDR(&header); control;
             control = CMSG_NXTHDR(&header, control)) {
            if (control->cmsg_level == IPPROTO_IP && control->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(control), sizeof info);
                arrival.interfaceIndex = info.ipi_ifindex;
                arrival.localAddress = ntohl(info.ipi_addr.s_addr);
            }
        }
        batch.received[slot] = {headers[slot].msg_len, arrival};
        header.msg_namelen = sizeof(sockaddr_in);
        header.msg_controllen = sizeof(Control);
    }
    return taken;
}

// Takes what the error queue holds, a batch's worth at most, and says whether
// an ICMP error for an earlier datagram (port unreachable from a box) was
// among it: such an error also fails the socket's next send or read once.
bool DatagramSocket::System::takeErrors()
{
    bool icmp = false;
    for (int taken = 0; taken < DatagramBatch::capacity; ++taken) {
        // The error, and the arrival facts that every read here asks for.
        alignas(cmsghdr)
            std::array<char, CMSG_SPACE(sizeof(sock_extended_err) + sizeof(sockaddr_in)) +
                                 sizeof(Control)>
                control{};
        msghdr header{};
        header.msg_control = control.data();
        header.msg_controllen = control.size();
        if (recvmsg(fd, &header, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // An error whose words did not fit may be one: the send goes again.
        icmp = icmp || (header.msg_flags & MSG_CTRUNC);
        for (cmsghdr* error = CMSG_FIRSTHDR(&header); error; error = CMSG_NXTHDR(&header, error)) {
            if (error->cmsg_level != IPPROTO_IP || error->cmsg_type != IP_RECVERR)
                continue;
            sock_extended_err extended;
            std::memcpy(&extended, CMSG_DATA(error), sizeof extended);
            icmp = icmp || extended.ee_origin == SO_EE_ORIGIN_ICMP;
        }
    }
    return icmp;
}

int DatagramSocket::receive(DatagramBatch& batch)
{
    return system_->read(batch, MSG_DONTWAIT);
}

// Blocks for the first datagram, at most the receive timeout, and takes
// what else waits with it.
int DatagramSocket::receiveNext(DatagramBatch& batch)
{
    return system_->read(batch, MSG_WAITFORONE);
}

void DatagramSocket::send(std::span<const std::uint8_t> bytes, std::uint32_t address,
                          std::uint16_t port, int interfaceIndex)
{
    Outgoing datagram{bytes, address, port, interfaceIndex, {}};
    send(std::span(&datagram, 1));
    if (!datagram.failure.empty())
        throw UDPSockError(UDPSockError::Cause::Transmission, datagram.failure);
}

namespace {

// The most datagrams the kernel cuts one into, and the most bytes one holds.
constexpr std::size_t segmentsAtMost = 64;
constexpr std::size_t segmentedBytesAtMost = 65507;
// By an interface with a queue (qdisc) that may cut a datagram itself (or by
// any interface, the routes' choice, where one has such a queue), one to be
// cut is at most a full-size Ethernet frame, each piece counted with its
// Ethernet, IPv4 and UDP headers as a queue counts it. A queue that passes
// such a frame (a tbf's burst is one at least) takes it whole or drops it
// whole, and the kernel says which; a larger one a tbf cuts itself and drops
// pieces of unsaid.
constexpr std::size_t cutFrameBytes = 1500;
constexpr std::size_t headerBytes = 14 + 20 + 8;
// The kinds of queue that cut such a datagram themselves: a shaper's (tbf,
// cake, taprio) when it is over their burst, and netem's.
constexpr std::array<std::string_view, 4> cuttingQueues{"tbf", "cake", "taprio", "netem"};

// Whether the kernel lists a queue of a cutting kind on the interface with
// index INDEX, or on any interface for 0 (it is asked with RTM_GETQDISC);
// true also when it cannot be asked.
bool cuttingQueueOn(int index)
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return true;
    const timeval wait{0, 100000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    struct {
        nlmsghdr header;
        tcmsg queue;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETQDISC;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.queue.tcm_family = AF_UNSPEC;
    request.queue.tcm_ifindex = index;
    bool cutting = ::send(fd, &request, sizeof request, 0) != sizeof request;
    alignas(nlmsghdr) std::array<char, 16384> reply;
    for (bool done = cutting; !done;) {
        const ssize_t got = recv(fd, reply.data(), reply.size(), 0);
        if (got <= 0) {
            cutting = true;
            break;
        }
        // Walked by hand: NLMSG_OK and NLMSG_NEXT mix signed and unsigned,
        // and a message cut short must not be read past.
        const char* at = reply.data();
        for (std::size_t left = static_cast<std::size_t>(got); left >= NLMSG_HDRLEN && !done;) {
            nlmsghdr header;
            std::memcpy(&header, at, sizeof header);
            if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > left) {
                cutting = done = true;
                break;
            }
            if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) {
                cutting = cutting || header.nlmsg_type == NLMSG_ERROR;
                done = true;
                break;
            }
            const auto* queue = reinterpret_cast<const tcmsg*>(at + NLMSG_HDRLEN);
            if (header.nlmsg_type == RTM_NEWQDISC &&
                header.nlmsg_len >= NLMSG_LENGTH(sizeof *queue) &&
                (index == 0 || queue->tcm_ifindex == index)) {
                int length = static_cast<int>(header.nlmsg_len - NLMSG_LENGTH(sizeof *queue));
                for (auto* attribute =
                         reinterpret_cast<const rtattr*>(at + NLMSG_LENGTH(sizeof *queue));
                     RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
                    if (attribute->rta_type != TCA_KIND)
                        continue;
                    const auto* kind = static_cast<const char*>(RTA_DATA(attribute));
                    const std::string_view name(kind, strnlen(kind, RTA_PAYLOAD(attribute)));
                    cutting =
                        cutting || std::ranges::find(cuttingQueues, name) != cuttingQueues.end();
                }
            }
            const std::size_t step = std::min<std::size_t>(NLMSG_ALIGN(header.nlmsg_len), left);
            at += step;
            left -= step;
        }
    }
    ::close(fd);
    return cutting;
}

// Why the kernel refused a datagram (ERROR, an errno): what that means for
// the box, then strerror's words.
std::string failureOf(int error)
{
    const auto meaning = [error]() -> std::string {
        switch (error) {
        case ENOBUFS:
            return "the network adapter's queue is full: Dropped by this PC's own queue for the "
                   "link";
        case EAGAIN:
            return "the network adapter's queue is full";
        case ENETDOWN:
            return "the link is down";
        case ENODEV:
        case ENXIO:
            return "the link is gone";
        case ENETUNREACH:
        case EHOSTUNREACH:
            return "the box's network cannot be reached";
        case EPERM:
        case EACCES:
            return "the PC's firewall refused it";
        case EMSGSIZE:
            return "the reply is too large for the link";
        case EADDRNOTAVAIL:
            return "the PC's address on that network is gone";
        default:
            return "the system refused it";
        }
    };
    return meaning() + ": " + (error ? std::strerror(error) : "Nothing was sent");
}

// Where a run of datagrams that may go as one ends: those after FROM with
// the same destination, interface index and size, a frame's worth unless
// the interface's queues take one WHOLE. Empty datagrams go one by one.
std::size_t runEnd(std::span<const DatagramSocket::Outgoing> datagrams, std::size_t from,
                   bool whole)
{
    const DatagramSocket::Outgoing& first = datagrams[from];
    if (first.bytes.empty())
        return from + 1;
    const std::size_t most =
        std::min(segmentsAtMost, whole ? segmentedBytesAtMost / first.bytes.size()
                                       : cutFrameBytes / (first.bytes.size() + headerBytes));
    std::size_t end = from + 1;
    while (end < datagrams.size() && end - from < most) {
        const DatagramSocket::Outgoing& next = datagrams[end];
        if (next.address != first.address || next.port != first.port ||
            next.interfaceIndex != first.interfaceIndex || next.bytes.size() != first.bytes.size())
            break;
        ++end;
    }
    return end;
}

} // namespace

// One system call for a batch. An interface index given goes with its
// datagram (IP_PKTINFO): the kernel sends it out of that interface, a
// broadcast too, and picks the source address there. Alike datagrams (a
// batch of replies) go as one that the kernel cuts into them, all of them or
// a frame's worth at a time: such a run is routed, built and handed to the
// interface once, not once each (bench/README.md).
void DatagramSocket::send(std::span<Outgoing> datagrams)
{
    System& system = *system_;
    while (!datagrams.empty()) {
        const std::size_t count = std::min<std::size_t>(datagrams.size(), DatagramBatch::capacity);
        const std::span<Outgoing> batch = datagrams.first(count);
        std::size_t message = 0;
        for (std::size_t at = 0; at < count;) {
            const std::size_t end =
                system.segmenting ? runEnd(batch, at, system.takesWhole(batch[at].interfaceIndex))
                                  : at + 1;
            for (std::size_t i = at; i < end; ++i)
                system.layOut(i, batch[i]);
            system.messageStarts[message] = at;
            if (end - at > 1)
                system.layOutCut(message, at, end,
                                 static_cast<std::uint16_t>(batch[at].bytes.size()));
            else
                system.messages[message] = system.sendHeaders[at];
            ++message;
            at = end;
        }
        system.messageStarts[message] = count;
        system.sendMessages(batch, message);
        datagrams = datagrams.subspan(count);
    }
}

// What the kernel says of an interface's queues holds for a second, so that a
// queue set up meanwhile is heeded soon, and a batch costs no call to ask.
// Where the routes choose the interface (index 0), it may be any.
bool DatagramSocket::System::takesWhole(int interfaceIndex)
{
    const auto now = std::chrono::steady_clock::now();
    if (interfaceIndex != queueLink || now - queuesAsked > std::chrono::seconds(1)) {
        queueLink = interfaceIndex;
        queuesTakeWhole = !cuttingQueueOn(interfaceIndex);
        queuesAsked = now;
    }
    return queuesTakeWhole;
}

// Message MESSAGE holds the alike datagrams FROM to TO, as one for the
// kernel to cut at SIZE bytes (UDP_SEGMENT), by the interface of the first.
void DatagramSocket::System::layOutCut(std::size_t message, std::size_t from, std::size_t to,
                                       std::uint16_t size)
{
    const msghdr& first = sendHeaders[from].msg_hdr;
    msghdr& header = messages[message].msg_hdr;
    header = {};
    header.msg_name = first.msg_name;
    header.msg_namelen = first.msg_namelen;
    header.msg_iov = &sendRooms[from];
    header.msg_iovlen = to - from;
    header.msg_control = cutControls[message].data();
    header.msg_controllen = cutControls[message].size();
    cmsghdr* control = CMSG_FIRSTHDR(&header);
    control->cmsg_level = SOL_UDP;
    control->cmsg_type = UDP_SEGMENT;
    control->cmsg_len = CMSG_LEN(sizeof size);
    std::memcpy(CMSG_DATA(control), &size, sizeof size);
    std::size_t controlLength = CMSG_SPACE(sizeof size);
    if (first.msg_controllen) {
        control = CMSG_NXTHDR(&header, control);
        std::memcpy(control, first.msg_control, CMSG_SPACE(sizeof(in_pktinfo)));
        controlLength += CMSG_SPACE(sizeof(in_pktinfo));
    }
    header.msg_controllen = controlLength;
}

// Sends the COUNT messages at HEADERS with as few sendmmsg as the kernel
// lets it: TOOK(I) for each message taken, REFUSED(I, ERROR) for one
// refused, and the messages after a refused one still go. An ICMP error for
// an earlier datagram fails one send, the next: that message goes again.
// The kernel takes a UDP message whole or refuses it, a run to be cut too,
// so a message taken is each of its datagrams sent.
template <typename Took, typename Refused>
void DatagramSocket::System::sendAll(mmsghdr* headers, std::size_t count, Took took,
                                     Refused refused)
{
    std::size_t done = 0;
    bool again = false; // the message at DONE went again
    while (done < count) {
        const int sent =
            sendmmsg(fd, headers + done, static_cast<unsigned>(count - done), MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0) {
            const int error = sent < 0 ? errno : 0;
            if (error != ENOBUFS && !again && takeErrors()) {
                again = true;
                continue;
            }
            refused(done, error);
            ++done;
            again = false;
            continue;
        }
        again = false;
        for (std::size_t i = done; i < done + static_cast<std::size_t>(sent); ++i)
            took(i);
        done += static_cast<std::size_t>(sent);
    }
}

// Sends the first COUNT messages laid out, all with one sendmmsg unless one
// is refused: a datagram refused is told so, and a run refused goes again
// datagram by datagram.
void DatagramSocket::System::sendMessages(std::span<Outgoing> datagrams, std::size_t count)
{
    sendAll(
        messages.data(), count,
        [&](std::size_t message) {
            for (std::size_t i = messageStarts[message]; i < messageStarts[message + 1]; ++i)
                datagrams[i].failure.clear();
        },
        [&](std::size_t message, int error) {
            const std::size_t from = messageStarts[message], to = messageStarts[message + 1];
            if (to - from > 1)
                resendEach(datagrams, from, to, error);
            else
                datagrams[from].failure = failureOf(error);
        });
}

// The run FROM to TO that the kernel refused to take as one (ERROR) goes
// datagram by datagram. A queue that dropped it whole (ENOBUFS) may take some
// of them; else, if the kernel takes them all so, it cannot cut them here (an
// interface whose MTU is below one): this socket no longer asks.
void DatagramSocket::System::resendEach(std::span<Outgoing> datagrams, std::size_t from,
                                        std::size_t to, int error)
{
    sendEach(datagrams, from, to);
    if (error != ENOBUFS)
        segmenting =
            std::any_of(datagrams.begin() + from, datagrams.begin() + to,
                        [](const Outgoing& datagram) { return !datagram.failure.empty(); });
}

void DatagramSocket::System::sendEach(std::span<Outgoing> datagrams, std::size_t from,
                                      std::size_t to)
{
    sendAll(
        &sendHeaders[from], to - from, [&](std::size_t i) { datagrams[from + i].failure.clear(); },
        [&](std::size_t i, int error) { datagrams[from + i].failure = failureOf(error); });
}

void DatagramSocket::System::layOut(std::size_t slot, const Outgoing& datagram)
{
    sockaddr_in& to = destinations[slot];
    to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(datagram.port);
    to.sin_addr.s_addr = htonl(datagram.address);
    sendRooms[slot] = {const_cast<std::uint8_t*>(datagram.bytes.data()), datagram.bytes.size()};
    msghdr& header = sendHeaders[slot].msg_hdr;
    header = {};
    header.msg_name = &to;
    header.msg_namelen = sizeof to;
    header.msg_iov = &sendRooms[slot];
    header.msg_iovlen = 1;
    if (datagram.interfaceIndex == 0)
        return;
    Control& control = sendControls[slot];
    header.msg_control = control.data();
    header.msg_controllen = sizeof control;
    cmsghdr* info = CMSG_FIRSTHDR(&header);
    info->cmsg_level = IPPROTO_IP;
    info->cmsg_type = IP_PKTINFO;
    info->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo link{};
    link.ipi_ifindex = datagram.interfaceIndex;
    std::memcpy(CMSG_DATA(info), &link, sizeof link);
}

void DatagramSocket::setWatching(bool watching)
{
    system_->notifier.setEnabled(watching);
}

DatagramSocket::Settings DatagramSocket::settings() const
{
    Settings settings;
    const int flags = fcntl(system_->fd, F_GETFL);
    timeval timeout{};
    socklen_t length = sizeof timeout;
    if (flags >= 0 && (flags & O_NONBLOCK))
        settings.readWait = {};
    else if (getsockopt(system_->fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, &length) == 0 &&
             (timeout.tv_sec || timeout.tv_usec))
        settings.readWait =
            std::chrono::seconds(timeout.tv_sec) + std::chrono::microseconds(timeout.tv_usec);
    int value = 0;
    length = sizeof value;
    if (getsockopt(system_->fd, SOL_SOCKET, SO_BROADCAST, &value, &length) == 0)
        settings.broadcast = value != 0;
    length = sizeof value;
    if (getsockopt(system_->fd, SOL_SOCKET, SO_RCVBUF, &value, &length) == 0)
        settings.receiveBufferBytes = value;
    length = sizeof value;
    if (getsockopt(system_->fd, IPPROTO_IP, IP_PKTINFO, &value, &length) == 0)
        settings.arrivalInterface = value != 0;
    return settings;
}
