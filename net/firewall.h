#pragma once

// What the system's firewall does with the boxes' requests to this program.
// Each system answers in a platform file of its own (firewall_*.cpp, chosen
// in CMakeLists.txt); the plain one does not ask.

#include <string>

namespace platform {

// What the system's firewall does with datagrams to this program's UDP port 67,
// as far as a user without administrator rights can read it.
struct FirewallView {
    enum class Verdict {
        // The system offers no way to ask (Linux: nftables needs root to read).
        NotAsked,
        // No profile that is current has the firewall on.
        NoFirewall,
        // A rule lets the requests in (rule), or the profile's default does.
        Allowed,
        // A rule blocks them (rule); with no rule named, a current profile
        // blocks every incoming datagram, allowed programs too.
        Blocked,
        // No rule for them, and a current profile's default blocks them:
        // what a program gets whose first start made no rule.
        NoRule,
        // The firewall could not be read (reason).
        Unknown,
    };
    Verdict verdict = Verdict::Unknown;
    std::string rule;   // the name of the rule that decides, where one does
    std::string reason; // for Unknown: why it could not be read, in the system's words
};

// Blocks (the firewall's COM server may take a while): call it off the window's thread.
FirewallView firewallForBootpPort();

} // namespace platform
