#include "addresstesting.h"
#include "bootp/reply.h"
#include "replytesting.h"

#include <QTest>

using namespace bootp;

namespace {

constexpr TAddressBytes newIP = {192, 168, 1, 21};
constexpr TAddressBytes serverIP = {192, 168, 1, 20};

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int value : values)
        result.append(static_cast<char>(value));
    return result;
}

// A 300-byte BOOTREQUEST as a box sends it. chaddr octets 8 to 15, sname and
// file carry marks so that it shows which of them the reply keeps.
QByteArray bootRequest()
{
    QByteArray request;
    request += bytes({1, 1, 6, 0});                               // op, htype, hlen, hops
    request += bytes({0x3c, 0x2a, 0x91, 0x7e});                   // xid
    request += bytes({0x00, 0x04, 0x80, 0x00});                   // secs 4, flags broadcast
    request += bytes({10, 1, 1, 1});                              // ciaddr
    request += bytes({10, 1, 1, 2});                              // yiaddr
    request += bytes({10, 1, 1, 3});                              // siaddr
    request += bytes({10, 1, 1, 4});                              // giaddr
    request += bytes({0x00, 0x50, 0xc2, 0x1a, 0x2b, 0x3c, 0, 0}); // chaddr 0 to 7
    request += QByteArray(8, '\xee');                             // chaddr 8 to 15
    request += QByteArray(64, 's');                               // sname
    request += QByteArray(128, 'f');                              // file
    request += bytes({99, 130, 83, 99, 255});                     // cookie, end
    request += QByteArray(300 - request.size(), '\0');            // pad
    Q_ASSERT(request.size() == 300);
    return request;
}

// Offset and length of each field that the request supplies and the reply keeps.
struct Echoed {
    const char* name;
    int at;
    int length;
};
constexpr Echoed echoedFields[] = {
    {"htype, hlen, hops", 1, 3}, {"xid", 4, 4},      {"flags", 10, 2}, {"chaddr 0 to 7", 28, 8},
    {"sname 8 to 63", 52, 56},   {"file", 108, 128},
};

} // namespace

class TestReply : public QObject {
    Q_OBJECT

private slots:
    void rewritesStandardRequestFieldByField()
    {
        const QByteArray request = bootRequest();
        const ComposedReply reply = composedReply(request, newIP, serverIP);
        const QByteArray& sent = reply.sent;

        QCOMPARE(sent.size(), 300);
        QCOMPARE(sent.mid(0, 1), bytes({2}));                      // op
        QCOMPARE(sent.mid(1, 3), bytes({1, 6, 0}));                // htype, hlen, hops
        QCOMPARE(sent.mid(4, 4), bytes({0x3c, 0x2a, 0x91, 0x7e})); // xid
        QCOMPARE(sent.mid(8, 2), bytes({1, 0}));                   // secs
        QCOMPARE(sent.mid(10, 2), bytes({0x80, 0x00}));            // flags
        QCOMPARE(sent.mid(12, 8),
                 bytes({0xc0, 0xa8, 1, 0x15, 0xc0, 0xa8, 1, 0x15})); // ciaddr, yiaddr
        QCOMPARE(sent.mid(20, 4), bytes({0xc0, 0xa8, 1, 0x14}));     // siaddr
        QCOMPARE(sent.mid(24, 4), bytes({0, 0, 0, 0}));              // giaddr
        QCOMPARE(sent.mid(28, 8),
                 bytes({0x00, 0x50, 0xc2, 0x1a, 0x2b, 0x3c, 0, 0})); // chaddr 0 to 7
        QCOMPARE(sent.mid(36, 9), QByteArray("WIN-BOOTP"));          // chaddr 8 to 15, sname 0
        QCOMPARE(sent.mid(45, 7), QByteArray(7, '\0'));              // sname 1 to 7
        QCOMPARE(sent.mid(52, 56), QByteArray(56, 's'));             // sname 8 to 63
        QCOMPARE(sent.mid(108, 128), QByteArray(128, 'f'));          // file
        QCOMPARE(sent.mid(236, 4), bytes({99, 130, 83, 99}));        // magic cookie
        QCOMPARE(sent.mid(240, 6), bytes({1, 4, 255, 255, 255, 0})); // subnet mask option
        QCOMPARE(sent.mid(246, 54), QByteArray(54, '\xff'));         // end option fill
        QCOMPARE(reply.buffer[300], std::uint8_t{255}); // filled through offset L, not sent
        QCOMPARE(reply.buffer[301], std::uint8_t{0});
    }

    void replyForEachRequestLength_data()
    {
        QTest::addColumn<int>("length");
        for (int length : {0, 1, 245, 246, 250, 300, 548, 1023, 1024, 1500})
            QTest::addRow("%d bytes", length) << length;
    }

    // Bytes that are no BOOTP at all, of any length, still get the full reply.
    void replyForEachRequestLength()
    {
        QFETCH(int, length);
        const QByteArray request(length, '\xa5');
        const int received = std::min(length, 1024);
        const ComposedReply reply = composedReply(request, newIP, serverIP);

        QCOMPARE(reply.sent.size(), 300);
        QCOMPARE(reply.sent.mid(0, 1), bytes({2}));
        QCOMPARE(reply.sent.mid(36, 9), QByteArray("WIN-BOOTP"));
        QCOMPARE(reply.sent.mid(240, 6), bytes({1, 4, 255, 255, 255, 0}));

        for (const Echoed& field : echoedFields) {
            QByteArray expected = request.mid(field.at, field.length);
            expected.append(field.length - expected.size(),
                            '\0'); // what the request did not supply
            if (reply.sent.mid(field.at, field.length) != expected)
                QFAIL(qPrintable(QStringLiteral("%1 not echoed").arg(QLatin1String(field.name))));
        }

        // 255 from offset 246 through offset L, zero after it.
        for (int at = 246; at < 1024; ++at) {
            const std::uint8_t expected = received >= 246 && at <= received ? 255 : 0;
            if (reply.buffer[at] != expected)
                QFAIL(qPrintable(QStringLiteral("byte %1 is %2").arg(at).arg(reply.buffer[at])));
        }
    }
};

QTEST_APPLESS_MAIN(TestReply)
#include "tst_reply.moc"
