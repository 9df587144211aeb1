/*
 * Checks the conversions between dotted text and four octets, the integer parser beneath them, and
 * the addresses and texts derived from a server's address or a network. Most checks are tables: a
 * slot whose name ends in _data fills rows, and Qt Test runs the slot without that ending once for
 * each row, which fetches its columns by name and type. The rows share no state, so they can be
 * run singly or in another order. Octets can be a column, and show as an address in a failure,
 * through the declarations in addresstesting.h.
 */
#include "addresstesting.h"
#include "bootp/address.h"

#include <QTest>

using namespace bootp;

class TestAddress : public QObject {
    Q_OBJECT

private:
    // What a target holds before a conversion. No row expects these octets, so a conversion that
    // stores nothing cannot pass for a success, and one that fails must leave exactly these
    // behind.
    static constexpr TAddressBytes previous = {9, 8, 7, 6};

private slots:
    void acceptsWholeAddresses_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<TAddressBytes>("octets");

        QTest::newRow("plain") << QByteArray("192.168.1.20") << TAddressBytes{192, 168, 1, 20};
        QTest::newRow("zeros") << QByteArray("0.0.0.0") << TAddressBytes{0, 0, 0, 0};
        QTest::newRow("top") << QByteArray("255.255.255.255") << TAddressBytes{255, 255, 255, 255};
        // $ and 0x both mark hexadecimal: $1F is 1 * 16 + 15 = 31, and 0x10 is 16.
        QTest::newRow("blank, sign, $ and 0x")
            << QByteArray(" 10.+2.$1F.0x10") << TAddressBytes{10, 2, 31, 16};
        // A bare x marks hexadecimal too, so x10 is 16, not 10.
        QTest::newRow("x, X, 0X and minus zero")
            << QByteArray("x10.X0a.0X0B.-0") << TAddressBytes{16, 10, 11, 0};
        // 010 stays 10; read as octal, as C does, it would be 8.
        QTest::newRow("leading zeros are decimal")
            << QByteArray("010.001.0.099") << TAddressBytes{10, 1, 0, 99};
        // The length 10 is needed: without it QByteArray would stop at the NUL, and the row would
        // test plain 1.2.3.4.
        QTest::newRow("NUL ends the text")
            << QByteArray("1.2.3.4\0.x", 10) << TAddressBytes{1, 2, 3, 4};
    }

    void acceptsWholeAddresses()
    {
        QFETCH(QByteArray, text);
        QFETCH(TAddressBytes, octets);

        TAddressBytes target = previous;
        TranslateToByteAdress(std::string_view(text.constData(), text.size()), target);
        QCOMPARE(target, octets);
    }

    void rejectsAndLeavesTargetUnchanged_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");

        // Names the single piece that failed. The text has an umlaut, so it is decoded as UTF-8,
        // here and where the error is compared.
        const auto notInteger = [](const char* piece) {
            return QString::fromUtf8("'%1' ist kein gültiger Integerwert")
                .arg(QString::fromUtf8(piece));
        };
        // Names the whole text: the pieces are integers, but their count or range is wrong.
        const auto notAddress = [](const char* text) {
            return QStringLiteral("'%1' is not a valid IPv4 address").arg(QString::fromUtf8(text));
        };

        QTest::newRow("empty") << QByteArray("") << notInteger("");
        QTest::newRow("final dot") << QByteArray("1.2.3.4.") << notInteger("");
        QTest::newRow("empty inner piece") << QByteArray("1..3.4") << notInteger("");
        QTest::newRow("letter piece") << QByteArray("99.x.3.4") << notInteger("x");
        // A blank is accepted before the digits, but not after them.
        QTest::newRow("trailing blank") << QByteArray("1.2.3.4 ") << notInteger("4 ");
        QTest::newRow("bare $") << QByteArray("1.2.3.$") << notInteger("$");
        QTest::newRow("beyond 32 bits")
            << QByteArray("1.2.3.2147483648") << notInteger("2147483648");
        // A piece that is no integer is reported ahead of the wrong count; with 5 in place of x,
        // the count is what fails.
        QTest::newRow("bad fifth piece") << QByteArray("1.2.3.4.x") << notInteger("x");
        QTest::newRow("three pieces") << QByteArray("10.0.0") << notAddress("10.0.0");
        QTest::newRow("five pieces") << QByteArray("1.2.3.4.5") << notAddress("1.2.3.4.5");
        QTest::newRow("300") << QByteArray("1.2.3.300") << notAddress("1.2.3.300");
        QTest::newRow("256") << QByteArray("256.2.3.4") << notAddress("256.2.3.4");
        QTest::newRow("minus one") << QByteArray("1.2.3.-1") << notAddress("1.2.3.-1");
        // The lowest 32-bit integer still converts, so the refusal comes from the octet's range, 0
        // to 255.
        QTest::newRow("32-bit minimum")
            << QByteArray("-2147483648.0.0.0") << notAddress("-2147483648.0.0.0");
    }

    void rejectsAndLeavesTargetUnchanged()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);

        TAddressBytes target = previous;
        try {
            TranslateToByteAdress(text.toStdString(), target);
            QFAIL("no error raised");
        } catch (const ConversionError& error) {
            QCOMPARE(QString::fromUtf8(error.what()), message);
        }
        QCOMPARE(target, previous);
    }

    void integerLimits_data()
    {
        QTest::addColumn<QString>("text");
        // Wider than the parser's range; rows that must not convert carry 0, which is not
        // compared.
        QTest::addColumn<qint64>("value");
        QTest::addColumn<bool>("converts");

        QTest::newRow("max") << "2147483647" << qint64{2147483647} << true;
        QTest::newRow("min") << "-2147483648" << qint64{-2147483648LL} << true;
        QTest::newRow("hex max") << "$7FFFFFFF" << qint64{2147483647} << true;
        // 80000000 hexadecimal is 2147483648, one past the maximum; it must fail, not wrap round
        // to the minimum.
        QTest::newRow("hex past max") << "$80000000" << qint64{0} << false;
        QTest::newRow("sign only") << "-" << qint64{0} << false;
        QTest::newRow("blank between sign and digits") << "- 1" << qint64{0} << false;
        QTest::newRow("hex digit in decimal") << "1F" << qint64{0} << false;
    }

    void integerLimits()
    {
        QFETCH(QString, text);
        QFETCH(qint64, value);
        QFETCH(bool, converts);

        if (converts)
            QCOMPARE(qint64{StrToInt(text.toStdString())}, value);
        else
            QVERIFY_THROWS_EXCEPTION(ConversionError, StrToInt(text.toStdString()));
    }

    void formatsWithoutLeadingZeros_data()
    {
        QTest::addColumn<TAddressBytes>("octets");
        QTest::addColumn<QString>("text");

        QTest::newRow("zeros") << TAddressBytes{0, 0, 0, 0} << "0.0.0.0";
        QTest::newRow("host") << TAddressBytes{192, 168, 1, 20} << "192.168.1.20";
        QTest::newRow("one and three digits") << TAddressBytes{7, 255, 10, 100} << "7.255.10.100";
    }

    void formatsWithoutLeadingZeros()
    {
        QFETCH(TAddressBytes, octets);
        QFETCH(QString, text);

        // Text already there must be replaced, not appended to.
        std::string formatted = "left over";
        TranslateToStringAdress(octets, formatted);
        QCOMPARE(QString::fromStdString(formatted), text);

        TAddressBytes back = previous;
        TranslateToByteAdress(formatted, back);
        QCOMPARE(back, octets);
    }

    // The box is offered the server's next address, and told the /24 broadcast.
    void proposalAndBroadcast_data()
    {
        QTest::addColumn<TAddressBytes>("server");
        QTest::addColumn<TAddressBytes>("proposal");
        QTest::addColumn<TAddressBytes>("broadcast");

        QTest::newRow("next") << TAddressBytes{192, 168, 1, 20} << TAddressBytes{192, 168, 1, 21}
                              << TAddressBytes{192, 168, 1, 255};
        QTest::newRow("network address") << TAddressBytes{10, 0, 0, 0} << TAddressBytes{10, 0, 0, 1}
                                         << TAddressBytes{10, 0, 0, 255};
        QTest::newRow("254 to the broadcast")
            << TAddressBytes{10, 0, 0, 254} << TAddressBytes{10, 0, 0, 255}
            << TAddressBytes{10, 0, 0, 255};
        // The last octet goes from 255 to 1, skipping 0, and nothing carries into the third octet.
        QTest::newRow(".255 wraps round to .1")
            << TAddressBytes{172, 16, 5, 255} << TAddressBytes{172, 16, 5, 1}
            << TAddressBytes{172, 16, 5, 255};
    }

    void proposalAndBroadcast()
    {
        QFETCH(TAddressBytes, server);
        QFETCH(TAddressBytes, proposal);
        QFETCH(TAddressBytes, broadcast);

        QCOMPARE(proposalFor(server), proposal);
        QCOMPARE(broadcastFor(proposal), broadcast);
    }

    void describesNetworks()
    {
        const Network office{3, "Wi-Fi", wordOf({10, 0, 0, 5}), 24};
        QCOMPARE(addressWithPrefix(office), std::string("10.0.0.5/24"));
        QCOMPARE(rangeOf(office), std::string("10.0.0.0/24"));
        QCOMPARE(rangeOf({2, "eth1", wordOf({192, 168, 1, 20}), 23}),
                 std::string("192.168.0.0/23"));
    }
};

QTEST_APPLESS_MAIN(TestAddress)
#include "tst_address.moc"
