#include "net/powersock.h"

#include <QTest>

class TestPowersock : public QObject {
    Q_OBJECT

private slots:
    void choosesNetworkAddress_data()
    {
        QTest::addColumn<QStringList>("resolved");
        QTest::addColumn<QStringList>("interfaces");
        QTest::addColumn<QString>("chosen");

        QTest::newRow("first resolved IPv4 that an interface carries")
            << QStringList{"fe80::1", "10.0.0.5", "192.168.1.20"}
            << QStringList{"172.16.0.1", "192.168.1.20", "10.0.0.5"} << "10.0.0.5";
        QTest::newRow("resolved address on no interface")
            << QStringList{"10.9.9.9"} << QStringList{"192.168.1.20"} << "192.168.1.20";
        QTest::newRow("name maps to loopback")
            << QStringList{"127.0.1.1"} << QStringList{"192.168.1.20"} << "192.168.1.20";
        QTest::newRow("name does not resolve")
            << QStringList{} << QStringList{"fe80::2", "192.168.1.20"} << "192.168.1.20";
        QTest::newRow("loopback only")
            << QStringList{"127.0.0.1"} << QStringList{"127.0.0.1", "::1"} << "";
        QTest::newRow("nothing") << QStringList{} << QStringList{} << "";
    }

    void choosesNetworkAddress()
    {
        QFETCH(QStringList, resolved);
        QFETCH(QStringList, interfaces);
        QFETCH(QString, chosen);

        const auto addresses = [](const QStringList& texts) {
            QList<QHostAddress> list;
            for (const QString& text : texts)
                list.append(QHostAddress(text));
            return list;
        };
        const QHostAddress address = chooseLocalAddress(addresses(resolved), addresses(interfaces));
        QCOMPARE(address.isNull() ? QString() : address.toString(), chosen);
    }
};

QTEST_APPLESS_MAIN(TestPowersock)
#include "tst_powersock.moc"
