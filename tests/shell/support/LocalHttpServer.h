#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (or ::1), port 0, for the update service's tests: canned
// replies by path, every request target recorded. One request per connection; the server closes it
// after the reply unless the reply keeps it open. Runs on the test's event loop.

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// Hands out TLS sockets once given a certificate, plain ones before.
class MaybeTlsServer : public QTcpServer {
public:
    QSslCertificate certificate;
    QSslKey key;

protected:
    void incomingConnection(qintptr descriptor) override {
        if (certificate.isNull()) {
            QTcpServer::incomingConnection(descriptor);
            return;
        }
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        addPendingConnection(socket);
        socket->startServerEncryption();
    }
};

class LocalHttpServer : public QObject {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        bool withLength = true; // without it the body ends when the connection closes
        int byteEveryMs = 0;    // > 0: the whole reply, head included, one byte at a time
        bool keepOpen = false;  // the connection stays open after the reply
    };

    explicit LocalHttpServer(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost)) {
        server.listen(address, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    // From now on the server speaks HTTPS with this certificate.
    void useTls(const QSslCertificate& certificate, const QSslKey& key) {
        server.certificate = certificate;
        server.key = key;
    }
    bool listening() const { return server.isListening(); }
    quint16 port() const { return server.serverPort(); }
    QString base() const {
        const QHostAddress address = server.serverAddress();
        const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                                 ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                                 : address.toString();
        return QStringLiteral("%1://%2:%3")
            .arg(server.certificate.isNull() ? QStringLiteral("http") : QStringLiteral("https"))
            .arg(host)
            .arg(port());
    }
    void serve(const QString& path, const Reply& reply) { replies[path] = reply; }
    // Request targets (path and query, as sent), in order of arrival.
    QStringList requests;

private:
    void onData(QTcpSocket* socket) {
        QByteArray& buffer = pending[socket];
        buffer += socket->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        pending.remove(socket);
        const QString target = requestLine.size() > 1 ? QString::fromLatin1(requestLine[1]) : QString();
        requests << target;
        const QString path = target.section(QLatin1Char('?'), 0, 0);
        const Reply reply = replies.value(path, Reply{404, QByteArray("not here"), true});
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
        head += "Content-Type: application/xml\r\nConnection: close\r\n";
        if (reply.withLength)
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        const QByteArray whole = head + "\r\n" + reply.body;
        if (reply.byteEveryMs <= 0) {
            socket->write(whole);
            if (!reply.keepOpen)
                socket->disconnectFromHost();
            return;
        }
        auto* trickle = new QTimer(socket);
        connect(trickle, &QTimer::timeout, socket, [socket, trickle, whole, reply, sent = 0]() mutable {
            if (sent < whole.size()) {
                socket->write(whole.mid(sent++, 1));
                return;
            }
            trickle->stop();
            if (!reply.keepOpen)
                socket->disconnectFromHost();
        });
        trickle->start(reply.byteEveryMs);
    }

    MaybeTlsServer server;
    QMap<QString, Reply> replies;
    QMap<QTcpSocket*, QByteArray> pending;
};
