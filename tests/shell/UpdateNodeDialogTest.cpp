// The firmware dialog on the simulated charging dock and a local update service: the slots with
// their nodes, the offered versions, the texts for no dock, two suits and success, polling that
// follows the dialog, and the live version reports with their notice and warning.

#include "UpdateNodeDialog.h"

#include "FirmwareService.h"
#include "GlobalObjectManage.h"
#include "LocalHttpServer.h"
#include "LogCapture.h"
#include "NetworkAssistant.h"
#include "NodeUpdateNoticeDialog.h"
#include "ProgramLook.h"
#include "SeriousWarnDialog.h"
#include "SimulatedDock.h"
#include "UsbTestSupport.h"
#include "WaitUntil.h"
#include "tvusb.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

// Failures print texts as texts.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QString Red = QStringLiteral("QTextBrowser#resultLabel {color: red;}");
const QString Green = QStringLiteral("QTextBrowser#resultLabel {color: green;}");
const QString White = QStringLiteral("QTextBrowser#resultLabel {color: white;}");

void setServiceAddress(const QString& address) {
    QSettings settings(QStringLiteral("config.ini"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("FirmwareUpdate/ServiceAddress"), address);
}

class UpdateNodeDialogTest : public SimulatedUsbTest {
protected:
    void SetUp() override {
        SimulatedUsbTest::SetUp();
        QFile::remove(QStringLiteral("config.ini"));
        setServiceAddress(server.base());
        GlobalObjectManage::instance()->usbDevice = usb.get();
        makeDialog();
    }
    // A dialog as the main window builds it at start-up (the last one gone).
    void makeDialog() {
        dialog.reset();
        dialog = std::make_unique<UpdateNodeDialog>();
        // The main window's connection of the dialog's open signal to itself.
        QObject::connect(dialog.get(), &UpdateNodeDialog::updateNodeDialogOpen, dialog.get(),
                         &UpdateNodeDialog::onStartDetectNode);
    }
    void TearDown() override {
        dialog.reset();
        GlobalObjectManage::instance()->usbDevice = nullptr;
        usb.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            delete w;
        SimulatedUsbTest::TearDown();
    }

    std::shared_ptr<SimulatedDock> plugDock(const std::vector<std::pair<int, uint32_t>>& nodes,
                                            uint32_t version = 0x010203) {
        auto dock = std::make_shared<SimulatedDock>();
        for (const auto& node : nodes)
            dock->dockNode(node.first, node.second, version);
        dock->setBusyAfterPush(0);
        SimulatedUsb::instance().plug(dock);
        usb->initUSB(); // reports the dock to the dialog
        return dock;
    }
    // The main window's action: show, then announce the dialog open.
    void open() {
        dialog->show();
        emit dialog->updateNodeDialogOpen(true);
    }
    // Opened, with the ticks given by the test: the first refresh asks the service, the second
    // lists what it answered.
    void openAndList() {
        open();
        dialog->refreshTimer.stop();
        dialog->onRefreshDialog();
        ASSERT_TRUE(answered());
        dialog->onRefreshDialog();
    }
    bool answered() {
        return waitUntil([this] { return dialog->assistant->pendingRequests() == 0; }, 20000);
    }
    QString status() const { return dialog->resultLabel()->toPlainText(); }
    // Each line's own colour in the status box; empty where the box's style sheet colours it.
    QStringList lineColours() const {
        QStringList colours;
        for (QTextBlock line = dialog->resultLabel()->document()->begin(); line.isValid();
             line = line.next()) {
            const QTextCharFormat format =
                line.begin().atEnd() ? line.charFormat() : line.begin().fragment().charFormat();
            colours << (format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color().name()
                                                                         : QString());
        }
        return colours;
    }
    QString style() const { return dialog->resultLabel()->styleSheet(); }
    QStringList row(int slot) const {
        QTableWidget* table = slot < 9 ? dialog->nodeSlotTable() : dialog->nodeSlotTable2();
        QStringList cells;
        for (int column = 0; column < 3; ++column) {
            QTableWidgetItem* item = table->item(slot % 9, column);
            cells << (item ? item->text() : QStringLiteral("<none>"));
        }
        return cells;
    }
    QStringList versions() const {
        QStringList out;
        for (int i = 0; i < dialog->versionBox()->count(); ++i)
            out << dialog->versionBox()->itemText(i);
        return out;
    }

    LocalHttpServer server;
    std::unique_ptr<tvusb> usb = std::make_unique<tvusb>();
    std::unique_ptr<UpdateNodeDialog> dialog;
};

// The tip the mouse resting on the widget brings up: the tip event the window system's hover
// sends, handled at once so that no tick or reply changes the state meanwhile.
QString hoverTipShows(QWidget* w) {
    QToolTip::hideText();
    QHelpEvent event(QEvent::ToolTip, w->rect().center(), w->mapToGlobal(w->rect().center()));
    QApplication::sendEvent(w, &event);
    const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return shown;
}

// The firmware notice the dialog has shown, a window of its own; null when there is none.
NodeUpdateNoticeDialog* shownNotice() {
    NodeUpdateNoticeDialog* notice = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* n = qobject_cast<NodeUpdateNoticeDialog*>(w))
            notice = n;
    return notice;
}

} // namespace

TEST_F(UpdateNodeDialogTest, FormAndStartState) {
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("固件更新"));
    EXPECT_EQ(dialog->minimumSize(), QSize(716, 470));
    EXPECT_EQ(dialog->maximumSize(), QSize(716, 470));
    EXPECT_TRUE(dialog->isModal());
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowContextHelpButtonHint);
    for (QTableWidget* table : {dialog->nodeSlotTable(), dialog->nodeSlotTable2()}) {
        EXPECT_EQ(table->rowCount(), 9);
        ASSERT_EQ(table->columnCount(), 3);
        QStringList headers;
        for (int c = 0; c < 3; ++c)
            headers << table->horizontalHeaderItem(c)->text();
        EXPECT_EQ(headers, QString::fromUtf8("序号 产品序列号 版本号").split(' '));
        EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        EXPECT_FALSE(table->verticalHeader()->isVisible());
    }
    EXPECT_EQ(dialog->nodeSlotTable2()->geometry(), QRect(360, 20, 311, 212));
    EXPECT_EQ(dialog->noticeLabel()->text(), QString::fromUtf8("可更新的版本号"));
    EXPECT_EQ(dialog->updateButton()->text(), QString::fromUtf8("开 始 更 新"));
    EXPECT_FALSE(dialog->updateButton()->isEnabled());
    EXPECT_EQ(dialog->versionBox()->count(), 0);
    EXPECT_EQ(status(), QString::fromUtf8("更新节点程序请连接充电板"));
    EXPECT_EQ(style(), Red);
    EXPECT_EQ(UpdateNodeDialog::versionText(0x0A0B0C), "10.11.12");
    EXPECT_EQ(UpdateNodeDialog::versionText(0xFF000102), "0.1.2");
}

TEST_F(UpdateNodeDialogTest, WithoutADockNothingPollsAndStartingOnlyAsksForTheDock) {
    open();
    EXPECT_TRUE(dialog->detecting);
    EXPECT_FALSE(dialog->refreshTimer.isActive());
    dialog->onStartUpdate();
    EXPECT_EQ(status(), QString::fromUtf8("更新节点程序请连接充电板"));
    EXPECT_EQ(style(), Red);
    settle(50);
    EXPECT_TRUE(server.requests.isEmpty());

    // The dock plugged in while the dialog is open starts the polling.
    plugDock({});
    EXPECT_TRUE(dialog->chargeLinked);
    EXPECT_TRUE(dialog->refreshTimer.isActive());
    EXPECT_EQ(dialog->refreshTimer.interval(), 2000);
    dialog->onRefreshDialog();
    EXPECT_EQ(dialog->versionBox()->count(), 0);
    EXPECT_FALSE(dialog->updateButton()->isEnabled());
    EXPECT_EQ(row(0), QStringList({"<none>", "<none>", "<none>"})) << "no node docked: the tables stay empty";
}

TEST_F(UpdateNodeDialogTest, DockedNodesTheirVersionsAndAnUpdateToSuccess) {
    // The flashed nodes run the new firmware and say so.
    const FirmwareInfo main =
                           withSimulatedVersion(firmwareImage(800, 7), SimulatedDock::VersionMarker, "1.3.0"),
                       second = firmwareImage(120, 8);
    const QByteArray document = firmwareDocument(main, second);
    offerFirmware(server, document);
    auto dock = plugDock({{0, 0x305}, {3, 0x30B}, {10, 0x300}});
    open();
    EXPECT_TRUE(dialog->refreshTimer.isActive());
    dialog->refreshTimer.stop(); // the test gives the ticks itself
    dialog->onRefreshDialog();
    EXPECT_EQ(row(0), QStringList({"0", "0x305", "1.2.3"}));
    EXPECT_EQ(row(1), QStringList({"1", "", ""}));
    EXPECT_EQ(row(3), QStringList({"3", "0x30b", "1.2.3"}));
    EXPECT_EQ(row(10), QStringList({"10", "0x300", "1.2.3"}));
    EXPECT_EQ(row(16), QStringList({"16", "", ""}));
    EXPECT_EQ(dialog->nodeSlotTable2()->item(8, 0), nullptr) << "the second table's last row stays empty";
    EXPECT_EQ(dialog->nodeSlotTable()->item(0, 1)->textAlignment(), int(Qt::AlignCenter));
    EXPECT_EQ(dialog->dockedCount, 3);
    EXPECT_EQ(dialog->suitPackage, 3u);
    EXPECT_EQ(dialog->lowestVersion, 0x010203u);
    ASSERT_TRUE(answered());
    ASSERT_EQ(server.requests.size(), 1) << "one list query for the lowest version";
    EXPECT_TRUE(server.requests[0].endsWith("&version=1.2.3&sid=3&lately=5"));
    EXPECT_EQ(dialog->versionBox()->count(), 0) << "the choices follow one tick after the answer";

    dialog->onRefreshDialog();
    EXPECT_EQ(versions(), QStringList{"1.3.0"});
    EXPECT_TRUE(dialog->updateButton()->isEnabled());
    EXPECT_EQ(server.requests.size(), 1) << "an equal version asks nothing";

    // Started without a pick: the first offered version; the waiting text while it downloads.
    QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
    EXPECT_EQ(status(), QString::fromUtf8("正在下载中，请耐心等待……"));
    ASSERT_TRUE(answered());
    EXPECT_EQ(status(), QString::fromUtf8("更新节点成功"));
    EXPECT_EQ(style(), Green);
    for (int slot : {0, 3, 10})
        EXPECT_EQ(dock->flashed(slot), (std::vector<std::string>{"/sys/mcuimg1.bin", "/sys/slave.bin"}));
    dialog->onRefreshDialog();
    for (int slot : {0, 3, 10})
        EXPECT_EQ(row(slot)[2], "1.3.0") << slot;
    EXPECT_EQ(row(1), QStringList({"1", "", ""}));

    // Picking a version shows its description.
    dialog->onSelectVersion("1.3.0");
    EXPECT_EQ(status(), QString::fromUtf8("修正"));
    // The same pick made in the list, as the user makes it.
    dialog->resultLabel()->clear();
    dialog->versionBox()->setCurrentIndex(-1);
    QTest::keyClick(dialog->versionBox(), Qt::Key_Down);
    EXPECT_EQ(dialog->versionBox()->currentText(), "1.3.0");
    EXPECT_EQ(status(), QString::fromUtf8("修正"));
}

TEST_F(UpdateNodeDialogTest, NodesOfTwoSuitsAreRefused) {
    server.serve("/index/index/index/",
                 {200,
                  versionReply("200", {{"1.3.0", "x", server.base() + "/fw.xml", "10", QString(32, '0')}}),
                  true});
    auto dock = plugDock({{1, 0x301}, {2, 0x402}});
    ASSERT_NO_FATAL_FAILURE(openAndList());
    EXPECT_FALSE(dialog->sameSuit);
    EXPECT_EQ(status(), QString::fromUtf8("所插入节点不属于同一套设备"));
    EXPECT_EQ(style(), Red);
    EXPECT_FALSE(dialog->updateButton()->isEnabled());
    const size_t before = dock->requestCount(0x30);
    dialog->onStartUpdate();
    settle(50);
    EXPECT_EQ(dock->requestCount(0x30), before);
    EXPECT_EQ(server.requests.size(), 1) << "no download";
}

// Ids of any package show whole in their column, whichever hex digits they hold: in the
// program's fonts "f" is among the narrowest and "8" or "d" among the widest.
TEST_F(UpdateNodeDialogTest, EveryNodeIdShowsWholeWhateverItsDigits) {
    const std::vector<std::pair<int, uint32_t>> nodes = {
        {0, 0x5a000100}, {1, 0x88888801}, {2, 0xdddddd02}, {9, 0xffffff09}, {10, 0x0000000a}};
    auto dock = plugDock(nodes);
    open();
    dialog->refreshTimer.stop();
    dialog->onRefreshDialog();
    for (const auto& [slot, id] : nodes) {
        QTableWidget* table = slot < 9 ? dialog->nodeSlotTable() : dialog->nodeSlotTable2();
        const QString text = row(slot)[1];
        ASSERT_EQ(text, QStringLiteral("0x") + QString::number(id, 16));
        const int margins =
            2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
        EXPECT_LE(table->fontMetrics().horizontalAdvance(text) + margins, table->columnWidth(1))
            << qPrintable(text);
    }
}

TEST_F(UpdateNodeDialogTest, ASlotWhoseQueryFailedIsUnknownNotANodeOfPackageZero) {
    auto dock = plugDock({{0, 0x701}, {1, 0x702}});
    // The second node-information reply comes back short.
    dock->setFault(SimulatedDock::Fault::ShortReply, 0x22, 1, 1);
    open();
    dialog->refreshTimer.stop(); // the test gives the ticks itself
    dialog->onRefreshDialog();
    EXPECT_EQ(row(0), QStringList({"0", "0x701", "1.2.3"}));
    EXPECT_EQ(row(1), QStringList({"1", "", ""}));
    EXPECT_EQ(dialog->dockedCount, 1);
    EXPECT_TRUE(dialog->sameSuit);
    EXPECT_EQ(dialog->lowestVersion, 0x010203u);
    ASSERT_TRUE(answered());
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(server.requests[0].contains("&sid=7&"));
}

TEST_F(UpdateNodeDialogTest, ALowerDockedVersionAsksAgainWithAnEmptyChoice) {
    server.serve("/index/index/index/",
                 {200,
                  versionReply("200", {{"1.3.0", "x", server.base() + "/fw.xml", "10", QString(32, '0')}}),
                  true});
    auto dock = plugDock({{0, 0x301}});
    ASSERT_NO_FATAL_FAILURE(openAndList());
    EXPECT_EQ(versions(), QStringList{"1.3.0"});
    dock->dockNode(5, 0x305, 0x010100);
    dialog->onRefreshDialog();
    EXPECT_EQ(dialog->lowestVersion, 0x010100u);
    EXPECT_EQ(dialog->versionBox()->count(), 1) << "refilled from the offered versions in the same tick";
    ASSERT_TRUE(answered());
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_TRUE(server.requests[1].contains("&version=1.1.0&"));

    // Every node taken out: the tables empty, the choices and the button as they were.
    dock->removeNode(0);
    dock->removeNode(5);
    dialog->onRefreshDialog();
    EXPECT_EQ(row(0), QStringList({"<none>", "<none>", "<none>"}));
    EXPECT_EQ(versions(), QStringList{"1.3.0"});
    EXPECT_TRUE(dialog->updateButton()->isEnabled());
}

TEST_F(UpdateNodeDialogTest, PollingStopsWhenTheDialogIsHiddenByEscapeOrClosedOrTheDockGoes) {
    auto dock = plugDock({{0, 0x301}});
    open();
    ASSERT_TRUE(dialog->refreshTimer.isActive());
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->refreshTimer.isActive());
    EXPECT_FALSE(dialog->detecting);

    open();
    ASSERT_TRUE(dialog->refreshTimer.isActive());
    QSignalSpy closed(dialog.get(), &UpdateNodeDialog::updateNodeDialogOpen);
    dialog->close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0).at(0).toBool(), false);
    EXPECT_FALSE(dialog->refreshTimer.isActive());

    open();
    SimulatedUsb::instance().unplug(dock);
    EXPECT_TRUE(waitUntil([this] { return !dialog->chargeLinked; }));
    EXPECT_FALSE(dialog->refreshTimer.isActive());
    EXPECT_TRUE(dialog->detecting) << "still open: a dock plugged in again is polled again";
    EXPECT_EQ(status(), QString::fromUtf8("更新节点程序请连接充电板"));
}

TEST_F(UpdateNodeDialogTest, LiveVersionReportsAskOnceAndWarnOncePerSuit) {
    server.serve("/index/index/index/", {200, versionReply("200", {}), true});
    dialog->onReciveNodeVersion(3, 0x010203);
    ASSERT_TRUE(answered());
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(server.requests[0].endsWith("&version=1.2.3&sid=3&lately=5"));
    auto notices = [] {
        QList<NodeUpdateNoticeDialog*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* n = qobject_cast<NodeUpdateNoticeDialog*>(w))
                out << n;
        return out;
    };
    ASSERT_EQ(notices().size(), 1) << "the service offers a newer firmware";
    NodeUpdateNoticeDialog* notice = notices().first();
    EXPECT_TRUE(
        notice->label->text().startsWith(QString::fromUtf8("有更新版本的程序可更新\r\n\r\n更新步骤：")));

    // One report per frame: the same version asks nothing more; a different one warns once.
    for (int frame = 0; frame < 200; ++frame)
        dialog->onReciveNodeVersion(3, frame < 100 ? 0x010203 : 0x010204);
    settle(50);
    EXPECT_EQ(server.requests.size(), 1);
    QList<SeriousWarnDialog*> warnings = dialog->findChildren<SeriousWarnDialog*>();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0]->isVisible());
    EXPECT_EQ(dialog->reportedVersions.value(3), 0x010203u) << "the first report stays";
    QTest::mouseClick(warnings[0]->findChild<QPushButton*>("exit_button"), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog->findChildren<SeriousWarnDialog*>().isEmpty());
    dialog->onReciveNodeVersion(3, 0x010204);
    EXPECT_TRUE(dialog->findChildren<SeriousWarnDialog*>().isEmpty()) << "once per suit and run";
    dialog->onReciveNodeVersion(4, 0x010203);
    dialog->onReciveNodeVersion(4, 0x010300);
    EXPECT_EQ(dialog->findChildren<SeriousWarnDialog*>().size(), 1) << "another suit warns for itself";
    ASSERT_TRUE(answered());
}

// The notice's text in whole lines, as its label lays them out in the program's fonts: every line
// of the text is one line on screen (none wraps, so no word is left alone at the edge), all of
// them show, and no tab pads one out. The words are the notice's, in their order.
TEST_F(UpdateNodeDialogTest, TheNoticeSaysItsStepsInWholeLines) {
    dialog->onNewVersionNotice();
    NodeUpdateNoticeDialog* notice = shownNotice();
    ASSERT_TRUE(notice);
    QApplication::processEvents();
    QLabel* label = notice->label;
    const QString text = label->text();
    EXPECT_FALSE(text.contains(QLatin1Char('\t'))) << text.toStdString();
    EXPECT_EQ(QString(text).remove(QRegularExpression(QStringLiteral("\\s"))),
              QString::fromUtf8("有更新版本的程序可更新更新步骤：将充电板连接电脑，将节点插入充电板，"
                                "点击软件菜单栏“帮助”，然后点击“固件升级”即可更新"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.size(), 4) << "the news, a blank line, the steps in two";
    const int room = label->contentsRect().width() - 2 * label->margin();
    int height = 0;
    for (QString line : lines) {
        line.remove(QLatin1Char('\r'));
        QTextLayout layout(line, label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        int count = 0;
        for (QTextLine shown = layout.createLine(); shown.isValid(); shown = layout.createLine()) {
            shown.setLineWidth(room);
            ++count;
        }
        layout.endLayout();
        EXPECT_EQ(count, 1) << "laid out in " << count << " lines at " << room
                            << " px: " << line.toStdString();
        height += QFontMetrics(label->font()).lineSpacing();
    }
    EXPECT_LE(height, label->contentsRect().height()) << "every line shows";
    EXPECT_LE(label->heightForWidth(label->width()), label->height());
}

TEST_F(UpdateNodeDialogTest, TheNoticeSlidesInStaysSlidesOutAndIsGone) {
    dialog->onNewVersionNotice();
    NodeUpdateNoticeDialog* notice = shownNotice();
    ASSERT_TRUE(notice);
    QPointer<NodeUpdateNoticeDialog> alive(notice);
    EXPECT_EQ(notice->parent(), nullptr);
    EXPECT_TRUE(notice->windowFlags() & Qt::FramelessWindowHint);
    ASSERT_TRUE(notice->animation);
    EXPECT_EQ(notice->animation->duration(), 3000);
    EXPECT_EQ(notice->animation->endValue().toPoint(), notice->shownPosition());
    EXPECT_EQ(notice->animation->startValue().toPoint(), notice->hiddenPosition());
    ASSERT_TRUE(notice->closeTimer);
    EXPECT_EQ(notice->closeTimer->interval(), 6000);
    EXPECT_TRUE(notice->closeTimer->isActive());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(notice->shownPosition(),
              QPoint(screen.width() - notice->width(), screen.height() - notice->height()));

    // The timer's end, without waiting for it.
    notice->animation->setCurrentTime(3000);
    EXPECT_EQ(notice->pos(), notice->shownPosition());
    notice->closeAnimation(); // what the timer calls
    EXPECT_FALSE(notice->closeTimer && notice->closeTimer->isActive());
    EXPECT_EQ(notice->animation->endValue().toPoint(), notice->hiddenPosition());
    notice->animation->setCurrentTime(3000);
    EXPECT_EQ(notice->pos(), notice->hiddenPosition());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive) << "destroyed once it has slid out";
}

TEST_F(UpdateNodeDialogTest, AnEmptyServiceSettingSendsNoQueryOfAnyKind) {
    setServiceAddress(QString());
    auto dock = plugDock({{0, 0x301}});
    open();
    dialog->refreshTimer.stop(); // the test gives the ticks itself
    dialog->onReciveNodeVersion(3, 0x010203);
    dialog->onRefreshDialog();
    dialog->onRefreshDialog();
    settle(100);
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_EQ(status(), FirmwareStatus::serviceNotSet());
    EXPECT_FALSE(dialog->updateButton()->isEnabled());
    dialog->onStartUpdate();
    EXPECT_NE(status(), QString::fromUtf8("正在下载中，请耐心等待……"));
    EXPECT_EQ(style(), Red);
}

// A download that a trickling server drags past its deadline ends with the reason in the status
// box, and nothing reaches the dock.
TEST_F(UpdateNodeDialogTest, ADownloadCutShortSaysWhyInTheStatusBox) {
    const QByteArray document = firmwareDocument(firmwareImage(800, 9), firmwareImage(120, 10));
    offerFirmware(server, document);
    server.serve("/fw.xml", {200, document, true, 20, false});
    auto dock = plugDock({{0, 0x305}});
    ASSERT_NO_FATAL_FAILURE(openAndList());
    ASSERT_TRUE(dialog->updateButton()->isEnabled());
    dialog->assistant->downloadDeadlineMs = 600;
    QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
    EXPECT_EQ(status(), QString::fromUtf8("正在下载中，请耐心等待……"));
    ASSERT_TRUE(answered());
    EXPECT_EQ(status(), FirmwareStatus::deadlinePassed(true, 600));
    EXPECT_EQ(style(), Red);
    EXPECT_TRUE(dock->flashed(0).empty());
}

// A reply the dialog cannot use says in its status box what was refused, and nothing is offered or
// flashed: a version list nested past the gate's depth, and a firmware file whose MD5 is not the
// one the service announced.
TEST_F(UpdateNodeDialogTest, ARefusedReplyOrFileSaysWhatWasRefusedInTheStatusBox) {
    const QByteArray document = firmwareDocument(firmwareImage(500, 13), firmwareImage(100, 14));
    const struct {
        const char* what;
        QByteArray list;
        bool offered; // a version to start the download with
        QString status;
    } cases[] = {
        {"a list nested 65 deep",
         "<talvern><status>200</status><list>" + QByteArray("<a>").repeated(63) +
             QByteArray("</a>").repeated(63) + "</list><message/></talvern>",
         false, QString::fromUtf8("更新服务的回复不是有效的版本信息，已忽略")},
        {"a file with another digest",
         versionReply("200", {{"1.3.0", "x", server.base() + "/fw.xml", QString::number(document.size()),
                               md5Hex("another file")}}),
         true, QString::fromUtf8("固件文件校验失败（MD5 与服务器公布的不符），未更新任何节点")},
    };
    server.serve("/fw.xml", {200, document, true});
    auto dock = plugDock({{0, 0x305}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.serve("/index/index/index/", {200, c.list, true});
        dialog->lowestVersion = 0; // asks the service again
        open();
        dialog->refreshTimer.stop(); // the test gives the ticks itself
        dialog->onRefreshDialog();
        ASSERT_TRUE(answered());
        dialog->onRefreshDialog();
        ASSERT_EQ(dialog->updateButton()->isEnabled(), c.offered);
        if (c.offered) {
            QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
            ASSERT_TRUE(answered());
        }
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(style(), Red);
        EXPECT_TRUE(dock->flashed(0).empty());
        EXPECT_EQ(dock->requestCount(0x30), 0u) << "no file was created on the dock";
    }
}

// What the status box showed each time it was painted: the text and the style sheet colouring it.
class StatusPaints : public QObject {
public:
    explicit StatusPaints(QTextBrowser* box) : box(box) { box->viewport()->installEventFilter(this); }
    QList<QPair<QString, QString>> seen;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            seen << qMakePair(box->toPlainText(), box->styleSheet());
        return false;
    }

private:
    QTextBrowser* box;
};

// A second update starts from a clean status box: the waiting text alone, in the neutral colour,
// and on screen before the click returns (the flashing that follows holds the GUI thread), so the
// last "更新节点成功" is never shown while the new update runs.
TEST_F(UpdateNodeDialogTest, ASecondStartClearsTheLastResultBeforeItsOwn) {
    offerFirmware(server, firmwareDocument(firmwareImage(600, 21), firmwareImage(90, 22)));
    auto dock = plugDock({{0, 0x305}, {4, 0x306}});
    ASSERT_NO_FATAL_FAILURE(openAndList());
    ASSERT_TRUE(dialog->updateButton()->isEnabled());
    QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
    ASSERT_TRUE(answered());
    ASSERT_EQ(status(), QString::fromUtf8("更新节点成功"));
    ASSERT_EQ(style(), Green);
    settle(50); // the success is painted
    EXPECT_FALSE(dialog->updateButton()->isEnabled()) << "until the next tick";
    dialog->onRefreshDialog();
    ASSERT_TRUE(dialog->updateButton()->isEnabled());

    StatusPaints paints(dialog->resultLabel());
    QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
    const QPair<QString, QString> waiting(QString::fromUtf8("正在下载中，请耐心等待……"), White);
    EXPECT_EQ(qMakePair(status(), style()), waiting);
    // The press paints the window as it was; what the click leaves on screen is the waiting text.
    ASSERT_FALSE(paints.seen.isEmpty());
    EXPECT_EQ(paints.seen.last(), waiting)
        << "on screen when the click returned: " << paints.seen.last().first.toStdString();
    ASSERT_TRUE(answered());
    EXPECT_EQ(status(), QString::fromUtf8("更新节点成功"));
    EXPECT_EQ(style(), Green);
    EXPECT_EQ(dock->flashed(4).size(), 4u) << "both images, twice";
    EXPECT_EQ(server.requests.filter("/fw.xml").size(), 2);
}

// The size the service announces for a version is checked when the update starts, whichever way
// the version was chosen: picked in the box with the keys, or the first one offered when the user
// starts without a pick. A size that is no number, a negative one or one past 64 bits is told as
// the invalid size it is, in red, with the service's text in the log, and nothing is fetched; the
// version stays offered and the button enabled, and no text says there is no version.
TEST_F(UpdateNodeDialogTest, AnInvalidAnnouncedSizeIsToldOnEveryRouteAndNothingIsFetched) {
    const QByteArray document = firmwareDocument(firmwareImage(700, 23), firmwareImage(80, 24));
    const QString invalid = QString::fromUtf8("更新服务公布的固件大小无效，已拒绝下载，未更新任何节点");
    const struct {
        QString announced;
        bool sound;
        QString logged;
    } cases[] = {
        // clang-format off
        {"abc", false, "\"abc\""},
        {"99999999999999999999", false, "\"99999999999999999999\""},
        {"", false, "\"\""},
        {"-1", false, "-1"},
        {"12abc", false, "\"12abc\""},
        {QString::number(document.size()), true, QString()},
        // clang-format on
    };
    server.serve("/fw.xml", {200, document, true});
    auto dock = plugDock({{0, 0x305}, {9, 0x309}});
    for (const auto& c : cases) {
        for (const bool picked : {true, false}) {
            SCOPED_TRACE(c.announced.toStdString() +
                         (picked ? ", picked in the box" : ", started without a pick"));
            server.serve("/index/index/index/",
                         {200,
                          versionReply("200", {{"2.0.0", QString::fromUtf8("新版本"),
                                                server.base() + "/fw.xml", c.announced, md5Hex(document)}}),
                          true});
            makeDialog();
            // The dock, as the device library tells the new dialog of it.
            emit usb->getUsbManager()->deviceLinkStatusChanged(1, 1);
            open();
            dialog->refreshTimer.stop(); // the test gives the ticks itself
            dialog->onRefreshDialog();
            ASSERT_TRUE(answered());
            dialog->onRefreshDialog();
            ASSERT_EQ(versions(), QStringList{"2.0.0"});
            ASSERT_TRUE(dialog->updateButton()->isEnabled()) << "a version is offered";
            if (picked) {
                // The box shows the version already: opened with F4, the version taken with Return.
                QTest::keyClick(dialog->versionBox(), Qt::Key_F4);
                ASSERT_TRUE(dialog->versionBox()->view()->isVisible());
                QTest::keyClick(dialog->versionBox()->view(), Qt::Key_Return);
                ASSERT_EQ(dialog->versionBox()->currentText(), "2.0.0");
                EXPECT_EQ(status(), QString::fromUtf8("新版本"));
            }
            const int fetched = server.requests.filter("/fw.xml").size();
            LogCapture log;
            LogCapture::warnings.clear();
            QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
            ASSERT_TRUE(answered());
            if (c.sound) {
                EXPECT_EQ(status(), QString::fromUtf8("更新节点成功"));
                EXPECT_EQ(style(), Green);
                EXPECT_EQ(server.requests.filter("/fw.xml").size(), fetched + 1);
                EXPECT_TRUE(LogCapture::warnings.isEmpty()) << LogCapture::warnings.join('\n').toStdString();
                continue;
            }
            EXPECT_EQ(status(), invalid);
            EXPECT_EQ(style(), Red);
            EXPECT_TRUE(dialog->updateButton()->isEnabled());
            EXPECT_EQ(server.requests.filter("/fw.xml").size(), fetched) << "no download";
            EXPECT_TRUE(dock->flashed(0).empty());
            ASSERT_EQ(LogCapture::warnings.size(), 1);
            EXPECT_TRUE(LogCapture::warnings[0].contains(c.logged)) << LogCapture::warnings[0].toStdString();
        }
    }
}

// The version the user picked is the one updated to: when its announced size is refused, the
// refusal is told and the other offered version is not fetched in its place.
TEST_F(UpdateNodeDialogTest, APickedVersionWhoseSizeIsRefusedIsNotSwappedForAnother) {
    const QByteArray document = firmwareDocument(firmwareImage(500, 25), firmwareImage(60, 26));
    server.serve("/fw.xml", {200, document, true});
    server.serve(
        "/index/index/index/",
        {200,
         versionReply("200", {{"1.9.0", "sound", server.base() + "/fw.xml", QString::number(document.size()),
                               md5Hex(document)},
                              {"2.0.0", "no size", server.base() + "/fw.xml", "abc", md5Hex(document)}}),
         true});
    auto dock = plugDock({{0, 0x305}});
    ASSERT_NO_FATAL_FAILURE(openAndList());
    ASSERT_EQ(versions(), (QStringList{"1.9.0", "2.0.0"}));
    QTest::keyClick(dialog->versionBox(), Qt::Key_Down);
    ASSERT_EQ(dialog->versionBox()->currentText(), "2.0.0");
    EXPECT_EQ(status(), "no size");
    for (int click = 0; click < 2; ++click) {
        QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
        ASSERT_TRUE(answered());
        EXPECT_EQ(status(), FirmwareStatus::sizeInvalid()) << click;
        EXPECT_EQ(style(), Red);
    }
    EXPECT_TRUE(server.requests.filter("/fw.xml").isEmpty());
    EXPECT_TRUE(dock->flashed(0).empty());

    // Picking the sound one updates to it.
    QTest::keyClick(dialog->versionBox(), Qt::Key_Up);
    ASSERT_EQ(dialog->versionBox()->currentText(), "1.9.0");
    QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
    ASSERT_TRUE(answered());
    EXPECT_EQ(status(), QString::fromUtf8("更新节点成功"));
    EXPECT_EQ(server.requests.filter("/fw.xml").size(), 1);
}

// After a success the dock flashes its last node a while longer and lists no node meanwhile. The
// success is told beside what the dock holds, never beside the versions from before the update,
// and the button stays disabled, whatever is clicked, until a tick finds the nodes listed again:
// with their new versions, beside the success. While the tables are empty the status box says,
// below the success, that the dock is being read again; the success stays the result. A start once
// the nodes are gone says so and downloads nothing.
TEST_F(UpdateNodeDialogTest, AfterASuccessTheButtonWaitsUntilTheDockListsItsNodesAgain) {
    const QByteArray document =
        firmwareDocument(withSimulatedVersion(firmwareImage(700, 29), SimulatedDock::VersionMarker, "1.3.0"),
                         firmwareImage(90, 30));
    offerFirmware(server, document);
    auto dock = plugDock({{0, 0x305}, {1, 0x306}, {10, 0x307}});
    dock->setBusyAfterPush(2); // as the virtual suit's dock
    ASSERT_NO_FATAL_FAILURE(openAndList());
    QPushButton* button = dialog->updateButton();
    ASSERT_TRUE(button->isEnabled());
    const QString success = QString::fromUtf8("更新节点成功");
    const QString rereading = success + QString::fromUtf8("\n正在重新读取充电板上的节点，请稍候……");
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(answered());
    ASSERT_EQ(status(), rereading) << "the empty tables not told at once";
    EXPECT_EQ(style(), Green);
    EXPECT_EQ(lineColours(), (QStringList{"", "#ffffff"}))
        << "the success in the box's green, the reason white";
    ASSERT_EQ(server.requests.filter("/fw.xml").size(), 1);
    for (int slot : {0, 1, 10})
        EXPECT_NE(row(slot)[2], QStringLiteral("1.2.3"))
            << "the version before the update beside its success, slot " << slot;

    // Ticks as the timer gives them, each with a click on the button, until the dock lists its nodes.
    int busyTicks = 0;
    for (int tick = 0; tick < 20 && row(0)[1] == "<none>"; ++tick) {
        EXPECT_FALSE(button->isEnabled()) << "tick " << tick;
        EXPECT_EQ(row(1), QStringList({"<none>", "<none>", "<none>"})) << "tick " << tick;
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(status(), rereading) << "tick " << tick;
        EXPECT_EQ(style(), Green) << "tick " << tick;
        EXPECT_EQ(dialog->assistant->pendingRequests(), 0) << "tick " << tick;
        dialog->onRefreshDialog();
        dialog->onCheckNodesStatus();
        ++busyTicks;
    }
    EXPECT_GE(busyTicks, 2) << "the dock stayed busy after the update";
    for (int slot : {0, 1, 10})
        EXPECT_EQ(row(slot)[2], QStringLiteral("1.3.0")) << slot;
    EXPECT_EQ(status(), success) << "the success beside the new versions";
    EXPECT_EQ(style(), Green);
    EXPECT_EQ(lineColours(), QStringList{""});
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(server.requests.filter("/fw.xml").size(), 1) << "no click fetched the firmware again";
    for (int slot : {0, 1, 10})
        EXPECT_EQ(dock->flashed(slot).size(), 2u) << slot;
    EXPECT_TRUE(dock->protocolErrors().empty());

    // The nodes taken out before the next tick: the button is as it was, a click says there is
    // no node and fetches nothing.
    for (int slot : {0, 1, 10})
        dock->removeNode(slot);
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(status(), FirmwareStatus::noNodeDocked());
    EXPECT_EQ(style(), Red);
    settle(50);
    EXPECT_EQ(server.requests.filter("/fw.xml").size(), 1);
    EXPECT_EQ(dialog->assistant->pendingRequests(), 0);
}

// Clicks made while an update runs start no other: the button is disabled from the start until a
// tick after the outcome, a whole interval later at the earliest, so clicks that waited while the
// flashing held the GUI thread past a tick find it disabled.
TEST_F(UpdateNodeDialogTest, ClicksMadeWhileAnUpdateRunsStartNoOther) {
    offerFirmware(server, firmwareDocument(firmwareImage(600, 27), firmwareImage(90, 28)));
    auto dock = plugDock({{0, 0x305}});
    // Each image flashes for about 1.2 s (the dock is polled every 100 ms): two last past a tick.
    dock->setBusyAfterPush(12);
    open();
    ASSERT_TRUE(dialog->refreshTimer.isActive()); // it keeps ticking: the outcome puts it off
    dialog->onRefreshDialog();
    ASSERT_TRUE(answered());
    dialog->onRefreshDialog();
    QPushButton* button = dialog->updateButton();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(button->isEnabled()) << "while the download runs";
    QTest::mouseClick(button, Qt::LeftButton);
    // Two more while the first image flashes; they wait until the GUI thread is free again.
    std::thread impatient([&dock, button] {
        while (dock->pushes().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const QPoint centre = button->rect().center();
        for (int click = 0; click < 2; ++click) {
            QCoreApplication::postEvent(button,
                                        new QMouseEvent(QEvent::MouseButtonPress, centre, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(button,
                                        new QMouseEvent(QEvent::MouseButtonRelease, centre, Qt::LeftButton,
                                                        Qt::NoButton, Qt::NoModifier));
        }
    });
    // The dock still flashing, the box says below the success that it is read again.
    const bool ended =
        waitUntil([this] { return status().startsWith(QString::fromUtf8("更新节点成功")); }, 30000);
    impatient.join();
    ASSERT_TRUE(ended);
    EXPECT_GT(dialog->refreshTimer.remainingTime(), 1000) << "the tick put off by the outcome";
    // The dock done with the last node, the next tick finds the nodes and gives the button back.
    for (int sub = 0; sub < SimulatedDock::SubIndexCount; ++sub)
        dock->setBusy(0, sub, 0);
    ASSERT_TRUE(waitUntil([button] { return button->isEnabled(); }, 20000)) << "the next tick gives it back";
    EXPECT_EQ(server.requests.filter("/fw.xml").size(), 1);
    EXPECT_EQ(dock->flashed(0).size(), 2u) << "both images, once";
    EXPECT_EQ(status(), QString::fromUtf8("更新节点成功"));
}

// Whatever keeps "开 始 更 新" grey, the status box says why, in the dialog's words; once the button
// may be pressed no reason stays. One dock state per case, each on a dialog of its own.
class GreyStartButton;
struct GreyButtonCase {
    const char* name;
    std::function<void(GreyStartButton&)> arrange;
    bool enabled;
    QString text; // the status box's text afterwards
    QString style;
    QString reason = {}; // what hovering the grey button says (enabled cases have none)
};

class GreyStartButton : public UpdateNodeDialogTest, public ::testing::WithParamInterface<GreyButtonCase> {
public:
    void offer() { offerFirmware(server, firmwareDocument(firmwareImage(800, 7), firmwareImage(120, 8))); }
    void serveList(const QByteArray& reply) { server.serve("/index/index/index/", {200, reply, true}); }
    using UpdateNodeDialogTest::answered;
    using UpdateNodeDialogTest::dialog;
    using UpdateNodeDialogTest::open;
    using UpdateNodeDialogTest::openAndList;
    using UpdateNodeDialogTest::plugDock;
    using UpdateNodeDialogTest::server;
    using UpdateNodeDialogTest::usb;
    // The dock plugged in or pulled out as a user does it, the program's USB side running: the
    // dialog hears of it from the device watcher.
    void plugAgain() {
        SimulatedUsb::instance().plug(dock);
        ASSERT_TRUE(waitUntil([this] { return dialog->chargeLinked; }))
            << "the plugged dock was not reported";
    }
    void pullOut() {
        SimulatedUsb::instance().unplug(dock);
        ASSERT_TRUE(waitUntil([this] { return !dialog->chargeLinked; }))
            << "the pulled dock was not reported";
    }
    // A tick of the refresh timer, given by the test.
    void tick() {
        dialog->refreshTimer.stop();
        dialog->onRefreshDialog();
    }
    std::shared_ptr<SimulatedDock> dock;
};

TEST_P(GreyStartButton, SaysWhy) {
    const GreyButtonCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(c.arrange(*this));
    EXPECT_EQ(dialog->updateButton()->isEnabled(), c.enabled);
    // The tip a resting mouse brings up, asked for in the state itself: a grey button's reason
    // holds in it.
    if (!c.enabled) {
        EXPECT_EQ(hoverTipShows(dialog->updateButton()), c.reason);
    }
    EXPECT_EQ(status(), c.text);
    if (!c.style.isEmpty()) {
        EXPECT_EQ(style(), c.style);
    }
    EXPECT_TRUE(dialog->resultLabel()->isVisible());
}

const GreyButtonCase greyButtonCases[] = {
    {"NoDock",
     [](GreyStartButton& t) {
         t.usb->initUSB(); // the program's start, with no device
         t.open();
     },
     false, QString::fromUtf8("更新节点程序请连接充电板"), Red,
     QString::fromUtf8("更新节点程序请连接充电板")},
    {"DockNotLookedAtYet",
     [](GreyStartButton& t) {
         t.dock = t.plugDock({{0, 0x305}});
         t.open(); // the first tick is 2 s away
     },
     false, QString::fromUtf8("正在读取充电板上的节点，请稍候……"), White,
     QString::fromUtf8("正在读取充电板上的节点，请稍候……")},
    {"EmptyDock",
     [](GreyStartButton& t) {
         t.dock = t.plugDock({});
         t.open();
         t.tick();
     },
     false, FirmwareStatus::noNodeDocked(), Red, FirmwareStatus::noNodeDocked()},
    {"VersionsAsked",
     [](GreyStartButton& t) {
         t.offer();
         t.dock = t.plugDock({{0, 0x305}});
         t.open();
         t.tick(); // the query is on its way
     },
     false, QString::fromUtf8("正在查询可更新的版本，请稍候……"), White,
     QString::fromUtf8("正在查询可更新的版本，请稍候……")},
    {"VersionOffered",
     [](GreyStartButton& t) {
         t.offer();
         t.dock = t.plugDock({{0, 0x305}});
         t.openAndList();
     },
     true, QString(), QString()},
    {"UpToDate",
     [](GreyStartButton& t) {
         t.serveList(versionReply("400"));
         t.dock = t.plugDock({{0, 0x305}});
         t.openAndList();
     },
     false, FirmwareStatus::upToDate(), White, FirmwareStatus::noVersion()},
    {"NothingOffered",
     [](GreyStartButton& t) {
         t.serveList(versionReply("200"));
         t.dock = t.plugDock({{0, 0x305}});
         t.openAndList();
     },
     false, FirmwareStatus::noVersion(), Red, FirmwareStatus::noVersion()},
    {"ServiceNotSet",
     [](GreyStartButton& t) {
         setServiceAddress(QString());
         t.dock = t.plugDock({{0, 0x305}});
         t.open();
         t.tick();
         t.tick();
     },
     false, FirmwareStatus::serviceNotSet(), Red, FirmwareStatus::serviceNotSet()},
    {"TwoSuits",
     [](GreyStartButton& t) {
         t.offer();
         t.dock = t.plugDock({{1, 0x301}, {2, 0x402}});
         t.openAndList();
     },
     false, FirmwareStatus::otherSuits(), Red, FirmwareStatus::otherSuits()},
    {"UpdateRunning",
     [](GreyStartButton& t) {
         const QByteArray document = firmwareDocument(firmwareImage(800, 9), firmwareImage(120, 10));
         offerFirmware(t.server, document);
         t.server.serve("/fw.xml", {200, document, true, 20, false});
         t.dock = t.plugDock({{0, 0x305}});
         t.openAndList();
         ASSERT_TRUE(t.dialog->updateButton()->isEnabled());
         t.dialog->assistant->downloadDeadlineMs = 600;
         QTest::mouseClick(t.dialog->updateButton(), Qt::LeftButton);
         t.tick(); // a tick while it downloads
     },
     false, QString::fromUtf8("正在下载中，请耐心等待……"), QString(),
     QString::fromUtf8("正在下载中，请耐心等待……")},
    // The dock flashes its nodes a while after a success and lists none: read again, below the
    // success, which stays the result.
    {"DockReadAgainAfterAnUpdate",
     [](GreyStartButton& t) {
         const QByteArray document = firmwareDocument(firmwareImage(800, 11), firmwareImage(120, 12));
         offerFirmware(t.server, document);
         t.dock = t.plugDock({{0, 0x305}});
         t.dock->setBusyAfterPush(20);
         t.openAndList();
         ASSERT_TRUE(t.dialog->updateButton()->isEnabled());
         QTest::mouseClick(t.dialog->updateButton(), Qt::LeftButton);
         ASSERT_TRUE(t.answered());
         ASSERT_TRUE(t.dialog->resultLabel()->toPlainText().startsWith(FirmwareStatus::updated()));
         t.tick();
     },
     false, FirmwareStatus::updated() + QString::fromUtf8("\n正在重新读取充电板上的节点，请稍候……"), Green,
     QString::fromUtf8("正在读取充电板上的节点，请稍候……")},
    // The button stays as it was, as do the choices; a click says there is nothing to update.
    {"NodesTakenOut",
     [](GreyStartButton& t) {
         t.offer();
         t.dock = t.plugDock({{0, 0x305}, {4, 0x306}});
         t.openAndList();
         ASSERT_TRUE(t.dialog->updateButton()->isEnabled());
         t.dock->removeNode(0);
         t.dock->removeNode(4);
         t.tick();
         QTest::mouseClick(t.dialog->updateButton(), Qt::LeftButton);
     },
     true, FirmwareStatus::noNodeDocked(), Red},
    {"NodeDockedIntoTheEmptyDock",
     [](GreyStartButton& t) {
         t.offer();
         t.dock = t.plugDock({});
         t.open();
         t.dialog->refreshTimer.stop();
         t.tick();
         ASSERT_EQ(t.dialog->resultLabel()->toPlainText(), FirmwareStatus::noNodeDocked());
         t.dock->dockNode(0, 0x305, 0x010203);
         t.tick();
         ASSERT_TRUE(t.answered());
         t.tick();
     },
     true, QString(), QString()},
    // Every device state as the user makes it: the dock pulled out of a listing dialog, plugged in
    // again, and busy.
    {"DockPulledOut",
     [](GreyStartButton& t) {
         t.offer();
         t.dock = t.plugDock({{0, 0x305}});
         t.openAndList();
         ASSERT_TRUE(t.dialog->updateButton()->isEnabled());
         t.pullOut();
     },
     false, QString::fromUtf8("更新节点程序请连接充电板"), Red,
     QString::fromUtf8("更新节点程序请连接充电板")},
    {"DockPluggedInAgain",
     [](GreyStartButton& t) {
         t.offer();
         t.dock = t.plugDock({{0, 0x305}});
         t.openAndList();
         t.pullOut();
         t.plugAgain(); // its first look is a tick away
     },
     false, QString::fromUtf8("正在读取充电板上的节点，请稍候……"), White,
     QString::fromUtf8("正在读取充电板上的节点，请稍候……")},
    {"DockPluggedInAgainAndRead",
     [](GreyStartButton& t) {
         t.offer();
         t.dock = t.plugDock({{0, 0x305}});
         t.openAndList();
         t.pullOut();
         t.plugAgain();
         ASSERT_TRUE(waitUntil([&t] { return t.dialog->updateButton()->isEnabled(); }, 20000))
             << "the dock plugged in again was not read by the dialog's own ticks";
     },
     true, QString(), QString()},
    {"DockBusy",
     [](GreyStartButton& t) {
         t.offer();
         t.dock = t.plugDock({{0, 0x305}});
         for (int sub = 0; sub < SimulatedDock::SubIndexCount; ++sub)
             t.dock->setBusy(0, sub, 1000);
         t.open();
         t.tick();
     },
     false, QString::fromUtf8("正在读取充电板上的节点，请稍候……"), White,
     QString::fromUtf8("正在读取充电板上的节点，请稍候……")},
    // The service answered; its versions are taken at the next tick.
    {"AnswerBeforeItsTick",
     [](GreyStartButton& t) {
         t.offer();
         t.dock = t.plugDock({{0, 0x305}});
         t.open();
         t.tick();
         ASSERT_TRUE(t.answered());
     },
     false, QString::fromUtf8("正在查询可更新的版本，请稍候……"), White,
     QString::fromUtf8("正在查询可更新的版本，请稍候……")},
    // The update told, the dock answering at once: the button waits for the tick that lists the
    // nodes again.
    {"UpdatedBeforeTheNextTick",
     [](GreyStartButton& t) {
         const QByteArray document = firmwareDocument(firmwareImage(800, 13), firmwareImage(120, 14));
         offerFirmware(t.server, document);
         t.dock = t.plugDock({{0, 0x305}});
         t.openAndList();
         ASSERT_TRUE(t.dialog->updateButton()->isEnabled());
         QTest::mouseClick(t.dialog->updateButton(), Qt::LeftButton);
         ASSERT_TRUE(t.answered());
     },
     false, FirmwareStatus::updated(), Green, QString::fromUtf8("正在重新读取充电板上的节点，请稍候……")},
};

INSTANTIATE_TEST_SUITE_P(DockStates, GreyStartButton, ::testing::ValuesIn(greyButtonCases),
                         [](const ::testing::TestParamInfo<GreyButtonCase>& info) {
                             return info.param.name;
                         });

int main(int argc, char** argv) {
    return runTestsAsTheProgramLooks(argc, argv);
}
