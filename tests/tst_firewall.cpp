#include "net/firewall.h"
#include "net/firewallcheck.h"
#include "net/firewallrules.h"
#include "tests/gate.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

using Rules = std::vector<FirewallRule>;
using Profiles = std::vector<FirewallProfile>;
// QTest keeps table cells in QVariants, so the two vector types must be known to the meta-type
// system before addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(Rules)
Q_DECLARE_METATYPE(Profiles)

namespace {

using Verdict = platform::FirewallView::Verdict;
using namespace std::chrono_literals;

// The profile values are single bits, so one rule can cover several: private and public together
// are 2 | 4 = 6. A current profile carries exactly one of them.
constexpr long domain = 1;
constexpr long privateProfile = 2;
constexpr long publicProfile = 4;
// IP protocol numbers. BOOTP runs over UDP, so a rule for TCP alone must not affect the verdict.
constexpr int tcp = 6;
constexpr int udp = 17;
constexpr int anyProtocol = 256;

// Judged as the program's own path. A rule counts for it when its application matches apart from
// case, or when it names no application and is not for a service.
const std::string ourPath = "C:\\Users\\op\\Downloads\\BOOTP Server Tool\\bootp-server-tool.exe";

// "Blocked by "R"", "NoRule", "Unknown: why", for messages that say it all.
QString textOf(const platform::FirewallView& view)
{
    // Indexed by the verdict's integer value, so the names must stand in the order of the enum; a
    // verdict added there needs its name at the same place here.
    static const char* const names[] = {"NotAsked", "NoFirewall", "Allowed",
                                        "Blocked",  "NoRule",     "Unknown"};
    QString text = QString::fromLatin1(names[int(view.verdict)]);
    if (!view.rule.empty())
        text += " by \"" + QString::fromStdString(view.rule) + '"';
    if (!view.reason.empty())
        text += ": " + QString::fromStdString(view.reason);
    return text;
}

// With defaultBlocks left true, a profile without a matching rule gives NoRule; with false it
// gives Allowed.
FirewallProfile on(long type, bool defaultBlocks = true)
{
    return {.type = type, .enabled = true, .defaultBlocksInbound = defaultBlocks};
}

// Stands in for the system's firewall: it holds each answer back until the test opens the gate,
// and counts how often it was asked.
struct GatedFirewall {
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);

    // A failing test still lets the check end.
    ~GatedFirewall() { gate->open(); }

    // The function returned shares ownership of the gate and the counter instead of pointing at
    // this object, so a check still running after the test has returned uses live memory.
    FirewallCheck::Asking asking() const
    {
        return [gate = gate, asked = asked] {
            // Counted before the wait, so a question shows up in the count even while it is held
            // at the gate.
            ++*asked;
            // If the wait ends with the gate still closed, the check answers Unknown, which fails
            // the comparison in the test instead of leaving a thread stuck.
            if (!gate->waitOpen())
                return platform::FirewallView{Verdict::Unknown, {}, "the test never opened"};
            return platform::FirewallView{Verdict::Blocked, "bootp-server-tool.exe", {}};
        };
    }
};

} // namespace

class TestFirewall : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each table row. The test's locals are gone
    // by then, so a GatedFirewall has opened its gate and a check left behind can finish before
    // the next test starts.
    void cleanup()
    {
        QVERIFY2(FirewallCheck::waitForAllChecks(15s), "a firewall check still runs 15 s on");
    }

    // Each row asks whether a rule's port text covers port 67, the port a BOOTP server listens on.
    void readsPorts_data()
    {
        QTest::addColumn<QString>("ports");
        QTest::addColumn<bool>("holds67");

        QTest::newRow("67") << "67" << true;
        QTest::newRow("every port") << "*" << true;
        QTest::newRow("none named") << "" << true;
        QTest::newRow("a range around it") << "60-70" << true;
        QTest::newRow("a range of it alone") << "67-67" << true;
        QTest::newRow("a range above") << "68-70" << false;
        // The bounds are not swapped: no port is both at least 70 and at most 60.
        QTest::newRow("a range backwards") << "70-60" << false;
        QTest::newRow("second in a list") << "68,67" << true;
        QTest::newRow("in a list with spaces") << "68, 67" << true;
        QTest::newRow("a list without it") << "68,69" << false;
        QTest::newRow("its digits in a longer port") << "6700" << false;
        QTest::newRow("another port") << "68" << false;
        // A dash alone does not make a range; both sides must be numbers.
        QTest::newRow("a keyword with a dash") << "RPC-EPMap" << false;
        QTest::newRow("a keyword") << "RPC" << false;
        // Too large even for 64 bits, and it ends in 067: the number must be turned down, not
        // wrapped around or cut to its last digits.
        QTest::newRow("a number too large") << "99999999999999999999067" << false;
    }
    void readsPorts()
    {
        QFETCH(QString, ports);
        QFETCH(bool, holds67);
        QCOMPARE(firewallPortsHold(ports.toStdString(), 67), holds67);
    }

    // Each row gives the rules, the current profiles and the expected text. Most rules are copies
    // of madeUdp or allowed with one thing changed, so a different verdict can only come from that
    // change.
    void judgesRules_data()
    {
        QTest::addColumn<Rules>("rules");
        QTest::addColumn<Profiles>("current");
        QTest::addColumn<QString>("answer");

        // What Windows makes for a program whose first start a user without
        // administrator rights could not allow: a block rule for TCP and UDP
        // each, named after the program, for the profile it was in.
        const FirewallRule madeUdp{.name = "bootp-server-tool.exe",
                                   .blocks = true,
                                   .profiles = publicProfile,
                                   .protocol = udp,
                                   .localPorts = "*",
                                   .application = ourPath};
        FirewallRule madeTcp = madeUdp;
        madeTcp.protocol = tcp;
        const FirewallRule allowed{.name = "BOOTP Server Tool",
                                   .profiles = privateProfile | publicProfile,
                                   .protocol = udp,
                                   .localPorts = "67",
                                   .application = ourPath};
        const FirewallRule otherProgram{.name = "other",
                                        .blocks = true,
                                        .protocol = udp,
                                        .localPorts = "*",
                                        .application = "C:\\other.exe"};

        QTest::newRow("the rules made at the first start")
            << Rules{madeTcp, madeUdp} << Profiles{on(publicProfile)}
            << "Blocked by \"bootp-server-tool.exe\"";
        QTest::newRow("an allowing rule")
            << Rules{allowed} << Profiles{on(publicProfile)} << "Allowed by \"BOOTP Server Tool\"";
        // The allowing rule stands first in the list, so the block must win by its kind and not by
        // its place.
        QTest::newRow("a block rule before an allowing one")
            << Rules{allowed, madeUdp} << Profiles{on(publicProfile)}
            << "Blocked by \"bootp-server-tool.exe\"";
        FirewallRule upperCase = allowed;
        upperCase.application = QString::fromStdString(ourPath).toUpper().toStdString();
        QTest::newRow("the path in other case") << Rules{upperCase} << Profiles{on(publicProfile)}
                                                << "Allowed by \"BOOTP Server Tool\"";
        FirewallRule anyProgram = allowed;
        anyProgram.application.clear();
        QTest::newRow("a rule for any program") << Rules{anyProgram} << Profiles{on(publicProfile)}
                                                << "Allowed by \"BOOTP Server Tool\"";
        FirewallRule copyElsewhere = allowed;
        copyElsewhere.application = "C:\\Tools\\bootp-server-tool.exe";
        QTest::newRow("a rule for a copy elsewhere")
            << Rules{copyElsewhere} << Profiles{on(publicProfile)} << "NoRule";
        QTest::newRow("another program's rule")
            << Rules{otherProgram} << Profiles{on(publicProfile)} << "NoRule";
        QTest::newRow("no rule, the default allows")
            << Rules{} << Profiles{on(publicProfile, false)} << "Allowed";
        QTest::newRow("no rule, the default blocks")
            << Rules{} << Profiles{on(publicProfile)} << "NoRule";

        // Here and in the next rows the profile blocks by default, so a rule that is passed over
        // shows as NoRule, while one that still counted would show as Blocked.
        FirewallRule off = madeUdp;
        off.enabled = false;
        QTest::newRow("a block rule that is off")
            << Rules{off} << Profiles{on(publicProfile)} << "NoRule";
        FirewallRule outbound = madeUdp;
        outbound.inbound = false;
        QTest::newRow("a block rule for outgoing datagrams")
            << Rules{outbound} << Profiles{on(publicProfile)} << "NoRule";
        QTest::newRow("a block rule for TCP alone")
            << Rules{madeTcp} << Profiles{on(publicProfile)} << "NoRule";
        // Protocol 256 is not equal to UDP's 17, so it has to be recognised as covering every
        // protocol.
        FirewallRule anyProtocolRule = madeUdp;
        anyProtocolRule.protocol = anyProtocol;
        anyProtocolRule.localPorts.clear();
        QTest::newRow("a block rule for any protocol")
            << Rules{anyProtocolRule} << Profiles{on(publicProfile)}
            << "Blocked by \"bootp-server-tool.exe\"";
        FirewallRule longerPort = madeUdp;
        longerPort.localPorts = "6700";
        QTest::newRow("a block rule for port 6700")
            << Rules{longerPort} << Profiles{on(publicProfile)} << "NoRule";
        FirewallRule inRange = madeUdp;
        inRange.localPorts = "60-70";
        QTest::newRow("a block rule for a range") << Rules{inRange} << Profiles{on(publicProfile)}
                                                  << "Blocked by \"bootp-server-tool.exe\"";
        FirewallRule service = madeUdp;
        service.application.clear();
        service.forService = true;
        QTest::newRow("a block rule for a service")
            << Rules{service} << Profiles{on(publicProfile)} << "NoRule";

        // The rule is for profile 4 and the current one is 2, so no bit is shared and the
        // profile's default decides.
        QTest::newRow("a block rule of a profile not current")
            << Rules{madeUdp} << Profiles{on(privateProfile, false)} << "Allowed";
        QTest::newRow("a block rule of one of two current profiles")
            << Rules{madeUdp} << Profiles{on(privateProfile), on(publicProfile)}
            << "Blocked by \"bootp-server-tool.exe\"";
        FirewallRule privateOnly = allowed;
        privateOnly.profiles = privateProfile;
        // Every current profile has to let the datagrams in. Private has a rule, but public has
        // none and blocks by default, so the whole answer is NoRule.
        QTest::newRow("allowed in one current profile, no rule in the other")
            << Rules{privateOnly} << Profiles{on(privateProfile), on(publicProfile)} << "NoRule";
        // The domain profile lets them in without a rule, so the name reported is that of the rule
        // in the private one.
        QTest::newRow("allowed in one, the other's default allows")
            << Rules{privateOnly} << Profiles{on(privateProfile), on(domain, false)}
            << "Allowed by \"BOOTP Server Tool\"";

        FirewallProfile publicOff = on(publicProfile);
        publicOff.enabled = false;
        QTest::newRow("the firewall off") << Rules{madeUdp} << Profiles{publicOff} << "NoFirewall";
        // The profile that is off is left out, and with it the block rule made for it; the private
        // profile's default then gives Allowed.
        QTest::newRow("the firewall off in one of two")
            << Rules{madeUdp} << Profiles{publicOff, on(privateProfile, false)} << "Allowed";
        FirewallProfile shieldsUp = on(publicProfile);
        shieldsUp.blocksAllInbound = true;
        // The block comes from the profile itself, so no rule is named, although an allowing rule
        // matches.
        QTest::newRow("all incoming blocked, allowed programs too")
            << Rules{allowed} << Profiles{shieldsUp} << "Blocked";
        QTest::newRow("no current profile")
            << Rules{allowed} << Profiles{} << "Unknown: the firewall names no current profile";
    }
    void judgesRules()
    {
        QFETCH(Rules, rules);
        QFETCH(Profiles, current);
        QFETCH(QString, answer);
        QCOMPARE(textOf(judgeFirewall(rules, current, ourPath)), answer);
    }

    // The system's own answer, whatever it is, said plainly. Wine's hnetcfg
    // knows no profiles (E_NOTIMPL): Unknown, "Not implemented", there.
    void asksTheSystem()
    {
        // The verdict depends on the machine, so it is logged with the time it took, and only what
        // holds everywhere is checked.
        QElapsedTimer timer;
        timer.start();
        const platform::FirewallView view = platform::firewallForBootpPort();
        qInfo("the firewall, asked here: %s (%lld ms)", qPrintable(textOf(view)), timer.elapsed());
#ifdef Q_OS_WIN
        QVERIFY(view.verdict != Verdict::NotAsked);
        if (view.verdict == Verdict::Unknown)
            QVERIFY2(!view.reason.empty(), "an unknown answer says why");
#else
        QCOMPARE(textOf(view), QStringLiteral("NotAsked"));
#endif
        // And on a thread of its own, as the window asks.
        FirewallCheck check;
        QSignalSpy spy(&check, &FirewallCheck::answered);
        check.ask();
        QVERIFY2(spy.wait(30000), "no answer from the firewall's own check within 30 s");
        // Only the part before the first colon is compared, so the two answers must agree on
        // verdict and rule but may word a reason differently.
        QCOMPARE(textOf(spy.at(0).at(0).value<platform::FirewallView>()).section(':', 0, 0),
                 textOf(view).section(':', 0, 0));
    }

    void answersWithoutBlocking()
    {
        const GatedFirewall firewall;
        FirewallCheck check(firewall.asking());
        QSignalSpy spy(&check, &FirewallCheck::answered);
        // Returns while the firewall cannot answer.
        check.ask();
        // The gate is still closed here, so the check cannot have finished, and ask must have
        // returned without waiting for it.
        QVERIFY(check.isAsking());
        firewall.gate->open();
        QVERIFY2(spy.wait(10000), "no answer within 10 s of the firewall's");
        QCOMPARE(textOf(spy.at(0).at(0).value<platform::FirewallView>()),
                 QStringLiteral("Blocked by \"bootp-server-tool.exe\""));
        QVERIFY(!check.isAsking());
    }

    void asksOnceWhileAsking()
    {
        const GatedFirewall firewall;
        FirewallCheck check(firewall.asking());
        QSignalSpy spy(&check, &FirewallCheck::answered);
        check.ask();
        // Asked again while the first question is held at the gate: this must not start a second
        // one.
        check.ask();
        firewall.gate->open();
        QVERIFY2(spy.wait(10000), "no answer within 10 s of the firewall's");
        // A second check, had one been started, would end here, and sending the posted events
        // would deliver its answer. Only then do the counts of one prove anything.
        QVERIFY2(FirewallCheck::waitForAllChecks(10s), "a check still runs 10 s after an answer");
        QCoreApplication::sendPostedEvents();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(firewall.asked->load(), 1);

        // Once answered, it asks again.
        check.ask();
        // The gate stays open after the first round, so this answer comes without further help,
        // and the counter goes from 1 to 2.
        QVERIFY2(spy.wait(10000), "no second answer within 10 s");
        QCOMPARE(firewall.asked->load(), 2);
    }

    void goesWhileTheFirewallIsSlow()
    {
        const GatedFirewall firewall;
        // Made with new so that the test can delete it while its question is still held at the
        // gate.
        auto* check = new FirewallCheck(firewall.asking());
        bool told = false;
        connect(check, &FirewallCheck::answered, this, [&told] { told = true; });
        check->ask();
        QElapsedTimer timer;
        timer.start();
        // A destructor that waited for its thread would be stuck here, since the gate opens only
        // further down.
        delete check;
        const qint64 deleting = timer.elapsed();
        QVERIFY2(deleting < 1000, qPrintable(QString("deleting took %1 ms").arg(deleting)));

        firewall.gate->open();
        QVERIFY2(FirewallCheck::waitForAllChecks(10s),
                 "the check left behind still runs 10 s after the firewall answered");
        // An answer posted to this thread would be delivered now, so told staying false shows that
        // none reaches a deleted check's listeners.
        QCoreApplication::sendPostedEvents();
        QVERIFY2(!told, "the answer was told after its check was deleted");
    }

    void saysWhatTheFirewallThrew()
    {
        // The exception is thrown inside the check's own run. It must come back as an Unknown
        // answer with the exception's text as its reason, not end the program.
        FirewallCheck check(
            []() -> platform::FirewallView { throw std::runtime_error("COM is gone"); });
        QSignalSpy spy(&check, &FirewallCheck::answered);
        check.ask();
        QVERIFY2(spy.wait(10000), "no answer within 10 s");
        QCOMPARE(textOf(spy.at(0).at(0).value<platform::FirewallView>()),
                 QStringLiteral("Unknown: COM is gone"));
    }
};

// Runs without a GUI, but with the QCoreApplication whose event loop the spies wait in.
QTEST_GUILESS_MAIN(TestFirewall)
#include "tst_firewall.moc"
