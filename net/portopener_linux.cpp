// Platform file (Linux): where the port opener is, and whether it may be
// given the right to open the port.
#include "net/portopener.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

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

// Where this user may not run the file, the group that may: the file's
// group where it may run it, else nothing (root alone).
void readWhoMayRun(PortOpener& opener)
{
    opener.mayRun = access(opener.path.c_str(), X_OK) == 0;
    struct stat status {};
    if (opener.mayRun || stat(opener.path.c_str(), &status) != 0 || !(status.st_mode & S_IXGRP) ||
        status.st_gid == 0)
        return;
    std::vector<char> buffer(4096);
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(status.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        opener.keptForGroup = found->gr_name;
    else
        opener.keptForGroup = std::to_string(status.st_gid);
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

    // The first that carries the right and that this user may run; else the
    // first that carries the right, which says who may run it; else the
    // first there is, which will be refused the port.
    PortOpener chosen;
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code error;
        const std::filesystem::path path = std::filesystem::weakly_canonical(candidate, error);
        if (error || !std::filesystem::is_regular_file(path, error))
            continue;
        PortOpener opener{
            true, path.string(), carriesCapability(path.string()), replaceableByUsers(path), true,
            {}};
        readWhoMayRun(opener);
        if (opener.hasRight && opener.mayRun)
            return opener;
        if (!chosen.found || (opener.hasRight && !chosen.hasRight))
            chosen = opener;
    }
    return chosen;
}

} // namespace platform
