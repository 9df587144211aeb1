// Platform file (Windows): the holder of a port, from IP Helper's table of
// UDP sockets with their owning processes.
#include "net/portholder.h"

#include <windows.h>
// After windows.h, which they build on.
#include <iphlpapi.h>
#include <tlhelp32.h>

#include <vector>

namespace platform {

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

} // namespace platform
