// Platform file (Windows and systems without their own): a program may open
// the port itself, so there is no port opener to find or run.
#include "net/portopener.h"

#include <system_error>

namespace platform {

std::optional<PortOpener> portOpener(const std::string&)
{
    return std::nullopt;
}

OpenedPort runPortOpener(const PortOpener&)
{
    return {static_cast<int>(std::errc::function_not_supported)};
}

void closeDescriptor(std::intptr_t) {}

} // namespace platform
