#include "window/servicestatus.h"

#include "bootp/reply.h"

#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLoggingCategory>
#include <QStatusBar>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(shownLines, "bst.status", QtWarningMsg)

QString fromStd(const std::string& words)
{
    return QString::fromStdString(words);
}

QString dotted(TAddressBytes address)
{
    return fromStd(bootp::TranslateToStringAdress(address));
}

QString dotted(std::uint32_t address)
{
    return dotted(bootp::bytesOf(address));
}

// An adapter's name as the line shows it: a name written right to left is
// isolated, so that it does not carry the words around it along.
QString named(const std::string& name)
{
    const QString text = fromStd(name);
    const bool rightToLeft = std::any_of(text.begin(), text.end(), [](QChar c) {
        const QChar::Direction direction = c.direction();
        return direction == QChar::DirR || direction == QChar::DirAL;
    });
    return rightToLeft ? QChar(0x2068) + text + QChar(0x2069) : text;
}

QString clockTime(std::chrono::system_clock::time_point at)
{
    // QDateTime counts in milliseconds, while the system clock's own tick may be finer; the result
    // is in local time.
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(since.count()).toString(QStringLiteral("HH:mm:ss"));
}

// "00:1a:2b:3c:4d:5e": the request's hardware address (chaddr, hlen long),
// or empty where the request is too short to hold one.
QString hardwareAddress(std::span<const std::uint8_t> request)
{
    constexpr std::size_t hlen = 2, chaddr = 28, chaddrSize = 16;
    // The length byte can be read only once the request is known to reach past it.
    if (request.size() <= hlen)
        return {};
    // The request states its own length, so it is checked against both the 16-byte field and the
    // bytes present: a length of 6 needs at least 28 + 6 = 34 bytes.
    const std::size_t length = request[hlen];
    if (length == 0 || length > chaddrSize || request.size() < chaddr + length)
        return {};
    QStringList octets;
    for (std::size_t i = 0; i < length; ++i)
        octets.append(QStringLiteral("%1").arg(request[chaddr + i], 2, 16, QLatin1Char('0')));
    return octets.join(u':');
}

// Addresses a PC gives itself where no DHCP server answers (169.254.0.0/16).
bool selfAssigned(std::uint32_t address)
{
    return address >> 16 == (169u << 8 | 254u);
}

} // namespace

QString quietAdviceFor(const platform::FirewallView& firewall)
{
    using Verdict = platform::FirewallView::Verdict;
    const QString readme = QStringLiteral("README.txt says how");
    switch (firewall.verdict) {
    case Verdict::Blocked:
        if (firewall.rule.empty())
            return QStringLiteral("the Windows firewall blocks all incoming connections on this "
                                  "network; allow this program as administrator, ") +
                   readme;
        return QStringLiteral("the Windows firewall blocks this program (rule \"") +
               fromStd(firewall.rule) + QStringLiteral("\"); allow it as administrator, ") + readme;
    case Verdict::NoRule:
        return QStringLiteral("check the box's power and cable, and that the Windows firewall "
                              "lets this program in (no rule allows it; ") +
               readme + u')';
    case Verdict::Unknown:
        return QStringLiteral("check the box's power and cable, and the Windows firewall (its "
                              "rules could not be read)");
    case Verdict::NotAsked:
    case Verdict::NoFirewall:
    case Verdict::Allowed:
        break;
    }
    return {};
}

ServiceStatus::ServiceStatus(QStatusBar& bar, const bootp::ServedLink& servedLink)
    : QObject(&bar), servedLink_(servedLink), label_(new QLabel(&bar))
{
    label_->setObjectName(QStringLiteral("ServiceStatus"));
    label_->setAccessibleDescription(QStringLiteral("What the service does"));
    label_->setTextFormat(Qt::PlainText);
    label_->setMinimumWidth(0);
    bar.addWidget(label_, 1);
    label_->installEventFilter(this);
    timer_.setSingleShot(true);
    timer_.setInterval(refresh);
    connect(&timer_, &QTimer::timeout, this, &ServiceStatus::showNews);
    quietTimer_.setSingleShot(true);
    quietTimer_.setInterval(quietFor);
    connect(&quietTimer_, &QTimer::timeout, this, [this] {
        if (phase_ != Phase::Serving || last_.noted || !servedLink_.answering())
            return;
        quiet_ = true;
        showNews();
        emit quiet();
    });
}

void ServiceStatus::idle()
{
    phase_ = Phase::Idle;
    timer_.stop();
    quietTimer_.stop();
    last_ = {};
    others_ = {};
    quiet_ = false;
    show(QStringLiteral("Start service answers the boxes on this PC's network."));
}

void ServiceStatus::asking()
{
    phaseBefore_ = phase_;
    phase_ = Phase::Asking;
    show(QStringLiteral("Waiting for your answer"));
}

void ServiceStatus::answered()
{
    if (phase_ != Phase::Asking)
        return;
    phase_ = phaseBefore_;
    if (phase_ == Phase::Idle)
        idle();
    else
        showNews();
}

void ServiceStatus::serving(TAddressBytes newIP)
{
    begin(newIP, false);
}

void ServiceStatus::applied(TAddressBytes newIP)
{
    begin(newIP, true);
}

void ServiceStatus::servedLinkChanged(TAddressBytes newIP)
{
    begin(newIP, false);
}

// What the service answers changed: what came before is no longer news.
void ServiceStatus::begin(TAddressBytes newIP, bool applied)
{
    phase_ = Phase::Serving;
    since_ = clockTime(std::chrono::system_clock::now());
    servedShown_ = servedLink_.served();
    newIP_ = newIP;
    applied_ = applied;
    quiet_ = false;
    last_ = {};
    others_ = {};
    timer_.stop();
    quietTimer_.start();
    showNews();
}

void ServiceStatus::handled(bootp::Responder::Outcome outcome,
                            std::span<const std::uint8_t> request, TAddressBytes newIP,
                            int interfaceIndex, const std::string& sendFailure)
{
    newIP_ = newIP;
    if (outcome == bootp::Responder::Outcome::NotServed) {
        countOther(interfaceIndex);
    } else {
        last_.noted = true;
        last_.outcome = outcome;
        last_.at = std::chrono::system_clock::now();
        last_.headLength = std::min(request.size(), last_.head.size());
        std::copy_n(request.begin(), last_.headLength, last_.head.begin());
        last_.newIP = newIP;
        last_.failure = &sendFailure;
        last_.seen = Last::Seen::NotLooked;
        quiet_ = false;
    }
    if (!timer_.isActive() && phase_ == Phase::Serving)
        timer_.start();
}

void ServiceStatus::holdersFound()
{
    if (phase_ == Phase::Serving)
        showNews();
}

void ServiceStatus::boxSeen(TAddressBytes address, const bootp::HardwareAddress& box, bool answers)
{
    if (!last_.noted || last_.outcome != bootp::Responder::Outcome::Answered ||
        last_.newIP != address ||
        bootp::hardwareOf(std::span(last_.head).first(last_.headLength)) != box)
        return;
    last_.seen = answers ? Last::Seen::Answers : Last::Seen::NotYet;
    if (phase_ == Phase::Serving)
        showNews();
}

// Another device answers for the address handed out, and the operator did
// not allow it.
bool ServiceStatus::taken() const
{
    if (!holders_ || holders_->holders(newIP_).empty())
        return false;
    // A box that holds it is no other device; no request tells.
    return !holders_->mayHandOut(newIP_, {});
}

// Before a box asks, the holder may be the box itself: the line names it,
// and says that no other box gets the address. A box that asked is not it.
QString ServiceStatus::takenText(bool asked) const
{
    QStringList devices;
    for (const bootp::HardwareAddress& holder : holders_->holders(newIP_))
        devices.append(fromStd(bootp::hardwareText(holder)));
    const QString holders = devices.join(QStringLiteral(", "));
    if (const std::uint32_t router = holders_->router(newIP_))
        return dotted(newIP_) + QStringLiteral(" looks taken by the router ") + dotted(router) +
               QStringLiteral(" (") + holders +
               QStringLiteral("), which may answer for every address; connect the PC to the "
                              "box alone");
    if (!asked)
        return dotted(newIP_) + QStringLiteral(" is in use by ") + holders +
               QStringLiteral(": no other box gets it; apply another address");
    return dotted(newIP_) +
           (devices.size() == 1 ? QStringLiteral(" is used by another device (")
                                : QStringLiteral(" is used by other devices (")) +
           holders + QStringLiteral("); apply another address");
}

void ServiceStatus::setQuietAdvice(const QString& advice)
{
    quietAdvice_ = advice;
    if (quiet_ && phase_ == Phase::Serving)
        showNews();
}

void ServiceStatus::showNews()
{
    if (phase_ != Phase::Serving)
        return;
    // The served link follows a link that came up since with the address's
    // network: that is news first.
    if (servedLink_.served() != servedShown_) {
        begin(newIP_, false);
        return;
    }
    // Why nothing is answered is all there is to say.
    if (!servedLink_.answering()) {
        show(stoppedText(newIP_));
        return;
    }
    QString line, detail;
    if (last_.noted && last_.outcome == bootp::Responder::Outcome::Held) {
        const QString box = hardwareAddress(std::span(last_.head).first(last_.headLength));
        line = clockTime(last_.at) + QStringLiteral(" box ") + box +
               (taken() ? QStringLiteral(" not answered: ") + takenText(true)
                        : QStringLiteral(" not answered yet: ") + dotted(newIP_) +
                              QStringLiteral(" is handed out at its next request"));
    } else if (last_.noted) {
        line = lastRequestText();
        if (last_.outcome != bootp::Responder::Outcome::Answered && last_.failure)
            detail = fromStd(*last_.failure);
    } else if (taken()) {
        line = takenText(false);
    } else if (selfAssigned(servedLink_.servedNetwork().address)) {
        line = selfAssignedText();
    } else if (quiet_) {
        line = quietText();
    } else if (applied_) {
        line = QStringLiteral("Now handing out ") + dotted(newIP_) + QStringLiteral(" on ") +
               whereAnswered();
    } else {
        line =
            QStringLiteral("Answering on ") + whereAnswered() + QStringLiteral(" since ") + since_;
    }
    if (others_.front().count != 0)
        line += QStringLiteral("; ") + otherNetworksText();
    show(line, detail);
}

// "eth1 (192.168.1.20/24)": the served link and the PC's address on the
// network of the address handed out.
QString ServiceStatus::whereAnswered() const
{
    const Network* network = servedLink_.networkOf(servedLink_.served(), newIP_);
    if (!network)
        return named(servedLink_.servedNetwork().name);
    return named(network->name) + QStringLiteral(" (") +
           fromStd(bootp::addressWithPrefix(*network)) + u')';
}

QString ServiceStatus::stoppedText(TAddressBytes newIP) const
{
    using Stop = bootp::ServedLink::Stop;
    const bootp::ServedLink::Served& served = servedLink_.servedNetwork();
    const QString name = named(served.name);
    const QString notAnswering = QStringLiteral("Not answering: ");
    switch (servedLink_.stopped()) {
    case Stop::Unplugged:
        return notAnswering + QStringLiteral("the cable of ") + name +
               QStringLiteral(" is unplugged; answering again once it is plugged in");
    case Stop::Gone:
        return notAnswering + name +
               QStringLiteral(" is gone; answering again once the box's network is back, or "
                              "apply an address of the network the box is on now");
    case Stop::Router: {
        const std::uint32_t router = servedLink_.gatewayOf(served.interfaceIndex);
        const QString what = router != 0 ? QStringLiteral(" now has a router (") + dotted(router) +
                                               QStringLiteral(").")
                                         : QStringLiteral(" now has a route to other networks.");
        return notAnswering + name + what + QStringLiteral(" Apply ") + dotted(newIP) +
               QStringLiteral(" again to answer anyway");
    }
    case Stop::Changed:
        if (const Network* now = servedLink_.networkOf(served.interfaceIndex))
            return notAnswering + name + QStringLiteral(" is now on ") +
                   fromStd(bootp::addressWithPrefix(*now)) +
                   QStringLiteral(", not the box's network. Apply an address of the box's network");
        return notAnswering + QStringLiteral("the network of ") + name +
               QStringLiteral(" changed. Apply an address of the box's network");
    case Stop::Unknown:
        return notAnswering + QStringLiteral("the PC's networks could not be read; answering "
                                             "again once they can");
    case Stop::None:
        break;
    }
    return notAnswering + QStringLiteral("no network of this PC holds ") + dotted(newIP) +
           QStringLiteral("; apply an address of the box's network");
}

QString ServiceStatus::selfAssignedText() const
{
    const bootp::ServedLink::Served& served = servedLink_.servedNetwork();
    return QStringLiteral("Answering on ") + named(served.name) +
           QStringLiteral(", but the PC has no fixed address there (only ") +
           dotted(served.address) +
           QStringLiteral(", which it gave itself): give it one on the box's network, e.g. "
                          "192.168.1.20/24");
}

QString ServiceStatus::quietText() const
{
    const QString check = quietAdvice_.isEmpty()
                              ? QStringLiteral("check that the box is on and its cable is in ") +
                                    named(servedLink_.servedNetwork().name)
                              : quietAdvice_;
    return QStringLiteral("No request from a box since ") + since_ + QStringLiteral(": ") + check;
}

QString ServiceStatus::lastRequestText() const
{
    const QString box = hardwareAddress(std::span(last_.head).first(last_.headLength));
    const QString who = box.isEmpty() ? QStringLiteral("a request without a hardware address")
                                      : QStringLiteral("box ") + box;
    QString what;
    if (last_.outcome == bootp::Responder::Outcome::Answered) {
        switch (last_.seen) {
        case Last::Seen::Answers:
            return clockTime(last_.at) + u' ' + who + QStringLiteral(" answers at ") +
                   dotted(last_.newIP);
        case Last::Seen::NotYet:
            what = dotted(last_.newIP) + QStringLiteral(" assigned, not yet seen at ") +
                   dotted(last_.newIP);
            break;
        case Last::Seen::NotLooked:
            what = dotted(last_.newIP) + QStringLiteral(" assigned");
            break;
        }
    } else {
        // What the failure means comes first, the system's own words after.
        const QString failure = last_.failure ? fromStd(*last_.failure) : QString();
        const QString meaning = failure.section(QStringLiteral(": "), 0, 0);
        what = QStringLiteral("the reply could not be sent: ") +
               (meaning.isEmpty() ? QStringLiteral("the system refused it") : meaning);
    }
    return clockTime(last_.at) + u' ' + who + QStringLiteral(": ") + what;
}

// The newest link's count moves to the front; where more links than there
// is room for send, the one longest quiet is forgotten.
void ServiceStatus::countOther(int link)
{
    // The search stops short of the last slot, so a link not found lands there and takes it over
    // if it belongs to another.
    auto found = std::find_if(others_.begin(), others_.end() - 1,
                              [link](const Unanswered& other) { return other.link == link; });
    if (found->link != link)
        *found = {link, 0};
    // Brings the found slot to the front and moves those before it back by one, keeping
    // newest-first order: links 3, 5, 3 leave 3 with count 2, then 5 with count 1.
    std::rotate(others_.begin(), found, found + 1);
    ++others_.front().count;
}

QString ServiceStatus::otherNetworksText() const
{
    const Unanswered& newest = others_.front();
    const QString count = newest.count == 1 ? QStringLiteral("1 request")
                                            : QStringLiteral("%1 requests").arg(newest.count);
    const Network* network = servedLink_.networkOf(newest.link);
    const QString where = network ? named(network->name) + QStringLiteral(" (") +
                                        fromStd(bootp::rangeOf(*network)) + u')'
                          : newest.link == 0 ? QStringLiteral("a link the system did not name")
                                             : QStringLiteral("interface %1").arg(newest.link);
    return count + QStringLiteral(" from ") + where +
           QStringLiteral(" not answered: not the box's network");
}

void ServiceStatus::show(const QString& line, const QString& detail)
{
    if (line == text_ && detail == detail_)
        return;
    const bool news = line != text_;
    text_ = line;
    detail_ = detail;
    if (news)
        qCInfo(shownLines).noquote() << text_;
    fit();
}

// Shortened with an ellipsis where the window is too narrow for the line,
// which its tip then gives whole, with the system's words where it has them.
void ServiceStatus::fit()
{
    const QFontMetrics metrics(label_->font());
    const int room = label_->contentsRect().width();
    const QString shown = room > 0 ? metrics.elidedText(text_, Qt::ElideRight, room) : text_;
    label_->setText(shown);
    QStringList tip;
    if (shown != text_)
        tip.append(text_);
    if (!detail_.isEmpty())
        tip.append(detail_);
    label_->setToolTip(tip.join(u'\n'));
    // A screen reader reads the whole line, however much of it is drawn.
    label_->setAccessibleName(text_);
}

bool ServiceStatus::eventFilter(QObject* watched, QEvent* event)
{
    // The event is passed on, so the label still handles its own resize.
    if (watched == label_ && event->type() == QEvent::Resize)
        fit();
    return QObject::eventFilter(watched, event);
}
