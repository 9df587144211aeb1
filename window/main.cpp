#include "window/main.h"

#include "net/firewallcheck.h"
#include "net/networks.h"
#include "net/networkwatch.h"
#include "net/nmudp.h"
#include "net/powersock.h"
#include "window/addresscheck.h"
#include "window/formfont.h"
#include "window/guard.h"
#include "window/logview.h"
#include "window/messagelogstore.h"
#include "window/openwindows.h"
#include "window/placement.h"
#include "window/serviceport.h"
#include "window/servicestatus.h"
#include "window/servingnotice.h"
#include "window/visibletext.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <vector>

TAddressBytes ServerIP = {0, 0, 0, 0};
TAddressBytes NewIP = {0, 0, 0, 0};

TForm1::TForm1(std::unique_ptr<TPowersock> powersock, bootp::ServedLink::LookUp networks,
               AddressCheck* addressCheck, QWidget* parent)
    : QWidget(parent), log_(std::make_unique<MessageLogStore>()),
      servedLink_(networks ? std::move(networks) : platform::networks),
      addressCheck_(addressCheck ? addressCheck : new AddressCheck)
{
    createControls();
    NMUDP1 = new TNMUDP(this);
    NMUDP1->setRemotePort(0);
    NMUDP1->setReportLevel(1);
    Powersock1 = powersock ? powersock.release() : new TPowersock;
    Powersock1->setParent(this);
    Powersock1->setPort(0);
    Powersock1->setReportLevel(0);
    servingNotice_ = new ServingNotice(this);
    status_ = new ServiceStatus(*StatusBar1, servedLink_);
    // A reply that could not go out shows nothing in the log; the status
    // line says why.
    addressCheck_->setParent(this);
    responder_ = std::make_unique<bootp::Responder>(
        *NMUDP1, *log_, NewIP, ServerIP, &servedLink_,
        [this](const bootp::Responder::Handled& request) { requestHandled(request); });
    responder_->setHolders(&addressCheck_->holders());
    status_->setHolders(&addressCheck_->holders());
    connect(addressCheck_, &AddressCheck::holdersFound, status_, &ServiceStatus::holdersFound);
    connect(addressCheck_, &AddressCheck::boxSeen, status_, &ServiceStatus::boxSeen);
    status_->idle();
    // Where no request comes, the firewall may be why: it is asked on a
    // thread of its own, as its COM server can take a while.
    connect(status_, &ServiceStatus::quiet, this, [this] {
        if (!firewallCheck_) {
            firewallCheck_ = new FirewallCheck(this);
            connect(firewallCheck_, &FirewallCheck::answered, this,
                    [this](const platform::FirewallView& firewall) {
                        status_->setQuietAdvice(quietAdviceFor(firewall));
                    });
        }
        firewallCheck_->ask();
    });
    servedLink_.setObserver(
        [this](const bootp::ServedLink::Change& change) { servedNetworkChanged(change); });
    networksChangedTimer_.setSingleShot(true);
    networksChangedTimer_.setInterval(networksSettleFor);
    connect(&networksChangedTimer_, &QTimer::timeout, this,
            guarded([this] { servedLink_.refresh(); }));

    connectHandlers();
    FormCreate();
    // An early Enter or Space starts the service, and never reaches Close.
    SpeedButton1->setFocus();
}

// The log goes before the controls: the view lets go of it first.
TForm1::~TForm1()
{
    ListBox1->setLog(nullptr);
}

// The window opens where it was drawn, unless it and its frame would run
// off the screen (at 200 % the drawn place and size are scaled too), and a
// title bar's height clear of where the program's other windows stand.
void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (placed_ || event->spontaneous())
        return;
    placed_ = true;
    const QMargins margins = frameMargins();
    const QRect available = screen()->availableGeometry();
    const QRect drawn(pos(), size().grownBy(margins));
    QRect frame = keepOnScreen(drawn, minimumSize().grownBy(margins), available);
    const auto* windows = new OpenWindows([this] { return pos(); }, this);
    frame.moveTopLeft(clearOf(frame, windows->others(), margins.top(), available));
    if (frame.size() != drawn.size())
        resize(frame.size().shrunkBy(margins));
    if (frame.topLeft() != drawn.topLeft())
        move(frame.topLeft());
}

// The title bar and borders around the window. A window manager adds them
// once the window is shown, so until then room is kept for the style's own.
QMargins TForm1::frameMargins() const
{
    const QMargins known(geometry().left() - frameGeometry().left(),
                         geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(),
                         frameGeometry().bottom() - geometry().bottom());
    if (!known.isNull() || windowFlags().testFlag(Qt::FramelessWindowHint))
        return known;
    const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
    const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    return {border, title + border, border, border};
}

void TForm1::connectHandlers()
{
    connect(SpeedButton1, &QToolButton::clicked, this, guarded([this] { SpeedButton1Click(); }));
    connect(SpeedButton2, &QToolButton::clicked, this, guarded([this] { SpeedButton2Click(); }));
    connect(SpeedButton3, &QToolButton::clicked, this, guarded([this] { SpeedButton3Click(); }));
    connect(Edit1, &QLineEdit::textChanged, this, guarded([this] { Edit1Change(); }));
    // Enter applies, as the apply button would.
    connect(Edit1, &QLineEdit::returnPressed, this, [this] {
        if (SpeedButton3->isEnabled())
            SpeedButton3->click();
    });
    connect(NMUDP1, &TNMUDP::OnDataReceived, this,
            guarded([this](QObject* Sender, int NumberBytes, const QString& FromIP, int Port) {
                NMUDP1DataReceived(Sender, NumberBytes, FromIP, Port);
            }));
}

void TForm1::TranslateToByteAdress(const QString& text, TAddressBytes& target)
{
    bootp::TranslateToByteAdress(text.toStdString(), target);
}

void TForm1::TranslateToStringAdress(TAddressBytes address, QString& text)
{
    text = QString::fromStdString(bootp::TranslateToStringAdress(address));
}

void TForm1::FormCreate()
{
    log_->clear();
    SpeedButton3->setEnabled(false);
}

void TForm1::SpeedButton1Click()
{
    try {
        openServicePort(*NMUDP1, bootpServerPort);
    } catch (...) {
        abandonStart();
        throw;
    }
    // From here this window holds the port: a second window of this user
    // that presses Start meanwhile is told so, not of some other server.
    servingNotice_->serve();
    NMUDP1->setRemotePort(bootpClientPort);
    log_->clear();

    // The served network is followed as the system changes it, from the
    // question on. Watching takes a descriptor, before the address lookup
    // does: a process short of them is told so now, not once it serves.
    if (!networkWatch_) {
        networkWatch_ = new NetworkWatch(this);
        connect(networkWatch_, &NetworkWatch::changed, this, &TForm1::networksChanged);
    }
    // The window goes on while the address is looked for; requests wait in
    // the socket until there is an address to hand out.
    NMUDP1->holdDatagrams(true);
    SpeedButton1->setEnabled(false);
    Powersock1->LocalIP(guarded([this](const std::string& localIP) { completeStart(localIP); }),
                        guarded([this](const std::string& reason) {
                            abandonStart();
                            throw std::runtime_error(reason);
                        }));
}

void TForm1::completeStart(const std::string& localIP)
{
    const TAddressBytes serverIPBefore = ServerIP;
    const TAddressBytes newIPBefore = NewIP;
    try {
        log_->append("Listening on IP: " + localIP);
        bootp::TranslateToByteAdress(localIP, ServerIP);
    } catch (...) {
        abandonStart();
        throw;
    }

    NewIP = bootp::proposalFor(ServerIP);

    servedLink_.refresh();
    const int link = servedLink_.linkFor(NewIP, ServerIP);
    // Left as a start that fails leaves it, after No as after an error.
    const auto leaveIdle = [&] {
        ServerIP = serverIPBefore;
        NewIP = newIPBefore;
        log_->clear();
        abandonStart();
    };
    bool yes = false;
    try {
        yes = answerOnLink(link, NewIP);
    } catch (...) {
        leaveIdle();
        throw;
    }
    if (!yes) {
        leaveIdle();
        return;
    }
    servedLink_.serve(link, NewIP);
    handingOut();
    logOtherNetworks();

    QString proposal;
    TranslateToStringAdress(NewIP, proposal);
    Edit1->setText(proposal);
    Edit1->setEnabled(true);
    SpeedButton1->setEnabled(false);
    SpeedButton3->setEnabled(false);
    // Off the button that just went grey, so that a second key press cannot
    // reach Close.
    Edit1->setFocus();
    status_->serving(NewIP);
    NMUDP1->holdDatagrams(false);
}

// A start that fails leaves the tool idle, so no box is answered with an
// address that was never found.
void TForm1::abandonStart()
{
    servingNotice_->stop();
    NMUDP1->setLocalPort(0);
    SpeedButton1->setEnabled(true);
    status_->idle();
}

// Asks the operator TEXT with two named answers: GO, and SAFE, the default,
// which Escape and closing the box give too. Whether GO was chosen.
bool TForm1::askOperator(const QString& text, const QString& go, const QString& safe)
{
    QMessageBox question(QMessageBox::Warning, QStringLiteral("BOOTP Server Tool"), text,
                         QMessageBox::NoButton, this);
    question.setTextFormat(Qt::PlainText);
    QPushButton* goButton = question.addButton(go, QMessageBox::AcceptRole);
    QPushButton* safeButton = question.addButton(safe, QMessageBox::RejectRole);
    question.setDefaultButton(safeButton);
    question.setEscapeButton(safeButton);
    status_->asking();
    asking_ = true;
    question.exec();
    asking_ = false;
    status_->answered();
    return question.clickedButton() == goButton;
}

// A network with a router is an office's or a lab's: its computers would
// take the box's address from the first reply and could lose their
// connection, so the operator decides, and No is the answer unless given.
bool TForm1::answerOnLink(int link, TAddressBytes newIP)
{
    if (!servedLink_.routed(link) || servedLink_.allowed(link, newIP))
        return true;
    const Network* network = servedLink_.networkOf(link, newIP);
    const QString name = QString::fromStdString(network ? network->name : std::string());
    const std::uint32_t router = servedLink_.gatewayOf(link);
    const QString where =
        router != 0
            ? QString::fromStdString(bootp::TranslateToStringAdress(bootp::bytesOf(router))) +
                  QStringLiteral(", on ") + name
            : QStringLiteral("on ") + name;
    const QString address = QString::fromStdString(bootp::TranslateToStringAdress(newIP));
    const QString text =
        QStringLiteral("This PC is on a network with a router (%1). Every computer there that "
                       "asks for an address would get %2 from this tool and could lose its "
                       "connection. \"Answer on this network\" hands out %2 there all the same; "
                       "\"Don't answer\" leaves the network alone, for you to connect the PC to "
                       "the box's network only.")
            .arg(where, address);
    const std::optional<bootp::ServedLink::Served> asked = servedLink_.describe(link, newIP);
    if (!askOperator(text, QStringLiteral("&Answer on this network"),
                     QStringLiteral("&Don't answer")))
        return false;
    // The Yes is for the network the question named.
    if (servedLink_.describe(link, newIP) != asked)
        throw std::runtime_error("The network of " + name.toStdString() +
                                 " changed while you were asked, so nothing is answered there. "
                                 "Try again");
    servedLink_.allow(link, newIP);
    return true;
}

namespace {

// ", router 10.0.0.1" or ", default route" after a link's addresses, where
// it has either.
std::string routeNote(std::uint32_t gateway, bool routed)
{
    if (gateway != 0)
        return ", router " + bootp::TranslateToStringAdress(bootp::bytesOf(gateway));
    return routed ? ", default route" : "";
}

} // namespace

// On a PC with more than one link, which of them get no answer.
void TForm1::logOtherNetworks()
{
    if (servedLink_.linkCount() < 2)
        return;
    std::vector<int> links;
    for (const Network& network : servedLink_.networks()) {
        if (!network.loopback && network.interfaceIndex != servedLink_.served() &&
            std::find(links.begin(), links.end(), network.interfaceIndex) == links.end())
            links.push_back(network.interfaceIndex);
    }
    std::string line;
    for (const int link : links) {
        std::string addresses;
        for (const Network& network : servedLink_.networks()) {
            if (network.interfaceIndex == link)
                addresses += (addresses.empty() ? "" : ", ") + bootp::addressWithPrefix(network);
        }
        addresses += routeNote(servedLink_.gatewayOf(link), servedLink_.routed(link));
        line +=
            (line.empty() ? "" : "; ") + servedLink_.networkOf(link)->name + " (" + addresses + ")";
    }
    if (!line.empty())
        log_->append("Not answering on " + line + ".");
}

namespace {

// "veth-pc (192.168.1.20/24)", "Wi-Fi (10.0.0.5/24, router 10.0.0.1)".
std::string describedNetwork(const bootp::ServedLink::Served& network)
{
    std::string text = network.name + " (" +
                       bootp::TranslateToStringAdress(bootp::bytesOf(network.address)) + '/' +
                       std::to_string(network.prefixLength);
    return text + routeNote(network.gateway, network.routed) + ')';
}

std::string stopReason(const bootp::ServedLink::Change& change)
{
    using Stop = bootp::ServedLink::Stop;
    switch (change.why) {
    case Stop::Gone:
        return "the link is gone";
    case Stop::Unplugged:
        return "its cable is unplugged";
    case Stop::Router:
        return change.router != 0
                   ? "it has a router (" +
                         bootp::TranslateToStringAdress(bootp::bytesOf(change.router)) + ')'
                   : "it has a route to other networks";
    case Stop::Unknown:
        return "the PC's networks could not be read";
    case Stop::Changed:
    case Stop::None:
        break;
    }
    return "its network changed";
}

} // namespace

// The log says when the service stops answering the served network and
// when it answers again, so that a log copied to ask why a box got nothing
// tells it. What the requests before were told comes first.
void TForm1::servedNetworkChanged(const bootp::ServedLink::Change& change)
{
    NMUDP1->settle();
    if (change.answering)
        log_->append("Answering on " + describedNetwork(change.network) +
                     (change.again ? " again." : " now."));
    else
        log_->append("Not answering on " + describedNetwork(change.network) +
                     " now: " + stopReason(change) + '.');
    // A network with a router is answered once the operator says so: apply
    // asks.
    if (!change.answering && servedLink_.routed(servedLink_.linkFor(NewIP, ServerIP)))
        SpeedButton3->setEnabled(true);
    status_->servedLinkChanged(NewIP);
}

// The system says a link, an address or a route changed: the served network
// is looked at again soon, once for a burst of changes.
void TForm1::networksChanged()
{
    if (!networksChangedTimer_.isActive())
        networksChangedTimer_.start();
}

// The neighbour table is asked who holds the address handed out, where it
// is on one of the PC's networks.
void TForm1::handingOut()
{
    declined_.reset();
    const int link = servedLink_.served();
    const Network* network = servedLink_.networkOf(link, NewIP);
    const bool onIt = network && bootp::holds(*network, bootp::wordOf(NewIP)) && !network->loopback;
    addressCheck_->handingOut(NewIP, onIt ? link : 0, servedLink_.gatewayOf(link));
}

// Each request's outcome, in the order the requests came: the status line
// notes it; a box given its address is looked for there; one that asked
// for an address another device holds makes the operator decide.
void TForm1::requestHandled(const bootp::Responder::Handled& request)
{
    status_->handled(request.outcome, request.request, request.newIP, request.interfaceIndex,
                     request.sendFailure);
    const std::optional<bootp::HardwareAddress> box = bootp::hardwareOf(request.request);
    if (request.outcome == bootp::Responder::Outcome::Answered && box)
        addressCheck_->answered(request.newIP, *box);
    if (request.outcome != bootp::Responder::Outcome::Held)
        return;
    addressCheck_->held(request.newIP);
    // Asked once the requests of this batch are handled, not in their midst,
    // and once for a burst of them.
    if (handOutAsked_)
        return;
    handOutAsked_ = true;
    const TAddressBytes address = request.newIP;
    const bootp::HardwareAddress asking = box.value_or(bootp::HardwareAddress{});
    QTimer::singleShot(0, this, guarded([this, address, asking] {
                           handOutAsked_ = false;
                           askToHandOut(address, asking);
                       }));
}

// Two devices on one address reach neither reliably: the operator decides,
// and "Don't hand it out" is the answer unless given.
void TForm1::askToHandOut(TAddressBytes address, const bootp::HardwareAddress& box)
{
    const std::vector<bootp::HardwareAddress>& holders = addressCheck_->holders().holders(address);
    if (asking_ || address != NewIP || holders.empty() ||
        addressCheck_->holders().mayHandOut(address, {}) ||
        (declined_ && declined_->first == address && declined_->second == holders))
        return;
    QStringList devices;
    for (const bootp::HardwareAddress& holder : holders)
        devices.append(QString::fromStdString(bootp::hardwareText(holder)));
    const QString dotted = QString::fromStdString(bootp::TranslateToStringAdress(address));
    const QString text =
        QStringLiteral("%1 is used by %2 (%3). Hand it to the box %4 anyway? \"Hand it out "
                       "anyway\" gives the box %1 at its next request, and both devices then "
                       "use one address; \"Don't hand it out\" leaves it, for you to apply "
                       "another address.")
            .arg(dotted,
                 holders.size() == 1 ? QStringLiteral("another device")
                                     : QStringLiteral("other devices"),
                 devices.join(QStringLiteral(", ")),
                 QString::fromStdString(bootp::hardwareText(box)));
    const std::vector<bootp::HardwareAddress> asked = holders;
    const bool handOut = askOperator(text, QStringLiteral("&Hand it out anyway"),
                                     QStringLiteral("&Don't hand it out"));
    // The answer is for the devices the question named, and the address.
    if (address != NewIP || addressCheck_->holders().holders(address) != asked)
        return;
    if (handOut)
        addressCheck_->allow(address);
    else
        declined_.emplace(address, asked);
    status_->holdersFound();
}

void TForm1::SpeedButton2Click()
{
    close();
}

void TForm1::SpeedButton3Click()
{
    SpeedButton3->setEnabled(false);
    const QString text = Edit1->text();
    // The conversion reads a NUL as the end of the text; pasted in, it would
    // hand out the address before it and ignore the rest unseen. Whatever
    // else cannot be seen is refused here too, so the message shows it.
    if (const QString shown = visibleText(text, formFontDraws); shown != text)
        throw bootp::invalidAddressError(shown.toStdString());
    TAddressBytes applied = NewIP;
    TranslateToByteAdress(text, applied);
    // The boxes of the applied address's network are served from now on,
    // where the operator allows it.
    servedLink_.refresh();
    // An address that would break the box, or the PC, is never handed out.
    if (const std::string why = bootp::whyNoBoxCanHave(applied, servedLink_.networks(), ServerIP);
        !why.empty())
        throw std::runtime_error(why + "; " + bootp::TranslateToStringAdress(NewIP) +
                                 " is handed out still");
    const int link = servedLink_.linkFor(applied, ServerIP);
    const bool before = servedLink_.answering();
    if (!answerOnLink(link, applied)) {
        // The edit shows what is handed out, as before.
        QString current;
        TranslateToStringAdress(NewIP, current);
        Edit1->setText(current);
        SpeedButton3->setEnabled(false);
        return;
    }
    const bootp::ServedLink::Served networkBefore = servedLink_.servedNetwork();
    NewIP = applied;
    servedLink_.serve(link, NewIP);
    handingOut();
    const bootp::ServedLink::Served& now = servedLink_.servedNetwork();
    const bool sameLink =
        now.interfaceIndex == networkBefore.interfaceIndex && now.name == networkBefore.name;
    // The log said the service did not answer there; now it does.
    if (servedLink_.answering() && (!before || !sameLink)) {
        NMUDP1->settle();
        log_->append("Answering on " + describedNetwork(now) +
                     (before || !sameLink ? " now." : " again."));
    }
    status_->applied(NewIP);
}

void TForm1::Edit1Change()
{
    SpeedButton3->setEnabled(true);
}

void TForm1::NMUDP1DataReceived(QObject*, int, const QString&, int)
{
    responder_->answerDatagram();
}
