/*
 * Tests for UdpSocket, which reads its UDP destinations and broadcast settings from "config.ini"
 * under "NetUDP", checks entries and typed fields, saves and removes entries, and sends datagrams
 * to each destination or falls back to broadcasting. The tests that use the fixture start with no
 * config file, write settings through QSettings, and only then construct a UdpSocket, since the
 * expectations show it loads what is stored when it is built. Sending is checked with QUdpSocket
 * receivers bound to loopback on ports the system picks, and the receive helper collects what they
 * get. Saving, removal and broadcast fallback are checked by reading the file back.
 */
#include "UdpSocket.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

// Each call opens its own QSettings, whose destructor writes the value to the file, so a UdpSocket
// built on a later line already sees it.
void writeAddressList(const QString& value) {
    QSettings settings(QStringLiteral("config.ini"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("NetUDP/AddressList"), value);
}

// The "<absent>" default tells a missing key apart from a stored empty string, which the save of
// an empty list must produce.
QString storedAddressList() {
    QSettings settings(QStringLiteral("config.ini"), QSettings::IniFormat);
    return settings.value(QStringLiteral("NetUDP/AddressList"), QStringLiteral("<absent>")).toString();
}

// The datagrams a receiver gets, up to count, each waited for as it comes.
QByteArrayList receive(QUdpSocket& receiver, int count) {
    QByteArrayList received;
    // Datagrams already queued are read without waiting; otherwise it waits up to two seconds for
    // the next one. A timeout ends the loop early, so a shorter list means datagrams never
    // arrived.
    while (received.size() < count && (receiver.hasPendingDatagrams() || receiver.waitForReadyRead(2000))) {
        // The buffer is sized from the pending datagram, so each entry holds exactly one datagram,
        // including an empty one.
        QByteArray data(static_cast<int>(receiver.pendingDatagramSize()), '\0');
        receiver.readDatagram(data.data(), data.size());
        received << data;
    }
    return received;
}

// Removing the file in SetUp gives every TEST_F the "nothing stored" state. Plain TEST cases skip
// it, so they check only what does not depend on the file.
struct UdpSocketTest : ::testing::Test {
    void SetUp() override { QFile::remove(QStringLiteral("config.ini")); }
};

} // namespace

// Only the socket's ownership and unbound state are checked here, which hold whatever the config
// file holds.
TEST(UdpSocket, ForwardingOffAndSocketUnbound) {
    UdpSocket udp;
    EXPECT_FALSE(udp.forwarding);
    EXPECT_EQ(udp.parent(), nullptr);
    ASSERT_NE(udp.socket, nullptr);
    EXPECT_EQ(udp.socket->parent(), &udp);
    EXPECT_EQ(udp.socket->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(udp.socket->localPort(), 0);
}

TEST_F(UdpSocketTest, WithoutConfigTheListHoldsTheLocalDefault) {
    UdpSocket udp;
    EXPECT_FALSE(udp.forwarding);
    ASSERT_EQ(udp.destinations.size(), 1);
    EXPECT_EQ(udp.destinations[0].address, QHostAddress(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(udp.destinations[0].port, 5001);
    EXPECT_TRUE(udp.broadcastWhenEmpty);
    EXPECT_EQ(udp.broadcastPort, 5001);
}

TEST(UdpSocketParse, WholeEntryValidAddressAndSixteenBitPort) {
    struct Case {
        const char* entry;
        bool accepted;
        const char* address;
        quint16 port;
    };
    const Case cases[] = {
        {"127.0.0.1:5001", true, "127.0.0.1", 5001},
        {"192.168.1.20:6000", true, "192.168.1.20", 6000},
        {"10.0.0.2:65535", true, "10.0.0.2", 65535},
        {"ab1.2.3.4:5001", false, "", 0}, // letters before the address
        {"1.2.3.4:5001x", false, "", 0},  // trailing text
        {"x1.2.3.4:5001;", false, "", 0},
        {"1.2.3.4:65536", false, "", 0},  // would wrap to port 0
        {"1.2.3.4:70000", false, "", 0},  // would wrap to 4464
        {"300.1.1.1:5001", false, "", 0}, // not an IPv4 address
        {"1.2.3.4:5", false, "", 0},      // port needs two digits
        {"1.2.3.4", false, "", 0},
        {"", false, "", 0},
        {"192.168.010.020:5001", false, "", 0}, // leading zeros: octal to some readers
        {"1.2.3.04:5001", false, "", 0},
        {"1.2.3.4:05001", false, "", 0},
        {"1.2.3.4:00", false, "", 0},     // port 0
        {"1.2.3.4:5000\n", false, "", 0}, // a final newline is trailing text too
        {"1.2.3.4\n:5000", false, "", 0},
        {"\n1.2.3.4:5000", false, "", 0},
        {" 1.2.3.4:5000", false, "", 0},
        {"1.2.3.4:5000 ", false, "", 0},
        // Addresses that reach no single receiver.
        {"0.0.0.0:10", false, "", 0},
        {"0.1.2.3:5000", false, "", 0},
        {"224.0.0.1:5000", false, "", 0},
        {"239.255.255.250:1900", false, "", 0},
        {"240.0.0.1:5000", false, "", 0},
        {"255.255.255.255:5001", false, "", 0},
        {"223.255.255.254:5000", true, "223.255.255.254", 5000},
        {"1.0.0.0:10", true, "1.0.0.0", 10},
        {"192.168.1.255:5001", true, "192.168.1.255", 5001}, // a subnet's broadcast depends on its mask
    };
    for (const Case& c : cases) {
        UdpEndpoint endpoint;
        // Port 1 is a sentinel that no accepted entry produces, so a rejected parse that still
        // wrote to the output is caught.
        endpoint.port = 1;
        const bool accepted = UdpSocket::parseEndpoint(QString::fromLatin1(c.entry), &endpoint);
        EXPECT_EQ(accepted, c.accepted) << c.entry;
        if (c.accepted) {
            EXPECT_EQ(endpoint.address, QHostAddress(QString::fromLatin1(c.address))) << c.entry;
            EXPECT_EQ(endpoint.port, c.port) << c.entry;
        } else {
            EXPECT_EQ(endpoint.port, 1) << "rejected entry changed the output: " << c.entry;
        }
    }
}

// Typed fields: what is accepted is what the next load reads back, with the port's leading zeros
// dropped; an address with leading zeros is refused.
TEST(UdpSocketParse, FieldsGiveTheEntryTheNextLoadReadsBack) {
    // Each case gives the typed address and port fields and the stored text expected back, or null
    // when the fields are refused.
    struct Case {
        const char* address;
        const char* port;
        const char* entry; // the stored form, or null when refused
    };
    // "05001" is accepted and stored as "5001", but "05" is refused: it would be stored as "5",
    // which parseEndpoint refuses for having one digit, so the next load would lose it.
    const Case cases[] = {
        {"192.168.1.20", "6000", "192.168.1.20:6000"},
        {"10.0.0.3", "05001", "10.0.0.3:5001"},
        {"10.0.0.3", "0065535", nullptr}, // more than five digits
        {"10.0.0.3", "65535", "10.0.0.3:65535"},
        {"10.0.0.3", "65536", nullptr},
        {"10.0.0.3", "0", nullptr},
        {"10.0.0.3", "00010", "10.0.0.3:10"},
        {"10.0.0.3", "05", nullptr}, // port 5: the stored form needs two digits
        {"10.0.0.3", "", nullptr},
        {"10.0.0.3", " 5001", nullptr},
        {"10.0.0.3", "+5001", nullptr},
        {"", "5001", nullptr},
        {"10.0.0", "5001", nullptr},
        {"10.0.0.", "5001", nullptr},
        {"10.00.0.3", "5001", nullptr},
        {"256.0.0.3", "5001", nullptr},
        {"10.0.0.3:1", "5001", nullptr},
        {"10.0.0.3", "5001\n", nullptr},
        {"10.0.0.3\n", "5001", nullptr},
        {"10.0.0.3", "5001 ", nullptr},
        {"0.0.0.0", "5001", nullptr},
        {"224.1.2.3", "5001", nullptr},
        {"255.255.255.255", "5001", nullptr},
    };
    for (const Case& c : cases) {
        UdpEndpoint endpoint;
        const bool accepted = UdpSocket::endpointFromFields(QString::fromLatin1(c.address),
                                                            QString::fromLatin1(c.port), &endpoint);
        EXPECT_EQ(accepted, c.entry != nullptr) << c.address << ' ' << c.port;
        // Refused fields have no stored form to compare, so only accepted ones go on to the round
        // trip.
        if (!accepted || !c.entry)
            continue;
        // The stored form is rebuilt the same way saving builds it, address text, a colon, then
        // port text.
        const QString entry = UdpSocket::addressText(endpoint) + ':' + UdpSocket::portText(endpoint);
        EXPECT_EQ(entry, QString::fromLatin1(c.entry));
        UdpEndpoint reread;
        // Reparsing the stored text must give back the same address and port, so what a user types
        // survives a save and a reload.
        EXPECT_TRUE(UdpSocket::parseEndpoint(entry, &reread)) << c.entry;
        EXPECT_EQ(reread.address, endpoint.address);
        EXPECT_EQ(reread.port, endpoint.port);
    }
}

// Typed fields that are refused say why: the form, or an address no receiver has.
TEST(UdpSocketParse, ARefusedFieldSaysWhy) {
    // Form problems (empty, trailing newline, leading zeros in the address, port too large) give
    // badFieldsText; well-formed addresses that reach no single receiver give notReachableText.
    const struct {
        const char* address;
        const char* port;
        QString problem;
    } cases[] = {
        {"10.0.0.3", "", UdpSocket::badFieldsText()},
        {"10.0.0.3", "5001\n", UdpSocket::badFieldsText()},
        {"10.00.0.3", "5001", UdpSocket::badFieldsText()},
        {"10.0.0.3", "65536", UdpSocket::badFieldsText()},
        {"0.0.0.0", "5001", UdpSocket::notReachableText()},
        {"239.1.1.1", "5001", UdpSocket::notReachableText()},
        {"255.255.255.255", "05001", UdpSocket::notReachableText()},
    };
    for (const auto& c : cases) {
        QString problem;
        EXPECT_FALSE(UdpSocket::endpointFromFields(c.address, c.port, nullptr, &problem)) << c.address;
        EXPECT_EQ(problem, c.problem) << c.address << ' ' << c.port;
    }
}

// What "config.ini" may hold under "NetUDP", and what the program makes of it: the destinations,
// whether it broadcasts, and whether the user is told that something was not taken as stored.
TEST_F(UdpSocketTest, SettingsInputs) {
    QString manyEntries;
    for (int i = 0; i < 10000; ++i)
        manyEntries += QStringLiteral("10.%1.%2.1:5001;").arg(i / 250).arg(i % 250);
    QString sixtyFour;
    for (int i = 0; i < 64; ++i)
        sixtyFour += QStringLiteral("10.0.0.%1:6000;").arg(i + 1);
    // A sentinel for "do not write this key", so a stored empty string can be told apart from a
    // missing key.
    const QString absent = QStringLiteral("<absent>");
    struct Case {
        const char* what;
        QString list;      // absent: not in the file
        QString broadcast; // absent: not in the file
        int destinations;
        const char* first; // the first destination, "a.b.c.d:port", or empty
        bool broadcastWhenEmpty;
        int problems;
    };
    // Going by these cases, only "true" or "false" in any letter case is read as a broadcast flag.
    // Any other text, empty included, turns broadcasting off and adds one problem. A list over the
    // cap or with dropped entries adds one problem however many entries were cut.
    const Case cases[] = {
        {"nothing stored", absent, absent, 1, "127.0.0.1:5001", true, 0},
        {"a final newline", "1.2.3.4:5000\n", absent, 0, "", true, 1},
        {"a newline between entries", "1.2.3.4:5000\n;5.6.7.8:6000;", absent, 1, "5.6.7.8:6000", true, 1},
        {"this network and multicast", "0.0.0.0:5001;224.0.0.1:5001;239.9.9.9:7;8.8.4.4:53;", absent, 1,
         "8.8.4.4:53", true, 1},
        {"the limited broadcast address", "255.255.255.255:5001;", absent, 0, "", true, 1},
        {"ten thousand destinations", manyEntries, absent, 64, "10.0.0.1:5001", true, 1},
        {"exactly the cap", sixtyFour, absent, 64, "10.0.0.1:6000", true, 0},
        {"broadcast true", "", "true", 0, "", true, 0},
        {"broadcast false", "", "false", 0, "", false, 0},
        {"broadcast in upper case", "", "TRUE", 0, "", true, 0},
        {"broadcast in mixed case", "", "False", 0, "", false, 0},
        {"broadcast no", "", "no", 0, "", false, 1},
        {"broadcast off", "", "off", 0, "", false, 1},
        {"broadcast yes", "", "yes", 0, "", false, 1},
        {"broadcast 0", "", "0", 0, "", false, 1},
        {"broadcast 1", "", "1", 0, "", false, 1},
        {"broadcast empty", "", "", 0, "", false, 1},
        {"both wrong", manyEntries, "off", 64, "10.0.0.1:5001", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once per test, not per case, so each case deletes the file itself before
        // writing its own keys.
        QFile::remove(QStringLiteral("config.ini"));
        {
            // The settings live in their own block so their destructor writes the file before the
            // UdpSocket below reads it.
            QSettings settings(QStringLiteral("config.ini"), QSettings::IniFormat);
            if (c.list != absent)
                settings.setValue(QStringLiteral("NetUDP/AddressList"), c.list);
            if (c.broadcast != absent)
                settings.setValue(QStringLiteral("NetUDP/isBrodcast"), c.broadcast);
        }
        UdpSocket udp;
        // ASSERT stops the test here, so indexing destinations[0] below never runs on a list of
        // the wrong size.
        ASSERT_EQ(udp.destinations.size(), c.destinations);
        if (c.destinations > 0) {
            EXPECT_EQ(UdpSocket::addressText(udp.destinations[0]) + ':' +
                          UdpSocket::portText(udp.destinations[0]),
                      QString::fromLatin1(c.first));
        }
        EXPECT_EQ(udp.broadcastWhenEmpty, c.broadcastWhenEmpty);
        EXPECT_EQ(udp.loadProblems.size(), c.problems) << udp.loadProblems.join('|').toStdString();
    }
    // The cap keeps the first entries in their order, and a save stores no more than it holds.
    QFile::remove(QStringLiteral("config.ini"));
    writeAddressList(manyEntries);
    UdpSocket udp;
    // The cap is the sixty-four the cases above expect. The last kept entry shows the cap keeps
    // the first entries in file order rather than any others.
    ASSERT_EQ(udp.destinations.size(), UdpSocket::MaxDestinations);
    EXPECT_EQ(UdpSocket::addressText(udp.destinations.last()), QStringLiteral("10.0.63.1"));
    udp.saveAddressList();
    // Each saved entry ends with ';', so counting semicolons counts the entries written.
    EXPECT_EQ(storedAddressList().count(';'), UdpSocket::MaxDestinations);
}

TEST_F(UdpSocketTest, LoadDropsEmptyAndInvalidEntriesKeepingOrder) {
    writeAddressList(QStringLiteral("127.0.0.1:5001;;x;10.0.0.2:7000;ab1.2.3.4:5001;1.2.3.4:99999;"));
    UdpSocket udp;
    ASSERT_EQ(udp.destinations.size(), 2);
    EXPECT_EQ(udp.destinations[0].address.toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(udp.destinations[0].port, 5001);
    EXPECT_EQ(udp.destinations[1].address.toString(), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(udp.destinations[1].port, 7000);
}

// The stored form is each entry as "address:port;", so the default plus one added entry give two
// terminated entries.
TEST_F(UdpSocketTest, SaveAndLoadRoundTripIncludingTheEmptyList) {
    UdpSocket udp;
    UdpEndpoint extra;
    extra.address = QHostAddress(QStringLiteral("192.168.1.20"));
    extra.port = 6000;
    udp.destinations.append(extra);
    udp.saveAddressList();
    EXPECT_EQ(storedAddressList(), QStringLiteral("127.0.0.1:5001;192.168.1.20:6000;"));

    UdpSocket reloaded;
    ASSERT_EQ(reloaded.destinations.size(), 2);
    EXPECT_EQ(reloaded.destinations[1].address, extra.address);

    // Clearing and saving stores an empty string, and a later load keeps the list empty rather
    // than putting back the default.
    reloaded.destinations.clear();
    reloaded.saveAddressList();
    EXPECT_EQ(storedAddressList(), QString());
    UdpSocket empty;
    EXPECT_TRUE(empty.destinations.isEmpty()) << "an empty stored list is not the default";
}

// Removal matches the address text and the port text exactly, takes only the first of duplicate
// entries, and leaves the file as it was.
TEST_F(UdpSocketTest, RemoveTakesOnlyTheFirstExactMatch) {
    writeAddressList(QStringLiteral("10.0.0.2:7000;127.0.0.1:5001;10.0.0.2:7000;"));
    UdpSocket udp;
    ASSERT_EQ(udp.destinations.size(), 3);
    // "07000" names the same number as 7000 but not the same text, so nothing is removed.
    udp.removeEndpoint(QStringLiteral("10.0.0.2"), QStringLiteral("07000"));
    EXPECT_EQ(udp.destinations.size(), 3) << "port text must match exactly";
    udp.removeEndpoint(QStringLiteral("10.0.0.2"), QStringLiteral("7000"));
    ASSERT_EQ(udp.destinations.size(), 2);
    EXPECT_EQ(udp.destinations[0].address.toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(udp.destinations[1].address.toString(), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(storedAddressList(), QStringLiteral("10.0.0.2:7000;127.0.0.1:5001;10.0.0.2:7000;"))
        << "removal does not save";
}

// The key names are spelled as the program reads them. A port of 70000 does not fit sixteen bits,
// so the default 5001 is kept.
TEST_F(UdpSocketTest, BroadcastSettingsAreReadAndOutOfRangePortKeepsDefault) {
    {
        QSettings settings(QStringLiteral("config.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("NetUDP/isBrodcast"), false);
        settings.setValue(QStringLiteral("NetUDP/brodcastPort"), 70000);
    }
    UdpSocket udp;
    EXPECT_FALSE(udp.broadcastWhenEmpty);
    EXPECT_EQ(udp.broadcastPort, 5001);
}

// Binding to port 0 lets the system pick a free port, which is then written into the stored list.
TEST_F(UdpSocketTest, SendsToEveryLoopbackDestination) {
    QUdpSocket first;
    QUdpSocket second;
    ASSERT_TRUE(first.bind(QHostAddress(QHostAddress::LocalHost), 0));
    ASSERT_TRUE(second.bind(QHostAddress(QHostAddress::LocalHost), 0));
    writeAddressList(
        QStringLiteral("127.0.0.1:%1;127.0.0.1:%2;").arg(first.localPort()).arg(second.localPort()));
    UdpSocket udp;
    ASSERT_EQ(udp.destinations.size(), 2);
    const char payload[] = "pose";
    // The result counts the destinations sent to, two here.
    EXPECT_EQ(udp.sendToDestinations(payload, 4), 2);
    for (QUdpSocket* receiver : {&first, &second})
        EXPECT_EQ(receive(*receiver, 1), QByteArrayList{"pose"});
}

// Each send reaches every destination once per entry (a destination listed twice gets it twice),
// and the datagrams arrive in the order they were sent.
TEST_F(UdpSocketTest, SendsInOrderOncePerEntry) {
    // Port of first appears twice, so first gets each payload twice and second once.
    QUdpSocket first;
    QUdpSocket second;
    ASSERT_TRUE(first.bind(QHostAddress(QHostAddress::LocalHost), 0));
    ASSERT_TRUE(second.bind(QHostAddress(QHostAddress::LocalHost), 0));
    writeAddressList(QStringLiteral("127.0.0.1:%1;127.0.0.1:%2;127.0.0.1:%1;")
                         .arg(first.localPort())
                         .arg(second.localPort()));
    UdpSocket udp;
    ASSERT_EQ(udp.destinations.size(), 3);
    for (char k = '0'; k < '5'; ++k) {
        // The payload has no terminating zero, so sizeof gives five bytes, "pose" plus the digit.
        const char payload[] = {'p', 'o', 's', 'e', k};
        EXPECT_EQ(udp.sendToDestinations(payload, sizeof payload), 3);
    }
    const struct {
        QUdpSocket* receiver;
        int copies;
    } expected[] = {{&first, 2}, {&second, 1}};
    for (const auto& e : expected) {
        const QByteArrayList received = receive(*e.receiver, 5 * e.copies);
        ASSERT_EQ(received.size(), 5 * e.copies);
        // With copies datagrams per payload, index i belongs to payload i / copies. For first, i=3
        // gives 3/2 = 1, "pose1".
        for (int i = 0; i < received.size(); ++i)
            EXPECT_EQ(received[i], QByteArray("pose") + char('0' + i / e.copies)) << i;
    }
}

// Held sends stay until the outermost hold ends, then leave as the same sends would have left: each
// datagram to every entry, in their order. Loopback hands a sent datagram to its receiver within
// the send.
TEST_F(UdpSocketTest, HeldSendsLeaveInOrderWhenTheOutermostHoldEnds) {
    // Holds nest: two holds need two releases. A held send still reports three destinations, and
    // the empty datagram is queued like any other.
    QUdpSocket first;
    QUdpSocket second;
    ASSERT_TRUE(first.bind(QHostAddress(QHostAddress::LocalHost), 0));
    ASSERT_TRUE(second.bind(QHostAddress(QHostAddress::LocalHost), 0));
    writeAddressList(QStringLiteral("127.0.0.1:%1;127.0.0.1:%2;127.0.0.1:%1;")
                         .arg(first.localPort())
                         .arg(second.localPort()));
    UdpSocket udp;
    udp.holdSends();
    udp.holdSends();
    const QByteArrayList sent = {"a", "pose of two", "", "b"};
    for (const QByteArray& datagram : sent)
        EXPECT_EQ(udp.sendToDestinations(datagram.constData(), datagram.size()), 3);
    udp.releaseSends();
    // Loopback would already have delivered anything sent, so empty receivers show that the inner
    // release sent nothing.
    EXPECT_FALSE(first.hasPendingDatagrams());
    EXPECT_FALSE(second.hasPendingDatagrams());
    udp.releaseSends();
    const struct {
        QUdpSocket* receiver;
        int copies;
    } expected[] = {{&first, 2}, {&second, 1}};
    for (const auto& e : expected) {
        const QByteArrayList received = receive(*e.receiver, sent.size() * e.copies);
        ASSERT_EQ(received.size(), sent.size() * e.copies);
        for (int i = 0; i < received.size(); ++i)
            EXPECT_EQ(received[i], sent[i / e.copies]) << i;
    }
    // Not held: at once.
    EXPECT_EQ(udp.sendToDestinations("c", 1), 3);
    // Holding ended with the outer release, so this send reaches its receiver during the call.
    EXPECT_TRUE(second.hasPendingDatagrams());
}

// An empty stored list with broadcasting turned off has no destination and no fallback, so nothing
// is sent.
TEST_F(UdpSocketTest, EmptyListWithoutBroadcastSendsNothing) {
    writeAddressList(QString());
    {
        QSettings settings(QStringLiteral("config.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("NetUDP/isBrodcast"), false);
    }
    UdpSocket udp;
    EXPECT_EQ(udp.sendToDestinations("pose", 4), 0);
}

// Only a stored list that is truly empty falls back to the broadcast address; one whose every
// entry was unreadable sends nowhere. Decided without sending anything.
TEST_F(UdpSocketTest, BroadcastOnlyWhenTheStoredListIsTrulyEmpty) {
    // ";;" holds only empty entries and counts as truly empty, while a list whose entries were all
    // unreadable does not.
    const struct {
        const char* stored;
        bool broadcasts;
    } cases[] = {
        {"", true},
        {";;", true},
        {"192.168.010.020:5001;", false},
        {"1.2.3.4:0;x;", false},
        {"127.0.0.1:5001;", false}, // a destination: no fallback needed
    };
    for (const auto& c : cases) {
        writeAddressList(QString::fromLatin1(c.stored));
        UdpSocket udp;
        EXPECT_EQ(udp.broadcastsNow(), c.broadcasts) << c.stored;
    }
    // Every entry here is unreadable, so the list loads empty without broadcasting. Saving then
    // stores an empty string, and after that the fallback applies.
    writeAddressList(QStringLiteral("x;"));
    UdpSocket udp;
    udp.saveAddressList(); // the user's saved list is now empty for real
    EXPECT_TRUE(udp.broadcastsNow());
}

// The application object is created before any test runs and stays until they all finish.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
