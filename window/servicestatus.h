#pragma once

#include "bootp/address.h"
#include "bootp/responder.h"
#include "bootp/servedlink.h"
#include "net/firewall.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>

class QLabel;
class QStatusBar;

// What the firewall's verdict adds to what an operator checks where no
// request comes; empty where it lets them in or could not be asked.
QString quietAdviceFor(const platform::FirewallView& firewall);

// What the service does, in one line of the window's status bar, in the
// operator's words: idle, waiting for an answer, where it answers, the last
// box and what it got, requests of other networks, and, where something is
// wrong, what to do. Requests only note what happened; the line is made
// from that at most a few times a second, so a flood costs a copy of a few
// bytes a request.
//
// Each line shown is also written to the logging category "bst.status"
// (info, off unless QT_LOGGING_RULES turns it on), for a report of what the
// window said.
class ServiceStatus : public QObject {
    Q_OBJECT

public:
    ServiceStatus(QStatusBar& bar, const bootp::ServedLink& servedLink);

    static constexpr std::chrono::milliseconds refresh{250};
    // How long without a request of the box's network before the line says
    // what to check.
    static constexpr std::chrono::seconds quietFor{20};
    // Another wait than quietFor, as tests take.
    void setQuietFor(std::chrono::milliseconds wait) { quietTimer_.setInterval(wait); }

    // What Start does.
    void idle();
    // A question to the operator is open, and then answered: the line is
    // as it was before, with what came meanwhile.
    void asking();
    void answered();
    // The served link, since now.
    void serving(TAddressBytes newIP);
    // The operator applied NEWIP.
    void applied(TAddressBytes newIP);
    // The served link has changed, or answers again.
    void servedLinkChanged(TAddressBytes newIP);

    // One request handled: the first bytes of the request (its hardware
    // address among them), the outcome, the address it was given, and, for
    // a reply that failed, why (what it means, then ": " and the system's
    // own words).
    void handled(bootp::Responder::Outcome outcome, std::span<const std::uint8_t> request,
                 TAddressBytes newIP, int interfaceIndex, const std::string& sendFailure);

    // The devices that answer for the addresses handed out, for the line to
    // name them; none: not known.
    void setHolders(const bootp::AddressHolders* holders) { holders_ = holders; }
    // What the PC's neighbour table says of the address handed out changed.
    void holdersFound();
    // BOX answers at ADDRESS, after its reply, or was not seen there yet.
    void boxSeen(TAddressBytes address, const bootp::HardwareAddress& box, bool answers);

    // What to check where no request comes, beyond the box and its cable:
    // empty where there is nothing more to say. quiet() asks for it once the
    // service has been quiet for quietFor; it may come any time later.
    void setQuietAdvice(const QString& advice);
    QString quietAdvice() const { return quietAdvice_; }

    // The line as it is now, for tests; what the label shows may be shortened
    // to fit, with the whole line as its tip.
    QString text() const { return text_; }
    QLabel* label() const { return label_; }

    // The first bytes of a request that hold its hardware address.
    static constexpr std::size_t requestHead = bootp::Responder::requestHead;

signals:
    // No request of the box's network came for quietFor.
    void quiet();

private:
    enum class Phase { Idle, Asking, Serving };

    void begin(TAddressBytes newIP, bool applied);
    void show(const QString& text, const QString& detail = {});
    void fit();
    void showNews();
    QString stoppedText(TAddressBytes newIP) const;
    QString whereAnswered() const;
    QString quietText() const;
    QString selfAssignedText() const;
    QString lastRequestText() const;
    QString takenText(bool asked) const;
    bool taken() const;
    QString otherNetworksText() const;
    void countOther(int link);
    bool eventFilter(QObject* watched, QEvent* event) override;

    const bootp::ServedLink& servedLink_;
    const bootp::AddressHolders* holders_ = nullptr;
    QLabel* label_;
    QTimer timer_;
    QTimer quietTimer_;
    QString text_;
    QString detail_;

    Phase phase_ = Phase::Idle;
    Phase phaseBefore_ = Phase::Idle;
    QString since_;        // when the service began to answer as it does
    bool applied_ = false; // the operator applied newIP_ since
    bool quiet_ = false;   // nothing of the box's network came for quietFor
    QString quietAdvice_;
    int servedShown_ = 0;   // the served link that since_ is of
    TAddressBytes newIP_{}; // the address handed out
    // The last request of the served link, as it was noted.
    struct Last {
        bool noted = false;
        bootp::Responder::Outcome outcome{};
        std::chrono::system_clock::time_point at;
        std::array<std::uint8_t, requestHead> head{};
        std::size_t headLength = 0;
        TAddressBytes newIP{};
        const std::string* failure = nullptr;
        // Whether the box answers at its new address: not looked for yet,
        // answers, or not seen there in the time it was looked for.
        enum class Seen { NotLooked, Answers, NotYet } seen = Seen::NotLooked;
    };
    Last last_;
    // Requests not answered, by the link they came by; the newest's first.
    struct Unanswered {
        int link = 0;
        std::uint64_t count = 0;
    };
    std::array<Unanswered, 8> others_{};
};
