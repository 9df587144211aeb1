#pragma once

// Platform file: the one place that asks the operating system beneath Qt
// directly. Every function has a plain answer on systems it does not know.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The program that holds a UDP port on this computer.
struct PortHolder {
    // Empty, and the process id 0, when the system does not show which
    // process it is (Linux hides another user's descriptors).
    std::string program;
    std::uint32_t processId = 0;
    // Windows' Internet Connection Sharing, which serves DHCP to the networks
    // that the PC shares its connection with.
    bool connectionSharing = false;
    // The user the socket belongs to, where the system tells (Linux does for
    // every socket): set only when that is not the user of this program.
    std::optional<std::uint32_t> otherUserId;
    // That user's name; empty when the system knows none.
    std::string otherUserName;
};

// The holder of the IPv4 UDP port, when the system can tell.
std::optional<PortHolder> udpPortHolder(int port);

// The processes of the user that were started as PROGRAM (its file name);
// the system shows every user's processes, not what they hold.
std::vector<std::uint32_t> processesOfUser(std::uint32_t userId, const std::string& program);

// Linux keeps ports below 1024 for privileged programs. The window holds no
// privilege; the port opener, a small program that loads nothing else, may
// hold the right and open UDP port 67 on its behalf.
struct PortOpener {
    bool found = false;
    std::string path;
    // It carries the right (a file capability).
    bool hasRight = false;
    // It, or a folder above it, can be changed by users other than root, so
    // it must never be given the right.
    bool replaceableByUsers = false;
};

// The port opener that serves this program, looked for beside it
// (PROGRAM_FOLDER/../libexec/bootp-server-tool/) and where it is installed;
// BST_PORT_OPENER names one instead. Nothing on systems that need none.
std::optional<PortOpener> portOpener(const std::string& programFolder);

struct OpenedPort {
    // The system's error number; 0 when the port is open.
    int error = 0;
    std::intptr_t descriptor = -1;
};

// Runs the port opener, with nothing of this process's environment, and
// takes the bound socket of UDP port 67 from it.
OpenedPort openServerPort(const PortOpener& opener);

// Closes a socket the endpoint could not take over.
void closeDescriptor(std::intptr_t descriptor);

// The system's words for an error number.
std::string errorText(int error);

// A few descriptors held from start-up for the error box. When the process
// has used all the system gives it, the box that says why must still be
// drawn, and Qt's X11 painting takes a descriptor for each new window's
// shared memory (and, refused one, waits for ever).
void reserveDescriptors();
// Gives the held descriptors back, for the error box to take.
void releaseDescriptors();

// The system's words when it gives this process no more descriptors right
// now ("Too many open files"); empty while it does.
std::string descriptorShortage();

// Whether the system lets this process open so few descriptors (a low
// "ulimit -n") that it may run out of them while it serves.
bool fewDescriptorsAllowed();

} // namespace platform
