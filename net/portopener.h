#pragma once

// Linux keeps ports below 1024 for privileged programs. The window holds no
// privilege; the port opener (opener/), a small program that loads nothing
// else, may hold the right and open UDP port 67 on its behalf. Finding it
// and running it are platform files of their own (portopener_linux.cpp,
// openerclient_linux.cpp); the plain file, for systems where a program may
// open the port itself, finds none.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct PortOpener {
    bool found = false;
    std::string path;
    // It carries the right (a file capability).
    bool hasRight = false;
    // It, or a folder above it, can be changed by users other than root, so
    // it must never be given the right.
    bool replaceableByUsers = false;
    // This user may run it. An administrator may keep it for the members of
    // a group (keptForGroup, its name), or for root alone (keptForGroup empty).
    bool mayRun = true;
    std::string keptForGroup;
};

// Where a copy of the port opener that root installed by hand is looked
// for, after the program's own folder: the place to install one with the
// right.
inline const std::string localOpenerPath = "/usr/local/libexec/bootp-server-tool/bootp-port-opener";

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
OpenedPort runPortOpener(const PortOpener& opener);

// Closes a socket the endpoint could not take over.
void closeDescriptor(std::intptr_t descriptor);

} // namespace platform
