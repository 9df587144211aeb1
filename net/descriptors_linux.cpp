// Platform file (Linux): the descriptors this process may still open.
#include "net/descriptors.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform {

namespace {

// Two: one for the box's shared memory, one for a file it reads on the way
// (the icon theme).
int reserved[2] = {-1, -1};

} // namespace

void reserveDescriptors()
{
    for (int& descriptor : reserved) {
        if (descriptor < 0)
            descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
}

void releaseDescriptors()
{
    for (int& descriptor : reserved) {
        if (descriptor >= 0)
            close(descriptor);
        descriptor = -1;
    }
}

std::string descriptorShortage()
{
    const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe >= 0) {
        close(probe);
        return {};
    }
    return errno == EMFILE || errno == ENFILE ? std::generic_category().message(errno)
                                              : std::string();
}

bool fewDescriptorsAllowed()
{
    // The program needs about 15 to serve; the usual limit is 1024.
    rlimit limit{};
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 256;
}

} // namespace platform
