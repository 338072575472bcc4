#pragma once
// The program's one UDP sender: the socket through which the pose datagrams leave and the switch
// that turns pose forwarding on. Lives in the GUI thread, created once without parent.

#include <QObject>
#include <QUdpSocket>

class UdpSocket : public QObject {
    Q_OBJECT
public:
    UdpSocket();

    // Pose forwarding on; set by the calibration panel's check box, never stored.
    bool forwarding = false;
    // Never bound: datagrams leave from a port the system chooses.
    QUdpSocket* socket = nullptr;
};
