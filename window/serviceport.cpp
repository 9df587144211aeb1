#include "serviceport.h"

#include <nmudp.h>
#include <platform.h>

#include <QCoreApplication>

#include <stdexcept>

namespace {

std::string explain(const UDPSockError& error, int port)
{
    const std::string portText = "UDP port " + std::to_string(port);
    const std::string again = " Then press \"Start service\" again";

    switch (error.cause()) {
    case UDPSockError::Cause::PermissionDenied:
        return portText +
               " cannot be opened: permission denied. The program needs the right to use " +
               portText + ": " +
               platform::privilegedPortAdvice(
                   QCoreApplication::applicationFilePath().toStdString()) +
               "." + again;
    case UDPSockError::Cause::AddressInUse:
        if (const auto holder = platform::udpPortHolder(port))
            return portText + " is already in use by " + *holder +
                   ": another DHCP or BOOTP server is running on this computer. Stop it." + again;
        return portText +
               " is already in use: another DHCP or BOOTP server is running on this computer. Stop "
               "it." +
               again;
    default:
        return std::string(error.what()) + "." + again;
    }
}

} // namespace

void openServicePort(TNMUDP& endpoint, int port)
{
    try {
        endpoint.setLocalPort(port);
    } catch (const UDPSockError& error) {
        throw std::runtime_error(explain(error, port));
    }
}
