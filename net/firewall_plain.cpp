// Platform file (Linux and systems without their own): the firewall is not
// asked. Linux has one (nftables), but reading its rules needs root.
#include "net/firewall.h"

namespace platform {

FirewallView firewallForBootpPort()
{
    return {FirewallView::Verdict::NotAsked, {}, {}};
}

} // namespace platform
