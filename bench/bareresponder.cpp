// The bare-socket limit: the same reply as the program's, from a plain
// recvfrom/sendto loop with no window and no log. Linux only.
//   bareresponder SERVER_IP NEW_IP

#include "bootp/reply.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    TAddressBytes serverIP{}, newIP{};
    if (argc != 3 || inet_pton(AF_INET, argv[1], serverIP.data()) != 1 ||
        inet_pton(AF_INET, argv[2], newIP.data()) != 1) {
        std::fprintf(stderr, "usage: bareresponder SERVER_IP NEW_IP\n");
        return 2;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    const int buffer = 4 * 1024 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(67);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("bind port 67");
        return 1;
    }
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(68);
    TAddressBytes broadcast = newIP;
    broadcast[3] = 255;
    std::memcpy(&destination.sin_addr, broadcast.data(), 4);

    for (;;) {
        bootp::ReplyBuffer reply{};
        const ssize_t received = recvfrom(fd, reply.data(), reply.size(), 0, nullptr, nullptr);
        if (received < 0)
            continue;
        const std::size_t length =
            bootp::composeReply(reply, static_cast<std::size_t>(received), newIP, serverIP);
        sendto(fd, reply.data(), length, 0, reinterpret_cast<sockaddr*>(&destination),
               sizeof destination);
    }
}
