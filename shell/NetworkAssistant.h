#pragma once
// The program's client of the vendor's update service: which node firmware versions it offers
// for a suit, a notice when a suit seen live has a newer one, and the download, check and hand-
// over of the chosen firmware to the charging dock. Owned by the firmware dialog; GUI thread.
//
// The service's address is "FirmwareUpdate/ServiceAddress" in "config.ini". Empty (the default)
// turns the whole feature off: nothing is ever sent. An address without a scheme means HTTPS, and
// the firmware is downloaded code, so plain http:// is refused unless the service runs on this PC
// (a loopback host); HTTPS certificates are checked and never waived.
// Every transfer has a deadline and a least rate, so a server that trickles cannot keep one open.
// A firmware file is only fetched from the service's own scheme, host and port, every reply is
// capped in size, and the firmware goes to the dock only after the document and both images
// passed their MD5 checks and the dock holds docked nodes of one suit.

#include "tvusbRecords.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomNodeList>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace FirmwareStatus {
// Style sheets of the dialog's status box.
extern const char* const Red;
extern const char* const White;
extern const char* const Green;
QString serverUnreachable();  // "访问服务器失败，请耐心检查网络连接或联系客服"
QString upToDate();           // "当前版本已经是最新版本，不需要更新"
QString updated();            // "更新节点成功"
QString documentUnreadable(); // the firmware document is not one
QString imageCorrupt();       // an image fails its own size or digest
QString updateFailed();       // the dock did not take the update
QString noNodeDocked();       // nothing to update in the dock
QString otherSuits();         // "所插入节点不属于同一套设备"
QString unknownNode();        // a docked node whose id the dock did not report
QString serviceNotSet();      // the feature is off
QString foreignDownload();    // a download address outside the service
QString noVersion();          // no version chosen that the last list offers
QString insecureService();    // plain http:// to another host
QString deadlinePassed(bool download, int deadlineMs);      // the transfer took too long
QString tooSlow(bool download, qint64 leastBytesPerSecond); // the transfer moved too little
// What the service sent and was refused.
QString replyInvalid();                             // a version reply that is not one
QString replyTooLarge(qint64 cap);                  // a version reply past its cap
QString sizeInvalid();                              // an announced size that is no number or negative
QString firmwareTooLarge(qint64 cap);               // an announced size past the firmware cap
QString firmwareLongerThanAnnounced(qint64 size);   // a file longer than its announced size
QString digestMismatch();                           // the file's MD5 is not the announced one
QString temporaryFileFailed(const QString& folder); // the file could not be written to be checked
// Why a request failed, as far as the reply tells.
QString certificateUntrusted(const QString& detail); // TLS refused the service's certificate
QString connectionRefused();                         // nothing listens at the service's port
QString hostNotFound(const QString& host);           // the name does not resolve
QString connectionTimedOut();                        // no answer in the network's own time
QString connectionClosed();                          // the service hung up before its reply
QString httpError(int status);                       // a reply other than 200
} // namespace FirmwareStatus

class NetworkAssistant : public QObject {
    Q_OBJECT
public:
    enum RequestKind { NoticeQuery, ListQuery, Download };
    Q_ENUM(RequestKind)

    // Caps on what a reply may carry. A firmware file is also capped at its announced size.
    static constexpr qint64 VersionReplyLimit = 1 << 20;
    static constexpr qint64 FirmwareFileLimit = 8 << 20;

    explicit NetworkAssistant(QObject* parent = nullptr);

    // The service's base URL from "config.ini"; empty when the feature is off or the setting is
    // not a usable address. A refused address leaves the user's text for it in refusal (empty
    // when the setting is simply off or unreadable).
    static QUrl serviceAddress(QString* refusal = nullptr);
    // http:// is taken for these only: 127.0.0.0/8, ::1 and "localhost".
    static bool loopbackHost(const QString& host);

    // Each transfer ends by its deadline (from the request until the whole body is in) and as soon
    // as one window of rateWindowMs brings fewer than leastBytesPerSecond per second of body; both
    // are reported. Tests shorten them.
    int queryDeadlineMs = 30000;
    int downloadDeadlineMs = 600000;
    qint64 leastBytesPerSecond = 1024;
    int rateWindowMs = 10000;

    // Sends the version query; nothing at all when the service is not set (a list query then says
    // so). Returns whether a request went out.
    bool requestVersions(QString productName, QString softCatName, QString version, QString sid,
                         RequestKind kind);
    QMap<QString, QString> versionList() const { return offeredVersions; }
    void selectVersion(QString version);
    // Fetches the chosen version's file. Refused (with a status text) when no version was found,
    // the service is off or the file lies outside the service. Returns whether a request went out.
    bool startDownload();
    // Requests sent whose replies have not finished.
    int pendingRequests() const { return pending; }
    // A download was sent and its outcome is not told yet (the flashing that follows included).
    bool updateUnderWay() const { return downloading; }

    // Where the downloaded document is checked: a private temporary file in this folder, removed
    // afterwards. The system's temporary folder unless a test sets its own.
    QString temporaryFolder;

    QString updateFileUrl;
    // True when the chosen version is in the last list and its announced size is a number.
    bool versionFound = false;
    // The last selectVersion's version, and whether the last list holds it at all (whatever its
    // announced size reads): a listed version whose size is no number is refused as such, not as
    // a version that is missing.
    QString chosenVersion;
    bool versionListed = false;
    QString announcedSizeText; // its "file_size" as the service wrote it
    QByteArray expectedMd5 = QByteArray(16, '\0');
    qint64 announcedSize = 0;

signals:
    void newVersion();
    void workStatus(QString text, QString styleSheet);

public slots:
    void onReplyFinished(QNetworkReply* reply);

public:
    // The readers of what the service sends, reached directly by the fuzz target.
    void parseVersionReply(const QByteArray& body, RequestKind kind);
    // False when the body is not a firmware document; missing parts read as empty texts.
    static bool readFirmwareXml(const QByteArray& body, FirmwareInfo images[2]);
    // Size, bytes and MD5 of one image agree (the digest in either letter case).
    static bool imageSound(const FirmwareInfo& image);
    // The status text for a failed reply: the cause when it is one the user can act on, else the
    // general "server unreachable" (the log has Qt's own words). sslDetail: the certificate errors.
    static QString failureText(int networkError, int httpStatus, const QString& host,
                               const QString& sslDetail);

private:
    QNetworkReply* send(const QUrl& url, RequestKind kind, qint64 limit);
    // Empty when the file is the one announced; else the status text for why it is not.
    QString checkDownload(const QByteArray& body);
    void applyFirmware(const QByteArray& body);
    bool sameService(const QUrl& url) const;
    // Moves what the reply holds into its body; false, and the reply aborted, past its cap.
    bool takeBody(QNetworkReply* reply);

    QDomDocument versionDocument; // keeps versionNodes alive
    QDomNodeList versionNodes;
    QMap<QString, QString> offeredVersions;
    QNetworkAccessManager* network;
    int pending = 0;
    bool downloading = false;
    static constexpr qint64 ReadChunk = 64 * 1024;
    QHash<QNetworkReply*, QByteArray> bodies; // what each unfinished reply brought so far
};
