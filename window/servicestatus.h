#pragma once

#include "bootp/address.h"
#include "bootp/responder.h"
#include "bootp/servedlink.h"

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

// What the service does, in one line of the window's status bar: idle,
// where it answers, and the last request. Requests only note what happened;
// the line is made from that at most a few times a second, so a flood costs
// a copy of a few bytes a request.
class ServiceStatus : public QObject {
    Q_OBJECT

public:
    ServiceStatus(QStatusBar& bar, const bootp::ServedLink& servedLink);

    static constexpr std::chrono::milliseconds refresh{250};

    // The program's version, and what Start does.
    void idle();
    // The served link, since now.
    void serving(TAddressBytes newIP);
    // The served link has changed (an address of another network applied).
    void servedLinkChanged(TAddressBytes newIP);

    // One request handled: the first bytes of the request (its hardware
    // address among them), the outcome, the address it was given, and, for
    // a reply that failed, why.
    void handled(bootp::Responder::Outcome outcome, std::span<const std::uint8_t> request,
                 TAddressBytes newIP, int interfaceIndex, const std::string& sendFailure);

    // The line as it is now, for tests; what the label shows may be shortened
    // to fit, with the whole line as its tip.
    QString text() const { return text_; }
    QLabel* label() const { return label_; }

    // The first bytes of a request that hold its hardware address.
    static constexpr std::size_t requestHead = bootp::Responder::requestHead;

private:
    void show(const QString& text);
    void fit();
    void showNews();
    QString servingText(TAddressBytes newIP) const;
    QString lastRequestText() const;
    QString otherNetworksText() const;
    void countOther(int link);
    bool eventFilter(QObject* watched, QEvent* event) override;

    const bootp::ServedLink& servedLink_;
    QLabel* label_;
    QTimer timer_;
    QString text_;

    QString servingSince_;
    int servedShown_ = 0;   // the served link that servingSince_ is of
    TAddressBytes newIP_{}; // the address of the newest request
    // The last request of the served link, as it was noted.
    struct Last {
        bool seen = false;
        bootp::Responder::Outcome outcome{};
        std::chrono::system_clock::time_point at;
        std::array<std::uint8_t, requestHead> head{};
        std::size_t headLength = 0;
        TAddressBytes newIP{};
        const std::string* failure = nullptr;
    };
    Last last_;
    bool lastWasOther_ = false; // the newest request came by another link
    // Requests not answered, by the link they came by; the newest's first.
    struct Unanswered {
        int link = 0;
        std::uint64_t count = 0;
    };
    std::array<Unanswered, 8> others_{};
};
