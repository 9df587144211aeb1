#pragma once

// Platform file (Linux): what the window and its port opener say to each
// other. Both ends include it, so neither can drift from the other.
//
// The window makes a socket pair (SOCK_SEQPACKET) and starts the opener with
// its end as descriptor 3, no arguments and no environment. The opener sends
// one message and ends: the system's error number as an int32 (0 when the
// port is open), with the bound socket attached (SCM_RIGHTS) when it is.

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

namespace opener {

// The window's end, as the opener finds it.
constexpr int windowDescriptor = 3;

// The message's one part: the error number.
using Answer = std::int32_t;

// Room for the one socket attached to the answer.
constexpr std::size_t attachedSpace = CMSG_SPACE(sizeof(int));

} // namespace opener
