#include "ActorDetailWidget.h"
#include "ConnectionEntry.h"
#include "GlobalObjectManage.h"
#include "ModelConnection.h"
#include "SimulatedReceiver.h"
#include "SimulatedUsb.h"
#include "WaitUntil.h"
#include "frameDataBuffer.h"
#include "tvusb.h"
#include "tvusbRecords.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <vector>

namespace {

// The standard template: 17 body rows, then 16 finger rows of sensor types 18..33.
const char* const StandardTemplate = "Resources/Templates/stdBipedModel.mcc";
const char* const IconNames[] = {"nodeLinked", "nodeNotLinked", "inMagnetic", "notInMagnetic"};

QString sourceDir() {
    return qEnvironmentVariable("BW_SOURCE_DIR");
}

// The run-time files the widget reads from its working folder.
void installResources() {
    QDir().mkpath("Resources/Templates");
    QDir().mkpath("Resources/Images");
    QFile::copy(sourceDir() + "/" + StandardTemplate, StandardTemplate);
    for (const char* name : IconNames)
        QFile::copy(sourceDir() + "/Resources/Images/" + name + ".png",
                    QString("Resources/Images/") + name + ".png");
}

// Which of the four images an icon shows; "none" for an empty icon.
QString iconName(const QIcon& icon) {
    if (icon.isNull())
        return "none";
    // Premultiplied on both sides: the way back to straight alpha rounds by CPU.
    const QImage shown = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (const char* name : IconNames) {
        const QImage image = QImage(QString("Resources/Images/") + name + ".png")
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (image == shown)
            return name;
    }
    return "other";
}

QTreeWidget* treeOf(const ActorDetailWidget& w) {
    return w.findChild<QTreeWidget*>("modelNodeTreeWidget");
}
QAction* actionOf(const ActorDetailWidget& w, const char* name) {
    return w.findChild<QAction*>(name);
}

ConnectionEntry* entryOf(const QTreeWidgetItem* row) {
    return static_cast<ConnectionEntry*>(row->data(0, Qt::UserRole).value<void*>());
}

QSharedPointer<ModelConnection> bind(ActorDetailWidget& w, const char* file, uint package,
                                     int hasFingerNodes = 0) {
    auto connection = ModelConnection::create();
    connection->load(file);
    connection->dataPackageNumber = package;
    connection->hasFingerNodes = hasFingerNodes;
    w.setActor(connection);
    return connection;
}

SensorFrame frameOf(uint package, uint nodeByte) {
    SensorFrame f{};
    f.id = NodeAddress::make(package, nodeByte);
    f.flags = QuaternionGroupFlag;
    f.quat[0] = 1.0f;
    f.magneticNormal = 1;
    return f;
}

// What a row shows, and the link status of its entry.
struct RowState {
    QString text;
    QString icon;
    QString battery;
    int linkStatus;
    bool operator==(const RowState& o) const {
        return text == o.text && icon == o.icon && battery == o.battery && linkStatus == o.linkStatus;
    }
};
std::ostream& operator<<(std::ostream& os, const RowState& s) {
    return os << s.text.toStdString() << " " << s.icon.toStdString() << " " << s.battery.toStdString() << " "
              << s.linkStatus;
}

// Every row of the table, top-level rows first then each one's children, by a path such as "5"
// or "17.1".
std::map<std::string, RowState> snapshot(const ActorDetailWidget& w) {
    std::map<std::string, RowState> rows;
    std::function<void(QTreeWidgetItem*, const std::string&)> add = [&](QTreeWidgetItem* row,
                                                                        const std::string& path) {
        ConnectionEntry* entry = entryOf(row);
        rows[path] = {row->text(0), iconName(row->icon(1)), row->text(2), entry ? entry->linkStatus : -1};
        for (int i = 0; i < row->childCount(); ++i)
            add(row->child(i), path + "." + std::to_string(i));
    };
    QTreeWidget* tree = treeOf(w);
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        add(tree->topLevelItem(i), std::to_string(i));
    return rows;
}

// A right-click at the row's place; the menu that opens is read and closed. Returns its actions'
// texts, empty when no menu opened.
QStringList rightClick(ActorDetailWidget& w, QTreeWidgetItem* row, QPoint at = QPoint()) {
    QTreeWidget* tree = treeOf(w);
    const QPoint pos = row ? tree->visualItemRect(row).center() : at;
    QStringList texts;
    QTimer closer;
    closer.setSingleShot(true);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions())
                texts << a->text();
            menu->close();
        }
    });
    closer.start(0);
    emit tree->customContextMenuRequested(pos);
    closer.stop();
    return texts;
}

class ActorDetailWidgetTest : public ::testing::Test {
protected:
    void SetUp() override { GlobalObjectManage::instance()->frameBuffer = &hub; }
    void TearDown() override { GlobalObjectManage::instance()->frameBuffer = nullptr; }

    void store(uint package, std::initializer_list<uint> nodeBytes) {
        for (uint b : nodeBytes)
            hub.onRecNewUsbData(frameOf(package, b));
    }
    // A suit of 17 body nodes and two finger nodes, on the standard template.
    QSharedPointer<ModelConnection> bindFingerSuit(ActorDetailWidget& w, uint package) {
        for (uint n = 0; n < 17; ++n)
            hub.onRecNewUsbData(frameOf(package, n));
        store(package, {0x40 | 17, 0x40 | 19});
        return bind(w, StandardTemplate, package);
    }

    frameDataBuffer hub;
};

} // namespace

TEST_F(ActorDetailWidgetTest, FormBeforeBinding) {
    ActorDetailWidget w;
    EXPECT_EQ(w.windowTitle(), QString("ActorDetailWidget"));
    EXPECT_EQ(w.size(), QSize(169, 593));
    EXPECT_EQ(w.package(), 999u);
    EXPECT_FALSE(w.magneticMode());
    EXPECT_FALSE(w.hasFingerGroup());
    QTreeWidget* tree = treeOf(w);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    const QStringList header = {tree->headerItem()->text(0), tree->headerItem()->text(1),
                                tree->headerItem()->text(2)};
    EXPECT_EQ(header, QStringList({QString::fromUtf8("部   位"), QString::fromUtf8("连接"),
                                   QString::fromUtf8("电量")}));
    EXPECT_FALSE(tree->isHeaderHidden());
    EXPECT_EQ(tree->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(tree->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_EQ(actionOf(w, "shutdownAction")->text(), QString::fromUtf8("关机"));
    EXPECT_EQ(actionOf(w, "showAngleAction")->text(), QString::fromUtf8("欧拉角"));
    // Connected by signature elsewhere; the order of the slots is part of the class.
    const QMetaObject& meta = ActorDetailWidget::staticMetaObject;
    const int first = meta.indexOfSlot("onShowAngle()");
    ASSERT_GE(first, meta.methodOffset());
    EXPECT_EQ(meta.indexOfSlot("onShutDownNode()"), first + 1);
    EXPECT_EQ(meta.indexOfSlot("onNodeOperatorMenu(QPoint)"), first + 2);
}

// Node n stands on top-level row n: the row of the entry of sensor type n + 1.
TEST_F(ActorDetailWidgetTest, StandardTemplateGivesBodyNodeNOnRowN) {
    ActorDetailWidget w;
    auto connection = bind(w, StandardTemplate, 3);
    EXPECT_EQ(w.package(), 3u);
    QTreeWidget* tree = treeOf(w);
    ASSERT_EQ(tree->topLevelItemCount(), 17);
    for (int n = 0; n < 17; ++n) {
        SCOPED_TRACE(n);
        QTreeWidgetItem* row = tree->topLevelItem(n);
        ASSERT_NE(entryOf(row), nullptr);
        EXPECT_EQ(entryOf(row), connection->findEntry(uint(n) + 1));
        EXPECT_EQ(row->text(0), connection->findEntry(uint(n) + 1)->nodeName);
        EXPECT_EQ(iconName(row->icon(1)), "nodeNotLinked");
        EXPECT_EQ(row->text(2), QString("0%"));
        EXPECT_EQ(row->sizeHint(0), QSize(50, 23));
        EXPECT_EQ(row->sizeHint(1), QSize(45, 23));
        EXPECT_EQ(row->childCount(), 0);
        EXPECT_EQ(w.nodeRow(NodeAddress::make(3, uint(n))), row);
    }
    EXPECT_EQ(tree->topLevelItem(5)->text(0), QString::fromUtf8("左前臂"));
    // The form's widths, or more where this font's header text needs it (whether every text
    // shows in the program's own font is the screen sweep's).
    const int formWidths[] = {70, 35, 50};
    const QFontMetrics headerFont(tree->header()->font());
    for (int c = 0; c < 3; ++c) {
        EXPECT_GE(tree->columnWidth(c), formWidths[c]) << c;
        EXPECT_GE(tree->columnWidth(c), headerFont.horizontalAdvance(tree->headerItem()->text(c))) << c;
    }
    EXPECT_EQ(w.tableWidth(),
              2 * tree->frameWidth() + tree->columnWidth(0) + tree->columnWidth(1) + tree->columnWidth(2));
}

// The finger group follows from the frames the hub holds for the package at binding time.
TEST_F(ActorDetailWidgetTest, FingerGroupWhenAnyStoredFrameIsAFingerNode) {
    const struct {
        const char* what;
        std::vector<uint> bodyNodes;
        std::vector<uint> fingerBytes;
        uint framesPackage;
        int hasFingerNodesBefore;
        bool group;
        int hasFingerNodesAfter;
    } cases[] = {
        {"no frame stored", {}, {}, 4, 1, false, 1},
        {"frames of another package only", {0, 1, 2}, {0x40 | 17}, 5, 1, false, 1},
        {"body nodes only", {0, 1, 2, 16}, {}, 4, 1, false, 0},
        {"body and finger nodes", {0, 1, 2, 16}, {0x40 | 17, 0x40 | 19}, 4, 0, true, 1},
        {"finger nodes only", {}, {0x40 | 18}, 4, 0, true, 1},
        // Kind 10 is no finger node.
        {"other node kind", {0, 1}, {0x80 | 17}, 4, 1, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        frameDataBuffer caseHub;
        GlobalObjectManage::instance()->frameBuffer = &caseHub;
        for (uint n : c.bodyNodes)
            caseHub.onRecNewUsbData(frameOf(c.framesPackage, n));
        for (uint b : c.fingerBytes)
            caseHub.onRecNewUsbData(frameOf(c.framesPackage, b));
        ActorDetailWidget w;
        auto connection = bind(w, StandardTemplate, 4, c.hasFingerNodesBefore);
        GlobalObjectManage::instance()->frameBuffer = &hub;
        EXPECT_EQ(connection->hasFingerNodes, c.hasFingerNodesAfter);
        EXPECT_EQ(w.hasFingerGroup(), c.group);
        QTreeWidget* tree = treeOf(w);
        ASSERT_EQ(tree->topLevelItemCount(), c.group ? 18 : 17);
        for (int n = 0; n < 17; ++n)
            EXPECT_EQ(entryOf(tree->topLevelItem(n)), connection->findEntry(uint(n) + 1)) << n;
        if (!c.group)
            continue;
        QTreeWidgetItem* group = tree->topLevelItem(17);
        EXPECT_EQ(group->text(0), QString::fromUtf8("手  指"));
        EXPECT_EQ(entryOf(group), nullptr);
        EXPECT_TRUE(group->icon(1).isNull());
        ASSERT_EQ(group->childCount(), 16);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(entryOf(group->child(i)), connection->findEntry(18 + uint(i))) << i;
        EXPECT_EQ(group->child(0)->text(0), QString::fromUtf8("左拇指"));
        EXPECT_EQ(group->child(15)->text(0), QString::fromUtf8("右中指2"));
    }
}

// A finger node shares its node number with a body node; each row listens to its own node kind.
TEST_F(ActorDetailWidgetTest, StatusesReachOnlyTheRowOfTheirNodeKind) {
    ActorDetailWidget w;
    bindFingerSuit(w, 4);
    ASSERT_TRUE(w.hasFingerGroup());
    const uint body5 = NodeAddress::make(4, 5);
    const uint finger5 = NodeAddress::make(4, 0x40 | 5);    // no finger row has sensor type 6
    const uint finger17 = NodeAddress::make(4, 0x40 | 17);  // the finger row of sensor type 18
    const uint finger19 = NodeAddress::make(4, 0x40 | 19);  // sensor type 20
    const uint otherKind5 = NodeAddress::make(4, 0x80 | 5); // neither body nor finger
    const struct {
        const char* what;
        std::function<void()> call;
        std::map<std::string, RowState> changes; // rows whose state changes, with the new state
    } steps[] = {
        {"body link", [&] { w.setNodeLinkStatusOf(body5, 1); }, {{"5", {"左前臂", "nodeLinked", "0%", 1}}}},
        {"finger link of node 5", [&] { w.setNodeLinkStatusOf(finger5, 0); }, {}},
        {"finger battery of node 5", [&] { w.setNodeBatteryOf(finger5, 55); }, {}},
        {"finger magnetic of node 5", [&] { w.setNodeMagneticStatusOf(finger5, true); }, {}},
        {"other kind", [&] { w.setNodeLinkStatusOf(otherKind5, 0); }, {}},
        {"finger link",
         [&] { w.setNodeLinkStatusOf(finger17, 1); },
         {{"17.0", {"左拇指", "nodeLinked", "0%", 1}}}},
        {"finger battery",
         [&] { w.setNodeBatteryOf(finger19, 42); },
         {{"17.2", {"左中指", "nodeNotLinked", "42%", 0}}}},
        {"finger magnetic",
         [&] { w.setNodeMagneticStatusOf(finger17, true); },
         {{"17.0", {"左拇指", "inMagnetic", "0%", 1}}}},
        {"body battery",
         [&] { w.setNodeBatteryOf(body5, 101); },
         {{"5", {"左前臂", "nodeLinked", "充电中", 1}}}},
        // Top-level row 17 is the finger group, which no status reaches.
        {"body node 17", [&] { w.setNodeLinkStatusOf(NodeAddress::make(4, 17), 1); }, {}},
        {"body form, group row", [&] { w.setNodeLinkStatus(17, 1); }, {}},
        {"body form, no row", [&] { w.setNodeLinkStatus(40, 1); }, {}},
        {"body form, negative", [&] { w.setNodeMagneticStatus(-1, true); }, {}},
        {"body form", [&] { w.setNodeLinkStatus(5, 0); }, {{"5", {"左前臂", "nodeNotLinked", "充电中", 0}}}},
        {"body form, magnetic",
         [&] { w.setNodeMagneticStatus(5, true); },
         {{"5", {"左前臂", "inMagnetic", "充电中", 0}}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        auto expected = snapshot(w);
        for (const auto& change : step.changes) {
            ASSERT_EQ(expected.count(change.first), 1u);
            expected[change.first] = change.second;
        }
        step.call();
        EXPECT_EQ(snapshot(w), expected);
    }
}

TEST_F(ActorDetailWidgetTest, BatteryTexts) {
    ActorDetailWidget w;
    bindFingerSuit(w, 4);
    QTreeWidgetItem* row = treeOf(w)->topLevelItem(2);
    const struct {
        uint battery;
        const char* text;
    } cases[] = {{101, "充电中"}, {0, "0%"}, {100, "100%"}, {7, "7%"}, {102, "102%"}};
    for (const auto& c : cases) {
        w.setNodeBattery(c.battery, row);
        EXPECT_EQ(row->text(2), QString::fromUtf8(c.text)) << c.battery;
    }
    // Rows without an entry are left alone.
    QTreeWidgetItem* group = treeOf(w)->topLevelItem(17);
    w.setNodeBattery(50, group);
    EXPECT_EQ(group->text(2), QString());
    w.setNodeBattery(50, nullptr);
}

// The display switch resets the first 17 rows' icons; the node signals take over afterwards.
TEST_F(ActorDetailWidgetTest, MagneticDisplayHeaderAndIcons) {
    ActorDetailWidget w;
    bindFingerSuit(w, 4);
    QTreeWidget* tree = treeOf(w);
    w.setNodeLinkStatus(3, 1);
    w.setShowMagnetic(true);
    EXPECT_TRUE(w.magneticMode());
    EXPECT_EQ(tree->headerItem()->text(1), QString::fromUtf8("磁干扰"));
    for (int n = 0; n < 17; ++n)
        EXPECT_EQ(iconName(tree->topLevelItem(n)->icon(1)), "notInMagnetic") << n;
    EXPECT_TRUE(tree->topLevelItem(17)->icon(1).isNull());
    w.setNodeMagneticStatus(6, true);
    EXPECT_EQ(iconName(tree->topLevelItem(6)->icon(1)), "inMagnetic");
    EXPECT_EQ(entryOf(tree->topLevelItem(6))->linkStatus, 0) << "the magnetic state is not the link";
    EXPECT_EQ(entryOf(tree->topLevelItem(3))->linkStatus, 1);

    w.setShowMagnetic(false);
    EXPECT_FALSE(w.magneticMode());
    EXPECT_EQ(tree->headerItem()->text(1), QString::fromUtf8("连接"));
    for (int n = 0; n < 17; ++n)
        EXPECT_EQ(iconName(tree->topLevelItem(n)->icon(1)), "nodeLinked") << n;
    w.setNodeLinkStatus(6, 0);
    EXPECT_EQ(iconName(tree->topLevelItem(6)->icon(1)), "nodeNotLinked");
}

// The table has no scroll bar: at the height it asks for, every shown row is inside it, the
// finger rows too, and it asks anew (and says so) when the finger group opens or closes.
TEST_F(ActorDetailWidgetTest, TheTableAsksForTheHeightOfItsShownRows) {
    ActorDetailWidget w;
    QSignalSpy changed(&w, &ActorDetailWidget::heightChanged);
    bindFingerSuit(w, 4);
    QTreeWidget* tree = treeOf(w);
    auto fitsEveryRow = [&] {
        w.resize(w.width(), w.sizeHint().height());
        w.show();
        QCoreApplication::processEvents();
        int shown = 0;
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            const QRect rect = tree->visualItemRect(*it);
            if (rect.isEmpty())
                continue;
            ++shown;
            EXPECT_LE(rect.bottom(), tree->viewport()->rect().bottom()) << qPrintable((*it)->text(0));
        }
        return shown;
    };
    ASSERT_TRUE(tree->topLevelItem(17)->isExpanded());
    EXPECT_EQ(fitsEveryRow(), 17 + 1 + 16);
    const int open = w.sizeHint().height();
    const int before = changed.count();
    EXPECT_GE(before, 1);

    tree->topLevelItem(17)->setExpanded(false);
    EXPECT_EQ(changed.count(), before + 1);
    EXPECT_LT(w.sizeHint().height(), open - 15 * 23);
    EXPECT_GE(w.sizeHint().height(), ActorDetailWidget::FormTableHeight);
    EXPECT_EQ(fitsEveryRow(), 17 + 1);
}

TEST_F(ActorDetailWidgetTest, ContextMenuOnARowAndTheAngleRequest) {
    ActorDetailWidget w;
    bindFingerSuit(w, 4);
    w.show();
    QTreeWidget* tree = treeOf(w);
    QSignalSpy angle(&w, &ActorDetailWidget::showAngleRequested);

    EXPECT_EQ(rightClick(w, tree->topLevelItem(5)),
              QStringList({QString::fromUtf8("关机"), QString::fromUtf8("欧拉角")}));
    actionOf(w, "showAngleAction")->trigger();
    ASSERT_EQ(angle.count(), 1);
    EXPECT_EQ(angle.at(0), (QList<QVariant>{NodeAddress::make(4, 5), QString::fromUtf8("左前臂")}));

    // Finger row, finger group: no request.
    for (QTreeWidgetItem* row : {tree->topLevelItem(17)->child(1), tree->topLevelItem(17)}) {
        EXPECT_EQ(rightClick(w, row).size(), 2);
        actionOf(w, "showAngleAction")->trigger();
    }
    // Below the last row: no menu, and no row remembered. The sixteen finger rows reach past the
    // widget's height, so the group is folded to leave room below it.
    tree->topLevelItem(17)->setExpanded(false);
    const QRect last = tree->visualItemRect(tree->topLevelItem(17));
    ASSERT_LT(last.bottom() + 10, tree->viewport()->height());
    EXPECT_TRUE(rightClick(w, nullptr, QPoint(10, last.bottom() + 10)).isEmpty());
    actionOf(w, "showAngleAction")->trigger();
    EXPECT_EQ(angle.count(), 1);

    // The placeholder actor asks for nothing.
    ActorDetailWidget placeholder;
    bind(placeholder, StandardTemplate, NodeAddress::NoDevicePackage);
    placeholder.show();
    QSignalSpy placeholderAngle(&placeholder, &ActorDetailWidget::showAngleRequested);
    rightClick(placeholder, treeOf(placeholder)->topLevelItem(5));
    actionOf(placeholder, "showAngleAction")->trigger();
    EXPECT_EQ(placeholderAngle.count(), 0);
}

namespace {

// The node table against a simulated receiver that hears the suit (and one of package 999, so a
// command to the placeholder's nodes would not be dropped by the device library either).
class ActorDetailShutDownTest : public ActorDetailWidgetTest {
protected:
    static constexpr uint Package = 4;
    static constexpr uint ProbeNode = 60;

    void SetUp() override {
        ActorDetailWidgetTest::SetUp();
        SimulatedUsb::instance().reset();
        SimulatedUsb::instance().setTimeoutScale(0.05);
        receiver = std::make_shared<SimulatedReceiver>(1, 1, SimulatedReceiver::Pacing::RealTime);
        receiver->addSuit(SimulatedSuit(Package, SimulatedSuit::bodyNodes(3)));
        receiver->addSuit(SimulatedSuit(NodeAddress::NoDevicePackage, SimulatedSuit::bodyNodes(3)));
        receiver->setHonourShutDown(false);
        SimulatedUsb::instance().plug(receiver);
        usb.initUSB();
        GlobalObjectManage::instance()->usbDevice = &usb;
        // The reader forwards a command only once it has heard the package: probe both until one
        // of each arrives.
        for (uint probe : {NodeAddress::make(Package, ProbeNode),
                           NodeAddress::make(NodeAddress::NoDevicePackage, ProbeNode)}) {
            ASSERT_TRUE(waitUntil([&] {
                usb.closeNode(probe);
                return waitUntil([&] { return commandsTo(probe) > 0; }, 100);
            })) << probe;
        }
    }
    void TearDown() override {
        GlobalObjectManage::instance()->usbDevice = nullptr;
        usb.stopUSB();
        SimulatedUsb::instance().unplugAll();
        SimulatedUsb::instance().reset();
        ActorDetailWidgetTest::TearDown();
    }

    // Power-off commands (command 3) the receiver got, by target, in order; with the probes
    // unless asked for.
    std::vector<uint> closeTargets(bool withProbes = false) const {
        std::vector<uint> targets;
        for (const auto& c : receiver->receivedCommands()) {
            if (c.size() < 12 || c[7] != 3)
                continue;
            const uint target = uint(c[8]) | uint(c[9]) << 8 | uint(c[10]) << 16 | uint(c[11]) << 24;
            if (withProbes || NodeAddress::nodeNumber(target) != ProbeNode)
                targets.push_back(target);
        }
        return targets;
    }
    size_t commandsTo(uint target) const {
        const auto t = closeTargets(true);
        return size_t(std::count(t.begin(), t.end(), target));
    }
    // Waits until `target` got at least 15 commands, then long enough for the rest of its run.
    void waitForRunOf(uint target) {
        ASSERT_TRUE(waitUntil([&] { return commandsTo(target) >= 15; }));
        settle(400);
    }

    tvusb usb;
    std::shared_ptr<SimulatedReceiver> receiver;
};

} // namespace

// About twenty commands, one per 30 ms for 600 ms, while the event loop keeps running: the
// request returns before the first command, and a 5 ms timer ticks on meanwhile.
TEST_F(ActorDetailShutDownTest, SwitchingOffANodeRepeatsTheCommandWithoutBlocking) {
    ActorDetailWidget w;
    bind(w, StandardTemplate, Package);
    w.show();
    rightClick(w, treeOf(w)->topLevelItem(5));
    const uint target = NodeAddress::make(Package, 5);
    int ticks = 0;
    QTimer counter;
    QObject::connect(&counter, &QTimer::timeout, [&] { ++ticks; });
    counter.start(5);

    actionOf(w, "shutdownAction")->trigger();
    EXPECT_EQ(commandsTo(target), 0u) << "nothing is sent before the first interval";
    ASSERT_TRUE(waitUntil([&] { return commandsTo(target) >= 15; }));
    EXPECT_GE(ticks, 20) << "the event loop ran while the commands went out";
    settle(400);
    EXPECT_LE(commandsTo(target), 21u);
    const size_t total = closeTargets().size();
    settle(100);
    EXPECT_EQ(closeTargets().size(), total) << "the run has ended";
}

// A second node waits until the first node's run has ended; asking again for a node that is
// running or waiting adds nothing.
TEST_F(ActorDetailShutDownTest, ASecondRequestWaitsItsTurn) {
    ActorDetailWidget w;
    bind(w, StandardTemplate, Package);
    w.show();
    QTreeWidget* tree = treeOf(w);
    for (int row : {5, 7, 5, 7}) {
        rightClick(w, tree->topLevelItem(row));
        actionOf(w, "shutdownAction")->trigger();
    }
    const uint first = NodeAddress::make(Package, 5);
    const uint second = NodeAddress::make(Package, 7);
    waitForRunOf(second);
    const std::vector<uint> targets = closeTargets();
    std::vector<uint> runs; // the targets with repeats folded
    for (uint t : targets)
        if (t == first || t == second)
            if (runs.empty() || runs.back() != t)
                runs.push_back(t);
    EXPECT_EQ(runs, (std::vector<uint>{first, second}));
    EXPECT_GE(commandsTo(first), 15u);
    EXPECT_LE(commandsTo(first), 21u);
    EXPECT_LE(commandsTo(second), 21u);
}

// "关机" acts only on a body row of a real suit. The last request, on a body row, shows that the
// commands would have arrived.
TEST_F(ActorDetailShutDownTest, SwitchingOffFingerRowsGroupRowOrThePlaceholderDoesNothing) {
    ActorDetailWidget fingers;
    bindFingerSuit(fingers, Package);
    fingers.show();
    ActorDetailWidget placeholder;
    bind(placeholder, StandardTemplate, NodeAddress::NoDevicePackage);
    placeholder.show();
    QTreeWidget* tree = treeOf(fingers);
    const struct {
        const char* what;
        ActorDetailWidget* widget;
        QTreeWidgetItem* row;
    } cases[] = {
        {"finger row", &fingers, tree->topLevelItem(17)->child(0)},
        {"finger group", &fingers, tree->topLevelItem(17)},
        {"placeholder", &placeholder, treeOf(placeholder)->topLevelItem(5)},
    };
    const size_t before = closeTargets().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rightClick(*c.widget, c.row);
        actionOf(*c.widget, "shutdownAction")->trigger();
    }
    rightClick(fingers, tree->topLevelItem(2));
    actionOf(fingers, "shutdownAction")->trigger();
    const uint body = NodeAddress::make(Package, 2);
    waitForRunOf(body);
    const std::vector<uint> targets = closeTargets();
    for (size_t i = before; i < targets.size(); ++i)
        EXPECT_EQ(targets[i], body) << i;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    installResources();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
