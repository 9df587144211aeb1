#include "window/servicestatus.h"

#include "bootp/reply.h"

#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QStatusBar>

#include <algorithm>

namespace {

QString fromStd(const std::string& words)
{
    return QString::fromStdString(words);
}

QString clockTime(std::chrono::system_clock::time_point at)
{
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(since.count()).toString(QStringLiteral("HH:mm:ss"));
}

// "00:1a:2b:3c:4d:5e": the request's hardware address (chaddr, hlen long),
// or empty where the request is too short to hold one.
QString hardwareAddress(std::span<const std::uint8_t> request)
{
    constexpr std::size_t hlen = 2, chaddr = 28, chaddrSize = 16;
    if (request.size() <= hlen)
        return {};
    const std::size_t length = request[hlen];
    if (length == 0 || length > chaddrSize || request.size() < chaddr + length)
        return {};
    QStringList octets;
    for (std::size_t i = 0; i < length; ++i)
        octets.append(QStringLiteral("%1").arg(request[chaddr + i], 2, 16, QLatin1Char('0')));
    return octets.join(u':');
}

} // namespace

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
}

void ServiceStatus::idle()
{
    timer_.stop();
    last_ = {};
    others_ = {};
    lastWasOther_ = false;
    servingSince_.clear();
    show(QStringLiteral("BOOTP Server Tool %1. Start service answers the boxes on this PC's "
                        "network.")
             .arg(QStringLiteral(BST_VERSION)));
}

void ServiceStatus::serving(TAddressBytes newIP)
{
    servingSince_ = clockTime(std::chrono::system_clock::now());
    servedShown_ = servedLink_.served();
    show(servingText(newIP));
}

void ServiceStatus::servedLinkChanged(TAddressBytes newIP)
{
    servingSince_ = clockTime(std::chrono::system_clock::now());
    servedShown_ = servedLink_.served();
    last_ = {};
    others_ = {};
    lastWasOther_ = false;
    timer_.stop();
    show(servingText(newIP));
}

void ServiceStatus::handled(bootp::Responder::Outcome outcome,
                            std::span<const std::uint8_t> request, TAddressBytes newIP,
                            int interfaceIndex, const std::string& sendFailure)
{
    newIP_ = newIP;
    if (outcome == bootp::Responder::Outcome::NotServed) {
        countOther(interfaceIndex);
        lastWasOther_ = true;
    } else {
        last_.seen = true;
        last_.outcome = outcome;
        last_.at = std::chrono::system_clock::now();
        last_.headLength = std::min(request.size(), last_.head.size());
        std::copy_n(request.begin(), last_.headLength, last_.head.begin());
        last_.newIP = newIP;
        last_.failure = &sendFailure;
        lastWasOther_ = false;
    }
    if (!timer_.isActive())
        timer_.start();
}

void ServiceStatus::showNews()
{
    // The served link follows a link that came up since with the address's
    // network: that is news first.
    if (servedLink_.served() != servedShown_) {
        servedLinkChanged(newIP_);
        return;
    }
    // Why nothing is answered comes before what was asked.
    if (!servedLink_.answering())
        show(servingText(newIP_));
    else
        show(lastWasOther_ || !last_.seen ? otherNetworksText() : lastRequestText());
}

QString ServiceStatus::servingText(TAddressBytes newIP) const
{
    using Stop = bootp::ServedLink::Stop;
    const bootp::ServedLink::Served& served = servedLink_.servedNetwork();
    const QString name = fromStd(served.name);
    switch (servedLink_.answering() ? Stop::None : servedLink_.stopped()) {
    case Stop::Unplugged:
        return QStringLiteral("Not answering: the cable of %1 is unplugged").arg(name);
    case Stop::Gone:
        return QStringLiteral("Not answering: %1 is gone; apply an address of the box's network")
            .arg(name);
    case Stop::Router:
        return QStringLiteral("Not answering on %1: it has a router now; apply to be asked")
            .arg(name);
    case Stop::Changed:
        return QStringLiteral("Not answering on %1: its network changed; apply an address of the "
                              "box's network")
            .arg(name);
    case Stop::Unknown:
        return QStringLiteral("Not answering on %1: the PC's networks could not be read").arg(name);
    case Stop::None:
        break;
    }
    const Network* network = servedLink_.networkOf(servedLink_.served(), newIP);
    if (!servedLink_.answering() || !network)
        return QStringLiteral("Not answering: no network of this PC holds %1; apply an address "
                              "of the box's network")
            .arg(fromStd(bootp::TranslateToStringAdress(newIP)));
    return QStringLiteral("Answering on %1 (%2) since %3")
        .arg(fromStd(network->name), fromStd(bootp::addressWithPrefix(*network)), servingSince_);
}

QString ServiceStatus::lastRequestText() const
{
    const QString box = hardwareAddress(std::span(last_.head).first(last_.headLength));
    const QString who = box.isEmpty() ? QStringLiteral("a request without a hardware address")
                                      : QStringLiteral("box ") + box;
    const QString what =
        last_.outcome == bootp::Responder::Outcome::Answered
            ? fromStd(bootp::TranslateToStringAdress(last_.newIP)) + QStringLiteral(" assigned")
            : QStringLiteral("the reply could not be sent: ") +
                  (last_.failure ? fromStd(*last_.failure) : QString());
    return clockTime(last_.at) + u' ' + who + QStringLiteral(": ") + what;
}

// The newest link's count moves to the front; where more links than there
// is room for send, the one longest quiet is forgotten.
void ServiceStatus::countOther(int link)
{
    auto found = std::find_if(others_.begin(), others_.end() - 1,
                              [link](const Unanswered& other) { return other.link == link; });
    if (found->link != link)
        *found = {link, 0};
    std::rotate(others_.begin(), found, found + 1);
    ++others_.front().count;
}

QString ServiceStatus::otherNetworksText() const
{
    const Unanswered& newest = others_.front();
    const QString count = newest.count == 1 ? QStringLiteral("1 request")
                                            : QStringLiteral("%1 requests").arg(newest.count);
    const Network* network = servedLink_.networkOf(newest.link);
    const QString where = network ? fromStd(network->name) + QStringLiteral(" (") +
                                        fromStd(bootp::rangeOf(*network)) + u')'
                          : newest.link == 0 ? QStringLiteral("a link the system did not name")
                                             : QStringLiteral("interface %1").arg(newest.link);
    return count + QStringLiteral(" from ") + where +
           QStringLiteral(" not answered: apply an address of its network");
}

void ServiceStatus::show(const QString& line)
{
    if (line == text_)
        return;
    text_ = line;
    fit();
}

// Shortened with an ellipsis where the window is too narrow for the line,
// which its tip then gives whole.
void ServiceStatus::fit()
{
    const QFontMetrics metrics(label_->font());
    const int room = label_->contentsRect().width();
    const QString shown = room > 0 ? metrics.elidedText(text_, Qt::ElideRight, room) : text_;
    label_->setText(shown);
    label_->setToolTip(shown == text_ ? QString() : text_);
    // A screen reader reads the whole line, however much of it is drawn.
    label_->setAccessibleName(text_);
}

bool ServiceStatus::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == label_ && event->type() == QEvent::Resize)
        fit();
    return QObject::eventFilter(watched, event);
}
