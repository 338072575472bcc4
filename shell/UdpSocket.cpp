#include "UdpSocket.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSettings>

namespace {
const QString ConfigFile = QStringLiteral("config.ini");
const QString AddressListKey = QStringLiteral("NetUDP/AddressList");
} // namespace

UdpSocket::UdpSocket() : QObject(nullptr), socket(new QUdpSocket(this)) {
    loadAddressList();
}

void UdpSocket::loadAddressList() {
    QSettings settings(ConfigFile, QSettings::IniFormat);
    const QString stored = settings.value(AddressListKey, QStringLiteral("127.0.0.1:5001")).toString();
    destinations.clear();
    droppedEntries = 0;
    for (const QString& part : stored.split(QLatin1Char(';'), Qt::KeepEmptyParts)) {
        if (part.isEmpty())
            continue;
        UdpEndpoint endpoint;
        if (parseEndpoint(part, &endpoint)) {
            destinations.append(endpoint);
            continue;
        }
        ++droppedEntries;
        if (!reportedEntries.contains(part)) {
            reportedEntries.insert(part);
            qWarning() << "config.ini: UDP destination" << part << "is not a.b.c.d:port; ignored";
        }
    }
    broadcastWhenEmpty = settings.value(QStringLiteral("NetUDP/isBrodcast"), true).toBool();
    bool ok = false;
    const int port = settings.value(QStringLiteral("NetUDP/brodcastPort"), 5001).toInt(&ok);
    // A port that does not fit keeps the default rather than wrapping to another port.
    broadcastPort = ok && port > 0 && port <= 65535 ? static_cast<quint16>(port) : 5001;
}

void UdpSocket::saveAddressList() {
    QString stored;
    for (const UdpEndpoint& endpoint : destinations)
        stored += endpoint.address.toString() + QLatin1Char(':') + QString::number(endpoint.port) +
                  QLatin1Char(';');
    QSettings settings(ConfigFile, QSettings::IniFormat);
    settings.setValue(AddressListKey, stored);
    // The stored list is now exactly the running one.
    droppedEntries = 0;
}

void UdpSocket::removeEndpoint(QString address, QString port) {
    for (int i = 0; i < destinations.size(); ++i) {
        if (destinations[i].address.toString() == address && QString::number(destinations[i].port) == port) {
            destinations.removeAt(i);
            return;
        }
    }
}

// Leading zeros are refused: some readers take "010" as octal, and the row would not compare equal
// to its canonical text.
bool UdpSocket::parseEndpoint(QString entry, UdpEndpoint* out) {
    static const QRegularExpression pattern(
        QStringLiteral("^((?:(?:0|[1-9]\\d{0,2})\\.){3}(?:0|[1-9]\\d{0,2})):([1-9]\\d{1,4})$"));
    const QRegularExpressionMatch match = pattern.match(entry);
    if (!match.hasMatch())
        return false;
    QHostAddress address;
    if (!address.setAddress(match.captured(1)) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    const uint port = match.captured(2).toUInt();
    if (port > 65535)
        return false;
    if (out) {
        out->address = address;
        out->port = static_cast<quint16>(port);
    }
    return true;
}

bool UdpSocket::endpointFromFields(const QString& address, const QString& port, UdpEndpoint* out) {
    static const QRegularExpression digits(QStringLiteral("^\\d{1,5}$"));
    if (!digits.match(port).hasMatch())
        return false;
    return parseEndpoint(address + QLatin1Char(':') + QString::number(port.toUInt()), out);
}

int UdpSocket::sendToDestinations(const char* data, qint64 size) {
    int sent = 0;
    if (destinations.isEmpty()) {
        if (broadcastsNow() &&
            socket->writeDatagram(data, size, QHostAddress::Broadcast, broadcastPort) == size)
            ++sent;
        return sent;
    }
    for (const UdpEndpoint& endpoint : destinations)
        if (socket->writeDatagram(data, size, endpoint.address, endpoint.port) == size)
            ++sent;
    return sent;
}
