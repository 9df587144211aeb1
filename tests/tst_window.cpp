#include "addresstesting.h"
#include "app/application.h"
#include "bootp/reply.h"
#include "net/nmudp.h"
#include "ownruntimefolder.h"
#include "testsupport.h"
#include "window/logview.h"
#include "window/main.h"
#include "window/messagelogmodel.h"
#include "window/placement.h"
#include "window/serviceport.h"
#include "window/servingnotice.h"
#include "windowtesting.h"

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

} // namespace

class TestWindow : public QObject {
    Q_OBJECT

    // Its serving notice is its own: a window that really serves is left alone.
    OwnRuntimeFolder runtime;
    std::unique_ptr<TForm1> form;

    void createForm(const std::string& localIP)
    {
        form = std::make_unique<TForm1>(std::make_unique<FixedPowersock>(localIP));
        form->show();
        QVERIFY2(QTest::qWaitForWindowExposed(form.get()),
                 "the window was not shown on the screen within 5 s");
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
        QVERIFY2(runtime.isValid(), "could not make a runtime folder of the test's own");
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
        QVERIFY2(box.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0),
                 qPrintable("the box's socket could not bind 127.0.0.1: " + box.errorString()));
        QUdpSocket boxNet;
        QVERIFY2(boxNet.bind(QHostAddress(QStringLiteral("127.0.0.255")), 68),
                 qPrintable("the box's socket for the replies could not bind 127.0.0.255:68: " +
                            boxNet.errorString()));
        const auto nextYiaddr = [&] {
            const QByteArray request(300, '\x01');
            box.writeDatagram(request, QHostAddress::LocalHost, 67);
            if (!QTest::qWaitFor([&] { return boxNet.hasPendingDatagrams(); }))
                return QByteArray("no reply reached 127.0.0.255:68 within 5 s");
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
        QVERIFY2(box.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0),
                 qPrintable("the box's socket could not bind 127.0.0.1: " + box.errorString()));
        QVERIFY2(boxNet.bind(QHostAddress(QStringLiteral("127.0.0.255")), 68),
                 qPrintable("the box's socket for the replies could not bind 127.0.0.255:68: " +
                            boxNet.errorString()));

        QElapsedTimer clicked;
        clicked.start();
        QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
        // Well below the lookup's 500 ms, with room for a busy machine.
        QVERIFY2(clicked.elapsed() < 250,
                 qPrintable(QStringLiteral("\"Start service\" held the window for %1 ms: it "
                                           "waited for the address lookup")
                                .arg(clicked.elapsed())));
        QVERIFY(!form->SpeedButton1->isEnabled());
        box.writeDatagram(QByteArray(300, '\x01'), QHostAddress::LocalHost, 67);
        QTest::qWait(100);
        QVERIFY(!boxNet.hasPendingDatagrams());
        QCOMPARE(form->messageLog().lineCount(), std::size_t{0});

        QTRY_COMPARE(enabledStates(*form), serving);
        QTRY_VERIFY2(boxNet.hasPendingDatagrams(),
                     "no reply reached 127.0.0.255:68 within 5 s of the address lookup");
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
        QVERIFY2(blocker->bind(QHostAddress::AnyIPv4, 67, QAbstractSocket::DontShareAddress),
                 qPrintable("the stand-in for another server could not hold port 67: " +
                            blocker->errorString()));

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
};

int main(int argc, char** argv)
{
    TApplication Application(argc, argv);
    Application.setTitle(QStringLiteral("BOOTP Server Tool"));
    TestWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window.moc"
