// Platform file (Windows): any program may open a low port.
#include "net/portright.h"

namespace platform {

bool lowPortsNeedRight()
{
    return false;
}

} // namespace platform
