// Platform file: Linux and Windows system calls live here and nowhere else.
#include "net/platform.h"

#include <system_error>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#elif defined(_WIN32)
#include <windows.h>
// After windows.h, which they build on.
#include <iphlpapi.h>
#include <tlhelp32.h>
#endif

namespace platform {

#if defined(__linux__)

namespace {

struct UdpSocket {
    std::string inode;
    std::optional<std::uint32_t> userId;
};

// The socket bound to the port, from the kernel's table of UDP sockets
// ("sl local_address rem_address st ... uid timeout inode").
std::optional<UdpSocket> udpSocket(int port)
{
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line); // column titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        const std::size_t colon = local.find(':');
        int localPort = -1;
        if (colon != std::string::npos)
            std::from_chars(local.data() + colon + 1, local.data() + local.size(), localPort, 16);
        if (localPort != port || inode.empty() || inode == "0")
            continue;
        UdpSocket socket{inode, std::nullopt};
        std::uint32_t owner = 0;
        if (std::from_chars(uid.data(), uid.data() + uid.size(), owner).ec == std::errc())
            socket.userId = owner;
        return socket;
    }
    return std::nullopt;
}

std::string userName(std::uint32_t userId)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(userId, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return found->pw_name;
}

// The effective user of a process, from its "Uid:" line (real, effective,
// saved, file system).
std::optional<std::uint32_t> processUser(const std::filesystem::path& process)
{
    std::ifstream status(process / "status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) != 0)
            continue;
        std::istringstream ids(line.substr(4));
        std::uint32_t real = 0, effective = 0;
        if (ids >> real >> effective)
            return effective;
        return std::nullopt;
    }
    return std::nullopt;
}

// The name the program was started by, in full; the kernel's own name for
// the process ("comm") is cut to 15 characters.
std::string programName(const std::filesystem::path& process)
{
    std::string started;
    std::getline(std::ifstream(process / "cmdline"), started, '\0');
    if (!started.empty())
        return std::filesystem::path(started).filename().string();
    std::string comm;
    std::getline(std::ifstream(process / "comm"), comm);
    return comm;
}

bool holdsSocket(const std::filesystem::path& process, const std::string& socketLink)
{
    // Processes of other users cannot be looked into, and a process may end
    // while it is looked at; either is skipped.
    std::error_code error;
    std::filesystem::directory_iterator fd(process / "fd", error);
    for (; !error && fd != std::filesystem::directory_iterator(); fd.increment(error)) {
        std::error_code gone;
        if (std::filesystem::read_symlink(fd->path(), gone).string() == socketLink)
            return true;
    }
    return false;
}

} // namespace

std::optional<PortHolder> udpPortHolder(int port)
{
    const std::optional<UdpSocket> socket = udpSocket(port);
    if (!socket)
        return std::nullopt;

    PortHolder holder;
    if (socket->userId && *socket->userId != geteuid()) {
        holder.otherUserId = socket->userId;
        holder.otherUserName = userName(*socket->userId);
    }
    const std::string socketLink = "socket:[" + socket->inode + "]";
    std::error_code error;
    std::filesystem::directory_iterator process("/proc", error);
    for (; !error && process != std::filesystem::directory_iterator(); process.increment(error)) {
        const std::string pid = process->path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos ||
            !holdsSocket(process->path(), socketLink))
            continue;
        holder.program = programName(process->path());
        std::from_chars(pid.data(), pid.data() + pid.size(), holder.processId);
        return holder;
    }
    // Not ours to look into: only the user is known.
    if (holder.otherUserId)
        return holder;
    return std::nullopt;
}

std::vector<std::uint32_t> processesOfUser(std::uint32_t userId, const std::string& program)
{
    std::vector<std::uint32_t> found;
    std::error_code error;
    std::filesystem::directory_iterator process("/proc", error);
    for (; !error && process != std::filesystem::directory_iterator(); process.increment(error)) {
        const std::string pid = process->path().filename().string();
        std::uint32_t processId = 0;
        if (pid.find_first_not_of("0123456789") != std::string::npos ||
            processUser(process->path()) != userId || programName(process->path()) != program)
            continue;
        std::from_chars(pid.data(), pid.data() + pid.size(), processId);
        found.push_back(processId);
    }
    return found;
}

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
        candidates = {std::filesystem::path(programFolder) / "../libexec" / name,
                      "/usr/local/libexec/" + name, "/usr/libexec/" + name};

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

OpenedPort openServerPort(const PortOpener& opener)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return {errno};
    // dup2 onto itself would keep close-on-exec, so the opener's end must
    // not already be descriptor 3.
    if (pair[1] == 3) {
        pair[1] = fcntl(3, F_DUPFD_CLOEXEC, 4);
        close(3);
        if (pair[1] < 0) {
            close(pair[0]);
            return {errno};
        }
    }

    // The opener gets its end as descriptor 3, and no environment: nothing
    // of this process can steer it.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
    char* const arguments[] = {const_cast<char*>(opener.path.c_str()), nullptr};
    char* const environment[] = {nullptr};
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, opener.path.c_str(), &actions, nullptr, arguments, environment);
    posix_spawn_file_actions_destroy(&actions);
    close(pair[1]);
    if (spawned != 0) {
        close(pair[0]);
        return {spawned};
    }

    OpenedPort opened{EIO};
    std::int32_t error = EIO;
    iovec part{&error, sizeof error};
    alignas(cmsghdr) char attached[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = attached;
    message.msg_controllen = sizeof attached;
    pollfd answer{pair[0], POLLIN, 0};
    // The opener answers at once; a few seconds cover a loaded machine.
    if (poll(&answer, 1, 5000) == 1 &&
        recvmsg(pair[0], &message, MSG_CMSG_CLOEXEC) == sizeof error) {
        opened.error = error;
        const cmsghdr* header = CMSG_FIRSTHDR(&message);
        if (error == 0 && header && header->cmsg_type == SCM_RIGHTS) {
            int descriptor = -1;
            std::memcpy(&descriptor, CMSG_DATA(header), sizeof descriptor);
            opened.descriptor = descriptor;
        } else if (error == 0) {
            opened.error = EIO;
        }
    }
    close(pair[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return opened;
}

void closeDescriptor(std::intptr_t descriptor)
{
    close(static_cast<int>(descriptor));
}

#elif defined(_WIN32)

namespace {

std::optional<DWORD> udpPortOwner(int port)
{
    std::vector<unsigned char> buffer;
    ULONG size = 0;
    DWORD result = ERROR_INSUFFICIENT_BUFFER;
    while (result == ERROR_INSUFFICIENT_BUFFER) {
        buffer.resize(size);
        result = GetExtendedUdpTable(buffer.data(), &size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0);
    }
    if (result != NO_ERROR)
        return std::nullopt;
    const auto* table = reinterpret_cast<const MIB_UDPTABLE_OWNER_PID*>(buffer.data());
    for (DWORD row = 0; row < table->dwNumEntries; ++row) {
        // The port is in network byte order in the low 16 bits.
        const DWORD networkPort = table->table[row].dwLocalPort;
        if ((((networkPort & 0xff) << 8) | ((networkPort >> 8) & 0xff)) == DWORD(port))
            return table->table[row].dwOwningPid;
    }
    return std::nullopt;
}

std::string utf8(const wchar_t* text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return {};
    std::string converted(std::size_t(length - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, converted.data(), length, nullptr, nullptr);
    return converted;
}

// The executable's name from the system's list of processes, which needs no
// right to open the process itself.
std::string executableName(DWORD processId)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return {};
    std::string name;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == processId) {
            name = utf8(entry.szExeFile);
            break;
        }
    }
    CloseHandle(snapshot);
    return name;
}

bool runsService(DWORD processId, const wchar_t* service)
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager)
        return false;
    bool runs = false;
    if (SC_HANDLE handle = OpenServiceW(manager, service, SERVICE_QUERY_STATUS)) {
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        if (QueryServiceStatusEx(handle, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status),
                                 sizeof status, &needed))
            runs = status.dwCurrentState == SERVICE_RUNNING && status.dwProcessId == processId;
        CloseServiceHandle(handle);
    }
    CloseServiceHandle(manager);
    return runs;
}

} // namespace

std::optional<PortHolder> udpPortHolder(int port)
{
    const std::optional<DWORD> owner = udpPortOwner(port);
    if (!owner || *owner == 0)
        return std::nullopt;
    PortHolder holder;
    holder.processId = *owner;
    holder.program = executableName(*owner);
    // The service's name, as the service manager knows it.
    holder.connectionSharing = runsService(*owner, L"SharedAccess");
    return holder;
}

#else

std::optional<PortHolder> udpPortHolder(int)
{
    return std::nullopt;
}

#endif

#if !defined(__linux__)

// Windows names the holder's program itself, whoever runs it.
std::vector<std::uint32_t> processesOfUser(std::uint32_t, const std::string&)
{
    return {};
}

#endif

#if defined(__linux__)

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
    return errno == EMFILE || errno == ENFILE ? errorText(errno) : std::string();
}

bool fewDescriptorsAllowed()
{
    // The program needs about 15 to serve; the usual limit is 1024.
    rlimit limit{};
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 256;
}

#endif

#if !defined(__linux__)

// Windows gives a process thousands of handles; nothing is held back.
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

// Elsewhere a program may open the port itself.
std::optional<PortOpener> portOpener(const std::string&)
{
    return std::nullopt;
}

OpenedPort openServerPort(const PortOpener&)
{
    return {static_cast<int>(std::errc::function_not_supported)};
}

void closeDescriptor(std::intptr_t) {}

#endif

std::string errorText(int error)
{
    return std::generic_category().message(error);
}

} // namespace platform
