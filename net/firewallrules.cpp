/*
 * Judges an inbound UDP datagram to port 67 from rows the caller has already read, without asking
 * the system anything. judgeFirewall() runs judgeProfile() on each current profile that is
 * switched on and keeps the gravest view by severity(). judgeProfile() drops the rules that
 * holds() rejects, then lets the rest decide before it falls back on the profile's default. No
 * state outlives a call.
 */
#include "net/firewallrules.h"

#include <QString>

#include <charconv>

namespace {

constexpr int bootpPort = 67;
constexpr int udp = 17;
constexpr int anyProtocol = 256;

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// A whole decimal number, else -1.
long numberOf(std::string_view text)
{
    // from_chars leaves this -1 alone when it finds no digits. It skips no leading space, so
    // callers trim first; the end check turns down text such as "67x".
    long number = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() ? number : -1;
}

bool itemHolds(std::string_view item, int port)
{
    item = trimmed(item);
    if (item == "*")
        return true;
    const auto dash = item.find('-');
    if (dash == std::string_view::npos)
        return numberOf(item) == port;
    // "RPC-EPMap" is a keyword, not a range: its ends are no numbers.
    const long first = numberOf(trimmed(item.substr(0, dash)));
    // "60-70" gives 60 and 70, so 67 is held; "70-60" holds no port.
    const long last = numberOf(trimmed(item.substr(dash + 1)));
    return first >= 0 && last >= 0 && first <= port && port <= last;
}

bool samePath(const std::string& a, const std::string& b)
{
    // NTFS compares names without regard to case.
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// A rule for any protocol has empty ports, which firewallPortsHold() takes as every port. A
// service's rule is passed over even where its path is ours, whether it blocks or allows.
bool holds(const FirewallRule& rule, long profile, const std::string& ourPath)
{
    return rule.enabled && rule.inbound && (rule.profiles & profile) != 0 &&
           (rule.protocol == udp || rule.protocol == anyProtocol) &&
           firewallPortsHold(rule.localPorts, bootpPort) && !rule.forService &&
           (rule.application.empty() || samePath(rule.application, ourPath));
}

platform::FirewallView judgeProfile(const std::vector<FirewallRule>& rules,
                                    const FirewallProfile& profile, const std::string& ourPath)
{
    using Verdict = platform::FirewallView::Verdict;
    if (profile.blocksAllInbound)
        return {Verdict::Blocked, {}, {}};
    const FirewallRule* allowing = nullptr;
    for (const FirewallRule& rule : rules) {
        if (!holds(rule, profile.type, ourPath))
            continue;
        // A block ends the search wherever it stands in the list, so an allow rule is only
        // remembered until all the rules are seen.
        if (rule.blocks)
            return {Verdict::Blocked, rule.name, {}};
        if (!allowing)
            allowing = &rule;
    }
    if (allowing)
        return {Verdict::Allowed, allowing->name, {}};
    return {profile.defaultBlocksInbound ? Verdict::NoRule : Verdict::Allowed, {}, {}};
}

int severity(platform::FirewallView::Verdict verdict)
{
    using Verdict = platform::FirewallView::Verdict;
    switch (verdict) {
    case Verdict::Blocked:
        return 3;
    case Verdict::NoRule:
        return 2;
    case Verdict::Allowed:
        return 1;
    // NoFirewall and Unknown rank lowest, so the view of any profile that is judged replaces
    // judgeFirewall()'s starting value.
    default:
        return 0;
    }
}

} // namespace

bool firewallPortsHold(std::string_view ports, int port)
{
    if (trimmed(ports).empty())
        return true;
    while (true) {
        const auto comma = ports.find(',');
        if (itemHolds(ports.substr(0, comma), port))
            return true;
        if (comma == std::string_view::npos)
            return false;
        // For port 68 in "67,68" the first item fails, "67," is cut off and "68" then matches.
        ports.remove_prefix(comma + 1);
    }
}

platform::FirewallView judgeFirewall(const std::vector<FirewallRule>& rules,
                                     const std::vector<FirewallProfile>& current,
                                     const std::string& ourPath)
{
    using Verdict = platform::FirewallView::Verdict;
    // An empty list means nothing is known; a list whose profiles are all off ends as NoFirewall
    // instead.
    if (current.empty())
        return {Verdict::Unknown, {}, "the firewall names no current profile"};
    platform::FirewallView worst{Verdict::NoFirewall, {}, {}};
    for (const FirewallProfile& profile : current) {
        if (!profile.enabled)
            continue;
        platform::FirewallView view = judgeProfile(rules, profile, ourPath);
        // Strictly greater: of two equally grave views the first stays, with its rule's name.
        if (severity(view.verdict) > severity(worst.verdict))
            worst = std::move(view);
    }
    return worst;
}
