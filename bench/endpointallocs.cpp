// Heap allocations per request on the endpoint's road: the real TNMUDP and
// Responder answering requests on loopback, W in flight, with every malloc
// of the process counted. The log takes the lines and keeps none, so what is
// counted is the endpoint's and the responder's. With --adopted, the endpoint
// takes over a socket made as the port opener makes it (blocking, no receive
// buffer asked for), to show that it serves as one it bound itself. Linux only.
//   endpointallocs [--adopted] [REQUESTS] [IN_FLIGHT]

#include "bootp/responder.h"
#include "net/nmudp.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
}

namespace {

std::atomic<long> allocations{0};

} // namespace

// Every allocation of the process, operator new's too, passes here.
extern "C" void* malloc(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* pointer, std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}

namespace {

class NoLog : public MessageLog {
public:
    void append(std::string_view) override {}
};

sockaddr_in loopback(const char* address, std::uint16_t port)
{
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(port);
    inet_pton(AF_INET, address, &socketAddress.sin_addr);
    return socketAddress;
}

int boundSocket(const char* address)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in local = loopback(address, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        std::perror(address);
        std::exit(1);
    }
    return fd;
}

std::uint16_t portOf(int fd)
{
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    return ntohs(bound.sin_port);
}

// A socket as the port opener hands it over: bound, blocking, as it came.
int openerSocket()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    const sockaddr_in local = loopback("0.0.0.0", 0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        std::perror("the opener's socket");
        std::exit(1);
    }
    return fd;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const bool adopted = argc > 1 && std::strcmp(argv[1], "--adopted") == 0;
    if (adopted) {
        --argc;
        ++argv;
    }
    const long requests = argc > 1 ? std::atol(argv[1]) : 200000;
    const int inFlight = argc > 2 ? std::atoi(argv[2]) : 64;

    TNMUDP udp;
    if (adopted) {
        const int fd = openerSocket();
        udp.adoptLocalPort(fd, portOf(fd));
    }
    const int box = boundSocket("127.0.0.1");
    const int replies = boundSocket("127.0.0.255"); // where the broadcasts go
    udp.setRemotePort(portOf(replies));
    NoLog log;
    const TAddressBytes newIP = {127, 0, 0, 21};
    const TAddressBytes serverIP = {127, 0, 0, 20};
    bootp::Responder responder(udp, log, newIP, serverIP);
    QObject::connect(&udp, &TNMUDP::OnDataReceived, &udp, [&] { responder.answerDatagram(); });

    const sockaddr_in endpoint = loopback("127.0.0.1", static_cast<std::uint16_t>(udp.boundPort()));
    // The box is a thread of its own, as a real box is a host of its own,
    // so that the endpoint can wait for its next request.
    long counted = 0;
    std::chrono::duration<double> took{};
    std::thread boxSide([&] {
        std::array<std::uint8_t, 300> request{};
        request[0] = 1;
        std::array<std::uint8_t, 1024> reply{};
        const timeval patience{5, 0};
        setsockopt(replies, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        const auto run = [&](long count) {
            long sent = 0, answered = 0;
            while (answered < count) {
                while (sent < count && sent - answered < inFlight) {
                    sendto(box, request.data(), request.size(), 0,
                           reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint);
                    ++sent;
                }
                if (recv(replies, reply.data(), reply.size(), 0) <= 0) {
                    std::fprintf(stderr, "endpointallocs: no reply within 5 s\n");
                    std::exit(1);
                }
                ++answered;
            }
        };
        run(requests / 10); // everything made once is made now
        const long before = allocations.load();
        const auto started = std::chrono::steady_clock::now();
        run(requests);
        took = std::chrono::steady_clock::now() - started;
        counted = allocations.load() - before;
        QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    application.exec();
    boxSide.join();
    const DatagramSocket::Settings settings = udp.socketSettings();
    std::printf("socket=%s read_wait_us=%lld broadcast=%d receive_buffer=%d requests=%ld "
                "in_flight=%d replies_per_s=%.0f allocations=%ld per_request=%.4f\n",
                adopted ? "adopted" : "bound", static_cast<long long>(settings.readWait.count()),
                settings.broadcast, settings.receiveBufferBytes, requests, inFlight,
                static_cast<double>(requests) / took.count(), counted,
                static_cast<double>(counted) / static_cast<double>(requests));
    return 0;
}
