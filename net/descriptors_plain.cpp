// Platform file (Windows and systems without their own): Windows gives a
// process thousands of handles; nothing is held back.
#include "net/descriptors.h"

namespace platform {

void reserveDescriptors() {}
void releaseDescriptors() {}

std::string descriptorShortage()
{
    return {};
}

bool fewDescriptorsAllowed()
{
    return false;
}

} // namespace platform
