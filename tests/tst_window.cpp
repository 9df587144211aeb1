#include "addresstesting.h"
#include "app/application.h"
#include "bootp/reply.h"
#include "net/nmudp.h"
#include "window/logview.h"
#include "window/main.h"
#include "window/messagelogmodel.h"
#include "window/placement.h"
#include "window/serviceport.h"
#include "window/servingnotice.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUdpSocket>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>

namespace {

const QString integerError = QString::fromUtf8("'%1' ist kein gültiger Integerwert.");

// A local-address query with a fixed answer, or none.
class FixedPowersock : public TPowersock {
public:
    explicit FixedPowersock(std::string answer) : answer(std::move(answer)) {}
    void LocalIP(Found found, Failed failed) override
    {
        const auto reply = [=, this] {
            if (answer.empty())
                failed("No IPv4 network address found on this computer");
            else
                found(answer);
        };
        if (delay == 0)
            reply();
        else
            QTimer::singleShot(delay, this, reply);
    }
    std::string answer;
    // Milliseconds until the answer, as a slow name server takes.
    int delay = 0;
};

struct ErrorBox {
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Runs an action that raises the error box, reads the box as the operator
// sees it and presses its OK button.
ErrorBox answerErrorBox(const std::function<void()>& action)
{
    ErrorBox seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = {true, box->windowTitle(), box->text(), box->icon()};
        poll.stop();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    poll.start();
    action();
    return seen;
}

std::vector<QString> logLines(TForm1& form)
{
    std::vector<QString> lines;
    for (std::size_t number = 0; number < form.messageLog().lineCount(); ++number)
        lines.push_back(form.messageLog().line(number));
    return lines;
}

void typeAddress(TForm1& form, const QString& text)
{
    form.Edit1->setFocus();
    QTest::keyClick(form.Edit1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(form.Edit1, text);
}

struct Enabled {
    bool start, edit, apply;
    bool operator==(const Enabled&) const = default;
};

Enabled enabledStates(const TForm1& form)
{
    return {form.SpeedButton1->isEnabled(), form.Edit1->isEnabled(),
            form.SpeedButton3->isEnabled()};
}

// Port 67 and broadcasts stay inside a namespace of the test's own.
bool inOwnNetwork()
{
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (!interface.flags().testFlag(QNetworkInterface::IsLoopBack) &&
            interface.flags().testFlag(QNetworkInterface::IsUp))
            return false;
    }
    return true;
}
const char* const outsideOwnNetwork =
    "run this test through tests/in-own-netns, never in the machine's own network";

constexpr Enabled idle = {true, false, false};
constexpr Enabled serving = {false, true, false};
constexpr Enabled edited = {false, true, true};

} // namespace

Q_DECLARE_METATYPE(std::optional<platform::PortHolder>)

namespace QTest {
template <> inline char* toString(const Enabled& states)
{
    return qstrdup(qPrintable(QStringLiteral("start %1, edit %2, apply %3")
                                  .arg(states.start)
                                  .arg(states.edit)
                                  .arg(states.apply)));
}
} // namespace QTest

class TestWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<TForm1> form;

    void createForm(const std::string& localIP)
    {
        form = std::make_unique<TForm1>(std::make_unique<FixedPowersock>(localIP));
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    FixedPowersock& localAddress() { return static_cast<FixedPowersock&>(*form->Powersock1); }

    void startService()
    {
        QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
        QCOMPARE(enabledStates(*form), serving);
    }

private slots:
    void initTestCase()
    {
        if (!inOwnNetwork())
            QFAIL(outsideOwnNetwork);
    }

    void init()
    {
        ServerIP = {0, 0, 0, 0};
        NewIP = {0, 0, 0, 0};
    }

    void cleanup() { form.reset(); }

    void stateAfterCreation()
    {
        createForm("192.168.1.20");
        QCOMPARE(form->windowTitle(), QStringLiteral("zuk - BOOTP Server Tool"));
        QCOMPARE(form->SpeedButton1->text(), QStringLiteral("Start service"));
        QCOMPARE(form->SpeedButton2->text(), QStringLiteral("Close"));
        QCOMPARE(form->StaticText1->text(), QStringLiteral("Message Box:"));
        QCOMPARE(form->Label1->text(), QStringLiteral("New IP address for zuk box:"));
        QCOMPARE(form->Edit1->text(), QStringLiteral("0.0.0.0"));
        QVERIFY(form->SpeedButton3->text().isEmpty());
        QVERIFY(!form->SpeedButton3->icon().isNull());
        QCOMPARE(enabledStates(*form), idle);
        QVERIFY(form->SpeedButton2->isEnabled());
        QCOMPARE(form->messageLog().lineCount(), std::size_t{0});
        QCOMPARE(NewIP, (TAddressBytes{0, 0, 0, 0}));
        QVERIFY(form->NMUDP1->LocalPort() != 67);
    }

    void layoutAt96Dpi()
    {
        createForm("192.168.1.20");
        QCOMPARE(form->pos(), QPoint(216, 260));
        QCOMPARE(form->size(), QSize(552, 216));
        QCOMPARE(form->ToolBar1->geometry(), QRect(0, 0, 552, 33));
        QCOMPARE(form->SpeedButton1->geometry(), QRect(0, 2, 113, 22));
        QCOMPARE(form->SpeedButton2->geometry(), QRect(113, 2, 120, 22));
        QCOMPARE(form->Panel1->geometry(), QRect(0, 33, 552, 164));
        QCOMPARE(form->StaticText1->geometry(), QRect(1, 1, 550, 17));
        QCOMPARE(form->ListBox1->geometry(), QRect(1, 18, 550, 104));
        QCOMPARE(form->Panel2->geometry(), QRect(1, 122, 550, 41));
        QCOMPARE(form->Edit1->geometry(), QRect(152, 8, 121, 21));
        QCOMPARE(form->SpeedButton3->geometry(), QRect(280, 8, 23, 22));
        QCOMPARE(form->Image1->geometry(), QRect(444, 1, 105, 39));
        QCOMPARE(form->StatusBar1->geometry(), QRect(0, 197, 552, 19));
        QVERIFY(form->Label1->geometry().right() < form->Edit1->x());

        // Growing, the log takes the room; the bars and the address line keep theirs.
        form->resize(800, 400);
        QTRY_COMPARE(form->ListBox1->size(), QSize(798, 288));
        QCOMPARE(form->Panel2->height(), 41);
        QCOMPARE(form->Image1->geometry().right(), form->Panel2->width() - 2);
        QCOMPARE(form->StatusBar1->geometry(), QRect(0, 381, 800, 19));
    }

    void startProposesNextAddress_data()
    {
        QTest::addColumn<QString>("localIP");
        QTest::addColumn<QString>("proposal");
        QTest::newRow(".20") << "192.168.1.20"
                             << "192.168.1.21";
        QTest::newRow(".254") << "10.1.2.254"
                              << "10.1.2.255";
        QTest::newRow(".255") << "10.1.2.255"
                              << "10.1.2.1";
        QTest::newRow(".0") << "172.16.5.0"
                            << "172.16.5.1";
    }

    void startProposesNextAddress()
    {
        QFETCH(QString, localIP);
        QFETCH(QString, proposal);
        createForm(localIP.toStdString());
        startService();

        QCOMPARE(logLines(*form), std::vector<QString>{"Listening on IP: " + localIP});
        QCOMPARE(form->Edit1->text(), proposal);
        QCOMPARE(QString::fromStdString(bootp::TranslateToStringAdress(ServerIP)), localIP);
        QCOMPARE(QString::fromStdString(bootp::TranslateToStringAdress(NewIP)), proposal);
        QCOMPARE(form->NMUDP1->LocalPort(), 67);
        QCOMPARE(form->NMUDP1->RemotePort(), 68);
    }

    // A box on the loopback network: its request is answered on port 68 of
    // 127.0.0.255, first with the proposal, then with the applied address.
    // (Windows binds no other broadcast address of 127/8.)
    void answersBoxWithProposalThenAppliedAddress()
    {
        createForm("127.0.0.20");
        startService();
        QUdpSocket box;
        QVERIFY(box.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        QUdpSocket boxNet;
        QVERIFY(boxNet.bind(QHostAddress(QStringLiteral("127.0.0.255")), 68));
        const auto nextYiaddr = [&] {
            const QByteArray request(300, '\x01');
            box.writeDatagram(request, QHostAddress::LocalHost, 67);
            if (!QTest::qWaitFor([&] { return boxNet.hasPendingDatagrams(); }))
                return QByteArray("no reply");
            const QByteArray reply = boxNet.receiveDatagram().data();
            if (reply.size() != 300 ||
                reply.mid(bootp::field::siaddr.offset, 4) != QByteArray("\x7f\x00\x00\x14", 4))
                return QByteArray("not a reply from 127.0.0.20");
            return reply.mid(bootp::field::yiaddr.offset, 4);
        };

        QCOMPARE(nextYiaddr(), QByteArray("\x7f\x00\x00\x15", 4));

        // Typed but not applied: the box still gets the proposal.
        typeAddress(*form, QStringLiteral("127.0.0.7"));
        QCOMPARE(enabledStates(*form), edited);
        QCOMPARE(nextYiaddr(), QByteArray("\x7f\x00\x00\x15", 4));

        QTest::mouseClick(form->SpeedButton3, Qt::LeftButton);
        QCOMPARE(enabledStates(*form), serving);
        QCOMPARE(nextYiaddr(), QByteArray("\x7f\x00\x00\x07", 4));

        const std::vector<QString> expected = {
            "Listening on IP: 127.0.0.20",         "Box requests IP address... ",
            "New IP address 127.0.0.21 assigned.", "Box requests IP address... ",
            "New IP address 127.0.0.21 assigned.", "Box requests IP address... ",
            "New IP address 127.0.0.7 assigned.",
        };
        QTRY_COMPARE(logLines(*form), expected);
    }

    // A slow answer to the address query holds up neither the window nor
    // the box: a request that comes meanwhile waits and gets the proposal.
    void slowAddressQueryKeepsTheWindowGoing()
    {
        createForm("127.0.0.20");
        localAddress().delay = 500;
        QUdpSocket box, boxNet;
        QVERIFY(box.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        QVERIFY(boxNet.bind(QHostAddress(QStringLiteral("127.0.0.255")), 68));

        QElapsedTimer clicked;
        clicked.start();
        QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
        QVERIFY(clicked.elapsed() < 100);
        QVERIFY(!form->SpeedButton1->isEnabled());
        box.writeDatagram(QByteArray(300, '\x01'), QHostAddress::LocalHost, 67);
        QTest::qWait(100);
        QVERIFY(!boxNet.hasPendingDatagrams());
        QCOMPARE(form->messageLog().lineCount(), std::size_t{0});

        QTRY_COMPARE(enabledStates(*form), serving);
        QTRY_VERIFY(boxNet.hasPendingDatagrams());
        QCOMPARE(boxNet.receiveDatagram().data().mid(bootp::field::yiaddr.offset, 4),
                 QByteArray("\x7f\x00\x00\x15", 4));
        QCOMPARE(logLines(*form).front(), QStringLiteral("Listening on IP: 127.0.0.20"));
    }

    void enterApplies()
    {
        createForm("192.168.1.20");
        startService();
        typeAddress(*form, QStringLiteral("10.0.0.7"));
        QTest::keyClick(form->Edit1, Qt::Key_Return);
        QCOMPARE(NewIP, (TAddressBytes{10, 0, 0, 7}));
        QCOMPARE(enabledStates(*form), serving);
    }

    void rejectedAddressKeepsLastGood_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("message");
        QTest::newRow("not an integer") << "99.x.3.4" << false << integerError.arg("x");
        QTest::newRow("octet too large")
            << "1.2.3.300" << false << "'1.2.3.300' is not a valid IPv4 address.";
        QTest::newRow("three pieces")
            << "10.0.0" << false << "'10.0.0' is not a valid IPv4 address.";
        QTest::newRow("empty") << "" << false << integerError.arg("");
        // A NUL would end the conversion's text and hand out 192.168.1.44.
        QTest::newRow("pasted NUL") << QString::fromUtf8("192.168.1.44\0junk", 17) << true
                                    << QString::fromUtf8("'192.168.1.44\u2400junk' is not a valid "
                                                         "IPv4 address.");
        QTest::newRow("pasted tab") << "192.168.1.44\t" << true
                                    << QString::fromUtf8("'192.168.1.44\u2409' is not a valid "
                                                         "IPv4 address.");
    }

    void rejectedAddressKeepsLastGood()
    {
        QFETCH(QString, text);
        QFETCH(bool, pasted);
        QFETCH(QString, message);
        createForm("192.168.1.20");
        startService();
        typeAddress(*form, QStringLiteral("10.0.0.7"));
        QTest::mouseClick(form->SpeedButton3, Qt::LeftButton);

        if (pasted) {
            QGuiApplication::clipboard()->setText(text);
            QTest::keyClick(form->Edit1, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(form->Edit1, Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(form->Edit1->text(), text);
        } else {
            typeAddress(*form, text);
        }
        if (text.isEmpty())
            QTest::keyClick(form->Edit1, Qt::Key_Backspace);
        const ErrorBox box =
            answerErrorBox([&] { QTest::mouseClick(form->SpeedButton3, Qt::LeftButton); });

        QVERIFY(box.shown);
        QCOMPARE(box.title, QStringLiteral("BOOTP Server Tool"));
        QCOMPARE(box.text, message);
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(NewIP, (TAddressBytes{10, 0, 0, 7}));
        QCOMPARE(enabledStates(*form), serving);

        // The window carries on: the next text can be typed and applied.
        typeAddress(*form, QStringLiteral("10.0.0.8"));
        QTest::mouseClick(form->SpeedButton3, Qt::LeftButton);
        QCOMPARE(NewIP, (TAddressBytes{10, 0, 0, 8}));
    }

    void failedLocalAddressQueryLeavesStartRepeatable()
    {
        createForm("");
        const ErrorBox box =
            answerErrorBox([&] { QTest::mouseClick(form->SpeedButton1, Qt::LeftButton); });

        QVERIFY(box.shown);
        QCOMPARE(box.title, QStringLiteral("BOOTP Server Tool"));
        QCOMPARE(box.text, QStringLiteral("No IPv4 network address found on this computer."));
        QCOMPARE(enabledStates(*form), idle);
        QCOMPARE(form->messageLog().lineCount(), std::size_t{0});
        QCOMPARE(ServerIP, (TAddressBytes{0, 0, 0, 0}));
        QCOMPARE(NewIP, (TAddressBytes{0, 0, 0, 0}));
        QVERIFY(form->NMUDP1->LocalPort() != 67);

        localAddress().answer = "192.168.1.20";
        startService();
        QCOMPARE(form->Edit1->text(), QStringLiteral("192.168.1.21"));
    }

    void portInUseLeavesStartRepeatable()
    {
        createForm("192.168.1.20");
        auto blocker = std::make_unique<QUdpSocket>();
        QVERIFY(blocker->bind(QHostAddress::AnyIPv4, 67, QAbstractSocket::DontShareAddress));

        const ErrorBox box =
            answerErrorBox([&] { QTest::mouseClick(form->SpeedButton1, Qt::LeftButton); });

        QVERIFY(box.shown);
        QCOMPARE(box.title, QStringLiteral("BOOTP Server Tool"));
        const QString holder =
            QStringLiteral("%1 (process %2)")
                .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName())
                .arg(QCoreApplication::applicationPid());
        QCOMPARE(box.text,
                 QStringLiteral("UDP port 67 is already in use by %1: another DHCP or BOOTP "
                                "server is running on this computer. Stop it. Then press "
                                "\"Start service\" again.")
                     .arg(holder));
        QCOMPARE(enabledStates(*form), idle);
        QCOMPARE(form->messageLog().lineCount(), std::size_t{0});

        blocker.reset();
        startService();
        QCOMPARE(form->NMUDP1->LocalPort(), 67);
    }

    // What the refusal says of the program that holds the port.
    void portInUseNamesTheHolder_data()
    {
        QTest::addColumn<std::optional<platform::PortHolder>>("holder");
        QTest::addColumn<QString>("text");
        const QString again = QStringLiteral(" Then press \"Start service\" again");
        const QString anotherServer =
            QStringLiteral(": another DHCP or BOOTP server is running on this computer. Stop it.") +
            again;
        QTest::newRow("not known") << std::optional<platform::PortHolder>()
                                   << "UDP port 67 is already in use" + anotherServer;
        QTest::newRow("named") << std::optional(platform::PortHolder{"dnsmasq", 812, false})
                               << "UDP port 67 is already in use by dnsmasq (process 812)" +
                                      anotherServer;
        QTest::newRow("name not known")
            << std::optional(platform::PortHolder{"", 812, false})
            << "UDP port 67 is already in use by process 812" + anotherServer;
        QTest::newRow("Internet Connection Sharing")
            << std::optional(platform::PortHolder{"svchost.exe", 1164, true})
            << "UDP port 67 is already in use by Windows' Internet Connection Sharing, in "
               "svchost.exe (process 1164): it answers DHCP requests on the networks that this "
               "computer shares its connection with. Stop it: in Services (services.msc), stop "
               "\"Internet Connection Sharing (ICS)\", or turn off sharing in the network "
               "connection's properties." +
                   again;
    }

    void portInUseNamesTheHolder()
    {
        QFETCH(std::optional<platform::PortHolder>, holder);
        QFETCH(QString, text);
        QCOMPARE(errorBoxText(QString::fromStdString(portInUseText(67, holder))), text + ".");
    }

    // A window that serves answers the others of its user, which the system
    // may not tell who holds the port.
    void servingWindowNamesItself()
    {
        const auto askOtherWindow = [] {
            auto asked = std::async(std::launch::async, &ServingNotice::otherWindow);
            while (asked.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
                QTest::qWait(10);
            return asked.get();
        };
        QCOMPARE(askOtherWindow(), std::optional<qint64>());
        {
            ServingNotice notice;
            notice.serve();
            QCOMPARE(askOtherWindow(), std::optional<qint64>(QCoreApplication::applicationPid()));
        }
        QCOMPARE(askOtherWindow(), std::optional<qint64>());
    }

    void closeEndsInAnyState_data()
    {
        QTest::addColumn<int>("steps");
        QTest::newRow("idle") << 0;
        QTest::newRow("serving") << 1;
        QTest::newRow("serving, text edited") << 2;
    }

    void closeEndsInAnyState()
    {
        QFETCH(int, steps);
        createForm("192.168.1.20");
        if (steps >= 1)
            startService();
        if (steps >= 2)
            typeAddress(*form, QStringLiteral("10.0.0.7"));

        QTest::mouseClick(form->SpeedButton2, Qt::LeftButton);
        QVERIFY(!form->isVisible());
    }

    // Space starts the service; a second Space must not reach Close.
    void keyboardStartLeavesFocusOnTheAddress()
    {
        createForm("192.168.1.20");
        form->SpeedButton1->setFocus();
        QTest::keyClick(form->SpeedButton1, Qt::Key_Space);
        QCOMPARE(enabledStates(*form), serving);
        QCOMPARE(QApplication::focusWidget(), form->Edit1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(form->isVisible());
    }

    void windowStaysOnScreen_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("place");
        QTest::newRow("fits") << QRect(216, 260, 560, 243) << QRect(0, 0, 1280, 800)
                              << QPoint(216, 260);
        QTest::newRow("200 %, past the bottom")
            << QRect(432, 520, 1112, 470) << QRect(0, 0, 1280, 770) << QPoint(168, 300);
        QTest::newRow("panel on the left")
            << QRect(216, 260, 560, 243) << QRect(300, 0, 980, 800) << QPoint(300, 260);
        QTest::newRow("larger than the screen")
            << QRect(432, 520, 1112, 470) << QRect(0, 0, 1024, 400) << QPoint(0, 0);
    }

    void windowStaysOnScreen()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, available);
        QFETCH(QPoint, place);
        QCOMPARE(keepOnScreen(frame, available), place);
    }

    void appendingKeepsSelectionAndScroll()
    {
        createForm("192.168.1.20");
        MessageLogModel& log = form->messageLog();
        for (int line = 0; line < 100; ++line)
            log.append("line " + std::to_string(line));
        QTRY_COMPARE(log.shownLineCount(), std::uint64_t{100});
        QTest::mouseClick(form->ListBox1->viewport(), Qt::LeftButton, {}, QPoint(20, 2 * 13 + 5));
        QCOMPARE(form->ListBox1->currentRow(), std::int64_t{2});
        QScrollBar* scroll = form->ListBox1->verticalScrollBar();
        QVERIFY(scroll->maximum() > 0);
        scroll->setValue(scroll->maximum() / 2);
        const int position = scroll->value();

        for (int line = 0; line < 50; ++line)
            log.append("more");
        QTRY_COMPARE(log.shownLineCount(), std::uint64_t{150});

        QCOMPARE(scroll->value(), position);
        QCOMPARE(form->ListBox1->currentRow(), std::int64_t{2});
        QCOMPARE(log.line(149), QStringLiteral("more"));

        // The keys move the selection and bring it into view; Clear ends it.
        form->ListBox1->setFocus();
        QTest::keyClick(form->ListBox1, Qt::Key_End);
        QCOMPARE(form->ListBox1->currentRow(), std::int64_t{149});
        QCOMPARE(scroll->value(), scroll->maximum());
        QTest::keyClick(form->ListBox1, Qt::Key_PageUp);
        QVERIFY(form->ListBox1->currentRow() < 149);
        log.clear();
        QCOMPARE(form->ListBox1->currentRow(), std::int64_t{-1});
        QCOMPARE(scroll->maximum(), 0);
    }

    // A flood is two lines over and over: the log keeps every one, and its
    // memory does not grow with them.
    void floodTakesNoMoreMemory()
    {
        createForm("192.168.1.20");
        MessageLogModel& log = form->messageLog();
        log.append("Listening on IP: 192.168.1.20");
        for (int request = 0; request < 100000; ++request) {
            log.append("Box requests IP address... ");
            log.append("New IP address 192.168.1.21 assigned.");
        }
        const std::size_t runs = log.runCount();
        QVERIFY(runs <= 3);
        for (int request = 0; request < 100000; ++request) {
            log.append("Box requests IP address... ");
            log.append("New IP address 192.168.1.21 assigned.");
        }
        QCOMPARE(log.runCount(), runs);
        QCOMPARE(log.lineCount(), std::uint64_t{400001});
        QCOMPARE(log.line(0), QStringLiteral("Listening on IP: 192.168.1.20"));
        QCOMPARE(log.line(399999), QStringLiteral("Box requests IP address... "));
        QCOMPARE(log.line(400000), QStringLiteral("New IP address 192.168.1.21 assigned."));
    }

    // Past 2^31 lines the view still reaches every line: the last ones, the
    // middle, and a click picks the row it is on.
    void viewReachesBillionsOfLines()
    {
        createForm("192.168.1.20");
        MessageLogModel& log = form->messageLog();
        log.append("Listening on IP: 192.168.1.20");
        const std::uint64_t requests = 3'000'000'000;
        log.appendRepeated({"Box requests IP address... ", "New IP address 192.168.1.21 assigned."},
                           requests);
        log.append("New IP address 10.0.0.7 assigned.");
        const std::uint64_t lines = 2 * requests + 2;
        QCOMPARE(log.lineCount(), lines);
        QVERIFY(log.runCount() <= 4);
        QTRY_COMPARE(log.shownLineCount(), lines);

        LogView* view = form->ListBox1;
        view->setFocus();
        QTest::keyClick(view, Qt::Key_End);
        QCOMPARE(view->currentRow(), std::int64_t(lines - 1));
        QCOMPARE(view->topRow() + std::uint64_t(view->visibleRows()), lines);
        QCOMPARE(log.line(lines - 1), QStringLiteral("New IP address 10.0.0.7 assigned."));
        QScrollBar* scroll = view->verticalScrollBar();
        QCOMPARE(scroll->value(), scroll->maximum());

        // The bar's middle is the log's middle.
        scroll->setValue(scroll->maximum() / 2);
        const double middle = double(view->topRow()) / double(lines);
        QVERIFY(middle > 0.49 && middle < 0.51);
        const std::uint64_t top = view->topRow();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(20, 3 * 13 + 5));
        QCOMPARE(view->currentRow(), std::int64_t(top + 3));
        QCOMPARE(view->topRow(), top);
        QTest::keyClick(view, Qt::Key_Home);
        QCOMPARE(view->topRow(), std::uint64_t{0});
        QCOMPARE(scroll->value(), 0);
    }

    // Screen readers read the log as a list of its lines.
    void screenReadersReadTheLog()
    {
        createForm("192.168.1.20");
        MessageLogModel& log = form->messageLog();
        for (int line = 0; line < 40; ++line)
            log.append("line " + std::to_string(line));
        QTRY_COMPARE(log.shownLineCount(), std::uint64_t{40});

        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form->ListBox1);
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Message log"));
        QCOMPARE(list->childCount(), 40);
        QAccessibleInterface* item = list->child(1);
        QVERIFY(item);
        QCOMPARE(item->role(), QAccessible::ListItem);
        QCOMPARE(item->text(QAccessible::Name), QStringLiteral("line 1"));
        QCOMPARE(item->parent(), list);
        QCOMPARE(list->indexOfChild(item), 1);
        QVERIFY(!item->state().invisible);
        QVERIFY(list->child(39)->state().offscreen);

        QTest::mouseClick(form->ListBox1->viewport(), Qt::LeftButton, {}, QPoint(20, 2 * 13 + 5));
        QVERIFY(list->child(2)->state().selected);
        QCOMPARE(list->focusChild(), list->child(2));
        QCOMPARE(
            list->childAt(list->child(2)->rect().center().x(), list->child(2)->rect().center().y()),
            list->child(2));

        log.clear();
        QCOMPARE(list->childCount(), 0);
    }

    void everyControlHasANameAndATip()
    {
        createForm("192.168.1.20");
        const QList<QWidget*> described = {
            form->SpeedButton1, form->SpeedButton2, form->SpeedButton3, form->Edit1,
            form->ListBox1,     form->StaticText1,  form->Label1,       form->Image1};
        for (QWidget* control : described) {
            QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
            QVERIFY2(!control->toolTip().isEmpty(), qPrintable(control->objectName()));
        }
        for (QWidget* container :
             {static_cast<QWidget*>(form->ToolBar1), static_cast<QWidget*>(form->Panel1),
              static_cast<QWidget*>(form->Panel2), static_cast<QWidget*>(form->StatusBar1)})
            QVERIFY2(!container->accessibleName().isEmpty(), qPrintable(container->objectName()));
        QVERIFY(form->SpeedButton3->toolTip().contains(QStringLiteral("Enter")));
        QCOMPARE(form->Label1->buddy(), form->Edit1);

        // Tab starts at the address edit once it can take the focus, then the apply button.
        startService();
        const auto takesTab = [](QWidget* widget) {
            return widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
        };
        QWidget* first = form->nextInFocusChain();
        while (first != form.get() && !takesTab(first))
            first = first->nextInFocusChain();
        QCOMPARE(first, form->Edit1);
        QCOMPARE(form->Edit1->nextInFocusChain(), form->SpeedButton3);
    }

    void errorBoxAddsFinalDot_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Failed"
                                << "Failed.";
        QTest::newRow("dot already") << "Failed."
                                     << "Failed.";
        QTest::newRow("quote sorts before dot") << "in 'x'"
                                                << "in 'x'";
        QTest::newRow("slash sorts after dot") << "in /tmp/"
                                               << "in /tmp/.";
        QTest::newRow("empty") << ""
                               << "";
    }

    void errorBoxAddsFinalDot()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(errorBoxText(message), shown);
    }
};

#if defined(Q_OS_LINUX)
// The operator's program without the right to use port 67.
class TestWindowWithoutPrivileges : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!inOwnNetwork())
            QFAIL(outsideOwnNetwork);
        QUdpSocket probe;
        if (probe.bind(QHostAddress::AnyIPv4, 67))
            QFAIL("port 67 could be opened: run this through tests/in-own-netns "
                  "--without-privileges");
    }

    // Without the right, the program turns to its port opener; each way that
    // can fail says what to do.
    void permissionDeniedSaysWhatToDo_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("advice");
        const QString refused = QStringLiteral("UDP port 67 cannot be opened: permission denied");
        QTest::newRow("opener without the right")
            << "safe"
            << refused + ". The program opens it through its port opener, which needs the "
                         "right to use it. As root, run: setcap "
                         "cap_net_bind_service=+ep '%1'. Then press \"Start service\" "
                         "again.";
        QTest::newRow("opener that users can replace")
            << "replaceable"
            << refused + ". The program opens it through its port opener, '%1', which users "
                         "other than root can replace, so it must not be given the right to use "
                         "the port. Install the program as root (cmake --install) and start the "
                         "installed one, or run this one as root.";
        QTest::newRow("no opener") << "missing"
                                   << refused + ", and the program's port opener "
                                                "(bootp-port-opener) is missing. Reinstall the "
                                                "program, or run it as root. Then start it again.";
    }

    void permissionDeniedSaysWhatToDo()
    {
        QFETCH(QString, opener);
        QFETCH(QString, advice);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QString path = folder.filePath(QStringLiteral("bootp-port-opener"));
        if (opener == QLatin1String("missing")) {
            path = folder.filePath(QStringLiteral("none"));
        } else {
            QVERIFY(QFile::copy(QStringLiteral(BST_BUILT_PORT_OPENER), path));
            if (opener == QLatin1String("replaceable"))
                QVERIFY(QFile::setPermissions(folder.path(),
                                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::WriteOther |
                                                  QFileDevice::ExeOther));
        }
        qputenv("BST_PORT_OPENER", path.toLocal8Bit());

        ServerIP = NewIP = {0, 0, 0, 0};
        TForm1 form(std::make_unique<FixedPowersock>("192.168.1.20"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QString expected = advice.contains(QLatin1String("%1")) ? advice.arg(path) : advice;
        for (int attempt = 0; attempt < 2; ++attempt) {
            const ErrorBox box =
                answerErrorBox([&] { QTest::mouseClick(form.SpeedButton1, Qt::LeftButton); });
            QVERIFY(box.shown);
            QCOMPARE(box.title, QStringLiteral("BOOTP Server Tool"));
            QCOMPARE(box.text, expected);
            QCOMPARE(enabledStates(form), idle);
            QCOMPARE(form.messageLog().lineCount(), std::size_t{0});
        }
        qunsetenv("BST_PORT_OPENER");
    }

    // The right is there, but the system does not let it work (here: no
    // capability may be gained at all).
    void openerWithTheRightButRefused()
    {
        platform::PortOpener opener{true, "/usr/libexec/bootp-server-tool/bootp-port-opener", true,
                                    false};
        QCOMPARE(errorBoxText(QString::fromStdString(permissionDeniedText(67, opener))),
                 QStringLiteral("UDP port 67 cannot be opened: permission denied, although the "
                                "program's port opener, "
                                "'/usr/libexec/bootp-server-tool/bootp-port-opener', has the right "
                                "to use it: this system does not honour it here (a folder mounted "
                                "nosuid, or a container without that right). Run the program as "
                                "root. Then start it again."));
    }
};

#endif

int main(int argc, char** argv)
{
    TApplication Application(argc, argv);
    Application.setTitle(QStringLiteral("BOOTP Server Tool"));
#if defined(Q_OS_LINUX)
    if (qEnvironmentVariable("BST_WINDOW_TESTS") == QLatin1String("without-privileges")) {
        TestWindowWithoutPrivileges test;
        return QTest::qExec(&test, argc, argv);
    }
#endif
    TestWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window.moc"
