/*
 * Checks the sentences an operator reads when UDP port 67 cannot be opened, and the repair command
 * that goes with some of them. Most data rows pair made-up facts, a PortHolder or a PortOpener,
 * with the exact wording expected, so those tests open no socket. One Linux test instead makes
 * real sockets under two users and compares what portInUseRefusal() says of them. For a looker
 * other than root it copies this executable and runs it with --refusal-for-port, which main()
 * answers before a test object is made.
 */
#include "net/portholder.h"
#include "net/portopener.h"
#include "ownruntimefolder.h"
#include "window/serviceport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

// QTest stores the cells of a data row by metatype, so a type that Qt does not know must be
// declared before addColumn() and QFETCH can use it. The macro has to stand at global scope.
Q_DECLARE_METATYPE(std::optional<platform::PortHolder>)
Q_DECLARE_METATYPE(platform::PortOpener)

namespace {

// The message as the error box shows it, with its final ".".
QString shown(const std::string& message)
{
    // The functions under test return their text without the closing full stop; a text that
    // already ended in one would show two here and fail its comparison.
    return QString::fromStdString(message) + QLatin1Char('.');
}

} // namespace

// The sentences of a refused "Start service", from the facts of the system.
class TestServicePort : public QObject {
    Q_OBJECT

    // No window that really serves on this machine is asked.
    OwnRuntimeFolder runtime;

private slots:
    // What the refusal says of the program that holds the port.
    void portInUseNamesTheHolder_data()
    {
        // QFETCH finds a column by this name and type, so both must stay the same here and in
        // portInUseNamesTheHolder().
        QTest::addColumn<std::optional<platform::PortHolder>>("holder");
        QTest::addColumn<QString>("text");
        // No full stop at the end: the test adds one to the expected text, and shown() adds one to
        // the actual text.
        const QString again = QStringLiteral(" Then press \"Start service\" again");
        const QString anotherServer =
            QStringLiteral(": another DHCP or BOOTP server is running on this computer. Stop it.") +
            again;
        // An empty optional is a holder that could not be found out: the sentence then has no "by
        // ..." part but keeps the advice.
        QTest::newRow("not known") << std::optional<platform::PortHolder>()
                                   << "UDP port 67 is already in use" + anotherServer;
        // The initialisers are, in order, the program's name, its process id, whether it is
        // Internet Connection Sharing, the id of the other user it belongs to, and that user's
        // name. An empty user id means that no other user is spoken of.
        QTest::newRow("named") << std::optional(platform::PortHolder{"dnsmasq", 812, false, {}, {}})
                               << "UDP port 67 is already in use by dnsmasq (process 812)" +
                                      anotherServer;
        // Without a name the process number moves out of its brackets: "by process 812" instead of
        // "by dnsmasq (process 812)".
        QTest::newRow("name not known")
            << std::optional(platform::PortHolder{"", 812, false, {}, {}})
            << "UDP port 67 is already in use by process 812" + anotherServer;
        // The flag replaces the general advice about another server with the steps for this
        // Windows service, so anotherServer is not part of the expected text; the request to press
        // Start again stays.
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
        // This program's own name, a known process and a user id together make it a window of that
        // user. The text stops after "4242" because onlyOne begins with the closing bracket.
        QTest::newRow("another user's window")
            << std::optional(platform::PortHolder{"bootp-server-tool", 4242, false, 1001, "bob"})
            << "BOOTP Server Tool is already serving in a window of another user, bob (process "
               "4242" +
                   onlyOne + "Ask bob to close it." + again;
        // An empty user name falls back to the id, in both places where the name would stand:
        // "another user, user id 1001" and "Ask user id 1001".
        QTest::newRow("another user's window, the user unnamed")
            << std::optional(platform::PortHolder{"bootp-server-tool", 4242, false, 1001, ""})
            << "BOOTP Server Tool is already serving in a window of another user, user id 1001 "
               "(process 4242" +
                   onlyOne + "Ask user id 1001 to close it." + again;
        // Its process not known, a program named so is not told from others.
        QTest::newRow("another user's program named as this one, its process not known")
            << std::optional(platform::PortHolder{"bootp-server-tool", 0, false, 0, "root"})
            << "UDP port 67 is already in use by a program of another user, root" + anotherServer;
        // The same name and process without a user id mean a window of the operator's own, so the
        // advice is to use or close it instead of asking somebody.
        QTest::newRow("this user's other window")
            << std::optional(platform::PortHolder{"bootp-server-tool", 4242, false, {}, {}})
            << "BOOTP Server Tool is already serving in another window (process 4242): only one "
               "window can answer the boxes. Use that one, or close it." +
                   again;
        // User id 0 is a value, not an absent one: root's program is told apart from a holder with
        // an empty user id. Process 0 stands for a process that is not known, so no number is
        // shown.
        QTest::newRow("another user's program, hidden")
            << std::optional(platform::PortHolder{"", 0, false, 0, "root"})
            << "UDP port 67 is already in use by a program of another user, root" + anotherServer;
        QTest::newRow("another user's program, named")
            << std::optional(platform::PortHolder{"dnsmasq", 812, false, 0, "root"})
            << "UDP port 67 is already in use by dnsmasq (process 812), a program of another "
               "user, root" +
                   anotherServer;
    }

    // The port is the constant 67 that the rows spell out, so a row needs nothing but the holder
    // and the sentence.
    void portInUseNamesTheHolder()
    {
        QFETCH(std::optional<platform::PortHolder>, holder);
        QFETCH(QString, text);
        QCOMPARE(shown(portInUseText(67, holder)), text + ".");
    }

    // Linux tells whose a socket is, and which process holds it only to a
    // user who may look into that process. A window of another user is
    // named only where it is the one that holds the socket; that user's
    // window elsewhere frees nothing when it is closed.
    void refusalNamesAWindowOnlyForItsSocket_data()
    {
        // The holder's port and process id exist only at run time, so the expected texts carry %1
        // for the port and %2 for the process id, and the test fills them in before it compares.
        QTest::addColumn<QString>("holderUser");
        QTest::addColumn<QString>("holderProgram");
        QTest::addColumn<QString>("looker");
        QTest::addColumn<QString>("text");
        const QString again = QStringLiteral(" Then press \"Start service\" again");
        const QString anotherServer =
            QStringLiteral(": another DHCP or BOOTP server is running on this computer. Stop it.") +
            again;
        // Root may look into the process of another user, so name and process are known and the
        // sentence can speak of a window.
        QTest::newRow("nobody's window holds it, seen by root")
            << "nobody"
            << "bootp-server-tool"
            << "root"
            << "BOOTP Server Tool is already serving in a window of another user, nobody (process "
               "%2): only one window on this computer can answer the boxes. Ask nobody to close "
               "it." +
                   again;
        QTest::newRow("nobody's program holds it, seen by root")
            << "nobody"
            << "python3"
            << "root"
            << "UDP port %1 is already in use by python3 (process %2), a program of another user, "
               "nobody" +
                   anotherServer;
        // This row and the next expect the same text although the holding programs differ: nobody
        // cannot see the process, so the name must not be taken from root's decoy window, which
        // runs in both rows.
        QTest::newRow("root's program holds it, hidden from nobody")
            << "root"
            << "python3"
            << "nobody"
            << "UDP port %1 is already in use by a program of another user, root" + anotherServer;
        QTest::newRow("root's window holds it, hidden from nobody")
            << "root"
            << "bootp-server-tool"
            << "nobody"
            << "UDP port %1 is already in use by a program of another user, root" + anotherServer;
    }

    // Starts a decoy process named like this program, then a python3 process that holds a UDP
    // socket, asks for the refusal as the looker, ends both helpers and compares last. Ending them
    // before the comparison matters because a failed QCOMPARE returns from the function at once.
    void refusalNamesAWindowOnlyForItsSocket()
    {
#if !defined(Q_OS_LINUX)
        QSKIP("Linux tells a socket's user");
#else
        QFETCH(QString, holderUser);
        QFETCH(QString, holderProgram);
        QFETCH(QString, looker);
        QFETCH(QString, text);
        // Anything but exit code 0 counts as not being root, also a shell that could not be
        // started, for which execute() returns a negative number.
        if (QProcess::execute(QStringLiteral("sh"), {"-c", "[ \"$(id -u)\" = 0 ]"}) != 0) {
            // With CI set to "true" a missing root fails the test instead of skipping it, so the
            // test cannot drop out there unnoticed.
            if (qEnvironmentVariable("CI") == QLatin1String("true"))
                QFAIL("sockets of two users need root to make (setpriv)");
            QSKIP("sockets of two users need root to make (setpriv)");
        }
        // Any user name but "root" becomes id 65534 here, so a new row for a third user would
        // still run as that id. The rows call it "nobody", and the sentence under test must find
        // the same name for it.
        const auto asUser = [](const QString& user, QStringList command) {
            if (user == QLatin1String("root"))
                return command;
            // setpriv executes the command in its own place, so the process id stays that of the
            // process QProcess started. Clearing the supplementary groups leaves the command none
            // of root's.
            return QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"} +
                   command;
        };
        // The list must not be empty, as its first entry is the program. True means that this
        // first program started; with setpriv in front, the command behind it may still be on its
        // way.
        const auto start = [](QProcess& process, const QStringList& command) {
            process.start(command.front(), command.mid(1));
            return process.waitForStarted(20000);
        };
        // The holding user's window elsewhere on the machine, holding nothing.
        QProcess elsewhere;
        // "exec -a" gives sleep another argv[0], so that its command line reads like this
        // program's. It needs bash, as a plain sh need not know -a. The 120 seconds bound its life
        // should nobody kill it.
        QVERIFY2(start(elsewhere,
                       asUser(holderUser, {"bash", "-c", "exec -a bootp-server-tool sleep 120"})),
                 "the stand-in for a window elsewhere did not start");
        QProcess holder;
        // bash takes holderProgram as $0 and the script as $1, then becomes python3 under that
        // name and keeps its process id. Port 0 lets the system choose a free port; the script
        // prints it, flushed, and then blocks on its standard input, so the socket stays open
        // until the test closes that channel.
        QVERIFY2(start(holder, asUser(holderUser,
                                      {"bash", "-c", "exec -a \"$0\" /usr/bin/python3 -c \"$1\"",
                                       holderProgram,
                                       "import socket, sys\n"
                                       "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                       "s.bind(('127.0.0.1', 0))\n"
                                       "print(s.getsockname()[1], flush=True)\n"
                                       "sys.stdin.read()\n"})),
                 "the socket's holder (python3) did not start");
        // The printed port also proves that the socket is bound and that bash has been replaced by
        // then, so the question asked next meets the finished state.
        QVERIFY2(holder.waitForReadyRead(20000), "the socket's holder did not say its port");
        bool number = false;
        const int port = holder.readLine().trimmed().toInt(&number);
        QVERIFY(number);

        QString refusal;
        if (looker == QLatin1String("root")) {
            // The test itself runs as root here, so it can ask directly in this process.
            refusal = QString::fromStdString(portInUseRefusal(port));
        } else {
            // This test, copied where the other user can run it, asks: under
            // /tmp, since TMPDIR may be a folder only this user can enter.
            QTemporaryDir place(QStringLiteral("/tmp/tst_serviceport-XXXXXX"));
            QVERIFY2(place.isValid(), "could not make a folder for the other user's copy");
            const QString copy = place.filePath(QStringLiteral("tst_serviceport"));
            QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
            // QTemporaryDir makes a folder that its owner alone can enter. The other user needs
            // the execute right on the folder to reach the copy, and read and execute on the copy
            // to run it.
            const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ExeOwner | QFileDevice::ReadOther |
                              QFileDevice::ExeOther;
            QVERIFY(QFile::setPermissions(place.path(), open));
            QVERIFY(QFile::setPermissions(copy, open));
            QProcess asking;
            // env replaces the runtime folder that the copy would inherit from this test with the
            // one just made for it.
            QVERIFY2(start(asking, asUser(looker, {"env", "XDG_RUNTIME_DIR=" + place.path(), copy,
                                                   "--refusal-for-port", QString::number(port)})),
                     "the other user's copy did not start");
            QVERIFY2(asking.waitForFinished(20000), "the other user's copy did not end in 20 s");
            refusal = QString::fromUtf8(asking.readAllStandardOutput());
            QVERIFY2(asking.exitCode() == 0, asking.readAllStandardError().constData());
        }
        // Read before the holder ends, as processId() returns 0 once the process no longer runs.
        const qint64 holdersProcess = holder.processId();
        // Closing the channel is the end of file that the script's read() waits for; it then ends
        // by itself and frees the socket.
        holder.closeWriteChannel();
        QVERIFY2(holder.waitForFinished(20000), "the socket's holder did not end");
        elsewhere.kill();
        elsewhere.waitForFinished(20000);
        // replace() changes a string in place, hence the copy of the row's text. It also leaves a
        // text without %2 alone, where arg() would warn about the missing marker.
        QCOMPARE(refusal, QString(text)
                              .replace(QLatin1String("%1"), QString::number(port))
                              .replace(QLatin1String("%2"), QString::number(holdersProcess)));
#endif
    }

    // Each way the port opener can fail to open the port, with the command
    // that mends it, as scripts/run gives it for the same opener, apart from
    // the sentence, so that nothing but the command is pasted.
    void permissionDeniedSaysWhatToDo_data()
    {
        // An empty command column means that there is nothing to paste for that case.
        QTest::addColumn<platform::PortOpener>("opener");
        QTest::addColumn<bool>("setcapInstalled");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("command");
        const QString refused = QStringLiteral("UDP port 67 cannot be opened: permission denied");
        // Unlike in the tests above, the full stop is part of this text:
        // permissionDeniedSaysWhatToDo() compares with the row as it stands.
        const QString again = QStringLiteral(" Then press \"Start service\" again.");
        const QString belowThenAgain =
            QStringLiteral("run the command below as root, then press \"Start service\" again.");
        const std::string built = "/home/op/bst/build/release/libexec/bootp-server-tool/"
                                  "bootp-port-opener";
        // An opener that others can replace must not get the right itself, since whoever replaces
        // it would change what runs with it. The expected advice is to install a copy owned by
        // root.
        const QString replaceable =
            refused + ". The program opens it through its port opener, '" +
            QString::fromStdString(built) +
            "', which users other than root can replace, so it must not be given the right to "
            "use the port. To install a copy that only root can change, with the right, " +
            belowThenAgain;
        // The steps are joined with &&, so setcap runs only once the copy is in place, and it
        // names the installed copy, not the file in the build folder.
        const QString install =
            "install -D -o root -g root -m 755 '" + QString::fromStdString(built) +
            "' '/usr/local/libexec/bootp-server-tool/bootp-port-opener' && /sbin/setcap "
            "cap_net_bind_service=+ep '/usr/local/libexec/bootp-server-tool/bootp-port-opener'";
        // The initialisers are, in order, whether the opener was found, its path, whether it has
        // the right to the port, whether users other than root can replace it, whether this user
        // may run it, and the group it is kept for.
        QTest::newRow("in a build folder of a user")
            << platform::PortOpener{true, built, false, true, true, {}} << true << replaceable
            << install;
        // The sentence does not change without setcap; the command alone gets the package
        // installation in front, again joined with &&.
        QTest::newRow("in a build folder, without setcap")
            << platform::PortOpener{true, built, false, true, true, {}} << false << replaceable
            << "apt-get install libcap2-bin && " + install;
        const std::string installed = "/usr/local/libexec/bootp-server-tool/bootp-port-opener";
        // The shared ending begins with a small "run"; here it starts a sentence, so a capital "R"
        // is joined to the rest from its second letter.
        const QString withoutRight =
            refused +
            ". The program opens it through its port opener, which needs the right to "
            "use it. R" +
            belowThenAgain.mid(1);
        QTest::newRow("installed without the right")
            << platform::PortOpener{true, installed, false, false, true, {}} << true << withoutRight
            << "/sbin/setcap cap_net_bind_service=+ep '" + QString::fromStdString(installed) + "'";
        QTest::newRow("installed without the right or setcap")
            << platform::PortOpener{true, installed, false, false, true, {}} << false
            << withoutRight
            << "apt-get install libcap2-bin && /sbin/setcap cap_net_bind_service=+ep '" +
                   QString::fromStdString(installed) + "'";
        // Inside single quotes a shell cannot escape a quote: the path closes the quotes, adds an
        // escaped quote and opens them again, so it's becomes 'it'\''s'.
        QTest::newRow("a quote in the path")
            << platform::PortOpener{true, "/opt/it's/bootp-port-opener", false, false, true, {}}
            << true << withoutRight
            << QStringLiteral(
                   "/sbin/setcap cap_net_bind_service=+ep '/opt/it'\\''s/bootp-port-opener'");
        // A default PortOpener is one that was not found. Reinstalling is no single command, so
        // the command stays empty.
        QTest::newRow("missing")
            << platform::PortOpener{} << true
            << refused +
                   ", and the program's port opener (bootp-port-opener) is missing. "
                   "Reinstall the program, or run it as root." +
                   again
            << QString();
        // An administrator keeps the opener for a group, or for root.
        const std::string libexec = "/usr/libexec/bootp-server-tool/bootp-port-opener";
        const QString keptFrom = refused +
                                 ". The program opens it through its port opener, "
                                 "'/usr/libexec/bootp-server-tool/bootp-port-opener', which ";
        // The opener has the right but may not be run by this user; a group name turns the advice
        // into joining that group.
        QTest::newRow("kept for a group")
            << platform::PortOpener{true, libexec, true, false, false, "bootp"} << true
            << keptFrom +
                   "this computer's administrator keeps for the members of the group "
                   "\"bootp\". Ask them to add you to it, then log out and in again (a new "
                   "group counts from the next login), or run the program as root." +
                   again
            << QString();
        // An empty group name means root alone. Setcap is said to be missing here, yet no command
        // is expected, as the right is already there.
        QTest::newRow("kept for root")
            << platform::PortOpener{true, libexec, true, false, false, ""} << false
            << keptFrom +
                   "only root may run. Run the program as root, or ask this computer's "
                   "administrator to let you use the port opener." +
                   again
            << QString();
        // The opener has the right, but the system does not honour it.
        QTest::newRow("the right not honoured")
            << platform::PortOpener{true, "/usr/libexec/bootp-server-tool/bootp-port-opener",
                                    true, false,
                                    true, {}}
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
        // Sentence and command are compared apart: the sentence gets its full stop from shown(),
        // while the command must stay exactly as it is to be pasted.
        QCOMPARE(shown(advice.text), text);
        QCOMPARE(QString::fromStdString(advice.command), command);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Run as another user by the test above: the refusal as that user sees it.
    if (argc == 3 && std::string_view(argv[1]) == "--refusal-for-port") {
        // No line end is written, because the calling test compares the output with the sentence
        // as it is.
        std::fputs(portInUseRefusal(std::atoi(argv[2])).c_str(), stdout);
        // Returning here keeps the copy from running the tests itself; leaving main() also flushes
        // the sentence to the waiting parent.
        return 0;
    }
    // Made before qExec(), so that its runtime folder is in place before the first test function
    // runs.
    TestServicePort test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_serviceport.moc"
