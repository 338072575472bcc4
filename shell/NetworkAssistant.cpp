/*
 * Queries a firmware update service for versions, downloads the version the user picks, checks it,
 * and flashes it to the nodes docked on the USB charging board. requestVersions and startDownload
 * go through send, which gives each reply its kind, a byte cap, a deadline and a rate check.
 * takeBody gathers the body into `bodies`, and the single onReplyFinished handler sends it on to
 * parseVersionReply, or to checkDownload and then applyFirmware. A ListQuery reply fills
 * `versionNodes`, so selectVersion must run after it and before startDownload, which reads the
 * URL, size and MD5 that selectVersion stored. Every outcome the user sees leaves through
 * workStatus, together with a FirmwareStatus style sheet.
 */
#include "NetworkAssistant.h"

#include "GlobalObjectManage.h"
#include "Md5.h"
#include "XmlGate.h"
#include "tvusb.h"

#include <QDebug>
#include <QDir>
#include <QDomElement>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QSslError>
#include <QStringList>
#include <QTemporaryFile>
#include <QTimer>

#include <cctype>
#include <cstring>
#include <memory>
#include <utility>

namespace FirmwareStatus {
// Style sheets for the browser named resultLabel: red marks a refusal or failure, white neutral
// news, green a finished update.
const char* const Red = "QTextBrowser#resultLabel {color: red;}";
const char* const White = "QTextBrowser#resultLabel {color: white;}";
const char* const Green = "QTextBrowser#resultLabel {color: green;}";
QString serverUnreachable() {
    return QString::fromUtf8("访问服务器失败，请耐心检查网络连接或联系客服");
}
QString upToDate() {
    return QString::fromUtf8("当前版本已经是最新版本，不需要更新");
}
QString updated() {
    return QString::fromUtf8("更新节点成功");
}
QString documentUnreadable() {
    return QString::fromUtf8("固件文件无法读取，节点未更新");
}
QString imageCorrupt() {
    return QString::fromUtf8("固件文件校验失败，节点未更新");
}
QString updateFailed() {
    return QString::fromUtf8("更新节点失败，请检查充电板和节点后重试");
}
QString noNodeDocked() {
    return QString::fromUtf8("充电板上没有可更新的节点，请插入节点后重试");
}
QString otherSuits() {
    return QString::fromUtf8("所插入节点不属于同一套设备");
}
QString unknownNode() {
    return QString::fromUtf8("充电板未能读出所有节点的信息，请重新插入节点");
}
QString serviceNotSet() {
    return QString::fromUtf8("未设置固件更新服务地址，无法查询和下载固件");
}
QString foreignDownload() {
    return QString::fromUtf8("固件下载地址不属于更新服务，已拒绝下载");
}
QString noVersion() {
    return QString::fromUtf8("没有可更新的版本");
}
QString insecureService() {
    return QString::fromUtf8("固件更新服务地址必须以 https:// 开头（http:// 只可用于本机地址），已拒绝访问");
}
// The deadline is shown in seconds: 30000 ms gives "30" and 2500 ms gives "2.5".
QString deadlinePassed(bool download, int deadlineMs) {
    return QString::fromUtf8("%1超过%2秒仍未完成，已中止")
        .arg(download ? QString::fromUtf8("固件下载") : QString::fromUtf8("版本查询"))
        .arg(deadlineMs / 1000.0);
}
QString tooSlow(bool download, qint64 leastBytesPerSecond) {
    return QString::fromUtf8("%1速度过慢（低于每秒%2字节），已中止")
        .arg(download ? QString::fromUtf8("固件下载") : QString::fromUtf8("版本查询"))
        .arg(leastBytesPerSecond);
}
namespace {
// A size as the user reads it: bytes, KiB or MiB, one decimal at most.
QString sizeText(qint64 bytes) {
    // Sizes under 1024 are shown as whole bytes: 1023 gives "1023 字节".
    if (bytes < 1024)
        return QString::fromUtf8("%1 字节").arg(bytes);
    const bool mib = bytes >= 1024 * 1024;
    // Divides by the larger unit that fits, keeping one decimal: 1536 bytes gives "1.5" KiB.
    QString number = QString::number(double(bytes) / (mib ? 1024.0 * 1024.0 : 1024.0), 'f', 1);
    // A whole number drops its ".0": exactly 2 MiB reads "2 MiB", not "2.0 MiB".
    if (number.endsWith(QLatin1String(".0")))
        number.chop(2);
    return number + (mib ? QLatin1String(" MiB") : QLatin1String(" KiB"));
}
} // namespace
QString replyInvalid() {
    return QString::fromUtf8("更新服务的回复不是有效的版本信息，已忽略");
}
QString replyTooLarge(qint64 cap) {
    return QString::fromUtf8("更新服务的回复超过 %1 的上限，已忽略").arg(sizeText(cap));
}
QString sizeInvalid() {
    return QString::fromUtf8("更新服务公布的固件大小无效，已拒绝下载，未更新任何节点");
}
QString firmwareTooLarge(qint64 cap) {
    return QString::fromUtf8("固件文件超过 %1 的上限，已拒绝下载，未更新任何节点").arg(sizeText(cap));
}
QString firmwareLongerThanAnnounced(qint64 size) {
    return QString::fromUtf8("固件文件超过更新服务公布的大小（%1），已中止下载，未更新任何节点")
        .arg(sizeText(size));
}
QString digestMismatch() {
    return QString::fromUtf8("固件文件校验失败（MD5 与服务器公布的不符），未更新任何节点");
}
QString temporaryFileFailed(const QString& folder) {
    return QString::fromUtf8("无法在临时文件夹 %1 中写入固件文件，未更新任何节点")
        .arg(QDir::toNativeSeparators(folder));
}
QString certificateUntrusted(const QString& detail) {
    return QString::fromUtf8("更新服务的证书不受信任（%1），已拒绝连接").arg(detail);
}
QString connectionRefused() {
    return QString::fromUtf8("更新服务拒绝连接，请检查服务地址和端口");
}
QString hostNotFound(const QString& host) {
    return QString::fromUtf8("找不到更新服务的主机“%1”，请检查网络连接和服务地址").arg(host);
}
QString connectionTimedOut() {
    return QString::fromUtf8("连接更新服务超时，请检查网络连接");
}
QString connectionClosed() {
    return QString::fromUtf8("更新服务在回复前断开了连接，请稍后再试");
}
QString httpError(int status) {
    return QString::fromUtf8("更新服务返回错误（HTTP %1），请稍后再试或联系客服").arg(status);
}
} // namespace FirmwareStatus

namespace {

// Properties attached to each reply, so the shared finished handler and the reply's own lambdas
// can read its kind, cap and fate without a separate table.
const char* const KindProperty = "bwRequestKind";
const char* const LimitProperty = "bwLimit";
const char* const OverLimitProperty = "bwOverLimit";
const char* const EndedProperty = "bwEnded";   // why a transfer was cut short: the status text
const char* const SslProperty = "bwSslErrors"; // the certificate errors TLS reported, in words

// Ends a transfer for a reason the user is told; a finished one is left alone.
void endTransfer(QNetworkReply* reply, const QString& reason) {
    // A reply that has already finished keeps its real result, so a timer that fires late records
    // no reason for onReplyFinished to report.
    if (reply->isFinished())
        return;
    qWarning() << "firmware update:" << reply->url().toString(QUrl::RemoveQuery) << "ended:" << reason;
    // The reason is stored before abort, because the finished handling that abort leads to looks
    // for it.
    reply->setProperty(EndedProperty, reason);
    reply->abort();
}

// The text of the first child element of that name; empty when there is none.
QString childText(const QDomNode& node, const QString& name) {
    return node.firstChildElement(name).text();
}

// Any character that is not a hex digit makes the whole digest empty, so a malformed digest is
// never partly decoded; 32 hex digits give 16 bytes.
QByteArray md5FromHex(const QString& text) {
    const QByteArray latin = text.toLatin1();
    for (char c : latin)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return QByteArray();
    return QByteArray::fromHex(latin);
}

} // namespace

// Every reply from this manager, query or download, reaches onReplyFinished through the manager's
// finished signal.
NetworkAssistant::NetworkAssistant(QObject* parent)
    : QObject(parent), temporaryFolder(QDir::tempPath()), network(new QNetworkAccessManager(this)) {
    connect(network, &QNetworkAccessManager::finished, this, &NetworkAssistant::onReplyFinished);
}

QUrl NetworkAssistant::serviceAddress(QString* refusal) {
    QSettings settings(QStringLiteral("config.ini"), QSettings::IniFormat);
    QString text = settings.value(QStringLiteral("FirmwareUpdate/ServiceAddress")).toString().trimmed();
    if (text.isEmpty())
        return QUrl();
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("https://"));
    QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    // User info, a query or a fragment would clash with the path and query that requestVersions
    // appends, so such an address counts as unset.
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || !url.userInfo().isEmpty() ||
        url.hasQuery() || url.hasFragment()) {
        qWarning() << "firmware update: ignoring the service address" << text;
        return QUrl();
    }
    // Over plain HTTP anyone on the way could hand over firmware together with its digest.
    if (scheme == QLatin1String("http") && !loopbackHost(url.host())) {
        qWarning() << "firmware update: refusing the plain HTTP service address" << text;
        if (refusal)
            *refusal = FirmwareStatus::insecureService();
        return QUrl();
    }
    return url;
}

bool NetworkAssistant::loopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

bool NetworkAssistant::sameService(const QUrl& url) const {
    const QUrl service = serviceAddress();
    if (service.isEmpty() || !url.isValid() || url.isRelative() || !url.userInfo().isEmpty())
        return false;
    const int defaultPort = service.scheme() == QLatin1String("https") ? 443 : 80;
    return url.scheme() == service.scheme() && url.host() == service.host() &&
           url.port(defaultPort) == service.port(defaultPort);
}

// The timers are children of the reply, so they stop and are freed together with it; `pending`
// rises here and falls in onReplyFinished.
QNetworkReply* NetworkAssistant::send(const QUrl& url, RequestKind kind, qint64 limit) {
    QNetworkRequest request(url);
    // A redirect could lead anywhere: it is not followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network->get(request);
    reply->setProperty(KindProperty, int(kind));
    reply->setProperty(LimitProperty, limit);
    // Qt holds a small window of the body; it is taken out as it comes, so the cap is known to be
    // passed at once, and never much more than the cap is in memory.
    reply->setReadBufferSize(ReadChunk);
    // A Content-Length above the cap aborts before any body arrives; the over-limit mark makes
    // onReplyFinished report a size refusal rather than a network error.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, limit] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limit) {
            reply->setProperty(OverLimitProperty, true);
            reply->abort();
        }
    });
    // Draining on every readyRead keeps Qt's buffer small and finds an overflow as soon as it
    // happens.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { takeBody(reply); });
    // Never ignored: kept only to name the cause when the handshake fails.
    connect(reply, &QNetworkReply::sslErrors, reply, [reply](const QList<QSslError>& errors) {
        QStringList words;
        for (const QSslError& error : errors)
            words << error.errorString();
        reply->setProperty(SslProperty, words.join(QLatin1String("; ")));
    });
    // The body bytes so far, and at the start of the current rate window.
    auto counted = std::make_shared<std::pair<qint64, qint64>>(0, 0);
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [counted](qint64 received, qint64) { counted->first = received; });
    const bool download = kind == Download;
    const int deadlineMs = download ? downloadDeadlineMs : queryDeadlineMs;
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [reply, download, deadlineMs] {
        endTransfer(reply, FirmwareStatus::deadlinePassed(download, deadlineMs));
    });
    deadline->start(deadlineMs);
    const qint64 leastRate = leastBytesPerSecond;
    const int windowMs = rateWindowMs;
    auto* rate = new QTimer(reply);
    // Each window must add at least leastRate × windowMs / 1000 bytes: with 1000 bytes per second
    // and 5000 ms windows, a window that adds fewer than 5000 bytes ends the transfer. The first
    // window counts as well, so a connection that delivers nothing is ended too.
    connect(rate, &QTimer::timeout, reply, [reply, download, leastRate, windowMs, counted] {
        if (counted->first - counted->second < leastRate * windowMs / 1000)
            endTransfer(reply, FirmwareStatus::tooSlow(download, leastRate));
        counted->second = counted->first;
    });
    rate->start(windowMs);
    ++pending;
    return reply;
}

// `kind` is carried on the reply and later decides whether a 200 status only signals newVersion or
// stores the list.
bool NetworkAssistant::requestVersions(QString productName, QString softCatName, QString version, QString sid,
                                       RequestKind kind) {
    QString refusal;
    const QUrl service = serviceAddress(&refusal);
    if (service.isEmpty()) {
        // The automatic notice stays silent; a list the user is waiting for says why it is empty.
        if (kind == ListQuery)
            emit workStatus(refusal.isEmpty() ? FirmwareStatus::serviceNotSet() : refusal,
                            QLatin1String(FirmwareStatus::Red));
        return false;
    }
    // Each value is encoded on its own, so none can add keys of its own to the query.
    auto value = [](const QString& v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); };
    const QString query = QLatin1String("product_name=") + value(productName) +
                          QLatin1String("&soft_cat_name=") + value(softCatName) + QLatin1String("&version=") +
                          value(version) + QLatin1String("&sid=") + value(sid) + QLatin1String("&lately=5");
    QString base = service.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // The base is already percent-encoded, so tolerant parsing keeps its escapes as they are.
    const QUrl url(base + QLatin1String("/index/index/index/?") + query, QUrl::TolerantMode);
    send(url, kind, VersionReplyLimit);
    return true;
}

// The loop does not stop at the first match, so when a version is listed twice, the last entry's
// fields win. `versionListed` separates a version that is absent from one whose size is unusable,
// and startDownload reports the two differently.
void NetworkAssistant::selectVersion(QString version) {
    versionFound = false;
    versionListed = false;
    chosenVersion = version;
    // Every child but the last two is read as a version entry; with fewer than three children, no
    // entry is read.
    const int entries = versionNodes.count() - 2;
    for (int i = 0; i < entries; ++i) {
        const QDomNode entry = versionNodes.at(i);
        if (childText(entry, QStringLiteral("version")) != version)
            continue;
        versionListed = true;
        updateFileUrl = childText(entry, QStringLiteral("update_file_url"));
        bool isNumber = false;
        announcedSizeText = childText(entry, QStringLiteral("file_size"));
        // Base 10 only: "", "12a" and digits beyond 64 bits all fail. "-1" parses and is refused
        // later in startDownload.
        announcedSize = announcedSizeText.toLongLong(&isNumber, 10);
        versionFound = isNumber;
        const QByteArray md5 = md5FromHex(childText(entry, QStringLiteral("md5")));
        // A digest of any other length matches no file.
        expectedMd5 = md5.size() == 16 ? md5 : QByteArray();
    }
}

// Checks run in order: a usable selected version, a usable service, a download URL on that same
// service, then a size within FirmwareFileLimit. Only after all of them is the download sent,
// capped at the announced size.
bool NetworkAssistant::startDownload() {
    if (!versionFound) {
        if (versionListed) {
            // Letters, nothing, or digits past 64 bits: the service's size fits no file.
            qWarning() << "firmware update: refusing version" << chosenVersion
                       << "whose announced size is not a 64-bit decimal number:" << announcedSizeText;
            emit workStatus(FirmwareStatus::sizeInvalid(), QLatin1String(FirmwareStatus::Red));
        } else {
            emit workStatus(FirmwareStatus::noVersion(), QLatin1String(FirmwareStatus::Red));
        }
        return false;
    }
    QString refusal;
    if (serviceAddress(&refusal).isEmpty()) {
        emit workStatus(refusal.isEmpty() ? FirmwareStatus::serviceNotSet() : refusal,
                        QLatin1String(FirmwareStatus::Red));
        return false;
    }
    // A malformed URL stays invalid under strict parsing, and sameService then refuses it.
    const QUrl url(updateFileUrl, QUrl::StrictMode);
    if (!sameService(url)) {
        qWarning() << "firmware update: refusing to download" << updateFileUrl;
        emit workStatus(FirmwareStatus::foreignDownload(), QLatin1String(FirmwareStatus::Red));
        return false;
    }
    if (announcedSize < 0 || announcedSize > FirmwareFileLimit) {
        qWarning() << "firmware update: refusing the announced size" << announcedSize;
        emit workStatus(announcedSize < 0 ? FirmwareStatus::sizeInvalid()
                                          : FirmwareStatus::firmwareTooLarge(FirmwareFileLimit),
                        QLatin1String(FirmwareStatus::Red));
        return false;
    }
    send(url, Download, announcedSize);
    // Cleared again in onReplyFinished once the download's reply ends, however it ends.
    downloading = true;
    return true;
}

// Reads at most one byte past the cap, so an overflow is seen without keeping more: with a limit
// of 100 and 98 bytes held, up to 3 bytes are read, and 101 in total means over the limit. Returns
// false and drops the gathered body once the cap is passed.
bool NetworkAssistant::takeBody(QNetworkReply* reply) {
    const qint64 limit = reply->property(LimitProperty).toLongLong();
    // The first call for a reply creates its empty entry in `bodies`.
    QByteArray& body = bodies[reply];
    body += reply->read(limit + 1 - body.size());
    if (body.size() <= limit)
        return true;
    bodies.remove(reply);
    reply->setProperty(OverLimitProperty, true);
    // When called from onReplyFinished the reply has already finished, and there is nothing to
    // abort.
    if (!reply->isFinished())
        reply->abort();
    return false;
}

void NetworkAssistant::onReplyFinished(QNetworkReply* reply) {
    --pending;
    // Deleted later, so its properties and attributes stay readable for the rest of this handler.
    reply->deleteLater();
    const RequestKind kind = RequestKind(reply->property(KindProperty).toInt());
    // Cleared before the outcome is told, so the one who hears it may start again.
    if (kind == Download)
        downloading = false;
    // A reason from endTransfer comes first: the abort behind it also leaves a network error,
    // which would otherwise be reported as a generic failure.
    const QString ended = reply->property(EndedProperty).toString();
    if (!ended.isEmpty()) {
        bodies.remove(reply);
        emit workStatus(ended, QLatin1String(FirmwareStatus::Red));
        return;
    }
    // Takes in whatever arrived after the last readyRead; this can still pass the cap and set the
    // over-limit mark.
    if (!reply->property(OverLimitProperty).toBool())
        takeBody(reply);
    const QByteArray received = bodies.take(reply);
    // Read after the final takeBody, since that call can set the mark.
    const bool overLimit = reply->property(OverLimitProperty).toBool();
    const int httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An over-limit abort also leaves a network error, so it is kept out of this branch and
    // reported as a size refusal below.
    if (!overLimit && (reply->error() != QNetworkReply::NoError || httpStatus != 200)) {
        const QString ssl = reply->property(SslProperty).toString();
        qWarning() << "firmware update:" << reply->url().toString(QUrl::RemoveQuery)
                   << "failed:" << reply->error() << reply->errorString() << "HTTP status" << httpStatus
                   << (ssl.isEmpty() ? QString() : ssl);
        emit workStatus(failureText(reply->error(), httpStatus, reply->url().host(), ssl),
                        QLatin1String(FirmwareStatus::Red));
        return;
    }
    const qint64 limit = reply->property(LimitProperty).toLongLong();
    const QByteArray body = overLimit ? QByteArray() : received;
    if (overLimit) {
        qWarning() << "firmware update: a reply longer than" << limit << "bytes was dropped";
        // A download's cap is the size the service announced for it.
        emit workStatus(kind == Download ? FirmwareStatus::firmwareLongerThanAnnounced(limit)
                                         : FirmwareStatus::replyTooLarge(limit),
                        QLatin1String(FirmwareStatus::Red));
        return;
    }
    if (kind == Download) {
        const QString refusal = checkDownload(body);
        if (!refusal.isEmpty())
            emit workStatus(refusal, QLatin1String(FirmwareStatus::Red));
        else
            applyFirmware(body);
        return;
    }
    parseVersionReply(body, kind);
}

// Known connection failures get their own text; the remaining ones fall through to the HTTP
// status.
QString NetworkAssistant::failureText(int networkError, int httpStatus, const QString& host,
                                      const QString& sslDetail) {
    switch (networkError) {
    case QNetworkReply::SslHandshakeFailedError:
        return FirmwareStatus::certificateUntrusted(sslDetail.isEmpty() ? QStringLiteral("TLS") : sslDetail);
    case QNetworkReply::ConnectionRefusedError:
        return FirmwareStatus::connectionRefused();
    case QNetworkReply::HostNotFoundError:
        return FirmwareStatus::hostNotFound(host);
    case QNetworkReply::TimeoutError:
        return FirmwareStatus::connectionTimedOut();
    case QNetworkReply::RemoteHostClosedError:
        return FirmwareStatus::connectionClosed();
    default:
        break;
    }
    // An error status carries no network error for some codes (a redirect not followed).
    if (httpStatus != 0 && httpStatus != 200)
        return FirmwareStatus::httpError(httpStatus);
    // Status 0 means no HTTP reply arrived at all.
    return FirmwareStatus::serverUnreachable();
}

// The size and structure check runs before any DOM parsing. A document without a "talvern" root,
// or with a status other than 200 or 400, ends without any message.
void NetworkAssistant::parseVersionReply(const QByteArray& body, RequestKind kind) {
    // The gate's reason is for the log; the user learns what was refused and whether by its size.
    const XmlGate::Verdict verdict = XmlGate::check(body, {VersionReplyLimit, 4096, 64});
    if (!verdict.admitted) {
        qWarning() << "firmware update: the service's reply was refused:" << verdict.reason;
        emit workStatus(body.size() > VersionReplyLimit ? FirmwareStatus::replyTooLarge(VersionReplyLimit)
                                                        : FirmwareStatus::replyInvalid(),
                        QLatin1String(FirmwareStatus::Red));
        return;
    }
    QDomDocument document;
    // An empty body is refused outright, as is one that is not well-formed XML.
    if (body.isEmpty() || !document.setContent(body)) {
        qWarning() << "firmware update: the service's reply is not an XML document";
        emit workStatus(FirmwareStatus::replyInvalid(), QLatin1String(FirmwareStatus::Red));
        return;
    }
    const QDomElement root = document.firstChildElement(QStringLiteral("talvern"));
    if (root.isNull())
        return;
    const QString status = root.firstChildElement(QStringLiteral("status")).text();
    if (status == QLatin1String("200")) {
        // A notice only announces that versions exist; the list itself is not kept.
        if (kind == NoticeQuery) {
            emit newVersion();
            return;
        }
        // The document is stored alongside its node list, which selectVersion reads later.
        versionDocument = document;
        versionNodes = root.childNodes();
        const int entries = versionNodes.count() - 2;
        for (int i = 0; i < entries; ++i) {
            const QDomNode entry = versionNodes.at(i);
            const QString version = childText(entry, QStringLiteral("version"));
            // `offeredVersions` is not cleared here: it gathers across replies, and for each
            // version the first text it received is the one kept.
            if (!offeredVersions.contains(version))
                offeredVersions.insert(version, childText(entry, QStringLiteral("content")));
        }
    } else if (status == QLatin1String("400")) {
        emit workStatus(FirmwareStatus::upToDate(), QLatin1String(FirmwareStatus::White));
    }
}

// Returns an empty string when the file's MD5 matches the announced digest, otherwise the text for
// the user.
QString NetworkAssistant::checkDownload(const QByteArray& body) {
    // A private file of our own (owner-only, unique name), gone when this returns.
    QTemporaryFile file(QDir(temporaryFolder).filePath(QStringLiteral("firmware-XXXXXX.xml")));
    // Each step runs only if the one before succeeded: open, a complete write, then flush.
    const bool written = file.open() && file.write(body) == body.size() && file.flush();
    // The error text is taken before close, which could change it.
    const QString fileError = file.errorString();
    file.close();
    unsigned char digest[16] = {};
    if (!written || fileMd5(QFile::encodeName(file.fileName()).constData(), digest) != 0) {
        qWarning() << "firmware update: the downloaded file could not be written to" << temporaryFolder << ":"
                   << fileError;
        return FirmwareStatus::temporaryFileFailed(temporaryFolder);
    }
    // `expectedMd5` is empty when the announced digest was not 32 hex digits, and then every
    // download stops here.
    if (expectedMd5.size() != 16 || std::memcmp(digest, expectedMd5.constData(), 16) != 0) {
        qWarning() << "firmware update: the downloaded file's MD5"
                   << QByteArray(reinterpret_cast<char*>(digest), 16).toHex() << "is not the announced"
                   << expectedMd5.toHex();
        return FirmwareStatus::digestMismatch();
    }
    return QString();
}

// A missing image element leaves that image's fields empty while this still returns true;
// imageSound then rejects the image because its empty size is not a number.
bool NetworkAssistant::readFirmwareXml(const QByteArray& body, FirmwareInfo images[2]) {
    const XmlGate::Verdict verdict = XmlGate::check(body, {FirmwareFileLimit, 4096, 64});
    if (!verdict.admitted) {
        qWarning() << "firmware update: the firmware document was refused:" << verdict.reason;
        return false;
    }
    QDomDocument document;
    if (!document.setContent(body))
        return false;
    const QDomElement root = document.firstChildElement(QStringLiteral("file"));
    if (root.isNull())
        return false;
    const char* const names[2] = {"mcuimg1", "slave"};
    for (int i = 0; i < 2; ++i) {
        const QDomElement image = root.firstChildElement(QLatin1String(names[i]));
        images[i].size = childText(image, QStringLiteral("size"));
        images[i].md5 = childText(image, QStringLiteral("md5"));
        images[i].data = childText(image, QStringLiteral("data"));
    }
    return true;
}

// The size must be a decimal equal to the character count of data, and each character must fit in
// one byte and is taken as that byte: data "AB" with size "2" is hashed as 0x41 0x42 and compared
// with the announced MD5.
bool NetworkAssistant::imageSound(const FirmwareInfo& image) {
    bool isNumber = false;
    const int size = image.size.toInt(&isNumber, 10);
    if (!isNumber || size != image.data.size())
        return false;
    QByteArray bytes(image.data.size(), '\0');
    for (int i = 0; i < image.data.size(); ++i) {
        const ushort c = image.data[i].unicode();
        if (c > 0xFF)
            return false;
        bytes[i] = char(c);
    }
    const QByteArray md5 = md5FromHex(image.md5);
    if (md5.size() != 16)
        return false;
    Md5Context context;
    md5Init(&context);
    md5Update(&context, reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    uint8_t digest[16];
    md5Final(digest, &context);
    return std::memcmp(digest, md5.constData(), 16) == 0;
}

// The document is read first, then both images are checked, then the docked nodes; the dock is
// told to flash only when all of these pass.
void NetworkAssistant::applyFirmware(const QByteArray& body) {
    FirmwareInfo images[2];
    if (!readFirmwareXml(body, images)) {
        emit workStatus(FirmwareStatus::documentUnreadable(), QLatin1String(FirmwareStatus::Red));
        return;
    }
    if (!imageSound(images[0]) || !imageSound(images[1])) {
        emit workStatus(FirmwareStatus::imageCorrupt(), QLatin1String(FirmwareStatus::Red));
        return;
    }
    tvusb* usb = GlobalObjectManage::instance()->usbDevice;
    // The dock pushes to whatever it reports docked; an update counts only for nodes of one suit.
    if (!usb || !usb->deviceReady()) {
        emit workStatus(FirmwareStatus::noNodeDocked(), QLatin1String(FirmwareStatus::Red));
        return;
    }
    // The call sets `count`, but the loop walks all 17 zeroed slots and skips every one that is
    // not linked.
    NodeLinkInfo dockSlots[17] = {};
    int count = 0;
    usb->getNodeInfoFromCharge(count, dockSlots);
    uint32_t package = 0;
    int docked = 0;
    for (const NodeLinkInfo& slot : dockSlots) {
        if (slot.linked != 1)
            continue;
        // A linked slot whose id is 0 halts the whole update rather than being skipped.
        if (slot.id == 0) {
            emit workStatus(FirmwareStatus::unknownNode(), QLatin1String(FirmwareStatus::Red));
            return;
        }
        // The first docked node sets the package; every later one must have the same package.
        if (docked++ == 0)
            package = NodeAddress::package(slot.id);
        else if (NodeAddress::package(slot.id) != package) {
            emit workStatus(FirmwareStatus::otherSuits(), QLatin1String(FirmwareStatus::Red));
            return;
        }
    }
    if (docked == 0) {
        emit workStatus(FirmwareStatus::noNodeDocked(), QLatin1String(FirmwareStatus::Red));
        return;
    }
    // Blocks the GUI thread while the dock takes both images and flashes every docked node.
    if (!usb->updateNode(images)) {
        emit workStatus(FirmwareStatus::updateFailed(), QLatin1String(FirmwareStatus::Red));
        return;
    }
    // Green reports success only after updateNode has returned true.
    emit workStatus(FirmwareStatus::updated(), QLatin1String(FirmwareStatus::Green));
}
