// Platform file (Windows): the firewall's profiles and rules through its COM
// interface, INetFwPolicy2 of hnetcfg, which any user may read.
#include "net/firewall.h"
#include "net/firewallrules.h"

#include <QString>

#include <windows.h>
// After windows.h, which they build on.
#include <netfw.h>
#include <oleauto.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Why the firewall could not be read.
struct Failure {
    // Filled where a step fails and handed on by firewallForBootpPort() as the view's reason.
    std::string reason;
};

// The system's text loses its line end and full stops and gains the code, as in "Access is denied
// (0x80070005)"; a code without a text gives "error 0x...".
std::string wordsOf(HRESULT result)
{
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system puts the address of its own buffer into text, hence the cast
    // and the LocalFree below. IGNORE_INSERTS keeps placeholders in a message from reaching for
    // arguments that are not passed.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString words = length ? QString::fromWCharArray(text, length).trimmed() : QString();
    if (text)
        LocalFree(text);
    while (words.endsWith(u'.'))
        words.chop(1);
    const QString code =
        QStringLiteral("0x%1").arg(static_cast<unsigned long>(result), 8, 16, QLatin1Char('0'));
    return (words.isEmpty() ? "error " + code : words + " (" + code + ')').toStdString();
}

// FAILED is true for error codes only, so S_FALSE passes; Apartment and rulesOf() both depend on
// that.
void check(HRESULT result, const char* doing)
{
    if (FAILED(result))
        throw Failure{std::string(doing) + ": " + wordsOf(result)};
}

// One reference to a COM object, given back at the end.
template <typename Interface> class Held {
public:
    Held() = default;
    // A copy would release the same reference a second time.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held()
    {
        if (pointer_)
            pointer_->Release();
    }

    // For a call that hands out a reference; the one held before goes back.
    Interface** put()
    {
        if (pointer_)
            pointer_->Release();
        // Cleared so that a call which fails without writing here does not lead to a second
        // Release in the destructor.
        pointer_ = nullptr;
        return &pointer_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    // There is no null test: use the object only after check() has passed the call that filled it.
    Interface* operator->() const { return pointer_; }
    Interface& operator*() const { return *pointer_; }

private:
    Interface* pointer_ = nullptr;
};

// A string the firewall hands out, freed at the end.
class HeldString {
public:
    HeldString() = default;
    HeldString(const HeldString&) = delete;
    HeldString& operator=(const HeldString&) = delete;
    ~HeldString() { SysFreeString(text_); }

    // Frees the string held before, so rowOf() can use one holder for four reads in a row.
    // SysFreeString accepts null.
    BSTR* put()
    {
        SysFreeString(text_);
        text_ = nullptr;
        return &text_;
    }
    // A null BSTR stands for an empty string, and SysStringLen gives 0 for it.
    QString text() const { return QString::fromWCharArray(text_, int(SysStringLen(text_))); }

private:
    BSTR text_ = nullptr;
};

class HeldVariant {
public:
    // VariantClear looks at the type field, so it must be set even if the variant is never filled.
    HeldVariant() { VariantInit(&variant); }
    HeldVariant(const HeldVariant&) = delete;
    HeldVariant& operator=(const HeldVariant&) = delete;
    ~HeldVariant() { VariantClear(&variant); }

    VARIANT variant;
};

// COM for this thread, for as long as the firewall is read. A thread that
// has COM in another apartment already keeps it.
class Apartment {
public:
    Apartment()
    {
        const HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (result != RPC_E_CHANGED_MODE)
            check(result, "starting COM");
        // S_FALSE, COM already running here in the same mode, counts as entered too: each
        // successful CoInitializeEx needs its CoUninitialize. RPC_E_CHANGED_MODE took nothing, so
        // nothing is given back.
        entered_ = SUCCEEDED(result);
    }
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    ~Apartment()
    {
        if (entered_)
            CoUninitialize();
    }

private:
    bool entered_ = false;
};

// A rule may name its program with variables, as in %SystemRoot%\system32\svchost.exe, while
// ownPath() yields a plain path. If the expansion fails, the path is returned as it came.
std::string expanded(const QString& path)
{
    const std::wstring text = path.toStdWString();
    const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (needed == 0)
        return path.toStdString();
    std::wstring full(needed, L'\0');
    const DWORD written = ExpandEnvironmentStringsW(text.c_str(), full.data(), needed);
    // More than needed means that a variable grew between the two calls and the text did not fit.
    if (written == 0 || written > needed)
        return path.toStdString();
    // The count includes the closing null: for C:\Windows it is 11, and 10 characters stay.
    full.resize(written - 1);
    return QString::fromStdWString(full).toStdString();
}

std::string ownPath()
{
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            throw Failure{"finding this program's path: " +
                          wordsOf(HRESULT_FROM_WIN32(GetLastError()))};
        // A path that does not fit is cut and the buffer's full size returned, so only a smaller
        // length proves it whole. Otherwise the buffer doubles: 260, 520, 1040 and so on.
        if (length < path.size()) {
            path.resize(length);
            return QString::fromStdWString(path).toStdString();
        }
        path.resize(path.size() * 2);
    }
}

FirewallProfile profileOf(INetFwPolicy2& policy, NET_FW_PROFILE_TYPE2 type)
{
    FirewallProfile profile;
    profile.type = type;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    check(policy.get_FirewallEnabled(type, &enabled), "reading whether the firewall is on");
    // VARIANT_TRUE is -1, not 1, so the test is against VARIANT_FALSE.
    profile.enabled = enabled != VARIANT_FALSE;
    // A profile that is off keeps its other fields at their defaults, unread.
    if (!profile.enabled)
        return profile;
    VARIANT_BOOL blocksAll = VARIANT_FALSE;
    check(policy.get_BlockAllInboundTraffic(type, &blocksAll),
          "reading whether the firewall blocks all incoming connections");
    profile.blocksAllInbound = blocksAll != VARIANT_FALSE;
    NET_FW_ACTION action = NET_FW_ACTION_BLOCK;
    check(policy.get_DefaultInboundAction(type, &action),
          "reading the firewall's default for incoming connections");
    profile.defaultBlocksInbound = action == NET_FW_ACTION_BLOCK;
    return profile;
}

std::vector<FirewallProfile> currentProfiles(INetFwPolicy2& policy)
{
    LONG types = 0;
    check(policy.get_CurrentProfileTypes(&types), "reading the firewall's current profiles");
    std::vector<FirewallProfile> profiles;
    for (const NET_FW_PROFILE_TYPE2 type :
         {NET_FW_PROFILE2_DOMAIN, NET_FW_PROFILE2_PRIVATE, NET_FW_PROFILE2_PUBLIC}) {
        // types is a set of bits, domain 1, private 2 and public 4, since networks of different
        // kinds can be connected at once: 6 yields the private and the public profile.
        if (types & type)
            profiles.push_back(profileOf(policy, type));
    }
    return profiles;
}

// The rule's row; of a rule that is off or for outgoing datagrams, only that.
FirewallRule rowOf(INetFwRule& rule)
{
    FirewallRule row;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    check(rule.get_Enabled(&enabled), "reading whether a firewall rule is on");
    row.enabled = enabled != VARIANT_FALSE;
    NET_FW_RULE_DIRECTION direction = NET_FW_RULE_DIR_OUT;
    check(rule.get_Direction(&direction), "reading a firewall rule's direction");
    row.inbound = direction == NET_FW_RULE_DIR_IN;
    // Spares the seven reads below. The other fields then hold only defaults, so enabled and
    // inbound must be looked at before them.
    if (!row.enabled || !row.inbound)
        return row;
    HeldString text;
    check(rule.get_Name(text.put()), "reading a firewall rule's name");
    row.name = text.text().toStdString();
    NET_FW_ACTION action = NET_FW_ACTION_ALLOW;
    check(rule.get_Action(&action), "reading a firewall rule's action");
    row.blocks = action == NET_FW_ACTION_BLOCK;
    long profiles = 0;
    check(rule.get_Profiles(&profiles), "reading a firewall rule's profiles");
    // A set of the same bits as the profile types, not a single profile.
    row.profiles = profiles;
    long protocol = 0;
    check(rule.get_Protocol(&protocol), "reading a firewall rule's protocol");
    row.protocol = int(protocol);
    check(rule.get_LocalPorts(text.put()), "reading a firewall rule's ports");
    row.localPorts = text.text().toStdString();
    check(rule.get_ApplicationName(text.put()), "reading a firewall rule's program");
    const QString application = text.text();
    // Empty means that the rule names no program, and it is kept so.
    row.application = application.isEmpty() ? std::string() : expanded(application);
    check(rule.get_ServiceName(text.put()), "reading a firewall rule's service");
    // Only whether a service is named is kept, not which.
    row.forService = !text.text().isEmpty();
    return row;
}

std::vector<FirewallRule> rulesOf(INetFwPolicy2& policy)
{
    // The collection gives its enumerator as a bare IUnknown, which must be asked for IEnumVARIANT
    // before it can be walked. A single rule that cannot be read gives up the whole list by a
    // Failure, so no verdict rests on part of the rules.
    Held<INetFwRules> rules;
    check(policy.get_Rules(rules.put()), "reading the firewall's rules");
    Held<IUnknown> enumerator;
    check(rules->get__NewEnum(enumerator.put()), "listing the firewall's rules");
    Held<IEnumVARIANT> each;
    check(enumerator->QueryInterface(__uuidof(IEnumVARIANT), each.putVoid()),
          "listing the firewall's rules");
    std::vector<FirewallRule> rows;
    while (true) {
        // New in each round, so the last item's reference is given back before Next writes
        // another.
        HeldVariant item;
        ULONG fetched = 0;
        const HRESULT result = each->Next(1, &item.variant, &fetched);
        check(result, "listing the firewall's rules");
        // S_FALSE is the regular end of the list: fewer items came than were asked for.
        if (result == S_FALSE || fetched == 0)
            return rows;
        if (item.variant.vt != VT_DISPATCH && item.variant.vt != VT_UNKNOWN)
            throw Failure{"listing the firewall's rules: an item is no rule"};
        // Borrowed: the reference belongs to item, which lives until the round ends. The
        // QueryInterface below takes one of its own for rule.
        IUnknown* object =
            item.variant.vt == VT_DISPATCH ? item.variant.pdispVal : item.variant.punkVal;
        if (!object)
            throw Failure{"listing the firewall's rules: an item is no rule"};
        Held<INetFwRule> rule;
        check(object->QueryInterface(__uuidof(INetFwRule), rule.putVoid()),
              "reading a firewall rule");
        rows.push_back(rowOf(*rule));
    }
}

// Gathers this program's path, the current profiles and, where needed, the rules, and leaves the
// verdict to judgeFirewall(). COM must be running on the thread before the call and until it
// returns, because the interfaces held here are released on the way out.
platform::FirewallView read()
{
    const std::string path = ownPath();
    Held<INetFwPolicy2> policy;
    check(CoCreateInstance(__uuidof(NetFwPolicy2), nullptr, CLSCTX_INPROC_SERVER,
                           __uuidof(INetFwPolicy2), policy.putVoid()),
          "opening the firewall's settings");
    const std::vector<FirewallProfile> profiles = currentProfiles(*policy);
    // Stays false too when no profile is current.
    bool anyOn = false;
    for (const FirewallProfile& profile : profiles)
        anyOn = anyOn || profile.enabled;
    // With the firewall off, its rules do not matter.
    if (!anyOn)
        return judgeFirewall({}, profiles, path);
    return judgeFirewall(rulesOf(*policy), profiles, path);
}

} // namespace

namespace platform {

// Turns a Failure from any step, starting COM included, into the Unknown verdict with its reason;
// other exceptions pass through.
FirewallView firewallForBootpPort()
{
    try {
        // Outlives read(), so CoUninitialize comes after the last Release, also when a Failure is
        // thrown.
        const Apartment apartment;
        return read();
    } catch (const Failure& failure) {
        return {FirewallView::Verdict::Unknown, {}, failure.reason};
    }
}

} // namespace platform
