#include "serviceport.h"

#include <nmudp.h>

#include <QCoreApplication>

#include <stdexcept>

namespace {

const std::string again = " Then press \"Start service\" again";

std::string portText(int port)
{
    return "UDP port " + std::to_string(port);
}

// "dnsmasq (process 812)", or "process 812" when the name is not known.
std::string holderText(const platform::PortHolder& holder)
{
    const std::string process = "process " + std::to_string(holder.processId);
    return holder.program.empty() ? process : holder.program + " (" + process + ")";
}

// What the operator can do when the system refuses the port to this program.
std::string privilegedPortAdvice()
{
#if defined(__linux__)
    return "run it as administrator (root), or give it that right once with: "
           "sudo setcap cap_net_bind_service=+ep '" +
           QCoreApplication::applicationFilePath().toStdString() + "'";
#elif defined(_WIN32)
    // Windows needs no right for the port itself; a refusal means a policy or
    // a security program forbids it.
    return "stop any other DHCP or BOOTP server on this computer, or run the program as "
           "administrator";
#else
    return "run it as administrator";
#endif
}

std::string explain(const UDPSockError& error, int port)
{
    switch (error.cause()) {
    case UDPSockError::Cause::PermissionDenied:
        // Windows refuses a port that another program holds for itself as
        // access denied, not as in use.
        if (const auto holder = platform::udpPortHolder(port))
            return portInUseText(port, holder);
        return portText(port) +
               " cannot be opened: permission denied. The program needs the right to use " +
               portText(port) + ": " + privilegedPortAdvice() + "." + again;
    case UDPSockError::Cause::AddressInUse:
        return portInUseText(port, platform::udpPortHolder(port));
    default:
        return std::string(error.what()) + "." + again;
    }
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
    return portText(port) + " is already in use by " + holderText(*holder) + anotherServer;
}

void openServicePort(TNMUDP& endpoint, int port)
{
    try {
        endpoint.setLocalPort(port);
    } catch (const UDPSockError& error) {
        throw std::runtime_error(explain(error, port));
    }
}
