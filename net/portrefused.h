#pragma once

#include "net/datagramendpoint.h"

#include <string>

// The endpoint could not open its port, and why, as far as the system says.
class PortRefused : public UDPSockError {
public:
    enum class Reason { AddressInUse, PermissionDenied, Other };

    PortRefused(Reason reason, const std::string& message)
        : UDPSockError(Cause::Port, message), reason_(reason)
    {
    }
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};
