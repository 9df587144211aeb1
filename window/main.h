#pragma once

#include "bootp/address.h"
#include "bootp/responder.h"
#include "bootp/servedlink.h"
#include "net/powersock.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AddressCheck;
class FirewallCheck;
class MessageLogStore;
class NetworkWatch;
class QFrame;
class QLabel;
class QLineEdit;
class LogView;
class QStatusBar;
class QToolBar;
class QToolButton;
class ServiceStatus;
class ServingNotice;
class TNMUDP;

// The address this computer is known by, found at service start.
extern TAddressBytes ServerIP;
// The address that every reply assigns.
extern TAddressBytes NewIP;

// The main window: the message log, the service start and the address the
// box is given.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    // The local-address query and the list of the PC's networks can be
    // replaced, as tests do.
    // The neighbour table's check of the address handed out likewise.
    explicit TForm1(std::unique_ptr<TPowersock> powersock = nullptr,
                    bootp::ServedLink::LookUp networks = {}, AddressCheck* addressCheck = nullptr,
                    QWidget* parent = nullptr);
    ~TForm1() override;

    static void TranslateToByteAdress(const QString& text, TAddressBytes& target);
    static void TranslateToStringAdress(TAddressBytes address, QString& text);

    QToolBar* ToolBar1;
    QToolButton* SpeedButton1;
    QToolButton* SpeedButton2;
    QFrame* Panel1;
    QLabel* StaticText1;
    LogView* ListBox1;
    QFrame* Panel2;
    QLabel* Label1;
    QLineEdit* Edit1;
    QToolButton* SpeedButton3;
    QLabel* Image1;
    QStatusBar* StatusBar1;
    QLabel* VersionText;
    QToolButton* HelpButton;
    TNMUDP* NMUDP1;
    TPowersock* Powersock1;

    // How long the networks are left to settle after the system says they
    // changed, before the served network is looked at again.
    static constexpr std::chrono::milliseconds networksSettleFor{100};

    // The system says a link, an address or a route changed.
    void networksChanged();

    MessageLogStore& messageLog() { return *log_; }
    ServiceStatus& serviceStatus() { return *status_; }
    const bootp::ServedLink& servedLink() const { return servedLink_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void Edit1Change();
    void NMUDP1DataReceived(QObject* Sender, int NumberBytes, const QString& FromIP, int Port);

    // In formlayout.cpp: the controls and their places.
    void createControls();
    void createToolBar();
    void createHelp();
    void createPanels();
    void describeControls();
    void connectHandlers();
    QMargins frameMargins() const;
    void completeStart(const std::string& localIP);
    void abandonStart();
    bool askOperator(const QString& text, const QString& go, const QString& safe);
    bool answerOnLink(int link, TAddressBytes newIP);
    void logOtherNetworks();
    void servedNetworkChanged(const bootp::ServedLink::Change& change);
    void requestHandled(const bootp::Responder::Handled& request);
    void handingOut();
    void askToHandOut(TAddressBytes address, const bootp::HardwareAddress& box);

    std::unique_ptr<MessageLogStore> log_;
    bool placed_ = false;
    ServingNotice* servingNotice_;
    bootp::ServedLink servedLink_;
    ServiceStatus* status_;
    std::unique_ptr<bootp::Responder> responder_;
    QTimer networksChangedTimer_;
    NetworkWatch* networkWatch_ = nullptr;
    FirewallCheck* firewallCheck_ = nullptr;
    AddressCheck* addressCheck_;
    bool asking_ = false;       // a question to the operator is open
    bool handOutAsked_ = false; // the question of a held request is on its way
    // The address and its holders the operator declined to hand out anyway.
    std::optional<std::pair<TAddressBytes, std::vector<bootp::HardwareAddress>>> declined_;
};
