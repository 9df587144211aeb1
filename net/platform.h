#pragma once

// The one place that knows about the operating system beneath Qt; every
// function has a plain answer on systems it does not know.

#include <optional>
#include <string>

namespace platform {

// The program that holds a UDP port on this computer, as "name (process N)",
// when the system can tell.
std::optional<std::string> udpPortHolder(int port);

// What the operator can do when the system refuses a privileged port to
// this executable.
std::string privilegedPortAdvice(const std::string& executable);

} // namespace platform
