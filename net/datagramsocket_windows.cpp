// Platform file: the endpoint's socket on Windows. A wake-up takes what is
// waiting with WSARecvMsg, one datagram a read, until the system says there
// is nothing more, at most one batch; each read also says which link the
// datagram came in on.
#include "net/datagramsocket.h"

#include <QSocketNotifier>

#include <winsock2.h>
// After winsock2.h, which they build on.
#include <mswsock.h>
#include <ws2tcpip.h>

#include <cstring>
#include <string>

namespace {

// Winsock counts its users; the endpoint is one of them for as long as the
// program runs.
bool startWinsock()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

std::string systemWords(int error)
{
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string words = length ? std::string(text, length) : "error " + std::to_string(error);
    if (text)
        LocalFree(text);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                              words.back() == '.'))
        words.pop_back();
    return words;
}

// Why the system refused a datagram: what that means for the box, then the
// system's own words.
std::string sendFailure(int error)
{
    const auto meaning = [error]() -> std::string {
        switch (error) {
        case WSAENOBUFS:
        case WSAEWOULDBLOCK:
            return "the network adapter's queue is full";
        case WSAENETDOWN:
            return "the link is down";
        case WSAENETUNREACH:
        case WSAEHOSTUNREACH:
            return "the box's network cannot be reached";
        case WSAEACCES:
            return "the system did not permit it";
        case WSAEMSGSIZE:
            return "the reply is too large for the link";
        case WSAEADDRNOTAVAIL:
            return "the PC's address on that network is gone";
        default:
            return "the system refused it";
        }
    };
    return meaning() + ": " + systemWords(error);
}

std::string refusal(const char* what, int port, int error)
{
    return std::string(what) + " UDP port " + std::to_string(port) + ": " + systemWords(error);
}

PortRefused::Reason reasonOf(int error)
{
    switch (error) {
    case WSAEADDRINUSE:
        return PortRefused::Reason::AddressInUse;
    case WSAEACCES:
        return PortRefused::Reason::PermissionDenied;
    default:
        return PortRefused::Reason::Other;
    }
}

// WSARecvMsg is no export of ws2_32 but an extension of the provider, asked
// for once; nullptr where the provider has none.
LPFN_WSARECVMSG receiveMessageOf(SOCKET socket)
{
    static const LPFN_WSARECVMSG found = [socket] {
        LPFN_WSARECVMSG function = nullptr;
        GUID id = WSAID_WSARECVMSG;
        DWORD returned = 0;
        return WSAIoctl(socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function,
                        sizeof function, &returned, nullptr, nullptr) == 0
                   ? function
                   : nullptr;
    }();
    return found;
}

// The settings every endpoint socket carries; the system's error number, or 0.
int prepare(SOCKET socket)
{
    if (!receiveMessageOf(socket))
        return WSAEOPNOTSUPP;
    u_long nonBlocking = 1;
    const BOOL on = TRUE;
    if (ioctlsocket(socket, FIONBIO, &nonBlocking) != 0 ||
        setsockopt(socket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                   sizeof on) != 0)
        return WSAGetLastError();
    // A box that has gone away must not turn the next read into an error.
    BOOL reportReset = FALSE;
    DWORD returned = 0;
    WSAIoctl(socket, SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &returned,
             nullptr, nullptr);
    // Less than asked is still a socket that works.
    const int buffer = DatagramSocket::receiveBufferBytes;
    setsockopt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffer),
               sizeof buffer);
    // Without it reads still work, and their arrivals name no link.
    const DWORD packetInfo = TRUE;
    setsockopt(socket, IPPROTO_IP, IP_PKTINFO, reinterpret_cast<const char*>(&packetInfo),
               sizeof packetInfo);
    return 0;
}

// The link and the address a datagram was sent to, from the IP_PKTINFO that
// WSARecvMsg hands back with it.
void readPacketInfo(WSAMSG& message, Arrival& arrival)
{
    for (WSACMSGHDR* header = WSA_CMSG_FIRSTHDR(&message); header;
         header = WSA_CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != IPPROTO_IP || header->cmsg_type != IP_PKTINFO)
            continue;
        IN_PKTINFO info;
        std::memcpy(&info, WSA_CMSG_DATA(header), sizeof info);
        arrival.interfaceIndex = static_cast<int>(info.ipi_ifindex);
        arrival.localAddress = ntohl(info.ipi_addr.s_addr);
    }
}

} // namespace

struct DatagramSocket::System {
    explicit System(SOCKET socket)
        : socket(socket), receiveMessage(receiveMessageOf(socket)),
          notifier(static_cast<qintptr>(socket), QSocketNotifier::Read)
    {
    }
    ~System()
    {
        notifier.setEnabled(false);
        closesocket(socket);
    }

    SOCKET socket;
    LPFN_WSARECVMSG receiveMessage;
    QSocketNotifier notifier;
    // The link IP_UNICAST_IF holds; unknown (-1) at first, since an adopted
    // socket may come with one.
    int sendInterface = -1;
};

DatagramSocket::DatagramSocket(std::unique_ptr<System> system) : system_(std::move(system))
{
    connect(&system_->notifier, &QSocketNotifier::activated, this, &DatagramSocket::readable);
}

DatagramSocket::~DatagramSocket() = default;

std::unique_ptr<DatagramSocket> DatagramSocket::bind(int port)
{
    if (!startWinsock())
        throw PortRefused(PortRefused::Reason::Other, refusal("Cannot open", port, WSASYSNOTREADY));
    const SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (socket == INVALID_SOCKET) {
        const int error = WSAGetLastError();
        throw PortRefused(reasonOf(error), refusal("Cannot open", port, error));
    }
    // Windows lets a second program bind a port that is not held exclusively.
    const BOOL on = TRUE;
    int error = setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                           reinterpret_cast<const char*>(&on), sizeof on) != 0
                    ? WSAGetLastError()
                    : prepare(socket);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<u_short>(port));
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!error && ::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        error = WSAGetLastError();
    if (error) {
        closesocket(socket);
        throw PortRefused(reasonOf(error), refusal("Cannot open", port, error));
    }
    return std::unique_ptr<DatagramSocket>(new DatagramSocket(std::make_unique<System>(socket)));
}

std::unique_ptr<DatagramSocket> DatagramSocket::adopt(std::intptr_t descriptor, int port)
{
    startWinsock();
    const auto socket = static_cast<SOCKET>(descriptor);
    if (const int error = prepare(socket))
        throw PortRefused(PortRefused::Reason::Other, refusal("Cannot take over", port, error));
    return std::unique_ptr<DatagramSocket>(new DatagramSocket(std::make_unique<System>(socket)));
}

// One datagram a read, so that its reply goes out before the next read,
// which then finds the box's next request waiting more often than not. No
// wait for the next one: a wait shorter than the system's timer tick (some
// 15.6 ms unless a program asks for finer) could hold the window that long.
const DatagramSocket::Habits DatagramSocket::habits{true, 1, {}, false};

int DatagramSocket::localPort() const
{
    sockaddr_in bound{};
    int length = sizeof bound;
    if (getsockname(system_->socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return 0;
    return ntohs(bound.sin_port);
}

int DatagramSocket::receive(DatagramBatch& batch)
{
    int taken = 0;
    for (int attempt = 0; attempt < 2 * DatagramBatch::capacity && taken < habits.datagramsPerRead;
         ++attempt) {
        const std::span<std::uint8_t> room = batch.room(taken);
        sockaddr_in sender{};
        WSABUF data{static_cast<ULONG>(room.size()), reinterpret_cast<char*>(room.data())};
        alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))];
        WSAMSG message{};
        message.name = reinterpret_cast<sockaddr*>(&sender);
        message.namelen = sizeof sender;
        message.lpBuffers = &data;
        message.dwBufferCount = 1;
        message.Control = {sizeof control, control};
        DWORD size = 0;
        if (system_->receiveMessage(system_->socket, &message, &size, nullptr, nullptr) != 0) {
            // A reset reported for an earlier send says nothing of what waits.
            if (WSAGetLastError() == WSAECONNRESET)
                continue;
            // Nothing more waiting (WSAEWOULDBLOCK), or an error: the rest is
            // for the next read.
            break;
        }
        DatagramBatch::Received& received = batch.received[taken];
        received = {size, {ntohl(sender.sin_addr.s_addr), ntohs(sender.sin_port)}};
        readPacketInfo(message, received.arrival);
        ++taken;
    }
    return taken;
}

// Not asked here (habits.nextDatagramWait is zero): the message loop waits.
int DatagramSocket::receiveNext(DatagramBatch&)
{
    return 0;
}

// The link is chosen with IP_UNICAST_IF, which Windows documents for every
// send of the socket without touching what it receives; WSASendMsg's
// IN_PKTINFO would say the same per datagram, but Wine drops it and sends
// where the routes say. The option is set only when the link changes, so a
// reply to the same link as the last costs no call. A datagram that a queue
// below Winsock drops goes unsaid (Wine's sockets, Linux sockets of the
// wineserver, are made without IP_RECVERR): what sendto took counts as sent.
void DatagramSocket::send(std::span<const std::uint8_t> bytes, std::uint32_t address,
                          std::uint16_t port, int interfaceIndex)
{
    if (interfaceIndex != system_->sendInterface) {
        // An interface index in network byte order, as the option wants it.
        const DWORD link = htonl(static_cast<u_long>(interfaceIndex));
        if (setsockopt(system_->socket, IPPROTO_IP, IP_UNICAST_IF,
                       reinterpret_cast<const char*>(&link), sizeof link) != 0)
            throw UDPSockError(UDPSockError::Cause::Transmission,
                               "the link is gone: Cannot send by network interface " +
                                   std::to_string(interfaceIndex) + ": " +
                                   systemWords(WSAGetLastError()));
        system_->sendInterface = interfaceIndex;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    const int sent = sendto(system_->socket, reinterpret_cast<const char*>(bytes.data()),
                            static_cast<int>(bytes.size()), 0,
                            reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent != static_cast<int>(bytes.size()))
        throw UDPSockError(UDPSockError::Cause::Transmission,
                           sent < 0 ? sendFailure(WSAGetLastError())
                                    : std::string("the system sent only part of it: The "
                                                  "datagram was cut short"));
}

void DatagramSocket::setWatching(bool watching)
{
    system_->notifier.setEnabled(watching);
}

DatagramSocket::Settings DatagramSocket::settings() const
{
    // Winsock cannot be asked whether a socket blocks; prepare() made it not.
    Settings settings;
    settings.readWait = {};
    BOOL broadcast = FALSE;
    int length = sizeof broadcast;
    if (getsockopt(system_->socket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&broadcast),
                   &length) == 0)
        settings.broadcast = broadcast != FALSE;
    int buffer = 0;
    length = sizeof buffer;
    if (getsockopt(system_->socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&buffer),
                   &length) == 0)
        settings.receiveBufferBytes = buffer;
    DWORD packetInfo = FALSE;
    length = sizeof packetInfo;
    if (getsockopt(system_->socket, IPPROTO_IP, IP_PKTINFO, reinterpret_cast<char*>(&packetInfo),
                   &length) == 0)
        settings.arrivalInterface = packetInfo != FALSE;
    return settings;
}
