/*
 * Tests the neighbour probe from the bytes up: netlink datagrams built by hand go through the
 * readers, the dumps they yield go through a watch that judges them, and NeighbourCheck is driven
 * with a probe function held at a gate. On Linux, platform::askNeighbour then runs against a real
 * link whose far end lives in a second network namespace. Results are mostly compared as text, so
 * one mismatch shows state, MACs, age and reason together. Cleanup after each test waits for
 * running probes before it removes the link and ends the box's process.
 */
#include "net/neighbourcheck.h"
#include "net/neighbours.h"
#include "tests/gate.h"
#include "tests/netlinkmessages.h"
#include "tests/ownnetwork.h"
#ifdef Q_OS_LINUX
#include "net/neighbourtable_linux.h"
#endif

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

using namespace std::chrono_literals;
using State = platform::Neighbour::State;

// The result is in host byte order, so adding 1 gives the next address, which the flood test uses
// to make 200 different ones. Text that is no IPv4 address gives 0.
std::uint32_t ipv4(const char* text)
{
    return QHostAddress(QString::fromLatin1(text)).toIPv4Address();
}

// Two lower-case hex digits per octet, joined by colons: the form `ip link` prints, so a result
// can be compared with boxMac_ as it is.
QString macText(const platform::Mac& mac)
{
    QStringList octets;
    for (std::uint8_t octet : mac)
        octets << QStringLiteral("%1").arg(octet, 2, 16, QLatin1Char('0'));
    return octets.join(':');
}

// "Answers 02:00:00:00:00:21 confirmed 1500 ms ago, also at 192.168.1.1",
// "NoAnswer: why", for messages that say it all.
QString textOf(const platform::Neighbour& neighbour)
{
    // Indexed by the state's number without a range check, so the names must keep the order of the
    // enumerators, and a new state needs its name here.
    static const char* const names[] = {"Answers", "NoAnswer", "CannotAsk"};
    QString text = QString::fromLatin1(names[int(neighbour.state)]);
    QStringList macs;
    // The order of the MACs is kept, so "A then B" tells which was seen first.
    for (const platform::Mac& mac : neighbour.macs)
        macs << macText(mac);
    if (!macs.isEmpty())
        text += ' ' + macs.join(" then ");
    // The age is written for an answer alone, and just when one is known; the gated probe sets
    // none, so its text ends after the MAC.
    if (neighbour.state == State::Answers && neighbour.sinceConfirmed)
        text += QStringLiteral(" confirmed %1 ms ago").arg(neighbour.sinceConfirmed->count());
    QStringList others;
    for (std::uint32_t address : neighbour.alsoAt)
        others << QHostAddress(address).toString();
    if (!others.isEmpty())
        text += ", also at " + others.join(' ');
    if (!neighbour.reason.empty())
        text += ": " + QString::fromStdString(neighbour.reason);
    return text;
}

#ifdef Q_OS_LINUX

// Messages as the kernel's neighbour dumps carry them, in its byte order (a
// little-endian machine's here), as `ip neigh` shows them after a datagram
// to each address, in a namespace where the box's link is link 3.
const Bytes reachable21 = {
    76, 0,    0, 0, 28,   0,    2, 0,  // nlmsg_len 76, RTM_NEWNEIGH, NLM_F_MULTI
    7,  0,    0, 0, 0x90, 0x7e, 0, 0,  // nlmsg_seq 7, nlmsg_pid
    2,  0,    0, 0,                    // ndm_family AF_INET, pad
    3,  0,    0, 0,                    // ndm_ifindex 3
    2,  0,    0, 1,                    // NUD_REACHABLE, ndm_flags 0, RTN_UNICAST
    8,  0,    1, 0, 192,  168,  1, 21, // NDA_DST 192.168.1.21
    10, 0,    2, 0, 0x02, 0,    0, 0,  // NDA_LLADDR 02:00:00:00:00:21, padded
    0,  0x21, 0, 0,                    //
    8,  0,    4, 0, 1,    0,    0, 0,  // NDA_PROBES 1
    20, 0,    3, 0,                    // NDA_CACHEINFO
    12, 0,    0, 0, 12,   0,    0, 0,  //   ndm_confirmed 12 ticks, ndm_used 12
    12, 0,    0, 0, 1,    0,    0, 0,  //   ndm_updated 12, ndm_refcnt 1
};

// The other states of the same entry: offset 24 holds ndm_state.
Bytes inState(Bytes message, std::uint16_t state)
{
    // ndm_state takes two bytes, low byte first: 0x80 is stored as 0x80, 0. The message came by
    // value, so the shared fixture keeps its own state.
    message[24] = static_cast<std::uint8_t>(state);
    message[25] = static_cast<std::uint8_t>(state >> 8);
    return message;
}

// Without NDA_LLADDR, as the kernel sends an entry that has no MAC.
const Bytes incomplete21 = {
    64, 0, 0, 0, 28,   0,    2, 0,  // nlmsg_len 64, RTM_NEWNEIGH, NLM_F_MULTI
    7,  0, 0, 0, 0x90, 0x7e, 0, 0,  // nlmsg_seq 7, nlmsg_pid
    2,  0, 0, 0,                    // AF_INET
    3,  0, 0, 0,                    // ndm_ifindex 3
    1,  0, 0, 1,                    // NUD_INCOMPLETE, RTN_UNICAST
    8,  0, 1, 0, 192,  168,  1, 21, // NDA_DST 192.168.1.21
    8,  0, 4, 0, 3,    0,    0, 0,  // NDA_PROBES 3
    20, 0, 3, 0,                    // NDA_CACHEINFO
    0,  0, 0, 0, 0,    0,    0, 0,  //   ndm_confirmed 0, ndm_used 0
    0,  0, 0, 0, 1,    0,    0, 0,  //   ndm_updated 0, ndm_refcnt 1
};

using netlinkmessages::done;
using netlinkmessages::failedDone;
using netlinkmessages::interruptedDone;

// The kernel's answer to RTM_GETROUTE for 10.9.9.9: through 192.168.1.1 on link 3.
const Bytes routedRoute = {
    52,  0,  0, 0, 24,  0,   2, 0, // nlmsg_len 52, RTM_NEWROUTE
    1,   0,  0, 0, 0,   0,   0, 0, // nlmsg_seq 1, nlmsg_pid
    2,   32, 0, 0,                 // AF_INET, rtm_dst_len 32
    254, 0,  0, 1,                 // main, unspec, universe, RTN_UNICAST
    0,   2,  0, 0,                 // rtm_flags RTM_F_CLONED
    8,   0,  1, 0, 10,  9,   9, 9, // RTA_DST 10.9.9.9
    8,   0,  4, 0, 3,   0,   0, 0, // RTA_OIF 3
    8,   0,  5, 0, 192, 168, 1, 1, // RTA_GATEWAY 192.168.1.1
};

// The error is a negative number in two's complement: 0xffffff9b is 155 - 256 = -101. The length
// 36 is 16 for the header, 4 for the error and 16 for the request's header.
const Bytes unreachableRoute = {
    36,   0,    0,    0,    2,  0, 0, 0, // nlmsg_len 36, NLMSG_ERROR
    1,    0,    0,    0,    0,  0, 0, 0, // nlmsg_seq 1, nlmsg_pid
    0x9b, 0xff, 0xff, 0xff,              // error -ENETUNREACH (101)
    16,   0,    0,    0,    26, 0, 1, 0, // the request
    1,    0,    0,    0,    0,  0, 0, 0, //   nlmsg_seq 1
};

// Puts messages behind one another in one datagram, as a dump sends them. No padding is added, so
// each message's length must be a multiple of 4 for the next to start where a reader looks; 76 and
// 64 are.
Bytes operator+(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// BYTES with BYTE at AT.
Bytes with(Bytes bytes, std::size_t at, std::uint8_t byte)
{
    // The offset must lie within the bytes, as nothing checks it. Lengths in the message are not
    // adjusted, which the tests for malformed messages rely on.
    bytes[at] = byte;
    return bytes;
}

// The entry for another address (NDA_DST's last octet at 35) or link (24 - 4).
Bytes forAddress(const Bytes& message, std::uint8_t last)
{
    // The attributes start at 28, after 16 bytes of nlmsghdr and 12 of ndmsg. NDA_DST's own header
    // takes 28 to 31 and the address 32 to 35.
    return with(message, 35, last);
}
// Sets the low byte of ndm_ifindex alone, which is enough because the fixtures' index is 3 and its
// upper bytes are 0.
Bytes onLink(const Bytes& message, std::uint8_t link)
{
    return with(message, 20, link);
}
// The entry with another MAC (NDA_LLADDR's last octet at 45).
Bytes withMac(const Bytes& message, std::uint8_t last)
{
    // NDA_LLADDR starts at 36, so its six octets lie at 40 to 45.
    return with(message, 45, last);
}

// A value outside the enumeration gives an empty string, which equals none of the expected texts
// and so fails the comparison.
QString textOf(netlink::Reading reading)
{
    switch (reading) {
    case netlink::Reading::More:
        return QStringLiteral("more");
    case netlink::Reading::Done:
        return QStringLiteral("done");
    case netlink::Reading::Failed:
        return QStringLiteral("failed");
    }
    return {};
}

#endif // Q_OS_LINUX

// A probe whose end the test decides: each call counts itself, then blocks until the gate opens.
// The gate and counters are shared with the function handed out, so a probe that outlives this
// object, or the NeighbourCheck that started it, still has them.
struct GatedLink {
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> atOnce = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> mostAtOnce = std::make_shared<std::atomic<int>>(0);

    // A failing test still lets the probes end.
    ~GatedLink() { gate->open(); }

    // Captures copies of the shared pointers and not `this`; a probe may still be leaving the gate
    // after the destructor has opened it. Calls may run on several threads at once, hence the
    // atomics.
    NeighbourCheck::Asking asking() const
    {
        return [gate = gate, asked = asked, atOnce = atOnce,
                most = mostAtOnce](std::uint32_t, int interfaceIndex, std::chrono::milliseconds) {
            // Counted before the gate, so a test can wait for a probe to have begun while it is
            // still held.
            ++*asked;
            const int now = ++*atOnce;
            // Raises the maximum to this call's count without a lock. With now 3 and a stored 2
            // the exchange writes 3; if another thread stored 4 meanwhile, the exchange fails,
            // loads 4 into seen, and the loop ends as 3 > 4 is false. A spurious failure just goes
            // round again.
            for (int seen = *most; now > seen && !most->compare_exchange_weak(seen, now);) {
            }
            platform::Neighbour neighbour;
            neighbour.interfaceIndex = interfaceIndex;
            if (gate->waitOpen()) {
                neighbour.state = State::Answers;
                neighbour.macs = {platform::Mac{2, 0, 0, 0, 0, 0x21}};
            } else {
                // Reached when the wait ends without the gate having opened; the reason then shows
                // up in the text a test compares.
                neighbour.reason = "the test never opened";
            }
            --*atOnce;
            return neighbour;
        };
    }
};

// Runs a command of the test's own network set-up; "" when it succeeded,
// else what it said.
QString run(const QString& command)
{
    // Split at each single space and started without a shell, so quotes, pipes and arguments that
    // contain spaces do not work here.
    const QStringList words = command.split(' ');
    QProcess process;
    // Error output is merged in, so the text returned on failure includes what the command wrote
    // to stderr.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(words.first(), words.mid(1));
    // A command that cannot start, runs over 10 s, crashes or exits with a code other than 0
    // counts as failed. One still running then is killed as the QProcess goes out of scope.
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return command + ": " +
               (process.error() == QProcess::FailedToStart ? QStringLiteral("could not start")
                                                           : QString(process.readAll()));
    return {};
}

} // namespace

// Slots ending in _data supply the rows for the slot of the same name, which runs once per row
// with cleanup() after it. The members at the end hold the network set-up of the row that is
// running, if it made one.
class TestNeighbours : public QObject {
    Q_OBJECT

private slots:
    // Runs after the test function has returned, so a local GatedLink has already opened its gate
    // and its probes can end. Waiting for them first keeps a probe of one test from running on
    // into the next, or from losing its link halfway.
    void cleanup()
    {
        QVERIFY2(NeighbourCheck::waitForAllProbes(15s), "a probe still runs 15 s on");
        // Deleting N takes its peer Nb along, as the two are a veth pair. The result is ignored:
        // madeLink_ is set before the set-up commands run, so N may not exist if the first of them
        // failed.
        if (madeLink_) {
            madeLink_ = false;
            run(QStringLiteral("ip link del N"));
        }
        // Separate from the link, since the process exists even when set-up stopped before the
        // first `ip` command. The wait lets it be gone before the next row starts its own.
        if (box_) {
            box_->kill();
            box_->waitForFinished(5000);
            box_.reset();
        }
    }

#ifdef Q_OS_LINUX
    void readsNeighbourDumps_data()
    {
        QTest::addColumn<Bytes>("datagram");
        QTest::addColumn<QString>("reading");
        QTest::addColumn<QStringList>("entries");

        // The fixtures give 12 ticks and the expected age is 120 ms, so a tick counts as 10 ms.
        QTest::newRow("an entry with a MAC")
            << reachable21 + done << "done"
            << QStringList{"192.168.1.21 dev 3 state 2 02:00:00:00:00:21 confirmed 120 ms ago"};
        // Without a closing message the dump goes on in a further datagram, hence "more".
        QTest::newRow("an entry without one")
            << incomplete21 << "more"
            << QStringList{"192.168.1.21 dev 3 state 1 confirmed 0 ms ago"};
        // Offset 8 is nlmsg_seq. Entry and end both carry 6 while the reader is asked for 7, so
        // neither counts: the foreign end does not finish the dump, and the entry after it is
        // still read.
        QTest::newRow("another dump's messages")
            << with(reachable21, 8, 6) + with(done, 8, 6) + incomplete21 << "more"
            << QStringList{"192.168.1.21 dev 3 state 1 confirmed 0 ms ago"};
        // Offset 16 is ndm_family, and 10 is AF_INET6. The rest of the message stays as it was, so
        // the family alone must rule it out.
        QTest::newRow("an IPv6 entry is passed over")
            << with(reachable21, 16, 10) + done << "done" << QStringList{};
        QTest::newRow("a dump the kernel ended with an error")
            << failedDone << "failed" << QStringList{};
    }

    void readsNeighbourDumps()
    {
        QFETCH(Bytes, datagram);
        QFETCH(QString, reading);
        QFETCH(QStringList, entries);

        // The 7 passed below is the nlmsg_seq the fixtures carry; with another number their
        // messages would be passed over.
        netlink::NeighbourDump dump;
        QCOMPARE(textOf(netlink::readNeighbours(datagram, 7, dump)), reading);
        QStringList texts;
        for (const netlink::NeighbourEntry& entry : dump.entries) {
            QString text = QHostAddress(entry.address).toString() + " dev " +
                           QString::number(entry.interfaceIndex) + " state " +
                           QString::number(entry.state);
            if (entry.mac)
                text += ' ' + macText(*entry.mac);
            if (entry.sinceConfirmed)
                text += QStringLiteral(" confirmed %1 ms ago").arg(entry.sinceConfirmed->count());
            texts << text;
        }
        QCOMPARE(texts, entries);
        // Holds for each row, the failed dump too: a dump that ended in an error is not thereby an
        // interrupted one.
        QVERIFY(!dump.interrupted);
    }

    // Each cut datagram is a buffer of exactly its own size, so that a read
    // past its end is one the sanitizers see.
    void failsOnATruncatedMessage_data()
    {
        QTest::addColumn<Bytes>("datagram");

        // 10 bytes are fewer than the 16 of an nlmsghdr, so even the sequence number is
        // incomplete.
        QTest::newRow("cut mid-header") << Bytes(reachable21.begin(), reachable21.begin() + 10);
        QTest::newRow("cut short of its length")
            << Bytes(reachable21.begin(), reachable21.begin() + 60);
        // The length is set to 24 to match the buffer, so the message as such is whole, yet only 8
        // of ndmsg's 12 bytes are there. The fixed part needs a check of its own.
        QTest::newRow("cut before ndmsg's end")
            << with(Bytes(reachable21.begin(), reachable21.begin() + 24), 0, 24);
        // The attribute at 36 claims 44 bytes where 76 - 36 = 40 are left.
        QTest::newRow("an attribute past the message's end") << with(reachable21, 36, 44);
        // The attribute at 28 claims 2 bytes, less than the 4 of its own header. A reader that
        // stepped on by such a length would land inside that header.
        QTest::newRow("an attribute shorter than its header") << with(reachable21, 28, 2);
    }

    void failsOnATruncatedMessage()
    {
        QFETCH(Bytes, datagram);

        netlink::NeighbourDump dump;
        QCOMPARE(textOf(netlink::readNeighbours(datagram, 7, dump)), QStringLiteral("failed"));
    }

    // A change during the dump does not make the reading fail: the entries are there and the end
    // was reached, and the flag tells the caller they may not fit together.
    void marksATableChangedWhileRead()
    {
        netlink::NeighbourDump dump;
        QCOMPARE(textOf(netlink::readNeighbours(reachable21 + interruptedDone, 7, dump)),
                 QStringLiteral("done"));
        QVERIFY(dump.interrupted);
    }

    void readsTheRouteToAnAddress_data()
    {
        QTest::addColumn<Bytes>("datagram");
        QTest::addColumn<QString>("route");

        QTest::newRow("through a router") << routedRoute << "type 1 dev 3 via 192.168.1.1";
        // 52 - 8 = 44 bytes leave out the last attribute, RTA_GATEWAY, which is how a destination
        // on the link itself looks.
        QTest::newRow("on the link")
            << Bytes(routedRoute.begin(), routedRoute.begin() + 44) << "type 1 dev 3";
        // An error from the kernel is a complete answer: the reading is "done" and the error
        // arrives as the positive 101.
        QTest::newRow("no route") << unreachableRoute << "error 101";
    }

    void readsTheRouteToAnAddress()
    {
        QFETCH(Bytes, datagram);
        QFETCH(QString, route);

        // The cut fixture's length says so too.
        if (datagram.size() == 44)
            datagram[0] = 44;
        // The route fixtures carry nlmsg_seq 1, so that is the number asked for.
        netlink::RouteTo to;
        QCOMPARE(textOf(netlink::readRoute(datagram, 1, to)), QStringLiteral("done"));
        QString text = to.error
                           ? QStringLiteral("error %1").arg(to.error)
                           : QStringLiteral("type %1 dev %2").arg(to.type).arg(to.interfaceIndex);
        // A gateway of 0 means that the route names none.
        if (to.gateway)
            text += " via " + QHostAddress(to.gateway).toString();
        QCOMPARE(text, route);
    }

    // What one probe makes of the table, dump by dump, until it answers.
    void judgesTheTable_data()
    {
        // Each element of "dumps" is one complete dump, as one look at the table gives it. In a
        // row with several, the watch must stay silent until the last; a row with one hands it
        // over as the last straight away.
        QTest::addColumn<QList<Bytes>>("dumps");
        QTest::addColumn<QString>("answer");

        const QString box = QStringLiteral("02:00:00:00:00:21");
        QTest::newRow("an entry with a MAC")
            << QList<Bytes>{reachable21 + done} << "Answers " + box + " confirmed 120 ms ago";
        QTest::newRow("FAILED, at once")
            << QList<Bytes>{inState(incomplete21, 0x20) + done}
            << "NoAnswer: no answer to the kernel's ARP requests (FAILED)";
        QTest::newRow("INCOMPLETE until the wait's end")
            << QList<Bytes>{incomplete21 + done, incomplete21 + done}
            << "NoAnswer: no answer yet to the kernel's ARP requests (INCOMPLETE)";
        // The first dump has no MAC yet, and since it is not the last, the watch must go on
        // waiting and not report NoAnswer.
        QTest::newRow("INCOMPLETE, then an answer")
            << QList<Bytes>{incomplete21 + done, reachable21 + done}
            << "Answers " + box + " confirmed 120 ms ago";
        QTest::newRow("another address")
            << QList<Bytes>{forAddress(reachable21, 22) + done, forAddress(reachable21, 22) + done}
            << "NoAnswer: the neighbour table has no entry for it";
        QTest::newRow("another link")
            << QList<Bytes>{onLink(reachable21, 4) + done, onLink(reachable21, 4) + done}
            << "NoAnswer: the neighbour table has no entry for it";
        // The datagram put the stale entry to DELAY; the kernel asks again
        // only 5 s on, so its MAC is the one from before, and says how old.
        QTest::newRow("a stale entry from before")
            << QList<Bytes>{inState(reachable21, 0x08) + done, inState(reachable21, 0x08) + done}
            << "Answers " + box + " confirmed 120 ms ago";
        // The stale entry gives the first MAC and the reachable one the second, so the watch has
        // to remember what earlier dumps showed.
        QTest::newRow("a MAC that changed while watched")
            << QList<Bytes>{inState(reachable21, 0x08) + done, withMac(reachable21, 0x22) + done}
            << "Answers " + box + " then 02:00:00:00:00:22 confirmed 120 ms ago";
        // Three entries: the ones ending in .1 and .21 share a MAC, the one ending in .30 has
        // another. Only the first is named as "also at"; the address asked about is not listed as
        // its own double.
        QTest::newRow("a MAC that answers for several addresses (proxy ARP)")
            << QList<Bytes>{forAddress(reachable21, 1) + reachable21 +
                            forAddress(withMac(reachable21, 0x22), 30) + done}
            << "Answers " + box + " confirmed 120 ms ago, also at 192.168.1.1";
        QTest::newRow("a permanent entry")
            << QList<Bytes>{inState(reachable21, 0x80) + done}
            << "CannotAsk: the neighbour table has a permanent entry for it "
               "(02:00:00:00:00:21), which the kernel never asks the link about";
        QTest::newRow("a link without ARP") << QList<Bytes>{inState(incomplete21, 0x40) + done}
                                            << "CannotAsk: the link does not use ARP";
    }

    void judgesTheTable()
    {
        QFETCH(QList<Bytes>, dumps);
        QFETCH(QString, answer);

        // Asks about one address on link 3, the index the fixtures carry, so the "another link"
        // row, moved to 4, must find nothing.
        netlink::NeighbourWatch watch(ipv4("192.168.1.21"), 3);
        std::optional<platform::Neighbour> neighbour;
        // Stops at the first answer, as a probe would. The watch is kept across the dumps since
        // its judgement may rest on earlier ones.
        for (qsizetype i = 0; i < dumps.size() && !neighbour; ++i) {
            netlink::NeighbourDump dump;
            QCOMPARE(textOf(netlink::readNeighbours(dumps[i], 7, dump)), QStringLiteral("done"));
            // The second argument is true for the last dump alone and tells the watch that the
            // wait is over, so it must decide on what it has.
            neighbour = watch.take(dump, i == dumps.size() - 1);
            if (i < dumps.size() - 1 && neighbour)
                QFAIL(qPrintable("answered early: " + textOf(*neighbour)));
        }
        QVERIFY(neighbour);
        QCOMPARE(textOf(*neighbour), answer);
        // The link is reported whatever the outcome, also when the table had no entry on it.
        QCOMPARE(neighbour->interfaceIndex, 3);
    }
#endif // Q_OS_LINUX

    // Requests for an address that is being probed join that probe: 1000 of them lead to one call
    // and one signal. The gate stays shut until all have been made, so none can come after the
    // probe's end.
    void asksOncePerAddressAtATime()
    {
        GatedLink link;
        NeighbourCheck check(link.asking(), {});
        QSignalSpy answered(&check, &NeighbourCheck::answered);
        for (int i = 0; i < 1000; ++i)
            check.ask(ipv4("192.168.1.21"), 3);
        QVERIFY(check.isAsking(ipv4("192.168.1.21"), 3));
        // The probe starts on another thread, so the count may still be 0 when ask() returns.
        QTRY_COMPARE_WITH_TIMEOUT(link.asked->load(), 1, 5000);
        link.gate->open();
        // wait() sees only signals emitted while it runs. That works because the answer is
        // delivered through this thread's event loop, not at the moment the gate opens.
        QVERIFY2(answered.wait(5000), "no answer within 5 s");
        QCOMPARE(answered.size(), 1);
        QCOMPARE(answered.first().at(0).value<std::uint32_t>(), ipv4("192.168.1.21"));
        QCOMPARE(answered.first().at(1).toInt(), 3);
        QCOMPARE(textOf(answered.first().at(2).value<platform::Neighbour>()),
                 QStringLiteral("Answers 02:00:00:00:00:21"));
        QVERIFY(!check.isAsking(ipv4("192.168.1.21"), 3));
        QCOMPARE(link.asked->load(), 1);
    }

    // Within the interval the last result is given again without a new probe, but each request
    // still gets its own signal: 1 + 100 = 101. That differs from requests made during a probe,
    // which share one.
    void answersFromTheLastProbeWithinTheInterval()
    {
        GatedLink link;
        link.gate->open();
        NeighbourCheck check(link.asking(), {.wait = 100ms, .interval = 600ms});
        QSignalSpy answered(&check, &NeighbourCheck::answered);
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        check.ask(ipv4("192.168.1.21"));
        QVERIFY2(answered.wait(5000), "no answer within 5 s");
        for (int i = 0; i < 100; ++i)
            check.ask(ipv4("192.168.1.21"));
        QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 101, 5000);
        // On a slow machine the 600 ms may have passed in between, and a second probe would then
        // be right; the count is compared only if they have not.
        if (sinceFirst.elapsed() < 600)
            QCOMPARE(link.asked->load(), 1);
        // Another address is its own question.
        check.ask(ipv4("192.168.1.22"));
        QTRY_COMPARE_WITH_TIMEOUT(link.asked->load(), 2, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 102, 5000);
        // 700 ms exceed the 600 ms interval, so the result has expired and the next request must
        // start a third probe.
        QTest::qWait(700);
        check.ask(ipv4("192.168.1.21"));
        QTRY_COMPARE_WITH_TIMEOUT(link.asked->load(), 3, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 103, 5000);
    }

    // A flood of requests for ever other addresses: a few probes at once,
    // the rest in turn.
    void aFloodStartsFewProbesAtOnce()
    {
        GatedLink link;
        NeighbourCheck check(link.asking(), {.wait = 100ms, .interval = 5s, .atOnce = 4});
        QSignalSpy answered(&check, &NeighbourCheck::answered);
        for (int i = 0; i < 200; ++i)
            check.ask(ipv4("10.0.0.0") + i);
        // With the gate shut no probe ends, so four fill the places. The further 50 ms give a
        // fifth the time to show itself if the limit did not hold.
        QTRY_COMPARE_WITH_TIMEOUT(link.asked->load(), 4, 5000);
        QTest::qWait(50);
        QCOMPARE(link.asked->load(), 4);
        link.gate->open();
        QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 200, 10000);
        // The requests held back are queued and not dropped: each of the 200 addresses gets a
        // probe once the gate is open.
        QCOMPARE(link.asked->load(), 200);
        QVERIFY2(link.mostAtOnce->load() <= 4, qPrintable(QString::number(*link.mostAtOnce)));
    }

    // Deleting the check must neither wait for a probe nor let its result through. The probe is
    // known to be blocked first, the deletion is timed while it still is, and only then may it
    // finish.
    void deletedWhileAProbeRuns()
    {
        GatedLink link;
        auto check = std::make_unique<NeighbourCheck>(link.asking(), NeighbourCheck::Timing{});
        QSignalSpy answered(check.get(), &NeighbourCheck::answered);
        check->ask(ipv4("192.168.1.21"));
        QTRY_COMPARE_WITH_TIMEOUT(link.asked->load(), 1, 5000);
        QElapsedTimer deleting;
        deleting.start();
        check.reset();
        QVERIFY2(deleting.elapsed() < 100, qPrintable(QString::number(deleting.elapsed())));
        link.gate->open();
        // Static, so it can be called though the check is gone. The events are processed after it,
        // so that a result the probe had queued would show up in the spy.
        QVERIFY2(NeighbourCheck::waitForAllProbes(5s), "the probe did not end within 5 s");
        QCoreApplication::processEvents();
        QCOMPARE(answered.size(), 0);
    }

    void aProbeThatThrowsCannotAsk()
    {
        // The return type has to be written out: a body that only throws would be deduced to
        // return void.
        NeighbourCheck check(
            [](std::uint32_t, int, std::chrono::milliseconds) -> platform::Neighbour {
                throw std::runtime_error("no netlink socket: Too many open files");
            },
            {});
        QSignalSpy answered(&check, &NeighbourCheck::answered);
        check.ask(ipv4("192.168.1.21"));
        QVERIFY2(answered.wait(5000), "no answer within 5 s");
        QCOMPARE(textOf(answered.first().at(2).value<platform::Neighbour>()),
                 QStringLiteral("CannotAsk: no netlink socket: Too many open files"));
    }

    // Where nothing is sent but to the PC itself: anywhere.
    void cannotAskAboutThePCsOwnAddress()
    {
        // The 0 names no link and leaves the choice to the routes. The wording of the reason is
        // not compared, just that there is one, as this test runs on each platform.
        const platform::Neighbour neighbour = platform::askNeighbour(ipv4("127.0.0.1"), 0, 500ms);
        QCOMPARE(neighbour.state, State::CannotAsk);
        QVERIFY2(!neighbour.reason.empty(), qPrintable(textOf(neighbour)));
        qInfo("127.0.0.1: %s", qPrintable(textOf(neighbour)));
    }

#ifdef Q_OS_LINUX
    // The kernel's own table, in a network namespace of the test's own
    // (tests/in-own-netns): link N with 192.168.1.20/24, whose other end is
    // in a second namespace with the box at 192.168.1.21.
    void asksTheLink_data()
    {
        // "pc" holds commands for the PC's side, where "probe" plus an address is no program but a
        // call to askNeighbour; "box" holds commands for the other namespace. "byLink" decides
        // whether N's index is passed or 0. In the expected answer "box" replaces the MAC, and the
        // age is left out.
        QTest::addColumn<QStringList>("pc");
        QTest::addColumn<QStringList>("box");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("byLink");
        QTest::addColumn<QString>("answer");

        QTest::newRow("the box") << QStringList{} << QStringList{} << "192.168.1.21" << false
                                 << "Answers box";
        QTest::newRow("the box, on the link named")
            << QStringList{} << QStringList{} << "192.168.1.21" << true << "Answers box";
        // The address lies in N's /24, so the kernel does send ARP requests, but nobody replies.
        QTest::newRow("an address nobody holds")
            << QStringList{} << QStringList{} << "192.168.1.77" << false
            << "NoAnswer: no answer yet to the kernel's ARP requests (INCOMPLETE)";
        QTest::newRow("an address on no link")
            << QStringList{} << QStringList{} << "10.9.9.9" << false
            << "CannotAsk: no route to 10.9.9.9: Network is unreachable";
        QTest::newRow("an address beyond a router")
            << QStringList{"ip route add default via 192.168.1.1"} << QStringList{} << "10.9.9.9"
            << false
            << "CannotAsk: 10.9.9.9 is on no link of this PC: the routes send it to the router "
               "192.168.1.1";
        QTest::newRow("the PC's own address")
            << QStringList{} << QStringList{} << "192.168.1.20" << false
            << "CannotAsk: 192.168.1.20 is this PC's own address";
        // The link is named here, yet taking N down removes its route, so the question fails
        // before any ARP request.
        QTest::newRow("a link that went down")
            << QStringList{"ip link set N down"} << QStringList{} << "192.168.1.21" << true
            << "CannotAsk: no route to 192.168.1.21: Network is unreachable";
        // The box answers for 192.168.1.64/26 as well, which it routes
        // elsewhere: proxy ARP, as a router does.
        QTest::newRow("proxy ARP")
            << QStringList{"probe 192.168.1.21"}
            << QStringList{"ip link add Q type veth peer name Qp",
                           "ip link set Q up",
                           "ip link set Qp up",
                           "ip route add 192.168.1.64/26 dev Q",
                           "sysctl -qw net.ipv4.ip_forward=1",
                           "sysctl -qw net.ipv4.conf.Nb.proxy_arp=1",
                           "sysctl -qw net.ipv4.neigh.Nb.proxy_delay=0"}
            << "192.168.1.70" << false << "Answers box, also at 192.168.1.21";
    }

    void asksTheLink()
    {
        QFETCH(QStringList, pc);
        QFETCH(QStringList, box);
        QFETCH(QString, address);
        QFETCH(bool, byLink);
        QFETCH(QString, answer);

        // The set-up changes links, addresses and routes, so it runs solely in a namespace made
        // for the test and is skipped elsewhere.
        if (!inOwnNetwork())
            QSKIP(outsideOwnNetwork);
        const QString failed = makeLink(box);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // Looked up after makeLink(), since N does not exist before it and its index is the
        // kernel's choice.
        const int link = QNetworkInterface::interfaceIndexFromName(QStringLiteral("N"));
        for (const QString& command : pc) {
            if (command.startsWith(QLatin1String("probe "))) {
                // Fills the table beforehand. In the proxy ARP row it leaves the box's own entry
                // there, so the later answer for the address ending in .70, with the same MAC, can
                // be reported as "also at" the box's address.
                platform::askNeighbour(ipv4(qPrintable(command.mid(6))), 0, 1000ms);
                continue;
            }
            const QString commandFailed = run(command);
            QVERIFY2(commandFailed.isEmpty(), qPrintable(commandFailed));
        }
        const auto wait = 600ms;
        QElapsedTimer timer;
        timer.start();
        const platform::Neighbour neighbour =
            platform::askNeighbour(ipv4(qPrintable(address)), byLink ? link : 0, wait);
        const qint64 took = timer.elapsed();
        QString text = textOf(neighbour);
        // The box's MAC, whatever the kernel chose; its age, whatever it is.
        text.replace(boxMac_, QStringLiteral("box"));
        // Done on the text and not on the result, so the log line below still shows the real MAC
        // and age.
        text.remove(QRegularExpression(QStringLiteral(" confirmed \\d+ ms ago")));
        qInfo("%s: %s in %lld ms", qPrintable(address), qPrintable(textOf(neighbour)), took);
        QCOMPARE(text, answer);
        // A refusal may name no link (0), as when there is no route. Otherwise the index must be
        // N's, except for the PC's own address, which the kernel routes through the loopback link,
        // index 1 in the namespace.
        if (neighbour.state != State::CannotAsk || neighbour.interfaceIndex != 0)
            QCOMPARE(neighbour.interfaceIndex,
                     neighbour.reason.find("own address") != std::string::npos ? 1 : link);
        // An answer comes as soon as the box's does; no answer takes the wait.
        if (neighbour.state == State::Answers)
            QVERIFY2(took < 300, qPrintable(QStringLiteral("%1 ms").arg(took)));
        // At least the full 600 ms, because a late reply could still have come, and at most 300 ms
        // more.
        if (neighbour.state == State::NoAnswer)
            QVERIFY2(took >= 600 && took < 900, qPrintable(QStringLiteral("%1 ms").arg(took)));
        // A refusal rests on the routes or the link, so it must not use up the wait.
        if (neighbour.state == State::CannotAsk)
            QVERIFY2(took < 100, qPrintable(QStringLiteral("%1 ms").arg(took)));
    }

    // An entry that the table kept, gone STALE: the datagram puts it to
    // DELAY, which the kernel asks about only 5 s on, so the answer is the
    // MAC from before, with its age, at the wait's end.
    void answersAStaleEntryWithItsAge()
    {
        if (!inOwnNetwork())
            QSKIP(outsideOwnNetwork);
        const QString failed = makeLink({});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // REACHABLE for 0.1 to 0.3 s, then STALE.
        const QString shorter =
            run(QStringLiteral("sysctl -qw net.ipv4.neigh.N.base_reachable_time_ms=200"));
        QVERIFY2(shorter.isEmpty(), qPrintable(shorter));
        const std::uint32_t box = ipv4("192.168.1.21");
        // Puts a confirmed entry into the table, which the pause below lets grow old.
        QCOMPARE(platform::askNeighbour(box, 0, 1000ms).state, State::Answers);
        QTest::qWait(1500);
        QElapsedTimer timer;
        timer.start();
        const platform::Neighbour neighbour = platform::askNeighbour(box, 0, 500ms);
        const qint64 took = timer.elapsed();
        qInfo("stale: %s in %lld ms", qPrintable(textOf(neighbour)), took);
        QCOMPARE(neighbour.state, State::Answers);
        QCOMPARE(macText(neighbour.macs.front()), boxMac_);
        QVERIFY(neighbour.sinceConfirmed);
        // The pause was 1500 ms, so the age of the first confirmation is well above 1000. A reply
        // obtained by the second question would have an age near 0 and fail here.
        QVERIFY2(*neighbour.sinceConfirmed >= 1000ms,
                 qPrintable(QString::number(neighbour.sinceConfirmed->count())));
        // A stale MAC is reported only once the wait is over, as a fresher answer could have
        // replaced it until then.
        QVERIFY2(took >= 500, qPrintable(QStringLiteral("%1 ms").arg(took)));
    }

    // Through the wrapper: the answer comes to the window's thread, which
    // never waited; the box is asked once however often the window asks.
    void checksTheBoxFromTheWindowsThread()
    {
        if (!inOwnNetwork())
            QSKIP(outsideOwnNetwork);
        const QString failed = makeLink({});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        NeighbourCheck check;
        QSignalSpy answered(&check, &NeighbourCheck::answered);
        QElapsedTimer asking;
        asking.start();
        // The loop does not return to the event loop, so no answer is delivered in between, and
        // the 200 requests come down to two probes and two signals.
        for (int i = 0; i < 100; ++i) {
            check.ask(ipv4("192.168.1.21"));
            check.ask(ipv4("192.168.1.77"));
        }
        QVERIFY2(asking.elapsed() < 50, qPrintable(QString::number(asking.elapsed())));
        // The second answer takes as long as the check's own wait, since nobody holds the address
        // ending in .77.
        QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 2, 5000);
        QStringList answers;
        for (const QList<QVariant>& each : answered)
            answers << QHostAddress(each.at(0).value<std::uint32_t>()).toString() + ' ' +
                           QString::fromLatin1(each.at(2).value<platform::Neighbour>().state ==
                                                       State::Answers
                                                   ? "answers"
                                                   : "no answer");
        // The probes run side by side and finish in no fixed order, so the texts are sorted before
        // they are compared.
        answers.sort();
        QCOMPARE(answers, (QStringList{"192.168.1.21 answers", "192.168.1.77 no answer"}));
    }
#endif // Q_OS_LINUX

private:
    // Makes link N and the box's namespace, where BOX's commands run too;
    // "" when that worked, else what failed. The namespace is a process's
    // own (the box_), which ends with the test, and the link with it.
    QString makeLink(const QStringList& box)
    {
        // setpriv, unshare and sh each replace themselves with the next program, so the process id
        // stays the same up to `sleep` and can name the namespace. "ready" is printed once unshare
        // has made it; entering by the id any earlier could still reach the PC's own namespace.
        box_ = std::make_unique<QProcess>();
        box_->setProcessChannelMode(QProcess::MergedChannels);
        // The box's namespace goes with this test, whatever ends it.
        box_->start(QStringLiteral("setpriv"), {"--pdeathsig", "KILL", "unshare", "--net", "sh",
                                                "-c", "echo ready && exec sleep 120"});
        if (!box_->waitForReadyRead(10000))
            return "the box's namespace did not start: " + box_->errorString();
        const QString pid = QString::number(box_->processId());
        const QString inBox = "nsenter -t " + pid + " -n ";
        // Set before the first command, so that cleanup() also removes a link whose set-up stopped
        // halfway.
        madeLink_ = true;
        // The order matters: the pair has to exist before Nb can be moved, and Nb gets its address
        // after the move, as an interface loses its addresses when it changes namespace.
        QStringList commands{"ip link add N type veth peer name Nb",
                             "ip link set Nb netns " + pid,
                             "ip addr add 192.168.1.20/24 dev N",
                             "ip link set N up",
                             inBox + "ip link set lo up",
                             inBox + "ip addr add 192.168.1.21/24 dev Nb",
                             inBox + "ip link set Nb up"};
        // Run after the basic set-up, so they may refer to Nb, its address and the running links.
        for (const QString& command : box)
            commands << inBox + command;
        for (const QString& command : commands) {
            if (const QString failed = run(command); !failed.isEmpty())
                return failed;
        }
        // Started directly and not through run(), which gives back nothing of a successful
        // command's output.
        QProcess show;
        show.start(QStringLiteral("nsenter"), {"-t", pid, "-n", "ip", "-o", "link", "show", "Nb"});
        // 17 characters are six pairs of hex digits and five colons. A timeout gives an empty
        // text, which does not match and ends in the message below.
        const QRegularExpressionMatch ether =
            QRegularExpression(QStringLiteral("link/ether ([0-9a-f:]{17})"))
                .match(show.waitForFinished(10000) ? QString::fromLatin1(show.readAll())
                                                   : QString());
        if (!ether.hasMatch())
            return QStringLiteral("the box's MAC could not be read");
        boxMac_ = ether.captured(1);
        return {};
    }

    // Holds the box's namespace open for as long as it runs; null while no test has made a link.
    std::unique_ptr<QProcess> box_;
    // Nb's MAC as `ip link` printed it, valid after makeLink() has succeeded.
    QString boxMac_;
    // Tells cleanup() to delete N, whether or not the set-up was completed.
    bool madeLink_ = false;
};

// Sets up a QCoreApplication without a GUI; its event loop is what the spies and timed comparisons
// above use to receive answers.
QTEST_GUILESS_MAIN(TestNeighbours)
#include "tst_neighbours.moc"
