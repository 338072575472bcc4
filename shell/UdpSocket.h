#pragma once
// The program's one UDP sender: the socket through which the pose datagrams leave, the switch
// that turns pose forwarding on, and the forwarding destinations stored in "config.ini" under
// "NetUDP/AddressList". Lives in the GUI thread, created once without parent.

#include "MotionCoreLinks.h"
#include "RegistryEntries.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUdpSocket>
#include <QVariant>

#include <netinet/in.h>
#include <sys/socket.h>
#include <utility>
#include <vector>

struct UdpEndpoint {
    quint16 port = 0;
    QHostAddress address;
};

class UdpSocket : public QObject, public PoseDatagramSink {
    Q_OBJECT
public:
    // Every rendered frame of each forwarding actor sends to all destinations on the GUI thread;
    // a studio needs a handful.
    static constexpr int MaxDestinations = 64;

    UdpSocket();

    // Replaces the destinations by what "config.ini" holds ("127.0.0.1:5001" when the key is
    // absent) and reads the broadcast fallback settings. Unreadable entries are dropped and logged
    // once each; entries beyond MaxDestinations are dropped. What the user should know about the
    // stored settings is left in loadProblems.
    void loadAddressList();
    // Writes the destinations as "a.b.c.d:port;" entries; an empty list stores an empty string.
    // Returns why "config.ini" could not be written, empty when it was (see writeConfigValues).
    QString saveAddressList();
    // Removes the first destination with exactly this address text and port text; does not save.
    void removeEndpoint(QString address, QString port);
    // One stored entry "a.b.c.d:port": the whole entry must have that form, without leading zeros,
    // the address must be an IPv4 address a datagram can be sent to (isDestination) and the port
    // must lie in 1-65535.
    static bool parseEndpoint(QString entry, UdpEndpoint* out);
    // A destination typed as an address and a port: the port may carry leading zeros ("05001" is
    // 5001), the address may not; accepted only when its stored form passes parseEndpoint, so what
    // is added survives the next load. A refusal leaves its reason, for the user, in problem.
    static bool endpointFromFields(const QString& address, const QString& port, UdpEndpoint* out,
                                   QString* problem = nullptr);
    // One receiver can be reached at it: not "this network" (0/8), multicast (224/4) or the
    // reserved block that holds the limited broadcast address (240/4).
    static bool isDestination(const QHostAddress& address);
    // Settings texts of the UDP page.
    static QString listFullText();     // no room for another destination
    static QString badFieldsText();    // not a.b.c.d and a port
    static QString notReachableText(); // an address that is no destination
    // A boolean setting: "true" or "false" in any letter case; false for anything else, which
    // leaves out untouched.
    static bool readSettingBool(const QVariant& value, bool* out);
    // The texts a destination is shown and compared by: "a.b.c.d" and the decimal port.
    static QString addressText(const UdpEndpoint& endpoint) { return endpoint.address.toString(); }
    static QString portText(const UdpEndpoint& endpoint) { return QString::number(endpoint.port); }

    // Sends one datagram to every destination, or, when there is none and broadcasting is on, to
    // the broadcast address on the broadcast port. Returns the number of datagrams handed to the
    // socket. GUI thread.
    int sendToDestinations(const char* data, qint64 size) override;
    // While held, datagrams are kept and leave with one sendmmsg when the outermost hold ends.
    void holdSends() override;
    void releaseSends() override;
    // Whether a send goes to the broadcast address: only when the stored list is truly empty and
    // broadcasting is on. A list whose every entry was unreadable sends nowhere.
    bool broadcastsNow() const { return destinations.isEmpty() && droppedEntries == 0 && broadcastWhenEmpty; }
    bool forwardingOn() const override { return forwarding; }

    // Pose forwarding on; set by the calibration panel's check box, never stored.
    bool forwarding = false;
    // Bound at the first send, to a port the system chooses.
    QUdpSocket* socket = nullptr;
    QList<UdpEndpoint> destinations;
    // "NetUDP/isBrodcast" and "NetUDP/brodcastPort": the fallback when no destination is set.
    bool broadcastWhenEmpty = true;
    quint16 broadcastPort = 5001;
    // What the last load could not take as stored, in the user's words; empty when all was read.
    QStringList loadProblems;

private:
    // formOk: the entry has the stored form, whether or not its address is a destination.
    static bool parse(const QString& entry, UdpEndpoint* out, bool* formOk);
    // The bound socket's descriptor, -1 when it could not be bound to IPv4.
    int sendingDescriptor();
    // The datagram to each destination through Qt's socket.
    int sendEachThroughQt(const char* data, qint64 size);
    // The destinations' addresses in `to` (the broadcast address when there is none); their number.
    int fillAddresses();
    // Sends every message of `messages`; the number that left whole.
    int sendMessages(int fd);
    void sendHeld();

    bool broadcastAllowed = false; // SO_BROADCAST set on the socket
    int holds = 0;
    std::vector<char> heldBytes;                      // the held datagrams, one after the other
    std::vector<std::pair<size_t, size_t>> heldSpans; // each one's offset and size
    // Reused per send: the destinations' addresses, the datagrams' buffers and the messages.
    std::vector<sockaddr_in> to;
    std::vector<iovec> payloads;
    std::vector<mmsghdr> messages;

    int droppedEntries = 0;        // stored entries of the last load that did not parse
    QSet<QString> reportedEntries; // each unreadable entry is logged once
};

// The registry's entry of this class.
template <> struct RegistryEntryType<UdpSocketEntry> { using type = UdpSocket; };
