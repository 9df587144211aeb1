#pragma once

#include "net/portholder.h"
#include "net/portopener.h"

#include <optional>
#include <string>

class TNMUDP;

// The well-known BOOTP ports (RFC 951).
constexpr int bootpServerPort = 67;
constexpr int bootpClientPort = 68;

// Moves the endpoint to the port. A refusal is raised as an error whose
// message tells the operator why and what to do about it.
void openServicePort(TNMUDP& endpoint, int port);

// The operator's sentence for the port in use, from what this window can
// see of its holder.
std::string portInUseRefusal(int port);

// The operator's sentence for a port that another program holds.
std::string portInUseText(int port, const std::optional<platform::PortHolder>& holder);

// What the operator is told to do, and the command that does it where there
// is one, as it is to be pasted into a root shell.
struct PortAdvice {
    std::string text;
    std::string command;
};

// The operator's sentence when the system refuses the port and the port
// opener could not open it either, with the command that mends it where
// there is one; SETCAP_INSTALLED tells whether /sbin/setcap, which grants
// the right, is there.
PortAdvice permissionDeniedText(int port, const platform::PortOpener& opener, bool setcapInstalled);
