/*
 * Shows one actor's nodes in a tree that does not scroll. setActor builds a top-level row for each
 * body entry and, when the hub's frames include a finger node, a finger group with the finger
 * entries beneath it. Each row keeps a pointer to its ConnectionEntry, which the status setters
 * and the context-menu actions read back through entryOf. The setters take either a top-level row
 * index or a device address, which nodeRow resolves. The shut-down action repeats closeNode on a
 * timer for a fixed time and queues further nodes. fitColumns and fitHeight size the table to its
 * texts and rows.
 */
#include "ActorDetailWidget.h"
#include "ui_ActorDetailWidget.h"

#include "ConnectionEntry.h"
#include "GlobalObjectManage.h"
#include "HeaderFit.h"
#include "ModelConnection.h"
#include "SharedDefs.h"
#include "frameDataBuffer.h"
#include "tvusb.h"
#include "tvusbRecords.h"

#include <QCursor>
#include <QHeaderView>
#include <QMenu>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {
// GBK bytes of the texts built here.
const char FingerGroupText[] = "\xCA\xD6\x20\x20\xD6\xB8"; // "手  指"
const char ChargingText[] = "\xB3\xE4\xB5\xE7\xD6\xD0";    // "充电中"
const char MagneticHeader[] = "\xB4\xC5\xB8\xC9\xC8\xC5";  // "磁干扰"
const char LinkHeader[] = "\xC1\xAC\xBD\xD3";              // "连接"

// A battery reading of exactly this value is shown as the charging text instead of a percentage.
constexpr uint ChargingBattery = 101;
constexpr int BodyRowsReset = 17; // rows whose icon the display switch resets
constexpr uint FirstFingerSensorType = 18;
constexpr uint LastFingerSensorType = 33;

// This range is inclusive: sensor types 18 through 33 go under the finger group.
bool isFingerEntry(const ConnectionEntry* entry) {
    return entry->sensorType >= FirstFingerSensorType && entry->sensorType <= LastFingerSensorType;
}

// A missing file gives an empty icon rather than an icon that draws nothing.
QIcon iconFrom(const char* path) {
    const QPixmap pixmap(QString::fromLatin1(path));
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}
} // namespace

ActorDetailWidget::ActorDetailWidget(QWidget* parent)
    : QWidget(parent), ui(new Ui::ActorDetailWidget), packageNumber(NodeAddress::NoDevicePackage) {
    ui->setupUi(this);
    linkedIcon = iconFrom("./Resources/Images/nodeLinked.png");
    notLinkedIcon = iconFrom("./Resources/Images/nodeNotLinked.png");
    inMagneticIcon = iconFrom("./Resources/Images/inMagnetic.png");
    notInMagneticIcon = iconFrom("./Resources/Images/notInMagnetic.png");
    // Precise timing keeps the repeated closeNode commands at the set interval.
    shutDownTimer.setTimerType(Qt::PreciseTimer);
    shutDownTimer.setInterval(ShutDownIntervalMs);
    connect(&shutDownTimer, &QTimer::timeout, this, &ActorDetailWidget::onShutDownTick);
    connect(ui->showAngleAction, &QAction::triggered, this, &ActorDetailWidget::onShowAngle);
    connect(ui->shutdownAction, &QAction::triggered, this, &ActorDetailWidget::onShutDownNode);
    connect(ui->modelNodeTreeWidget, &QWidget::customContextMenuRequested, this,
            &ActorDetailWidget::onNodeOperatorMenu);
    // The table does not scroll: opening or closing the finger rows changes its height.
    connect(ui->modelNodeTreeWidget, &QTreeWidget::itemExpanded, this, &ActorDetailWidget::fitHeight);
    connect(ui->modelNodeTreeWidget, &QTreeWidget::itemCollapsed, this, &ActorDetailWidget::fitHeight);
}

ActorDetailWidget::~ActorDetailWidget() {
    delete ui;
}

void ActorDetailWidget::setActor(QSharedPointer<ModelConnection> c) {
    QTreeWidget* tree = ui->modelNodeTreeWidget;
    // Scrolling is turned off so the tree never scrolls itself; fitHeight makes it tall enough for
    // all its rows instead.
    tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connection = c;
    // Columns are fitted even when c is null, from the header and whatever rows the tree already
    // holds.
    fitColumns();
    if (!connection)
        return;
    packageNumber = connection->dataPackageNumber;

    // Any finger-node frame tells: the suit's body nodes come first in address order, so the
    // lowest frame alone would never be a finger node's.
    bool prepareFingers = false;
    // Without a frame buffer, or with no frames for this package, no finger group is made and
    // hasFingerNodes keeps its previous value.
    if (frameDataBuffer* hub = GlobalObjectManage::instance()->frameBuffer) {
        // The buffer is sized to the hub's per-package maximum, and count is read back as the
        // number of frames filled.
        std::vector<SensorFrame> frames(frameDataBuffer::MaxFramesPerPackage);
        uint count = 0;
        hub->copySuitFrames(packageNumber, frames.data(), uint(frames.size()), count, true);
        if (count > 0) {
            for (uint i = 0; i < count && !prepareFingers; ++i)
                prepareFingers = NodeAddress::isFinger(frames[i].id);
            connection->hasFingerNodes = prepareFingers ? 1 : 0;
        }
    }
    std::unique_ptr<QTreeWidgetItem> group;
    if (prepareFingers)
        group.reset(new QTreeWidgetItem(QStringList() << fromGbk(FingerGroupText)));

    // Finger entries are dropped when no finger frame was seen. Body entries keep the connection's
    // order, which is also the top-level index that bodyRow uses.
    for (ConnectionEntry* entry : connection->entries()) {
        if (!isFingerEntry(entry))
            tree->addTopLevelItem(makeNodeItem(entry));
        else if (group)
            group->addChild(makeNodeItem(entry));
    }
    if (group) {
        // The tree takes the group over, and fingerGroup keeps a plain pointer to it for nodeRow.
        fingerGroup = group.release();
        tree->addTopLevelItem(fingerGroup);
        fingerGroup->setExpanded(true);
    }
    // The columns are fitted again now that the rows' texts exist, and the height then follows
    // from the rows.
    fitColumns();
    fitHeight();
}

// As tall as its rows: the table has no scroll bar, and the actor list around it scrolls.
void ActorDetailWidget::fitHeight() {
    QTreeWidget* tree = ui->modelNodeTreeWidget;
    tree->ensurePolished();
    // Each shown row is as tall as its tallest cell, as the tree lays it out.
    const QAbstractItemModel* model = tree->model();
    // std::function lets the lambda call itself for expanded children; children of collapsed rows
    // add nothing.
    std::function<int(const QModelIndex&)> rowsOf = [&](const QModelIndex& parent) {
        int height = 0;
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex index = model->index(r, 0, parent);
            int row = 0;
            for (int c = 0; c < model->columnCount(parent); ++c)
                row = std::max({row, tree->sizeHintForIndex(index.siblingAtColumn(c)).height(),
                                index.siblingAtColumn(c).data(Qt::SizeHintRole).toSize().height()});
            height += row;
            if (tree->isExpanded(index))
                height += rowsOf(index);
        }
        return height;
    };
    const int rows = rowsOf(QModelIndex());
    const int header = tree->header()->isHidden() ? 0 : tree->header()->sizeHint().height();
    // Example: 17 rows of 23 pixels, a 25-pixel header and a 1-pixel frame give 391 + 25 + 2 =
    // 418, unless FormTableHeight is larger.
    const int need = std::max(FormTableHeight, rows + header + 2 * tree->frameWidth());
    // An unchanged height returns before emitting, so an expand or collapse that changes nothing
    // does not make the actor list lay out again.
    if (tree->minimumHeight() == need)
        return;
    // Its least height, and so the height the actor list gives its row.
    tree->setMinimumHeight(need);
    // With no scroll bar, content scrolled down would hide the top rows, so the view is put back
    // at 0.
    tree->verticalScrollBar()->setValue(0);
    emit heightChanged();
}

// The columns keep the widths of the form where their texts fit; the finger names, indented
// under their group, and "充电中" need more in a CJK font.
void ActorDetailWidget::fitColumns() {
    QTreeWidget* tree = ui->modelNodeTreeWidget;
    tree->ensurePolished(); // the theme's font
    const QFontMetrics fm(tree->font());
    // Two focus-frame margins plus one pixel on each side, added to every measured text.
    const int margin = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
    auto headerNeed = [tree](int column) { return headerSectionNeed(tree->header(), column); };
    // 70, 35 and 50 are the lowest widths for columns 0, 1 and 2; the header text or the rows can
    // only widen them.
    int names = std::max(70, headerNeed(0));
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = tree->topLevelItem(i);
        names = std::max(names, fm.horizontalAdvance(row->text(0)) + margin);
        for (int c = 0; c < row->childCount(); ++c)
            names =
                std::max(names, tree->indentation() + fm.horizontalAdvance(row->child(c)->text(0)) + margin);
    }
    // Column 2 fits the widest of its header, the charging text and "100%".
    const int battery = std::max({50, headerNeed(2), fm.horizontalAdvance(fromGbk(ChargingText)) + margin,
                                  fm.horizontalAdvance(QStringLiteral("100%")) + margin});
    tree->setColumnWidth(0, names);
    tree->setColumnWidth(1, std::max(35, headerNeed(1)));
    tree->setColumnWidth(2, battery);
}

// The width that shows every column unclipped: the column widths plus the frame on both sides.
int ActorDetailWidget::tableWidth() const {
    const QTreeWidget* tree = ui->modelNodeTreeWidget;
    int width = 2 * tree->frameWidth();
    for (int c = 0; c < tree->columnCount(); ++c)
        width += tree->columnWidth(c);
    return width;
}

QTreeWidgetItem* ActorDetailWidget::makeNodeItem(ConnectionEntry* entry) {
    auto* row = new QTreeWidgetItem;
    row->setText(0, entry->nodeName);
    // The row stores a raw pointer to the entry, so the entry must outlive the row; entryOf reads
    // it back.
    row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(entry)));
    row->setSizeHint(0, QSize(50, 23));
    // Each row starts at 0% and with the link icon of the entry's current state.
    row->setIcon(1, entry->linkStatus != 0 ? linkedIcon : notLinkedIcon);
    row->setSizeHint(1, QSize(45, 23));
    row->setText(2, QStringLiteral("0%"));
    row->setSizeHint(2, QSize(50, 23));
    return row;
}

ConnectionEntry* ActorDetailWidget::entryOf(const QTreeWidgetItem* row) const {
    return row ? static_cast<ConnectionEntry*>(row->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

QTreeWidgetItem* ActorDetailWidget::bodyRow(int node) const {
    QTreeWidgetItem* row = ui->modelNodeTreeWidget->topLevelItem(node);
    // Returns null for an index past the last row and for the finger group row, whose item carries
    // no entry.
    return entryOf(row) ? row : nullptr;
}

int ActorDetailWidget::bodyNodeOf(QTreeWidgetItem* row) const {
    // Finger rows sit under the group and have no body index, so -1 keeps them out of the menu
    // actions.
    if (!entryOf(row) || row->parent())
        return -1;
    return ui->modelNodeTreeWidget->indexOfTopLevelItem(row);
}

QTreeWidgetItem* ActorDetailWidget::nodeRow(uint address) const {
    const uint node = NodeAddress::nodeNumber(address);
    // Example: a finger-kind address with node number 17 finds the row whose entry has sensor type
    // 18, the first finger type.
    switch (NodeAddress::nodeKind(address)) {
    case 0:
        // Kind 0 addresses a body row, using the node number as its top-level index.
        return bodyRow(int(node));
    case NodeAddress::FingerKind:
        // The binding's own rule: a finger node drives the finger row of sensor type node + 1.
        if (fingerGroup) {
            for (int i = 0; i < fingerGroup->childCount(); ++i) {
                QTreeWidgetItem* row = fingerGroup->child(i);
                const ConnectionEntry* entry = entryOf(row);
                if (entry && entry->sensorType == node + 1)
                    return row;
            }
        }
        return nullptr;
    default:
        // Other kinds have no row, so every setter that goes through nodeRow ignores them.
        return nullptr;
    }
}

void ActorDetailWidget::setLinkIcon(QTreeWidgetItem* row, int status) {
    ConnectionEntry* entry = entryOf(row);
    if (!entry)
        return;
    // The entry's status changes along with the icon, so a row built for the entry later by
    // makeNodeItem shows the same state.
    entry->linkStatus = status;
    row->setIcon(1, status != 0 ? linkedIcon : notLinkedIcon);
}

void ActorDetailWidget::setMagneticIcon(QTreeWidgetItem* row, bool inStrongField) {
    // Column 1 shows either the link icon or the magnetic icon; this replaces whichever is shown
    // and leaves the entry unchanged.
    if (entryOf(row))
        row->setIcon(1, inStrongField ? inMagneticIcon : notInMagneticIcon);
}

void ActorDetailWidget::setNodeLinkStatus(int node, int status) {
    setLinkIcon(bodyRow(node), status);
}

void ActorDetailWidget::setNodeMagneticStatus(int node, bool inStrongField) {
    setMagneticIcon(bodyRow(node), inStrongField);
}

void ActorDetailWidget::setNodeBattery(uint battery, QTreeWidgetItem* row) {
    if (!entryOf(row))
        return;
    // Example: a reading of 87 shows "87%", and a reading of 101 shows the charging text.
    row->setText(2, battery == ChargingBattery ? fromGbk(ChargingText)
                                               : QString::number(battery) + QLatin1Char('%'));
}

void ActorDetailWidget::setNodeLinkStatusOf(uint address, int status) {
    setLinkIcon(nodeRow(address), status);
}

void ActorDetailWidget::setNodeMagneticStatusOf(uint address, bool inStrongField) {
    setMagneticIcon(nodeRow(address), inStrongField);
}

void ActorDetailWidget::setNodeBatteryOf(uint address, uint battery) {
    setNodeBattery(battery, nodeRow(address));
}

void ActorDetailWidget::setShowMagnetic(bool on) {
    magnetic = on;
    QTreeWidget* tree = ui->modelNodeTreeWidget;
    tree->headerItem()->setText(1, fromGbk(on ? MagneticHeader : LinkHeader));
    // Only the first 17 top-level rows are reset, to "not in field" or to "linked" whatever each
    // node's real link state is; finger rows under the group are not touched.
    for (int i = 0; i < BodyRowsReset && i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = tree->topLevelItem(i);
        if (entryOf(row))
            row->setIcon(1, on ? notInMagneticIcon : linkedIcon);
    }
}

void ActorDetailWidget::onNodeOperatorMenu(QPoint pos) {
    // The clicked row is kept for onShowAngle and onShutDownNode, which the menu's actions
    // trigger; a click on empty space opens no menu.
    menuItem = ui->modelNodeTreeWidget->itemAt(pos);
    if (!menuItem)
        return;
    QMenu menu(this);
    menu.addAction(ui->shutdownAction);
    menu.addAction(ui->showAngleAction);
    // exec blocks until the menu closes. The menu opens at the global cursor, because pos is in
    // the tree viewport's coordinates.
    menu.exec(QCursor::pos());
}

void ActorDetailWidget::onShowAngle() {
    const int node = bodyNodeOf(menuItem);
    if (node < 0 || packageNumber == NodeAddress::NoDevicePackage)
        return;
    // The address is package × 256 plus the body index, so package 3, node 5 gives 773.
    emit showAngleRequested(packageNumber * 256 + uint(node), menuItem->text(0));
}

void ActorDetailWidget::onShutDownNode() {
    const int node = bodyNodeOf(menuItem);
    if (node < 0 || packageNumber == NodeAddress::NoDevicePackage)
        return;
    const uint address = packageNumber * 256 + uint(node);
    // While a run is active, the address is queued once; a repeat request for the running node or
    // for a node already queued is ignored.
    if (shutDownTimer.isActive()) {
        // Each node keeps its whole run of commands; the one running is not cut short.
        if (address != shutDownAddress && !waitingShutDowns.contains(address))
            waitingShutDowns.append(address);
        return;
    }
    startShutDown(address);
}

void ActorDetailWidget::startShutDown(uint address) {
    // shutDownClock times the whole run, while shutDownTimer fires every ShutDownIntervalMs.
    shutDownAddress = address;
    shutDownClock.start();
    shutDownTimer.start();
}

void ActorDetailWidget::onShutDownTick() {
    if (tvusb* usb = GlobalObjectManage::instance()->usbDevice)
        usb->closeNode(shutDownAddress);
    if (shutDownClock.elapsed() < ShutDownDurationMs)
        return;
    shutDownTimer.stop();
    // Queued nodes then run one after another, in the order they were requested.
    if (!waitingShutDowns.isEmpty())
        startShutDown(waitingShutDowns.takeFirst());
}

// The meta-object code here rather than in the library's shared moc unit: only users of the node
// table then need the device library linked, not every user of the shell library.
#include "moc_ActorDetailWidget.cpp"
