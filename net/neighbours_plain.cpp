// Platform file (systems without their own): the neighbour table is not asked.
#include "net/neighbours.h"

namespace platform {

Neighbour askNeighbour(std::uint32_t, int, std::chrono::milliseconds)
{
    Neighbour neighbour;
    neighbour.reason = "this system's neighbour table is not asked";
    return neighbour;
}

} // namespace platform
