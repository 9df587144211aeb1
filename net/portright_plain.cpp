// Platform file (Linux and systems without their own): ports below 1024 are
// for privileged programs.
#include "net/portright.h"

namespace platform {

bool lowPortsNeedRight()
{
    return true;
}

} // namespace platform
