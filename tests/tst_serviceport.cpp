#include "net/portholder.h"
#include "net/portopener.h"
#include "window/serviceport.h"

#include <QProcess>
#include <QTest>

#include <algorithm>
#include <optional>
#include <vector>

Q_DECLARE_METATYPE(std::optional<platform::PortHolder>)
Q_DECLARE_METATYPE(platform::PortOpener)

namespace {

// The message as the error box shows it, with its final ".".
QString shown(const std::string& message)
{
    return QString::fromStdString(message) + QLatin1Char('.');
}

} // namespace

// The sentences of a refused "Start service", from the facts of the system.
class TestServicePort : public QObject {
    Q_OBJECT

private slots:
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
        QTest::newRow("named") << std::optional(platform::PortHolder{"dnsmasq", 812, false, {}, {}})
                               << "UDP port 67 is already in use by dnsmasq (process 812)" +
                                      anotherServer;
        QTest::newRow("name not known")
            << std::optional(platform::PortHolder{"", 812, false, {}, {}})
            << "UDP port 67 is already in use by process 812" + anotherServer;
        QTest::newRow("Internet Connection Sharing")
            << std::optional(platform::PortHolder{"svchost.exe", 1164, true, {}, {}})
            << "UDP port 67 is already in use by Windows' Internet Connection Sharing, in "
               "svchost.exe (process 1164): it answers DHCP requests on the networks that this "
               "computer shares its connection with. Stop it: in Services (services.msc), stop "
               "\"Internet Connection Sharing (ICS)\", or turn off sharing in the network "
               "connection's properties." +
                   again;
        // Linux tells whose the socket is, and this program's windows are
        // told apart from other servers.
        const QString onlyOne =
            QStringLiteral("): only one window on this computer can answer the boxes. ");
        QTest::newRow("another user's window")
            << std::optional(platform::PortHolder{"bootp-server-tool", 4242, false, 1001, "bob"})
            << "BOOTP Server Tool is already serving in a window of another user, bob (process "
               "4242" +
                   onlyOne + "Ask bob to close it." + again;
        QTest::newRow("another user's window, the user unnamed")
            << std::optional(platform::PortHolder{"bootp-server-tool", 4242, false, 1001, ""})
            << "BOOTP Server Tool is already serving in a window of another user, user id 1001 "
               "(process 4242" +
                   onlyOne + "Ask user id 1001 to close it." + again;
        QTest::newRow("one of another user's windows")
            << std::optional(platform::PortHolder{"bootp-server-tool", 0, false, 0, "root"})
            << "BOOTP Server Tool is already serving in a window of another user, root" +
                   onlyOne.mid(1) + "Ask root to close it." + again;
        QTest::newRow("this user's other window")
            << std::optional(platform::PortHolder{"bootp-server-tool", 4242, false, {}, {}})
            << "BOOTP Server Tool is already serving in another window (process 4242): only one "
               "window can answer the boxes. Use that one, or close it." +
                   again;
        QTest::newRow("another user's program, hidden")
            << std::optional(platform::PortHolder{"", 0, false, 0, "root"})
            << "UDP port 67 is already in use by a program of another user, root" + anotherServer;
        QTest::newRow("another user's program, named")
            << std::optional(platform::PortHolder{"dnsmasq", 812, false, 0, "root"})
            << "UDP port 67 is already in use by dnsmasq (process 812), a program of another "
               "user, root" +
                   anotherServer;
    }

    void portInUseNamesTheHolder()
    {
        QFETCH(std::optional<platform::PortHolder>, holder);
        QFETCH(QString, text);
        QCOMPARE(shown(portInUseText(67, holder)), text + ".");
    }

    // The system tells whose a socket is: here one of user nobody's, on
    // loopback.
    void holderOfAnotherUsersSocket()
    {
#if !defined(Q_OS_LINUX)
        QSKIP("Linux tells a socket's user");
#else
        if (QProcess::execute(QStringLiteral("sh"), {"-c", "[ \"$(id -u)\" = 0 ]"}) != 0) {
            if (qEnvironmentVariable("CI") == QLatin1String("true"))
                QFAIL("a socket of another user needs root to make (setpriv)");
            QSKIP("a socket of another user needs root to make (setpriv)");
        }
        QProcess nobody;
        nobody.start(QStringLiteral("setpriv"),
                     {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                      "import socket, sys, time\n"
                      "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                      "s.bind(('127.0.0.1', 0))\n"
                      "print(s.getsockname()[1], flush=True)\n"
                      "sys.stdin.read()\n"});
        QVERIFY2(nobody.waitForStarted(20000), "setpriv and python3 did not start");
        QVERIFY2(nobody.waitForReadyRead(20000), "user nobody's socket did not say its port");
        bool number = false;
        const int port = nobody.readLine().trimmed().toInt(&number);
        QVERIFY(number);

        const std::optional<platform::PortHolder> holder = platform::udpPortHolder(port);
        const std::vector<std::uint32_t> processes =
            holder ? platform::processesOfUser(65534, holder->program)
                   : std::vector<std::uint32_t>();
        const qint64 nobodysProcess = nobody.processId();
        nobody.closeWriteChannel();
        QVERIFY2(nobody.waitForFinished(20000), "user nobody's socket did not end");
        QVERIFY2(holder, "the system did not tell the socket's holder");
        QCOMPARE(holder->otherUserId, std::optional<std::uint32_t>(65534));
        QCOMPARE(QString::fromStdString(holder->otherUserName), QStringLiteral("nobody"));
        QCOMPARE(qint64(holder->processId), nobodysProcess);
        QCOMPARE(QString::fromStdString(holder->program), QStringLiteral("python3"));
        // Among nobody's processes started as python3 is this one.
        QVERIFY(std::find(processes.cbegin(), processes.cend(), holder->processId) !=
                processes.cend());
#endif
    }

    // Each way the port opener can fail to open the port, with the command
    // that mends it, as scripts/run gives it for the same opener, apart from
    // the sentence, so that nothing but the command is pasted.
    void permissionDeniedSaysWhatToDo_data()
    {
        QTest::addColumn<platform::PortOpener>("opener");
        QTest::addColumn<bool>("setcapInstalled");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("command");
        const QString refused = QStringLiteral("UDP port 67 cannot be opened: permission denied");
        const QString again = QStringLiteral(" Then press \"Start service\" again.");
        const QString belowThenAgain =
            QStringLiteral("run the command below as root, then press \"Start service\" again.");
        const std::string built = "/home/op/bst/build/release/libexec/bootp-server-tool/"
                                  "bootp-port-opener";
        const QString replaceable =
            refused + ". The program opens it through its port opener, '" +
            QString::fromStdString(built) +
            "', which users other than root can replace, so it must not be given the right to "
            "use the port. To install a copy that only root can change, with the right, " +
            belowThenAgain;
        const QString install =
            "install -D -o root -g root -m 755 '" + QString::fromStdString(built) +
            "' '/usr/local/libexec/bootp-server-tool/bootp-port-opener' && /sbin/setcap "
            "cap_net_bind_service=+ep '/usr/local/libexec/bootp-server-tool/bootp-port-opener'";
        QTest::newRow("in a build folder of a user")
            << platform::PortOpener{true, built, false, true} << true << replaceable << install;
        QTest::newRow("in a build folder, without setcap")
            << platform::PortOpener{true, built, false, true} << false << replaceable
            << "apt-get install libcap2-bin && " + install;
        const std::string installed = "/usr/local/libexec/bootp-server-tool/bootp-port-opener";
        const QString withoutRight =
            refused +
            ". The program opens it through its port opener, which needs the right to "
            "use it. R" +
            belowThenAgain.mid(1);
        QTest::newRow("installed without the right")
            << platform::PortOpener{true, installed, false, false} << true << withoutRight
            << "/sbin/setcap cap_net_bind_service=+ep '" + QString::fromStdString(installed) + "'";
        QTest::newRow("installed without the right or setcap")
            << platform::PortOpener{true, installed, false, false} << false << withoutRight
            << "apt-get install libcap2-bin && /sbin/setcap cap_net_bind_service=+ep '" +
                   QString::fromStdString(installed) + "'";
        QTest::newRow("a quote in the path")
            << platform::PortOpener{true, "/opt/it's/bootp-port-opener", false, false} << true
            << withoutRight
            << QStringLiteral(
                   "/sbin/setcap cap_net_bind_service=+ep '/opt/it'\\''s/bootp-port-opener'");
        QTest::newRow("missing")
            << platform::PortOpener{} << true
            << refused +
                   ", and the program's port opener (bootp-port-opener) is missing. "
                   "Reinstall the program, or run it as root." +
                   again
            << QString();
        // The opener has the right, but the system does not honour it.
        QTest::newRow("the right not honoured")
            << platform::PortOpener{true, "/usr/libexec/bootp-server-tool/bootp-port-opener", true,
                                    false}
            << true
            << QStringLiteral("UDP port 67 cannot be opened: permission denied, although the "
                              "program's port opener, "
                              "'/usr/libexec/bootp-server-tool/bootp-port-opener', has the right "
                              "to use it: this system does not honour it here (a folder mounted "
                              "nosuid, or a container without that right). Run the program as "
                              "root.") +
                   again
            << QString();
    }

    void permissionDeniedSaysWhatToDo()
    {
        QFETCH(platform::PortOpener, opener);
        QFETCH(bool, setcapInstalled);
        QFETCH(QString, text);
        QFETCH(QString, command);
        const PortAdvice advice = permissionDeniedText(67, opener, setcapInstalled);
        QCOMPARE(shown(advice.text), text);
        QCOMPARE(QString::fromStdString(advice.command), command);
    }
};

QTEST_APPLESS_MAIN(TestServicePort)
#include "tst_serviceport.moc"
