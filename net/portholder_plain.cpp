// Platform file (systems without their own): the holder of a port is not known.
#include "net/portholder.h"

namespace platform {

std::optional<PortHolder> udpPortHolder(int)
{
    return std::nullopt;
}

} // namespace platform
