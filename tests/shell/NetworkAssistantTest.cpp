// The update service's client against a local HTTP server and the simulated charging dock: the
// exact queries, the replies it reads and ignores, and the firmware that reaches the dock only
// when every check passed.

#include "NetworkAssistant.h"

#include "FirmwareDocuments.h"
#include "GlobalObjectManage.h"
#include "LocalHttpServer.h"
#include "SimulatedDock.h"
#include "UsbTestSupport.h"
#include "WaitUntil.h"
#include "tvusb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void setServiceAddress(const QString& address) {
    QSettings settings(QStringLiteral("config.ini"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("FirmwareUpdate/ServiceAddress"), address);
}

using Status = QPair<QString, QString>;

class NetworkAssistantTest : public SimulatedUsbTest {
protected:
    void SetUp() override {
        SimulatedUsbTest::SetUp();
        QFile::remove(QStringLiteral("config.ini"));
        setServiceAddress(server.base());
        ASSERT_TRUE(temporary.isValid());
        assistant.temporaryFolder = temporary.path();
        QObject::connect(&assistant, &NetworkAssistant::workStatus,
                         [this](QString text, QString style) { statuses << Status(text, style); });
    }
    void TearDown() override {
        GlobalObjectManage::instance()->usbDevice = nullptr;
        usb.reset(); // gives the dock back before the bus is checked
        SimulatedUsbTest::TearDown();
    }

    // Waits until every request has been answered and handled.
    bool settled() {
        return waitUntil([this] { return assistant.pendingRequests() == 0; }, 20000);
    }
    void listVersions(const QVector<OfferedVersion>& versions) {
        server.serve("/index/index/index/", {200, versionReply("200", versions), true});
        ASSERT_TRUE(assistant.requestVersions("TALVERN R4", QString::fromUtf8("节点"), "1.2.3", "3",
                                              NetworkAssistant::ListQuery));
        ASSERT_TRUE(settled());
    }
    // Offers one version whose file is `document` at /fw.xml, picks it and downloads it.
    void download(const QByteArray& document, const QString& md5, qint64 announced = -1,
                  bool withLength = true) {
        server.serve("/fw.xml", {200, document, withLength});
        listVersions({{"2.0.0", "new", server.base() + "/fw.xml",
                       QString::number(announced < 0 ? document.size() : announced), md5}});
        assistant.selectVersion("2.0.0");
        ASSERT_TRUE(assistant.versionFound);
        ASSERT_TRUE(assistant.startDownload());
        ASSERT_TRUE(settled());
    }
    // A dock with nodes of the given ids in its first slots, opened by the device library.
    std::shared_ptr<SimulatedDock> plugDock(const std::vector<uint32_t>& ids) {
        auto dock = std::make_shared<SimulatedDock>();
        for (size_t slot = 0; slot < ids.size(); ++slot)
            dock->dockNode(int(slot), ids[slot], 0x010203);
        dock->setBusyAfterPush(0);
        SimulatedUsb::instance().plug(dock);
        usb->initUSB();
        GlobalObjectManage::instance()->usbDevice = usb.get();
        return dock;
    }
    bool temporaryFolderEmpty() const {
        return QDir(temporary.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
            .isEmpty();
    }

    LocalHttpServer server;
    QTemporaryDir temporary;
    std::unique_ptr<tvusb> usb = std::make_unique<tvusb>();
    NetworkAssistant assistant;
    QList<Status> statuses;
};

// n levels of one element inside the other.
QByteArray nested(int depth) {
    return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
}

const QString Red = QStringLiteral("QTextBrowser#resultLabel {color: red;}");
const QString White = QStringLiteral("QTextBrowser#resultLabel {color: white;}");
const QString Green = QStringLiteral("QTextBrowser#resultLabel {color: green;}");

} // namespace

TEST_F(NetworkAssistantTest, TheVersionQueryCarriesTheSuitInTheServicesOrder) {
    listVersions({});
    ASSERT_EQ(server.requests.size(), 1);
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
    listVersions({{"1.3.0", "first 1.3", server.base() + "/a.xml", "100", QString(32, 'a')},
                  {"1.2.9", "older", server.base() + "/b.xml", "200", QString(32, 'b')},
                  {"1.3.0", "second 1.3", server.base() + "/c.xml", "300", QString(32, 'C')}});
    EXPECT_TRUE(statuses.isEmpty());
    const QMap<QString, QString> offered = assistant.versionList();
    EXPECT_EQ(offered, (QMap<QString, QString>{{"1.2.9", "older"}, {"1.3.0", "first 1.3"}}));
    assistant.selectVersion("1.3.0");
    EXPECT_TRUE(assistant.versionFound);
    EXPECT_EQ(assistant.updateFileUrl, server.base() + "/c.xml");
    EXPECT_EQ(assistant.expectedMd5, QByteArray(16, char(0xCC))) << "upper-case digits read as lower case";

    // A later list without 1.2.9 keeps it offered, but it can no longer be chosen.
    listVersions({{"1.4.0", "newest", server.base() + "/d.xml", "x", QString(32, 'd')}});
    EXPECT_EQ(assistant.versionList().keys(), (QStringList{"1.2.9", "1.3.0", "1.4.0"}));
    assistant.selectVersion("1.2.9");
    EXPECT_FALSE(assistant.versionFound);
    assistant.selectVersion("1.4.0");
    EXPECT_FALSE(assistant.versionFound) << "its size is not a number";
    const int before = server.requests.size();
    EXPECT_FALSE(assistant.startDownload());
    settle(50);
    EXPECT_EQ(server.requests.size(), before) << "nothing is fetched without a found version";
}

TEST_F(NetworkAssistantTest, NoticeAndUpToDateRepliesAndRepliesThatAreIgnored) {
    QSignalSpy newVersion(&assistant, SIGNAL(newVersion()));
    struct Case {
        const char* what;
        QByteArray body;
        NetworkAssistant::RequestKind kind;
        int notices;
        QList<Status> statuses;
    };
    const OfferedVersion v{"9.9.9", "x", "u", "1", QString(32, '0')};
    const QByteArray deepReply = "<talvern><status>200</status><list><version>9.9.9</version>" +
                                 nested(40000) + "</list><message/></talvern>";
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
        {"not XML", "<talvern><status>200</status", NetworkAssistant::ListQuery, 0, {}},
        {"empty", "", NetworkAssistant::ListQuery, 0, {}},
        {"other root", "<other><status>200</status><a/><b/></other>", NetworkAssistant::ListQuery, 0, {}},
        {"other status", versionReply("500", {v}), NetworkAssistant::ListQuery, 0, {}},
        {"status in other case", versionReply("4OO", {v}), NetworkAssistant::ListQuery, 0, {}},
        {"too long",
         versionReply("200", {v}) + QByteArray(NetworkAssistant::VersionReplyLimit, ' '),
         NetworkAssistant::ListQuery,
         0,
         {}},
        // Building a tree of these would overflow the stack.
        {"notice nested 40,000 deep", deepReply, NetworkAssistant::NoticeQuery, 0, {}},
        {"list nested 40,000 deep", deepReply, NetworkAssistant::ListQuery, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        newVersion.clear();
        statuses.clear();
        server.serve("/index/index/index/", {200, c.body, true});
        assistant.requestVersions("TALVERN R4", "n", "1.0.0", "4", c.kind);
        ASSERT_TRUE(settled());
        EXPECT_EQ(newVersion.count(), c.notices);
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_TRUE(assistant.versionList().isEmpty()) << "nothing offered by a notice or an unread reply";
    }
}

TEST_F(NetworkAssistantTest, ANetworkFailureOfAnyKindIsShownInRed) {
    const Status failure{QString::fromUtf8("访问服务器失败，请耐心检查网络连接或联系客服"), Red};
    server.serve("/index/index/index/", {404, "gone", true});
    assistant.requestVersions("TALVERN R4", "n", "1.0.0", "4", NetworkAssistant::NoticeQuery);
    ASSERT_TRUE(settled());
    EXPECT_EQ(statuses, QList<Status>{failure});

    // A port nobody listens on: refused.
    quint16 closedPort;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    setServiceAddress(QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
    statuses.clear();
    assistant.requestVersions("TALVERN R4", "n", "1.0.0", "4", NetworkAssistant::ListQuery);
    ASSERT_TRUE(settled());
    EXPECT_EQ(statuses, QList<Status>{failure});
}

TEST_F(NetworkAssistantTest, AnEmptyServiceSettingSendsNothingAtAll) {
    for (const QString& setting : {QString(), QStringLiteral("   "), QStringLiteral("ftp://127.0.0.1/")}) {
        SCOPED_TRACE(setting.toStdString());
        setServiceAddress(setting);
        EXPECT_TRUE(NetworkAssistant::serviceAddress().isEmpty());
        statuses.clear();
        EXPECT_FALSE(
            assistant.requestVersions("TALVERN R4", "n", "1.0.0", "4", NetworkAssistant::NoticeQuery));
        EXPECT_TRUE(statuses.isEmpty()) << "the automatic notice stays silent";
        EXPECT_FALSE(assistant.requestVersions("TALVERN R4", "n", "1.0.0", "4", NetworkAssistant::ListQuery));
        EXPECT_EQ(statuses.size(), 1);
        EXPECT_EQ(assistant.pendingRequests(), 0);
    }
    QFile::remove(QStringLiteral("config.ini"));
    EXPECT_TRUE(NetworkAssistant::serviceAddress().isEmpty()) << "off without config.ini";
    settle(50);
    EXPECT_TRUE(server.requests.isEmpty());

    // Without a scheme the address means HTTPS.
    setServiceAddress(QStringLiteral("updates.example.com:8443/base"));
    EXPECT_EQ(NetworkAssistant::serviceAddress(), QUrl("https://updates.example.com:8443/base"));
}

TEST_F(NetworkAssistantTest, AFirmwareThatPassesEveryCheckFlashesTheDockedNodesOfOneSuit) {
    auto dock = plugDock({3u << 8 | 0, 3u << 8 | 4, 3u << 8 | 9});
    FirmwareInfo main = firmwareImage(5000, 1);
    const FirmwareInfo second = firmwareImage(300, 2);
    main.md5 = main.md5.toUpper(); // an image's digest in either letter case
    const QByteArray document = firmwareDocument(main, second);
    for (bool upper : {false, true}) {
        SCOPED_TRACE(upper);
        statuses.clear();
        const QString md5 = md5Hex(document);
        download(document, upper ? md5.toUpper() : md5);
        EXPECT_EQ(statuses, (QList<Status>{{QString::fromUtf8("更新节点成功"), Green}}));
    }
    const auto files = dock->files();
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
    EXPECT_TRUE(temporaryFolderEmpty());
    EXPECT_FALSE(QFile::exists(QCoreApplication::applicationDirPath() + "/tempFile.xml"));
}

TEST_F(NetworkAssistantTest, NothingReachesTheDockUnlessDocumentImagesAndDockAreSound) {
    const FirmwareInfo main = firmwareImage(600, 3), second = firmwareImage(200, 4);
    const QByteArray good = firmwareDocument(main, second);
    FirmwareInfo badDigest = main;
    badDigest.md5 = md5Hex("something else");
    FirmwareInfo badSize = second;
    badSize.size = "199";
    const QString transfer = QString::fromUtf8("网络传输错误");
    struct Case {
        const char* what;
        QByteArray document;
        QString md5; // empty: the document's own
        qint64 announced;
        bool withLength;
        std::vector<uint32_t> docked;
        QString status;
    };
    const uint32_t a = 3u << 8, b = 5u << 8;
    const Case cases[] = {
        {"digest mismatch", good, md5Hex("other"), -1, true, {a}, transfer},
        {"longer than announced", good, QString(), good.size() - 1, true, {a}, transfer},
        {"longer than announced, length untold", good, QString(), good.size() - 1, false, {a}, transfer},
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
        download(c.document, c.md5.isEmpty() ? md5Hex(c.document) : c.md5, c.announced, c.withLength);
        ASSERT_EQ(statuses.size(), 1);
        EXPECT_EQ(statuses[0], Status(c.status, Red));
        EXPECT_EQ(dock->requestCount(0x30), 0u) << "no file was created on the dock";
        EXPECT_TRUE(dock->pushes().empty());
        EXPECT_TRUE(temporaryFolderEmpty());
        GlobalObjectManage::instance()->usbDevice = nullptr;
        SimulatedUsb::instance().unplug(dock);
    }
}

TEST_F(NetworkAssistantTest, AnUpdateTheDockRefusesIsAFailureNotASuccess) {
    auto dock = plugDock({3u << 8 | 1});
    dock->setFault(SimulatedDock::Fault::CloseFails, 0x32);
    const QByteArray document = firmwareDocument(firmwareImage(100, 5), firmwareImage(100, 6));
    download(document, md5Hex(document));
    EXPECT_EQ(statuses, (QList<Status>{{FirmwareStatus::updateFailed(), Red}}));
    EXPECT_TRUE(dock->pushes().empty());
}

TEST_F(NetworkAssistantTest, AFileOutsideTheServiceIsNeverFetched) {
    const QString path = "/fw.xml";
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
        ASSERT_TRUE(assistant.versionFound);
        statuses.clear();
        const int before = server.requests.size();
        EXPECT_FALSE(assistant.startDownload());
        settle(50);
        EXPECT_EQ(server.requests.size(), before);
        EXPECT_EQ(statuses, (QList<Status>{{FirmwareStatus::foreignDownload(), Red}}));
    }
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
