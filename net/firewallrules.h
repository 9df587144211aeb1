#pragma once

// Which of the firewall's rules decide about a box's request to this
// program's UDP port 67, and what they decide. The Windows file reads the
// rows through the firewall's COM interface; the rule is here, plain.

#include "net/firewall.h"

#include <string>
#include <string_view>
#include <vector>

// One rule of the firewall, as its COM interface (INetFwRule) lists it.
struct FirewallRule {
    std::string name;
    bool enabled = true;
    bool inbound = true;
    bool blocks = false;         // its action: block; else allow
    long profiles = 0x7fff'ffff; // the profiles' bits it holds in (NET_FW_PROFILE2_*)
    int protocol = 256;          // the IP protocol's number; 256 for any
    // "*", "67", "67,68", "60-70", or keywords such as "RPC"; empty where
    // the rule names no ports (a rule for any protocol).
    std::string localPorts;
    // The program's full path, its environment variables expanded; empty
    // for any program.
    std::string application;
    // The rule names a service: it holds for that service's process alone.
    bool forService = false;
};

// A profile that is current (the profile of one of the PC's networks).
struct FirewallProfile {
    long type = 0; // one NET_FW_PROFILE2_* bit
    bool enabled = true;
    // "Block all incoming connections, including those in the list of
    // allowed apps".
    bool blocksAllInbound = false;
    bool defaultBlocksInbound = true;
};

// Whether PORTS (a rule's LocalPorts) holds PORT.
bool firewallPortsHold(std::string_view ports, int port);

// What RULES and the CURRENT profiles do with a datagram to UDP port 67 of
// the program at OUR_PATH. Each profile that has the firewall on is judged
// alone, a block rule before an allow rule as the firewall does; the box is
// on one of the PC's networks, not known which, so the worst of them is the
// answer: Blocked, then NoRule, then Allowed.
platform::FirewallView judgeFirewall(const std::vector<FirewallRule>& rules,
                                     const std::vector<FirewallProfile>& current,
                                     const std::string& ourPath);
