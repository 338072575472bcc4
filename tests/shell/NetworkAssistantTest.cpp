// The update service's client against a local HTTP server and the simulated charging dock: the
// exact queries, the replies it reads and ignores, and the firmware that reaches the dock only
// when every check passed.

#include "NetworkAssistant.h"

#include "FirmwareDocuments.h"
#include "GlobalObjectManage.h"
#include "LocalHttpServer.h"
#include "LogCapture.h"
#include "SimulatedDock.h"
#include "UsbTestSupport.h"
#include "WaitUntil.h"
#include "tvusb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslError>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each call opens config.ini in the working directory and writes the key when the QSettings object
// is destroyed at the end of the function. A test can therefore change the service address between
// two requests, and the assistant's next read of the address sees the new value.
void setServiceAddress(const QString& address) {
    QSettings settings(QStringLiteral("config.ini"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("FirmwareUpdate/ServiceAddress"), address);
}

using Status = QPair<QString, QString>;

// Each test gets its own local HTTP server, temporary folder, device library object and assistant.
// Every workStatus signal is recorded in `statuses` as a (text, style) pair, in the order it was
// emitted, so a test can compare the whole sequence of status lines.
class NetworkAssistantTest : public SimulatedUsbTest {
protected:
    // The base fixture comes first. A config.ini left by an earlier test is removed, so its
    // address cannot leak into this one, and the address is then pointed at this test's server.
    // The temporary folder is checked before it is handed to the assistant.
    void SetUp() override {
        SimulatedUsbTest::SetUp();
        QFile::remove(QStringLiteral("config.ini"));
        setServiceAddress(server.base());
        ASSERT_TRUE(temporary.isValid());
        assistant.temporaryFolder = temporary.path();
        // The lambda captures `this`. The fixture owns the assistant, so the connection ends when
        // the fixture is destroyed.
        QObject::connect(&assistant, &NetworkAssistant::workStatus,
                         [this](QString text, QString style) { statuses << Status(text, style); });
    }
    // The global device pointer is cleared first, because after plugDock it points at usb.get().
    // The library object is destroyed next, and the base fixture's teardown runs last.
    void TearDown() override {
        GlobalObjectManage::instance()->usbDevice = nullptr;
        usb.reset(); // gives the dock back before the bus is checked
        SimulatedUsbTest::TearDown();
    }

    // Waits until every request has been answered and handled.
    bool settled() {
        // This waits at most 20 s for the assistant's request count to reach zero. It returns
        // false on timeout, and callers wrap it in ASSERT_TRUE so that a hung request fails the
        // test instead of passing silently.
        return waitUntil([this] { return assistant.pendingRequests() == 0; }, 20000);
    }
    // This serves a 200 reply offering `versions` and sends one list query. The product, node
    // name, version 1.2.3 and sid 3 are fixed, which is why the first test can expect an exact
    // query string.
    void listVersions(const QVector<OfferedVersion>& versions) {
        server.serve("/index/index/index/", {200, versionReply("200", versions), true});
        ASSERT_TRUE(assistant.requestVersions("TALVERN R4", QString::fromUtf8("节点"), "1.2.3", "3",
                                              NetworkAssistant::ListQuery));
        ASSERT_TRUE(settled());
    }
    // Offers one version whose file is `document` at /fw.xml, picks it and downloads it.
    void download(const QByteArray& document, const QString& md5, qint64 announced = -1,
                  bool withLength = true) {
        // withLength false serves the body without telling its length, so the assistant must find
        // the size by reading.
        server.serve("/fw.xml", {200, document, withLength});
        // If no announced size is given, the document's real size is offered. Passing a smaller
        // one lets a test claim a size the body then exceeds.
        listVersions({{"2.0.0", "new", server.base() + "/fw.xml",
                       QString::number(announced < 0 ? document.size() : announced), md5}});
        // The version must be found before startDownload, which refuses when it is not.
        assistant.selectVersion("2.0.0");
        ASSERT_TRUE(assistant.versionFound);
        ASSERT_TRUE(assistant.startDownload());
        // This waits until the download and everything the assistant does with it have finished,
        // so the caller can inspect the statuses and the dock.
        ASSERT_TRUE(settled());
    }
    // A dock with nodes of the given ids in its first slots, opened by the device library.
    std::shared_ptr<SimulatedDock> plugDock(const std::vector<uint32_t>& ids) {
        // Every node gets the same second value. Nodes are placed in slots 0, 1, 2 and so on, in
        // the order of `ids`.
        auto dock = std::make_shared<SimulatedDock>();
        for (size_t slot = 0; slot < ids.size(); ++slot)
            dock->dockNode(int(slot), ids[slot], 0x010203);
        dock->setBusyAfterPush(0);
        // The dock is plugged into the simulated bus before initUSB, so the library finds it when
        // it opens.
        SimulatedUsb::instance().plug(dock);
        usb->initUSB();
        // The opened library is published through the global object. TearDown clears this again
        // before `usb` is destroyed.
        GlobalObjectManage::instance()->usbDevice = usb.get();
        return dock;
    }
    bool temporaryFolderEmpty() const {
        // Hidden entries are counted too, so a leftover hidden file also makes the folder count as
        // not empty. The tests use this to check that both success and failure paths remove the
        // firmware file.
        return QDir(temporary.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
            .isEmpty();
    }

    // This records each request's path with its query in `requests`, and answers with whatever
    // serve() last set for that path.
    LocalHttpServer server;
    QTemporaryDir temporary;
    // This is held by pointer so TearDown can destroy it before the base teardown runs.
    std::unique_ptr<tvusb> usb = std::make_unique<tvusb>();
    NetworkAssistant assistant;
    // The test bodies clear this before each step whose status lines they check.
    QList<Status> statuses;
};

// n levels of one element inside the other.
QByteArray nested(int depth) {
    // For example, nested(3) is "<a><a><a></a></a></a>", which is 21 bytes. nested(40000) is
    // 280,000 bytes, under the 1 MiB reply cap, so the reply reaches the parser instead of being
    // stopped by the size cap.
    return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
}

// These are the exact stylesheet strings that workStatus sends. Statuses are compared as whole
// strings, so a changed stylesheet fails every test that checks a colour.
const QString Red = QStringLiteral("QTextBrowser#resultLabel {color: red;}");
const QString White = QStringLiteral("QTextBrowser#resultLabel {color: white;}");
const QString Green = QStringLiteral("QTextBrowser#resultLabel {color: green;}");

} // namespace

TEST_F(NetworkAssistantTest, TheVersionQueryCarriesTheSuitInTheServicesOrder) {
    // An empty list still sends exactly one query.
    listVersions({});
    ASSERT_EQ(server.requests.size(), 1);
    // Values are percent-encoded: the space becomes %20 and the node name becomes its UTF-8 bytes.
    // The parameters come in a fixed order, and lately=5 is added by the assistant, not taken from
    // any argument.
    EXPECT_EQ(server.requests[0],
              "/index/index/index/?product_name=TALVERN%20R4&soft_cat_name=%E8%8A%82%E7%82%B9"
              "&version=1.2.3&sid=3&lately=5");
    // A value cannot add keys of its own.
    assistant.requestVersions("TALVERN R4", "x", "1&sid=9", "3", NetworkAssistant::NoticeQuery);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(server.requests[1].contains("version=1%26sid%3D9&sid=3&"))
        << server.requests[1].toStdString();
}

TEST_F(NetworkAssistantTest, AListReplyOffersItsVersionsTheFirstContentListedTheLastEntryChosen) {
    // 1.3.0 is listed twice, with different contents, files and digests.
    listVersions({{"1.3.0", "first 1.3", server.base() + "/a.xml", "100", QString(32, 'a')},
                  {"1.2.9", "older", server.base() + "/b.xml", "200", QString(32, 'b')},
                  {"1.3.0", "second 1.3", server.base() + "/c.xml", "300", QString(32, 'C')}});
    EXPECT_TRUE(statuses.isEmpty());
    const QMap<QString, QString> offered = assistant.versionList();
    // Only the first content given for a version is offered, and the map is ordered by version
    // string.
    EXPECT_EQ(offered, (QMap<QString, QString>{{"1.2.9", "older"}, {"1.3.0", "first 1.3"}}));
    assistant.selectVersion("1.3.0");
    EXPECT_TRUE(assistant.versionFound);
    // Selection takes the last entry for the version, so its file is c.xml, not a.xml.
    EXPECT_EQ(assistant.updateFileUrl, server.base() + "/c.xml");
    // Thirty-two 'C' hex digits become 16 bytes of 0xCC.
    EXPECT_EQ(assistant.expectedMd5, QByteArray(16, char(0xCC))) << "upper-case digits read as lower case";

    // A later list without 1.2.9 keeps it offered, but it can no longer be chosen.
    listVersions({{"1.4.0", "newest", server.base() + "/d.xml", "x", QString(32, 'd')}});
    // The offered map grows across lists: 1.2.9 and 1.3.0 from the first list stay next to 1.4.0.
    EXPECT_EQ(assistant.versionList().keys(), (QStringList{"1.2.9", "1.3.0", "1.4.0"}));
    // Selection looks only at the latest list, which no longer holds 1.2.9.
    assistant.selectVersion("1.2.9");
    EXPECT_FALSE(assistant.versionFound);
    assistant.selectVersion("1.4.0");
    EXPECT_FALSE(assistant.versionFound) << "its size is not a number";
    // The request count is taken now, so a fetch started by startDownload would show up as a
    // change after the short wait.
    const int before = server.requests.size();
    EXPECT_FALSE(assistant.startDownload());
    settle(50);
    EXPECT_EQ(server.requests.size(), before) << "nothing is fetched without a found version";
}

TEST_F(NetworkAssistantTest, NoticeAndUpToDateRepliesAndRepliesThatAreIgnoredOrRefused) {
    // The spy counts newVersion signals, which only a notice query with status 200 is expected to
    // emit.
    QSignalSpy newVersion(&assistant, &NetworkAssistant::newVersion);
    struct Case {
        const char* what;
        QByteArray body;
        NetworkAssistant::RequestKind kind;
        int notices;
        QList<Status> statuses;
    };
    // Only a reply's status decides the outcome in these cases; the fields of this one entry are
    // placeholders.
    const OfferedVersion v{"9.9.9", "x", "u", "1", QString(32, '0')};
    // The 40,000 nested elements sit inside a reply that is otherwise valid with status 200, so
    // only the nesting depth can be the reason for refusal.
    const QByteArray deepReply = "<talvern><status>200</status><list><version>9.9.9</version>" +
                                 nested(40000) + "</list><message/></talvern>";
    const QString invalid = QString::fromUtf8("更新服务的回复不是有效的版本信息，已忽略");
    const QString tooLong = QString::fromUtf8("更新服务的回复超过 1 MiB 的上限，已忽略");
    // In the first group, status 400 reads as up to date in white for both query kinds. A
    // different root element, a different status, or "4OO" spelled with the letter O is ignored
    // without any status line. The last group is refused in red.
    const Case cases[] = {
        {"notice 200", versionReply("200", {v}), NetworkAssistant::NoticeQuery, 1, {}},
        {"notice 400",
         versionReply("400"),
         NetworkAssistant::NoticeQuery,
         0,
         {{QString::fromUtf8("当前版本已经是最新版本，不需要更新"), White}}},
        {"list 400",
         versionReply("400"),
         NetworkAssistant::ListQuery,
         0,
         {{QString::fromUtf8("当前版本已经是最新版本，不需要更新"), White}}},
        {"other root", "<other><status>200</status><a/><b/></other>", NetworkAssistant::ListQuery, 0, {}},
        {"other status", versionReply("500", {v}), NetworkAssistant::ListQuery, 0, {}},
        {"status in other case", versionReply("4OO", {v}), NetworkAssistant::ListQuery, 0, {}},
        // Refused, and the status box says so.
        {"not XML", "<talvern><status>200</status", NetworkAssistant::ListQuery, 0, {{invalid, Red}}},
        {"empty", "", NetworkAssistant::ListQuery, 0, {{invalid, Red}}},
        {"too long",
         versionReply("200", {v}) + QByteArray(NetworkAssistant::VersionReplyLimit, ' '),
         NetworkAssistant::ListQuery,
         0,
         {{tooLong, Red}}},
        // Building a tree of these would overflow the stack.
        {"notice nested 40,000 deep", deepReply, NetworkAssistant::NoticeQuery, 0, {{invalid, Red}}},
        {"list nested 40,000 deep", deepReply, NetworkAssistant::ListQuery, 0, {{invalid, Red}}},
    };
    // The served reply is replaced at the same path on each pass. The spy and the statuses are
    // cleared, so each case is checked on its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        newVersion.clear();
        statuses.clear();
        server.serve("/index/index/index/", {200, c.body, true});
        assistant.requestVersions("TALVERN R4", "n", "1.0.0", "4", c.kind);
        ASSERT_TRUE(settled());
        EXPECT_EQ(newVersion.count(), c.notices);
        EXPECT_EQ(statuses, c.statuses);
        // Even the accepted notice adds nothing to the offered versions.
        EXPECT_TRUE(assistant.versionList().isEmpty()) << "nothing offered by a notice or an unread reply";
    }
}

// A version reply the gate refuses is named in red in Chinese, the gate's own reason only in the
// log; a list offers nothing from it and a notice announces nothing, whichever query asked.
TEST_F(NetworkAssistantTest, ARefusedVersionReplySaysWhatWasRefusedAndWhy) {
    // Two texts are possible: one for an unreadable reply and one for a reply past the size cap.
    QSignalSpy newVersion(&assistant, &NetworkAssistant::newVersion);
    const QString invalid = QString::fromUtf8("更新服务的回复不是有效的版本信息，已忽略");
    const QString tooLong = QString::fromUtf8("更新服务的回复超过 1 MiB 的上限，已忽略");
    const QByteArray entry = versionReply("200", {{"9.9.9", "x", "u", "1", QString(32, '0')}});
    // The root is the first level: 63 more are the deepest reply taken.
    auto deep = [](int levels) {
        // The root is level one and nested(levels - 1) adds the rest. For example, deep(64) is
        // talvern plus 63 `a` levels. Status 400 makes an accepted reply read as up to date.
        return "<talvern><status>400</status>" + nested(levels - 1) + "<message/></talvern>";
    };
    // `reply` keeps only the status and whether the length is told. The test copies it and sets
    // the body on each pass.
    const struct {
        const char* what;
        QByteArray body;
        LocalHttpServer::Reply reply; // body filled in below
        QString text;
        QString style;
        const char* logged; // part of the warning; empty: nothing logged
    } cases[] = {
        {"64 levels, the deepest taken", deep(64), {}, FirmwareStatus::upToDate(), White, ""},
        {"65 levels", deep(65), {}, invalid, Red, "nested deeper than 64"},
        {"too many elements",
         "<talvern>" + QByteArray("<a/>").repeated(4097) + "</talvern>",
         {},
         invalid,
         Red,
         "more than 4096 nodes"},
        {"a document type",
         "<!DOCTYPE talvern><talvern><status>200</status></talvern>",
         {},
         invalid,
         Red,
         "document type"},
        {"not well-formed", "<talvern><status>200</talvern>", {}, invalid, Red, "not well-formed"},
        {"longer than its cap, length told",
         entry + QByteArray(NetworkAssistant::VersionReplyLimit, ' '),
         {},
         tooLong,
         Red,
         "longer than 1048576 bytes"},
        {"longer than its cap, length untold",
         entry + QByteArray(NetworkAssistant::VersionReplyLimit, ' '),
         {200, {}, false},
         tooLong,
         Red,
         "longer than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        // Each body is tried as a list query and as a notice. Both must give the same red or white
        // line and offer or announce nothing.
        for (const auto kind : {NetworkAssistant::ListQuery, NetworkAssistant::NoticeQuery}) {
            SCOPED_TRACE(std::string(c.what) + (kind == NetworkAssistant::ListQuery ? ", list" : ", notice"));
            LocalHttpServer::Reply reply = c.reply;
            reply.body = c.body;
            server.serve("/index/index/index/", reply);
            statuses.clear();
            newVersion.clear();
            // The capture is made and its shared warnings list emptied before the request, so only
            // this request's warnings are counted.
            LogCapture log;
            LogCapture::warnings.clear();
            ASSERT_TRUE(assistant.requestVersions("TALVERN R4", "n", "1.0.0", "4", kind));
            ASSERT_TRUE(settled());
            // There is exactly one status line per reply, never a second one for the same failure.
            EXPECT_EQ(statuses, QList<Status>{Status(c.text, c.style)});
            EXPECT_EQ(newVersion.count(), 0);
            EXPECT_TRUE(assistant.versionList().isEmpty());
            if (*c.logged) {
                // Exactly one warning is expected, so a refusal is not logged twice.
                ASSERT_EQ(LogCapture::warnings.size(), 1);
                EXPECT_TRUE(LogCapture::warnings[0].contains(c.logged))
                    << LogCapture::warnings[0].toStdString();
            } else {
                EXPECT_TRUE(LogCapture::warnings.isEmpty());
            }
        }
    }
    // The gate's own size cap, met by a body handed over directly.
    statuses.clear();
    // Calling the parser directly skips the transfer, so this checks the parser's own size check
    // apart from the cap applied while receiving.
    assistant.parseVersionReply(entry + QByteArray(NetworkAssistant::VersionReplyLimit, ' '),
                                NetworkAssistant::ListQuery);
    EXPECT_EQ(statuses, QList<Status>{Status(tooLong, Red)});
}

// Each kind of failure is named in red in the dialog and logged with the request, whichever query
// or download met it.
TEST_F(NetworkAssistantTest, ANetworkFailureSaysWhichFailureItWasAndIsLogged) {
    // Binding to port 0 gets a free port. The probe closes at the end of the block, which leaves
    // nothing listening there, so a connection to it is refused.
    quint16 closedPort;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    const struct {
        const char* what;
        int status; // 0: nothing listens
        NetworkAssistant::RequestKind kind;
        QString text;
        const char* logged;
    } cases[] = {
        {"not found", 404, NetworkAssistant::NoticeQuery, FirmwareStatus::httpError(404), "404"},
        {"server error", 500, NetworkAssistant::ListQuery, FirmwareStatus::httpError(500), "500"},
        {"redirect, not followed", 302, NetworkAssistant::ListQuery, FirmwareStatus::httpError(302), "302"},
        {"refused", 0, NetworkAssistant::ListQuery, FirmwareStatus::connectionRefused(), "ConnectionRefused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The refused case serves nothing; its address is the closed port instead.
        if (c.status)
            server.serve("/index/index/index/", {c.status, "no", true});
        setServiceAddress(c.status ? server.base() : QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
        statuses.clear();
        LogCapture log;
        LogCapture::warnings.clear();
        ASSERT_TRUE(assistant.requestVersions("TALVERN R4", "n", "1.0.0", "4", c.kind));
        ASSERT_TRUE(settled());
        EXPECT_EQ(statuses, QList<Status>{Status(c.text, Red)});
        // Each specific failure must have its own text, not fall back to the general unreachable
        // one.
        EXPECT_NE(c.text, FirmwareStatus::serverUnreachable());
        ASSERT_EQ(LogCapture::warnings.size(), 1);
        EXPECT_TRUE(LogCapture::warnings[0].contains(c.logged)) << LogCapture::warnings[0].toStdString();
        // The warning names the request path, so the log shows which query failed.
        EXPECT_TRUE(LogCapture::warnings[0].contains("/index/index/index/"))
            << LogCapture::warnings[0].toStdString();
    }
    // Texts that tell the causes apart.
    const QStringList texts{FirmwareStatus::httpError(404),
                            FirmwareStatus::connectionRefused(),
                            FirmwareStatus::certificateUntrusted("x"),
                            FirmwareStatus::connectionTimedOut(),
                            FirmwareStatus::hostNotFound("h"),
                            FirmwareStatus::connectionClosed(),
                            FirmwareStatus::serverUnreachable()};
    // The set has as many members as the list only if all seven texts differ.
    EXPECT_EQ(QSet<QString>(texts.begin(), texts.end()).size(), texts.size());
}

TEST_F(NetworkAssistantTest, AnEmptyServiceSettingSendsNothingAtAll) {
    // An empty address, a blank one and a non-HTTP scheme all count as no service.
    for (const QString& setting : {QString(), QStringLiteral("   "), QStringLiteral("ftp://127.0.0.1/")}) {
        SCOPED_TRACE(setting.toStdString());
        setServiceAddress(setting);
        EXPECT_TRUE(NetworkAssistant::serviceAddress().isEmpty());
        statuses.clear();
        // The notice query is refused without a status line. The list query, which the user waits
        // for, gives exactly one.
        EXPECT_FALSE(
            assistant.requestVersions("TALVERN R4", "n", "1.0.0", "4", NetworkAssistant::NoticeQuery));
        EXPECT_TRUE(statuses.isEmpty()) << "the automatic notice stays silent";
        EXPECT_FALSE(assistant.requestVersions("TALVERN R4", "n", "1.0.0", "4", NetworkAssistant::ListQuery));
        EXPECT_EQ(statuses.size(), 1);
        EXPECT_EQ(assistant.pendingRequests(), 0);
    }
    // Without config.ini the address is also empty.
    QFile::remove(QStringLiteral("config.ini"));
    EXPECT_TRUE(NetworkAssistant::serviceAddress().isEmpty()) << "off without config.ini";
    settle(50);
    // None of the refused attempts above sent anything to the server.
    EXPECT_TRUE(server.requests.isEmpty());

    // Without a scheme the address means HTTPS.
    setServiceAddress(QStringLiteral("updates.example.com:8443/base"));
    // A scheme-less address gets https, and its port and path are kept.
    EXPECT_EQ(NetworkAssistant::serviceAddress(), QUrl("https://updates.example.com:8443/base"));
}

TEST_F(NetworkAssistantTest, AFirmwareThatPassesEveryCheckFlashesTheDockedNodesOfOneSuit) {
    // The three ids differ only in the low byte; the refused "two suits" case in the next test
    // differs above it.
    auto dock = plugDock({3u << 8 | 0, 3u << 8 | 4, 3u << 8 | 9});
    FirmwareInfo main = firmwareImage(5000, 1);
    const FirmwareInfo second = firmwareImage(300, 2);
    // The image's digest inside the document is written in upper case, and it must still be
    // accepted.
    main.md5 = main.md5.toUpper(); // an image's digest in either letter case
    const QByteArray document = firmwareDocument(main, second);
    // The same document is downloaded twice, with the offered digest in lower case and then in
    // upper case. Both runs must end in the green success line.
    for (bool upper : {false, true}) {
        SCOPED_TRACE(upper);
        statuses.clear();
        const QString md5 = md5Hex(document);
        download(document, upper ? md5.toUpper() : md5);
        EXPECT_EQ(statuses, (QList<Status>{{QString::fromUtf8("更新节点成功"), Green}}));
    }
    const auto files = dock->files();
    // Four files match two files written in each of the two runs, as each slot's four flashes also
    // show.
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].path, "/sys/mcuimg1.bin");
    EXPECT_EQ(files[1].path, "/sys/slave.bin");
    const QByteArray mainBytes = imageBytes(main), secondBytes = imageBytes(second);
    EXPECT_EQ(files[0].data, std::vector<uint8_t>(mainBytes.begin(), mainBytes.end()));
    EXPECT_EQ(files[1].data, std::vector<uint8_t>(secondBytes.begin(), secondBytes.end()));
    for (const auto& f : files)
        EXPECT_TRUE(f.intact) << f.path;
    for (int slot : {0, 1, 2})
        EXPECT_EQ(dock->flashed(slot).size(), 4u) << slot;
    EXPECT_TRUE(dock->protocolErrors().empty());
    // The firmware file is removed after success too, and nothing is left beside the executable.
    EXPECT_TRUE(temporaryFolderEmpty());
    EXPECT_FALSE(QFile::exists(QCoreApplication::applicationDirPath() + "/tempFile.xml"));
}

TEST_F(NetworkAssistantTest, NothingReachesTheDockUnlessDocumentImagesAndDockAreSound) {
    const FirmwareInfo main = firmwareImage(600, 3), second = firmwareImage(200, 4);
    const QByteArray good = firmwareDocument(main, second);
    FirmwareInfo badDigest = main;
    // The main image's digest no longer matches its bytes, while the document itself is still well
    // formed.
    badDigest.md5 = md5Hex("something else");
    FirmwareInfo badSize = second;
    // The second image claims one byte less than it holds.
    badSize.size = "199";
    const QString digestMismatch =
        QString::fromUtf8("固件文件校验失败（MD5 与服务器公布的不符），未更新任何节点");
    // The announced size is one byte short of the document, and the status text names the
    // announced size.
    const QString longer = FirmwareStatus::firmwareLongerThanAnnounced(good.size() - 1);
    struct Case {
        const char* what;
        QByteArray document;
        QString md5; // empty: the document's own
        qint64 announced;
        bool withLength;
        std::vector<uint32_t> docked;
        QString status;
        QString temporaryFolder = QString(); // empty: the fixture's own
    };
    // Node ids with different values above the low byte, used for the case where two suits are
    // docked.
    const uint32_t a = 3u << 8, b = 5u << 8;
    const Case cases[] = {
        {"digest mismatch", good, md5Hex("other"), -1, true, {a}, digestMismatch},
        {"digest mismatch in the last byte",
         good,
         md5Hex(good).left(31) + (md5Hex(good).endsWith('0') ? "1" : "0"),
         -1,
         true,
         {a},
         digestMismatch},
        {"longer than announced", good, QString(), good.size() - 1, true, {a}, longer},
        {"longer than announced, length untold", good, QString(), good.size() - 1, false, {a}, longer},
        {"temporary folder missing",
         good,
         QString(),
         -1,
         true,
         {a},
         QString::fromUtf8("无法在临时文件夹 %1 中写入固件文件，未更新任何节点")
             .arg(temporary.path() + "/gone"),
         temporary.path() + "/gone"},
        {"not XML", "<file><mcuimg1>", QString(), -1, true, {a}, FirmwareStatus::documentUnreadable()},
        {"nested 40,000 deep",
         "<file><mcuimg1>" + nested(40000) + "</mcuimg1></file>",
         QString(),
         -1,
         true,
         {a},
         FirmwareStatus::documentUnreadable()},
        {"main image digest",
         firmwareDocument(badDigest, second),
         QString(),
         -1,
         true,
         {a},
         FirmwareStatus::imageCorrupt()},
        {"second image size",
         firmwareDocument(main, badSize),
         QString(),
         -1,
         true,
         {a},
         FirmwareStatus::imageCorrupt()},
        {"second image missing",
         firmwareDocument(main, second, QString()),
         QString(),
         -1,
         true,
         {a},
         FirmwareStatus::imageCorrupt()},
        {"no node docked", good, QString(), -1, true, {}, FirmwareStatus::noNodeDocked()},
        {"two suits", good, QString(), -1, true, {a, b | 1}, QString::fromUtf8("所插入节点不属于同一套设备")},
    };
    // Each case builds its own library object and dock. The dock is unplugged and the global
    // pointer cleared at the end, so the next case starts with only its own dock.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tvusb local;
        auto dock = std::make_shared<SimulatedDock>();
        for (size_t slot = 0; slot < c.docked.size(); ++slot)
            dock->dockNode(int(slot), c.docked[slot], 0x010203);
        SimulatedUsb::instance().plug(dock);
        local.initUSB();
        GlobalObjectManage::instance()->usbDevice = &local;
        statuses.clear();
        // An empty folder in the case means the fixture's folder. It is reset on every pass
        // because one case changes it.
        assistant.temporaryFolder = c.temporaryFolder.isEmpty() ? temporary.path() : c.temporaryFolder;
        // Unless a case gives a digest, the document's own digest is offered, so only the check
        // under test can fail.
        download(c.document, c.md5.isEmpty() ? md5Hex(c.document) : c.md5, c.announced, c.withLength);
        ASSERT_EQ(statuses.size(), 1);
        EXPECT_EQ(statuses[0], Status(c.status, Red));
        EXPECT_EQ(dock->requestCount(0x30), 0u) << "no file was created on the dock";
        // Each failure must stop the update before any push reaches the dock.
        EXPECT_TRUE(dock->pushes().empty());
        EXPECT_TRUE(temporaryFolderEmpty());
        GlobalObjectManage::instance()->usbDevice = nullptr;
        SimulatedUsb::instance().unplug(dock);
    }
}

TEST_F(NetworkAssistantTest, AnUpdateTheDockRefusesIsAFailureNotASuccess) {
    auto dock = plugDock({3u << 8 | 1});
    // The dock is set to fail one step of writing the firmware, after the download and every check
    // have passed.
    dock->setFault(SimulatedDock::Fault::CloseFails, 0x32);
    const QByteArray document = firmwareDocument(firmwareImage(100, 5), firmwareImage(100, 6));
    download(document, md5Hex(document));
    // The dock's refusal must show the red failure line, never the green one.
    EXPECT_EQ(statuses, (QList<Status>{{FirmwareStatus::updateFailed(), Red}}));
    EXPECT_TRUE(dock->pushes().empty());
}

TEST_F(NetworkAssistantTest, AFileOutsideTheServiceIsNeverFetched) {
    const QString path = "/fw.xml";
    // These differ from the service by host spelling, port, scheme or user info, or are not HTTP
    // at all. The port is wrapped to 1 when the service uses 65535.
    const QStringList foreign = {
        QStringLiteral("http://localhost:%1/fw.xml").arg(server.port()),
        QStringLiteral("http://127.0.0.1:%1/fw.xml").arg(server.port() == 65535 ? 1 : server.port() + 1),
        QStringLiteral("https://127.0.0.1:%1/fw.xml").arg(server.port()),
        QStringLiteral("http://user@127.0.0.1:%1/fw.xml").arg(server.port()),
        QStringLiteral("/fw.xml"),
        QStringLiteral("file:///etc/passwd"),
    };
    for (const QString& url : foreign) {
        SCOPED_TRACE(url.toStdString());
        listVersions({{"2.0.0", "x", url, "10", QString(32, '0')}});
        assistant.selectVersion("2.0.0");
        // The version is still selected, so the refusal has to come from startDownload itself.
        ASSERT_TRUE(assistant.versionFound);
        statuses.clear();
        const int before = server.requests.size();
        EXPECT_FALSE(assistant.startDownload());
        settle(50);
        EXPECT_EQ(server.requests.size(), before);
        // The URL is refused before any request, with its own text.
        EXPECT_EQ(statuses, (QList<Status>{{FirmwareStatus::foreignDownload(), Red}}));
    }
}

// Plain HTTP carries the firmware and its digest unauthenticated: only a service on this PC may
// use it. A refused address sends nothing anywhere, and a list the user waits for says why.
TEST_F(NetworkAssistantTest, PlainHttpIsRefusedUnlessTheServiceRunsOnThisPc) {
    const QStringList refused = {
        "http://updates.example.com",
        "http://192.168.1.5:8080/base",
        "http://[fe80::1]:80/",
        "http://localhost.example.com",
        "http://127.0.0.1.example.com",
        "http://0.0.0.0:8080",
        "HTTP://10.0.0.1",
    };
    for (const QString& address : refused) {
        SCOPED_TRACE(address.toStdString());
        setServiceAddress(address);
        QString refusal;
        // The out-parameter receives the reason the address was refused.
        EXPECT_TRUE(NetworkAssistant::serviceAddress(&refusal).isEmpty());
        EXPECT_EQ(refusal, FirmwareStatus::insecureService());
        statuses.clear();
        EXPECT_FALSE(
            assistant.requestVersions("TALVERN R4", "n", "1.0.0", "4", NetworkAssistant::NoticeQuery));
        EXPECT_TRUE(statuses.isEmpty()) << "the automatic notice stays silent";
        EXPECT_FALSE(assistant.requestVersions("TALVERN R4", "n", "1.0.0", "4", NetworkAssistant::ListQuery));
        EXPECT_EQ(statuses, (QList<Status>{{FirmwareStatus::insecureService(), Red}}));
        EXPECT_EQ(assistant.pendingRequests(), 0);
    }

    // A version chosen while the service was local is not fetched once the address is refused.
    setServiceAddress(server.base());
    listVersions({{"2.0.0", "x", server.base() + "/fw.xml", "10", QString(32, '0')}});
    assistant.selectVersion("2.0.0");
    ASSERT_TRUE(assistant.versionFound);
    // The address is changed after a version was chosen under the local service.
    setServiceAddress("http://updates.example.com");
    statuses.clear();
    EXPECT_FALSE(assistant.startDownload());
    EXPECT_EQ(statuses, (QList<Status>{{FirmwareStatus::insecureService(), Red}}));
    settle(50);
    // Only the earlier list query reached the server.
    EXPECT_EQ(server.requests.size(), 1) << "only the list query went out";

    // Loopback hosts and HTTPS anywhere are taken (nothing is sent here).
    for (const char* address :
         {"http://127.0.0.1:1", "http://127.0.0.2:1/base", "http://[::1]:1", "http://localhost:1",
          "http://LocalHost:1", "https://updates.example.com", "updates.example.com"}) {
        setServiceAddress(address);
        QString refusal;
        EXPECT_FALSE(NetworkAssistant::serviceAddress(&refusal).isEmpty()) << address;
        EXPECT_TRUE(refusal.isEmpty()) << address;
    }
}

// The loopback exception at work: a local service over plain HTTP on IPv4 and on IPv6.
TEST_F(NetworkAssistantTest, APlainHttpServiceOnThisPcIsAnswered) {
    for (const QHostAddress& host :
         {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
        SCOPED_TRACE(host.toString().toStdString());
        LocalHttpServer local(host);
        // On a system without IPv6 loopback, the server cannot listen on ::1 and that pass is
        // skipped.
        if (!local.listening() && host.protocol() == QAbstractSocket::IPv6Protocol)
            continue; // a system without IPv6 loopback
        ASSERT_TRUE(local.listening());
        local.serve(
            "/index/index/index/",
            {200, versionReply("200", {{"3.0.0", "local", local.base() + "/fw.xml", "1", QString(32, '0')}}),
             true});
        setServiceAddress(local.base());
        statuses.clear();
        ASSERT_TRUE(assistant.requestVersions("TALVERN R4", "n", "1.0.0", "4", NetworkAssistant::ListQuery));
        ASSERT_TRUE(settled());
        // The one request is the list query, answered with no status line.
        EXPECT_EQ(local.requests.size(), 1);
        EXPECT_TRUE(statuses.isEmpty());
        EXPECT_TRUE(assistant.versionList().contains("3.0.0"));
    }
}

namespace {
// A key and a self-signed certificate made by openssl as folder/stem.key and .pem, valid for the
// given subject alternative name ("IP:127.0.0.1", "DNS:...").
bool makeCertificate(const QString& folder, const QString& stem, const QString& altName,
                     QSslCertificate* certificate, QSslKey* key) {
    const QString keyPath = folder + "/" + stem + ".key";
    const QString certificatePath = folder + "/" + stem + ".pem";
    QProcess openssl;
    // This makes an EC P-256 key with no passphrase and a certificate valid for two days, carrying
    // the given subject alternative name.
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                              "-nodes", "-keyout", keyPath, "-out", certificatePath, "-days", "2", "-subj",
                              "/CN=brindlewave test", "-addext", "subjectAltName=" + altName});
    // Fails if openssl does not finish within 30 s, crashes, or exits with an error.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0)
        return false;
    QFile keyFile(keyPath), certificateFile(certificatePath);
    if (!keyFile.open(QIODevice::ReadOnly) || !certificateFile.open(QIODevice::ReadOnly))
        return false;
    *key = QSslKey(&keyFile, QSsl::Ec);
    *certificate = QSslCertificate(&certificateFile);
    // Fails if either PEM file could not be parsed.
    return !key->isNull() && !certificate->isNull();
}
} // namespace

// HTTPS is taken only with a certificate the system trusts for that host: one the test trusts
// serves the list and the firmware; an unknown one, or one for another name, is a failure, and no
// request reaches the server.
TEST_F(NetworkAssistantTest, HttpsNeedsACertificateTrustedForTheHost) {
    // Without TLS support in Qt, none of the cases can run.
    ASSERT_TRUE(QSslSocket::supportsSsl());
    QSslCertificate trusted, unknown, otherName;
    QSslKey trustedKey, unknownKey, otherNameKey;
    QTemporaryDir keys;
    // The trusted and unknown certificates have the same IP name and differ only in whether they
    // are added to the trusted set.
    ASSERT_TRUE(makeCertificate(keys.path(), "trusted", "IP:127.0.0.1", &trusted, &trustedKey));
    ASSERT_TRUE(makeCertificate(keys.path(), "unknown", "IP:127.0.0.1", &unknown, &unknownKey));
    ASSERT_TRUE(
        makeCertificate(keys.path(), "othername", "DNS:elsewhere.invalid", &otherName, &otherNameKey));
    const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
    QSslConfiguration withTest = original;
    // The other-name certificate is trusted too, so its only failure is the host name check
    // against 127.0.0.1.
    withTest.setCaCertificates(original.caCertificates() << trusted << otherName);
    QSslConfiguration::setDefaultConfiguration(withTest);

    const FirmwareInfo main = firmwareImage(400, 11), second = firmwareImage(100, 12);
    const QByteArray document = firmwareDocument(main, second);
    auto dock = plugDock({3u << 8 | 2});
    const struct {
        const char* what;
        // References to the locals above, which outlive the loop.
        const QSslCertificate& certificate;
        const QSslKey& key;
        bool served;
        QString sslError; // named in the refusal
    } cases[] = {
        {"trusted", trusted, trustedKey, true, {}},
        {"unknown", unknown, unknownKey, false, QSslError(QSslError::SelfSignedCertificate).errorString()},
        {"for another name", otherName, otherNameKey, false,
         QSslError(QSslError::HostNameMismatch).errorString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LocalHttpServer secure;
        secure.useTls(c.certificate, c.key);
        // The host is an IP address, so it is checked against the certificates' IP names.
        ASSERT_TRUE(secure.base().startsWith("https://127.0.0.1:"));
        secure.serve("/fw.xml", {200, document, true});
        secure.serve("/index/index/index/",
                     {200,
                      versionReply("200", {{"5.0.0", "tls", secure.base() + "/fw.xml",
                                            QString::number(document.size()), md5Hex(document)}}),
                      true});
        setServiceAddress(secure.base());
        statuses.clear();
        ASSERT_TRUE(assistant.requestVersions("TALVERN R4", "n", "1.0.0", "4", NetworkAssistant::ListQuery));
        ASSERT_TRUE(settled());
        if (!c.served) {
            ASSERT_EQ(statuses.size(), 1);
            EXPECT_EQ(statuses[0].second, Red);
            // Only the part of the untrusted-certificate text before the full-width parenthesis is
            // compared, because the SSL error text follows it.
            EXPECT_TRUE(
                statuses[0].first.startsWith(FirmwareStatus::certificateUntrusted("").section("（", 0, 0)))
                << statuses[0].first.toStdString();
            EXPECT_TRUE(statuses[0].first.contains(c.sslError)) << statuses[0].first.toStdString();
            // The handshake fails before any HTTP request is sent.
            EXPECT_TRUE(secure.requests.isEmpty());
            continue;
        }
        EXPECT_TRUE(statuses.isEmpty());
        assistant.selectVersion("5.0.0");
        ASSERT_TRUE(assistant.versionFound);
        ASSERT_TRUE(assistant.startDownload());
        ASSERT_TRUE(settled());
        EXPECT_EQ(statuses, (QList<Status>{{FirmwareStatus::updated(), Green}}));
        // The two requests are the list query and the firmware download.
        EXPECT_EQ(secure.requests.size(), 2);
    }
    QSslConfiguration::setDefaultConfiguration(original);
}

// A server that trickles is cut off by the deadline or by the least rate, whichever the transfer
// breaks, and the status box says which; one that keeps pace is not.
TEST_F(NetworkAssistantTest, ATricklingServerIsCutOffAndTheDialogToldWhy) {
    const QByteArray document = firmwareDocument(firmwareImage(600, 7), firmwareImage(200, 8));
    struct Case {
        const char* what;
        bool download;
        int byteEveryMs;
        int deadlineMs;
        int windowMs;
        qint64 leastRate;
        QString status; // empty: the transfer ends normally
    };
    // Sending one byte every 20 ms is about 50 bytes/s. That either runs past an 800 ms deadline
    // or stays under a least rate of 2000 bytes/s over a 300 ms window; in each case the other
    // limit is too high or too long to trigger. The last case sends at full speed.
    const Case cases[] = {
        {"query past its deadline", false, 20, 800, 600000, 1, FirmwareStatus::deadlinePassed(false, 800)},
        {"query too slow", false, 20, 600000, 300, 2000, FirmwareStatus::tooSlow(false, 2000)},
        {"download past its deadline", true, 20, 800, 600000, 1, FirmwareStatus::deadlinePassed(true, 800)},
        {"download too slow", true, 20, 600000, 300, 2000, FirmwareStatus::tooSlow(true, 2000)},
        {"query that keeps pace", false, 0, 20000, 5000, 1, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every limit is raised first, so the list query that a download case needs is not cut
        // off.
        assistant.queryDeadlineMs = assistant.downloadDeadlineMs = 600000;
        assistant.rateWindowMs = 600000;
        const QByteArray reply = versionReply("200", {{"2.0.0", "x", server.base() + "/fw.xml",
                                                       QString::number(document.size()), md5Hex(document)}});
        // In download cases the query is served at full speed, and only the firmware file
        // trickles.
        server.serve("/index/index/index/", {200, reply, true, c.download ? 0 : c.byteEveryMs, false});
        server.serve("/fw.xml", {200, document, true, c.byteEveryMs, false});
        if (c.download) {
            ASSERT_TRUE(
                assistant.requestVersions("TALVERN R4", "n", "1.0.0", "4", NetworkAssistant::ListQuery));
            ASSERT_TRUE(settled());
            assistant.selectVersion("2.0.0");
            ASSERT_TRUE(assistant.versionFound);
        }
        (c.download ? assistant.downloadDeadlineMs : assistant.queryDeadlineMs) = c.deadlineMs;
        assistant.rateWindowMs = c.windowMs;
        assistant.leastBytesPerSecond = c.leastRate;
        statuses.clear();
        ASSERT_TRUE(c.download ? assistant.startDownload()
                               : assistant.requestVersions("TALVERN R4", "n", "1.0.0", "4",
                                                           NetworkAssistant::ListQuery));
        ASSERT_TRUE(settled());
        if (c.status.isEmpty())
            EXPECT_TRUE(statuses.isEmpty());
        else
            EXPECT_EQ(statuses, (QList<Status>{{c.status, Red}}));
        // A download that is cut off also leaves no file behind.
        EXPECT_TRUE(temporaryFolderEmpty());
    }
}

// A body longer than the cap, without a length and never ended by the server, is refused as
// soon as it passes the cap, not by a deadline.
TEST_F(NetworkAssistantTest, AnEndlessBodyIsRefusedAtTheCap) {
    const QByteArray document = firmwareDocument(firmwareImage(600, 9), firmwareImage(200, 10));
    // The body is the document plus 256 KiB of spaces, served without a length.
    server.serve("/fw.xml", {200, document + QByteArray(256 * 1024, ' '), false, 0, true});
    listVersions(
        {{"2.0.0", "x", server.base() + "/fw.xml", QString::number(document.size()), md5Hex(document)}});
    assistant.selectVersion("2.0.0");
    ASSERT_TRUE(assistant.versionFound);
    // The 15 s deadline is far off, so the refusal must come from the announced-size cap as the
    // bytes arrive.
    assistant.downloadDeadlineMs = 15000;
    statuses.clear();
    ASSERT_TRUE(assistant.startDownload());
    ASSERT_TRUE(settled());
    // The text names the announced size, which is the document's own size.
    EXPECT_EQ(statuses, (QList<Status>{{FirmwareStatus::firmwareLongerThanAnnounced(document.size()), Red}}));
}

// An announced size the download may not have is refused before anything is fetched, told in red
// with the cap named as the user reads sizes, and logged with the text the service wrote. A size
// that is no number at all (or none that fits) is as invalid as a negative one, not a version that
// is missing.
TEST_F(NetworkAssistantTest, AnAnnouncedSizeThatIsNoneOrPastTheCapIsRefusedBeforeTheDownload) {
    const QString invalid = QString::fromUtf8("更新服务公布的固件大小无效，已拒绝下载，未更新任何节点");
    const struct {
        const char* what;
        QString announced;
        QString status; // empty: the download goes out
        const char* logged;
    } cases[] = {
        {"one byte past 8 MiB", QString::number(NetworkAssistant::FirmwareFileLimit + 1),
         QString::fromUtf8("固件文件超过 8 MiB 的上限，已拒绝下载，未更新任何节点"), "8388609"},
        {"negative", "-1", invalid, "-1"},
        {"letters", "abc", invalid, "\"abc\""},
        {"past 64 bits", "99999999999999999999", invalid, "\"99999999999999999999\""},
        {"empty", "", invalid, "\"\""},
        {"digits then letters", "12abc", invalid, "\"12abc\""},
        {"exactly 8 MiB", QString::number(NetworkAssistant::FirmwareFileLimit), QString(), nullptr},
    };
    server.serve("/fw.xml", {404, "no", true});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        listVersions({{"2.0.0", "x", server.base() + "/fw.xml", c.announced, QString(32, '0')}});
        assistant.selectVersion("2.0.0");
        statuses.clear();
        const int before = server.requests.size();
        LogCapture log;
        LogCapture::warnings.clear();
        // startDownload returns true exactly when no refusal is expected.
        EXPECT_EQ(assistant.startDownload(), c.status.isEmpty());
        ASSERT_TRUE(settled());
        if (c.status.isEmpty()) {
            EXPECT_EQ(server.requests.size(), before + 1);
            continue;
        }
        EXPECT_EQ(statuses, (QList<Status>{{c.status, Red}}));
        EXPECT_EQ(server.requests.size(), before) << "nothing was fetched";
        ASSERT_EQ(LogCapture::warnings.size(), 1);
        EXPECT_TRUE(LogCapture::warnings[0].contains(c.logged)) << LogCapture::warnings[0].toStdString();
    }
    // A version the last list does not hold is still the one without a version.
    statuses.clear();
    // 9.9.9 is not in the last list, so the "no version" text is shown instead of a size refusal.
    assistant.selectVersion("9.9.9");
    EXPECT_FALSE(assistant.startDownload());
    EXPECT_EQ(statuses, (QList<Status>{{QString::fromUtf8("没有可更新的版本"), Red}}));
}

int main(int argc, char** argv) {
    // The application object must exist before any test uses Qt networking or waits for events.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
