#include "UdpSocket.h"

UdpSocket::UdpSocket() : QObject(nullptr), socket(new QUdpSocket(this)) {}
