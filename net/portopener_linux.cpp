// Platform file (Linux): where the port opener is, and whether it may be
// given the right to open the port.
#include "net/portopener.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace platform {

namespace {

bool carriesCapability(const std::string& path)
{
    return getxattr(path.c_str(), "security.capability", nullptr, 0) > 0;
}

// Whether anyone but root could replace the file: it or a folder above it
// belongs to another user, or others may write there (a sticky folder, such
// as /tmp, lets them replace only their own files).
bool replaceableByUsers(const std::filesystem::path& file)
{
    for (std::filesystem::path part = file;; part = part.parent_path()) {
        struct stat status {};
        if (lstat(part.c_str(), &status) != 0 || status.st_uid != 0)
            return true;
        const bool othersWrite = status.st_mode & (S_IWGRP | S_IWOTH);
        if (othersWrite && !(S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX)))
            return true;
        if (part == part.parent_path())
            return false;
    }
}

} // namespace

std::optional<PortOpener> portOpener(const std::string& programFolder)
{
    const std::string name = "bootp-server-tool/bootp-port-opener";
    std::vector<std::filesystem::path> candidates;
    if (const char* chosen = std::getenv("BST_PORT_OPENER"))
        candidates = {chosen};
    else
        candidates = {std::filesystem::path(programFolder) / "../libexec" / name, localOpenerPath,
                      "/usr/libexec/" + name};

    // The first that carries the right; else the first there is, which will
    // be refused the port.
    PortOpener chosen;
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code error;
        const std::filesystem::path path = std::filesystem::weakly_canonical(candidate, error);
        if (error || !std::filesystem::is_regular_file(path, error))
            continue;
        PortOpener opener{true, path.string(), carriesCapability(path.string()),
                          replaceableByUsers(path)};
        if (opener.hasRight)
            return opener;
        if (!chosen.found)
            chosen = opener;
    }
    return chosen;
}

} // namespace platform
