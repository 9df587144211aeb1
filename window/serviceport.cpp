#include "window/serviceport.h"

#include "net/nmudp.h"
#include "net/portright.h"
#include "window/guard.h"
#include "window/servingnotice.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <stdexcept>
#include <system_error>

namespace {

const std::string again = " Then press \"Start service\" again";

std::string portText(int port)
{
    return "UDP port " + std::to_string(port);
}

const std::string programFile = "bootp-server-tool";

bool isBootpServerTool(const std::string& program)
{
    return program == programFile || program == programFile + ".exe";
}

// "dnsmasq (process 812)", or "process 812" when the name is not known.
std::string holderText(const platform::PortHolder& holder)
{
    const std::string process = "process " + std::to_string(holder.processId);
    return holder.program.empty() ? process : holder.program + " (" + process + ")";
}

std::string userText(const platform::PortHolder& holder)
{
    return holder.otherUserName.empty() ? "user id " + std::to_string(*holder.otherUserId)
                                        : holder.otherUserName;
}

std::string otherWindowText(qint64 processId)
{
    return "BOOTP Server Tool is already serving in another window (process " +
           std::to_string(processId) +
           "): only one window can answer the boxes. Use that one, or close it." + again;
}

// Another window of this user is named by itself; any other holder as the
// system knows it.
std::string inUseText(int port, const std::optional<platform::PortHolder>& holder)
{
    if (const std::optional<qint64> other = ServingNotice::otherWindow())
        return otherWindowText(*other);
    return portInUseText(port, holder);
}

// What the operator can do when the system refuses the port to this program
// and no port opener takes its place.
std::string privilegedPortAdvice()
{
    if (platform::lowPortsNeedRight())
        return "run it as administrator";
    // A policy or a security program forbids the port.
    return "stop any other DHCP or BOOTP server on this computer, or run the program as "
           "administrator";
}

std::string explain(const PortRefused& error, int port)
{
    switch (error.reason()) {
    case PortRefused::Reason::PermissionDenied:
        // Windows refuses a port that another program holds for itself as
        // access denied, not as in use.
        if (const auto holder = platform::udpPortHolder(port))
            return inUseText(port, holder);
        return portText(port) +
               " cannot be opened: permission denied. The program needs the right to use " +
               portText(port) + ": " + privilegedPortAdvice() + "." + again;
    case PortRefused::Reason::AddressInUse:
        return inUseText(port, platform::udpPortHolder(port));
    default:
        return std::string(error.what()) + "." + again;
    }
}

// A path as a shell reads it back unchanged.
std::string shellQuoted(const std::string& path)
{
    std::string quoted = "'";
    for (const char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The command that gives the port opener the right, as scripts/run prints
// it: in full paths, because root's shell from "su" keeps the user's PATH,
// which lacks /sbin.
std::string grantCommand(const platform::PortOpener& opener, bool setcapInstalled)
{
    const std::string setcap = setcapInstalled ? "" : "apt-get install libcap2-bin && ";
    if (!opener.replaceableByUsers)
        return setcap + "/sbin/setcap cap_net_bind_service=+ep " + shellQuoted(opener.path);
    const std::string target = shellQuoted(platform::localOpenerPath);
    return setcap + "install -D -o root -g root -m 755 " + shellQuoted(opener.path) + " " + target +
           " && /sbin/setcap cap_net_bind_service=+ep " + target;
}

// Opens the port through the port opener, or raises why it cannot.
void openThroughOpener(TNMUDP& endpoint, int port, const platform::PortOpener& opener)
{
    if (opener.found) {
        const platform::OpenedPort opened = platform::runPortOpener(opener);
        const std::error_code error(opened.error, std::generic_category());
        if (!error) {
            try {
                endpoint.adoptLocalPort(opened.descriptor, port);
            } catch (...) {
                platform::closeDescriptor(opened.descriptor);
                throw;
            }
            return;
        }
        if (error == std::errc::address_in_use)
            throw std::runtime_error(inUseText(port, platform::udpPortHolder(port)));
        if (error != std::errc::permission_denied && error != std::errc::operation_not_permitted)
            throw std::runtime_error(portText(port) + " cannot be opened: " + error.message() +
                                     "." + again);
    }
    const PortAdvice advice = permissionDeniedText(
        port, opener, QFileInfo(QStringLiteral("/sbin/setcap")).isExecutable());
    if (advice.command.empty())
        throw std::runtime_error(advice.text);
    throw ErrorWithCommand(advice.text, advice.command);
}

} // namespace

std::string portInUseText(int port, const std::optional<platform::PortHolder>& holder)
{
    const std::string anotherServer =
        ": another DHCP or BOOTP server is running on this computer. Stop it." + again;
    if (!holder)
        return portText(port) + " is already in use" + anotherServer;
    if (holder->connectionSharing)
        return portText(port) + " is already in use by Windows' Internet Connection Sharing, in " +
               holderText(*holder) +
               ": it answers DHCP requests on the networks that this computer shares its "
               "connection with. Stop it: in Services (services.msc), stop \"Internet Connection "
               "Sharing (ICS)\", or turn off sharing in the network connection's properties." +
               again;
    // Another window of this program, only where its process is the one
    // that holds the socket: another user's window elsewhere frees nothing
    // when it is closed.
    if (isBootpServerTool(holder->program) && holder->processId != 0 &&
        holder->processId != QCoreApplication::applicationPid()) {
        if (!holder->otherUserId)
            return otherWindowText(holder->processId);
        const std::string user = userText(*holder);
        return "BOOTP Server Tool is already serving in a window of another user, " + user +
               " (process " + std::to_string(holder->processId) +
               "): only one window on this computer can answer the boxes. Ask " + user +
               " to close it." + again;
    }
    if (holder->otherUserId) {
        const std::string program =
            holder->processId == 0 ? "a program" : holderText(*holder) + ", a program";
        return portText(port) + " is already in use by " + program + " of another user, " +
               userText(*holder) + anotherServer;
    }
    return portText(port) + " is already in use by " + holderText(*holder) + anotherServer;
}

std::string portInUseRefusal(int port)
{
    return inUseText(port, platform::udpPortHolder(port));
}

PortAdvice permissionDeniedText(int port, const platform::PortOpener& opener, bool setcapInstalled)
{
    const std::string refused = portText(port) + " cannot be opened: permission denied";
    if (!opener.found)
        return {refused +
                    ", and the program's port opener (bootp-port-opener) is missing. Reinstall "
                    "the program, or run it as root." +
                    again,
                {}};
    // An administrator keeps the opener for some users (README.md, "Who can
    // use the port opener").
    if (!opener.mayRun)
        return {refused + ". The program opens it through its port opener, " +
                    shellQuoted(opener.path) +
                    (opener.keptForGroup.empty()
                         ? ", which only root may run. Run the program as root, or ask this "
                           "computer's administrator to let you use the port opener."
                         : ", which this computer's administrator keeps for the members of the "
                           "group \"" +
                               opener.keptForGroup +
                               "\". Ask them to add you to it, then log out and in again (a "
                               "new group counts from the next login), or run the program as "
                               "root.") +
                    again,
                {}};
    if (opener.hasRight)
        return {refused + ", although the program's port opener, " + shellQuoted(opener.path) +
                    ", has the right to use it: this system does not honour it here (a folder "
                    "mounted nosuid, or a container without that right). Run the program as "
                    "root." +
                    again,
                {}};
    const std::string thenAgain = ", then press \"Start service\" again";
    if (opener.replaceableByUsers)
        return {refused + ". The program opens it through its port opener, " +
                    shellQuoted(opener.path) +
                    ", which users other than root can replace, so it must not be given the "
                    "right to use the port. To install a copy that only root can change, with "
                    "the right, run the command below as root" +
                    thenAgain,
                grantCommand(opener, setcapInstalled)};
    return {refused +
                ". The program opens it through its port opener, which needs the right to use "
                "it. Run the command below as root" +
                thenAgain,
            grantCommand(opener, setcapInstalled)};
}

void openServicePort(TNMUDP& endpoint, int port)
{
    try {
        endpoint.setLocalPort(port);
    } catch (const PortRefused& error) {
        // Linux keeps the port for privileged programs; the port opener may
        // hold that right where the window must not.
        const auto opener =
            error.reason() == PortRefused::Reason::PermissionDenied && port == bootpServerPort
                ? platform::portOpener(QCoreApplication::applicationDirPath().toStdString())
                : std::nullopt;
        if (!opener)
            throw std::runtime_error(explain(error, port));
        openThroughOpener(endpoint, port, *opener);
    }
}
