#include "net/platform.h"
#include "window/serviceport.h"

#include <QTest>

#include <optional>

Q_DECLARE_METATYPE(std::optional<platform::PortHolder>)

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
        QCOMPARE(shown(portInUseText(67, holder)), text + ".");
    }

    // The opener has the right, but the system does not honour it.
    void openerWithTheRightButRefused()
    {
        platform::PortOpener opener{true, "/usr/libexec/bootp-server-tool/bootp-port-opener", true,
                                    false};
        QCOMPARE(shown(permissionDeniedText(67, opener)),
                 QStringLiteral("UDP port 67 cannot be opened: permission denied, although the "
                                "program's port opener, "
                                "'/usr/libexec/bootp-server-tool/bootp-port-opener', has the right "
                                "to use it: this system does not honour it here (a folder mounted "
                                "nosuid, or a container without that right). Run the program as "
                                "root. Then start it again."));
    }
};

QTEST_APPLESS_MAIN(TestServicePort)
#include "tst_serviceport.moc"
