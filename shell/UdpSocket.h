#pragma once
// The program's one UDP sender: the socket through which the pose datagrams leave, the switch
// that turns pose forwarding on, and the forwarding destinations stored in "config.ini" under
// "NetUDP/AddressList". Lives in the GUI thread, created once without parent.

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QUdpSocket>

struct UdpEndpoint {
    quint16 port = 0;
    QHostAddress address;
};

class UdpSocket : public QObject {
    Q_OBJECT
public:
    UdpSocket();

    // Replaces the destinations by what "config.ini" holds ("127.0.0.1:5001" when the key is
    // absent) and reads the broadcast fallback settings.
    void loadAddressList();
    // Writes the destinations as "a.b.c.d:port;" entries; an empty list stores an empty string.
    void saveAddressList();
    // Removes the first destination with exactly this address text and port text; does not save.
    void removeEndpoint(QString address, QString port);
    // One stored entry "a.b.c.d:port": the whole entry must have that form, the address must be a
    // valid IPv4 address and the port must fit in 16 bits.
    static bool parseEndpoint(QString entry, UdpEndpoint* out);

    // Sends one datagram to every destination, or, when there is none and broadcasting is on, to
    // the broadcast address on the broadcast port. Returns the number of datagrams handed to the
    // socket. GUI thread.
    int sendToDestinations(const char* data, qint64 size);

    // Pose forwarding on; set by the calibration panel's check box, never stored.
    bool forwarding = false;
    // Never bound: datagrams leave from a port the system chooses.
    QUdpSocket* socket = nullptr;
    QList<UdpEndpoint> destinations;
    // "NetUDP/isBrodcast" and "NetUDP/brodcastPort": the fallback when no destination is set.
    bool broadcastWhenEmpty = true;
    quint16 broadcastPort = 5001;
};
