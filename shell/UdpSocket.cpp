#include "UdpSocket.h"

#include "ConfigFile.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/uio.h>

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
    loadProblems.clear();
    droppedEntries = 0;
    int beyondCap = 0;
    for (const QString& part : stored.split(QLatin1Char(';'), Qt::KeepEmptyParts)) {
        if (part.isEmpty())
            continue;
        UdpEndpoint endpoint;
        if (parseEndpoint(part, &endpoint)) {
            if (destinations.size() < MaxDestinations)
                destinations.append(endpoint);
            else
                ++beyondCap;
            continue;
        }
        ++droppedEntries;
        if (!reportedEntries.contains(part)) {
            reportedEntries.insert(part);
            qWarning() << "config.ini: UDP destination" << part
                       << "is not a.b.c.d:port with an address one receiver has; ignored";
        }
    }
    if (droppedEntries > 0)
        loadProblems << QString::fromUtf8(
                            "配置文件中有%1个转发地址无法使用（格式不对或不能作为转发地址），已忽略")
                            .arg(droppedEntries);
    if (beyondCap > 0) {
        qWarning() << "config.ini: more than" << MaxDestinations << "UDP destinations;" << beyondCap
                   << "beyond them ignored";
        loadProblems << QString::fromUtf8("配置文件中的转发地址超过%1个，只使用前%1个").arg(MaxDestinations);
    }
    const QVariant broadcast = settings.value(QStringLiteral("NetUDP/isBrodcast"));
    if (!broadcast.isValid()) {
        broadcastWhenEmpty = true;
    } else if (!readSettingBool(broadcast, &broadcastWhenEmpty)) {
        // Whatever the user meant by it, sending to the whole network is not what they clearly asked.
        broadcastWhenEmpty = false;
        qWarning() << "config.ini: NetUDP/isBrodcast" << broadcast.toString()
                   << "is neither true nor false; broadcasting stays off";
        loadProblems << QString::fromUtf8("配置文件中 isBrodcast 的值“%1”不是 true 或 false，已关闭广播发送")
                            .arg(broadcast.toString());
    }
    bool ok = false;
    const int port = settings.value(QStringLiteral("NetUDP/brodcastPort"), 5001).toInt(&ok);
    // A port that does not fit keeps the default rather than wrapping to another port.
    broadcastPort = ok && port > 0 && port <= 65535 ? static_cast<quint16>(port) : 5001;
}

bool UdpSocket::readSettingBool(const QVariant& value, bool* out) {
    if (value.userType() == QMetaType::Bool) {
        *out = value.toBool();
        return true;
    }
    // The two words Qt writes, in any letter case as Qt reads them; "no", "off" or "0" would
    // otherwise read as true or false by accident.
    const QString text = value.toString();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        *out = true;
        return true;
    }
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        *out = false;
        return true;
    }
    return false;
}

QString UdpSocket::saveAddressList() {
    QString stored;
    for (const UdpEndpoint& endpoint : destinations)
        stored += endpoint.address.toString() + QLatin1Char(':') + QString::number(endpoint.port) +
                  QLatin1Char(';');
    const QString failure = writeConfigValues(ConfigFile, {{AddressListKey, stored}});
    // The stored list is now exactly the running one.
    if (failure.isEmpty())
        droppedEntries = 0;
    return failure;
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
// to its canonical text. The pattern is anchored at the very end, so no final newline slips in.
bool UdpSocket::parseEndpoint(QString entry, UdpEndpoint* out) {
    bool formOk = false;
    return parse(entry, out, &formOk);
}

bool UdpSocket::parse(const QString& entry, UdpEndpoint* out, bool* formOk) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("((?:(?:0|[1-9][0-9]{0,2})\\.){3}(?:0|[1-9][0-9]{0,2})):([1-9][0-9]{1,4})")));
    *formOk = false;
    const QRegularExpressionMatch match = pattern.match(entry);
    if (!match.hasMatch())
        return false;
    QHostAddress address;
    if (!address.setAddress(match.captured(1)) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    const uint port = match.captured(2).toUInt();
    if (port > 65535)
        return false;
    *formOk = true;
    if (!isDestination(address))
        return false;
    if (out) {
        out->address = address;
        out->port = static_cast<quint16>(port);
    }
    return true;
}

bool UdpSocket::isDestination(const QHostAddress& address) {
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    const quint32 firstByte = address.toIPv4Address() >> 24;
    return firstByte != 0 && firstByte < 224;
}

bool UdpSocket::endpointFromFields(const QString& address, const QString& port, UdpEndpoint* out,
                                   QString* problem) {
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,5}")));
    bool formOk = false;
    const bool accepted = digits.match(port).hasMatch() &&
                          parse(address + QLatin1Char(':') + QString::number(port.toUInt()), out, &formOk);
    if (!accepted && problem)
        *problem = formOk ? notReachableText() : badFieldsText();
    return accepted;
}

QString UdpSocket::listFullText() {
    return QString::fromUtf8("最多可设置%1个转发地址，请先删除不用的地址").arg(MaxDestinations);
}

QString UdpSocket::badFieldsText() {
    return QString::fromUtf8("请输入完整的IP地址（不带前导零）和端口（10–65535）");
}

QString UdpSocket::notReachableText() {
    return QString::fromUtf8("0.0.0.0、组播地址和广播地址不能作为转发地址");
}

int UdpSocket::sendToDestinations(const char* data, qint64 size) {
    if (destinations.isEmpty() && !broadcastsNow())
        return 0;
    // The datagram leaves for every destination in one system call (as Qt's socket would send it,
    // one destination after the other), without Qt's per-datagram work.
    // An address that is not IPv4 (put in the list by hand, not by a load) would read as 0.0.0.0,
    // which is this host: Qt's socket sends those.
    bool allIPv4 = true;
    for (const UdpEndpoint& endpoint : destinations)
        allIPv4 = allIPv4 && endpoint.address.protocol() == QAbstractSocket::IPv4Protocol;
    const int fd = allIPv4 ? sendingDescriptor() : -1;
    if (fd < 0 || size < 0) {
        sendHeld();
        return sendEachThroughQt(data, size);
    }
    if (holds > 0) {
        heldSpans.emplace_back(heldBytes.size(), size_t(size));
        heldBytes.insert(heldBytes.end(), data, data + size);
        return destinations.isEmpty() ? 1 : std::min(int(destinations.size()), MaxDestinations);
    }
    const int count = fillAddresses();
    payloads.assign(1, iovec{const_cast<char*>(data), size_t(size)});
    messages.assign(size_t(count), mmsghdr{});
    for (int d = 0; d < count; ++d) {
        msghdr& m = messages[size_t(d)].msg_hdr;
        m.msg_name = &to[size_t(d)];
        m.msg_namelen = sizeof(sockaddr_in);
        m.msg_iov = &payloads[0];
        m.msg_iovlen = 1;
    }
    return sendMessages(fd);
}

void UdpSocket::holdSends() {
    ++holds;
}

void UdpSocket::releaseSends() {
    if (holds > 0 && --holds == 0)
        sendHeld();
}

void UdpSocket::sendHeld() {
    const int fd = sendingDescriptor();
    if (fd >= 0 && !heldSpans.empty()) {
        const int count = fillAddresses();
        payloads.clear();
        for (const auto& [offset, size] : heldSpans)
            payloads.push_back(iovec{heldBytes.data() + offset, size});
        // Each datagram to every destination before the next datagram, as separate sends would go.
        messages.assign(payloads.size() * size_t(count), mmsghdr{});
        size_t k = 0;
        for (iovec& payload : payloads)
            for (int d = 0; d < count; ++d) {
                msghdr& m = messages[k++].msg_hdr;
                m.msg_name = &to[size_t(d)];
                m.msg_namelen = sizeof(sockaddr_in);
                m.msg_iov = &payload;
                m.msg_iovlen = 1;
            }
        sendMessages(fd);
    }
    heldBytes.clear();
    heldSpans.clear();
}

int UdpSocket::fillAddresses() {
    to.clear();
    auto add = [this](quint32 address, quint16 port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(address);
        to.push_back(a);
    };
    if (destinations.isEmpty())
        add(QHostAddress(QHostAddress::Broadcast).toIPv4Address(), broadcastPort);
    for (const UdpEndpoint& endpoint : destinations) {
        if (int(to.size()) == MaxDestinations)
            break;
        if (endpoint.address.protocol() == QAbstractSocket::IPv4Protocol)
            add(endpoint.address.toIPv4Address(), endpoint.port);
    }
    return int(to.size());
}

int UdpSocket::sendMessages(int fd) {
    // A destination the system refuses costs only its own datagram: the call stops at it, the rest
    // are sent after it.
    int sent = 0;
    const size_t count = messages.size();
    for (size_t next = 0; next < count;) {
        const unsigned chunk = unsigned(std::min<size_t>(count - next, UIO_MAXIOV));
        const int n = ::sendmmsg(fd, messages.data() + next, chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ++next;
            continue;
        }
        for (size_t i = next; i < next + size_t(n); ++i)
            if (messages[i].msg_len == messages[i].msg_hdr.msg_iov->iov_len)
                ++sent;
        next += size_t(n);
    }
    return sent;
}

int UdpSocket::sendEachThroughQt(const char* data, qint64 size) {
    int sent = 0;
    if (destinations.isEmpty()) {
        if (socket->writeDatagram(data, size, QHostAddress::Broadcast, broadcastPort) == size)
            ++sent;
        return sent;
    }
    for (const UdpEndpoint& endpoint : destinations)
        if (socket->writeDatagram(data, size, endpoint.address, endpoint.port) == size)
            ++sent;
    return sent;
}

int UdpSocket::sendingDescriptor() {
    // Every destination is an IPv4 address: the socket is bound to IPv4's any address, on a port
    // the system chooses, at the first send.
    if (socket->state() == QAbstractSocket::UnconnectedState &&
        !socket->bind(QHostAddress(QHostAddress::AnyIPv4), 0))
        return -1;
    if (socket->state() != QAbstractSocket::BoundState ||
        socket->localAddress().protocol() != QAbstractSocket::IPv4Protocol)
        return -1;
    const int fd = int(socket->socketDescriptor());
    if (fd >= 0 && !broadcastAllowed) {
        const int on = 1;
        broadcastAllowed = ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
    }
    return fd;
}
