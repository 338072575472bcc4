/*
 * Builds one actor per suit package and keeps the package-to-item map that reader threads search
 * under actorsLock. addActor makes the scene copy, the binding from the template, the tree row and
 * the node table, in that order, and publishes the item last with enterActor. removeActor undoes
 * this in reverse, taking the map entry out last. Node statuses from the frame hub are sent on to
 * the package's node table. A suit power-off and the swap between link and magnetic statuses are
 * also handled here.
 */
#include "ActorListDock.h"
#include "ui_ActorListDock.h"

#include "ActorDetailWidget.h"
#include "ActorModelCallback.h"
#include "AnimationReplay.h"
#include "BriefMutexLocker.h"
#include "GlobalObjectManage.h"
#include "MainView.h"
#include "ViewerWidget.h"
#include "frameDataBuffer.h"

#include "tvusb.h"
#include "tvusbRecords.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMutexLocker>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>

namespace {
const char* const ConnectionTemplate = "Resources/Templates/stdBipedModel.mcc";
}

ActorListDock::ActorListDock(QWidget* parent) : QDockWidget(parent), ui(new Ui::ActorListDock) {
    ui->setupUi(this);
    ui->magneticFiledAction->setChecked(false);
    // FrameSendAnimStatus carries a QVector<uint>, and Qt must know the type by name to queue that
    // argument across threads.
    qRegisterMetaType<QVector<uint>>("QVector<uint>");

    connect(ui->ActorTreeWidget, &QTreeWidget::itemClicked, this, &ActorListDock::onTreeItemClicked);
    connect(ui->ActorTreeWidget, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { onCurrentRowChanged(current); });
    connect(ui->ActorTreeWidget, &QWidget::customContextMenuRequested, this,
            &ActorListDock::onNodeOperatorMenu);
    if (frameDataBuffer* frames = GlobalObjectManage::instance()->frameBuffer) {
        connect(frames, &frameDataBuffer::FrameSendAnimStatus, this, &ActorListDock::onUpdatePackageStatus);
        // onShowMagneticStatus(false) connects this same pair with UniqueConnection, so switching
        // the magnetic view off while it is already off still leaves a single connection.
        connect(frames, &frameDataBuffer::FrameSendNodeStatus, this, &ActorListDock::onUpdateAnimNodeStatus,
                Qt::UniqueConnection);
        connect(frames, &frameDataBuffer::FrameSendBatteryRemain, this,
                &ActorListDock::onUpdateAnimNodeBatteryRemain);
    }
    connect(ui->shutdownAction, &QAction::triggered, this, &ActorListDock::onCloseAllNodes);
    connect(ui->magneticFiledAction, &QAction::triggered, this, &ActorListDock::onShowMagneticStatus);

    // At 25 ms spacing for 1000 ms, one suit power-off sends the close command about 40 times.
    powerOffTimer.setInterval(PowerOffSpacingMs);
    connect(&powerOffTimer, &QTimer::timeout, this, &ActorListDock::sendPowerOff);
}

ActorListDock::~ActorListDock() {
    // removeActor erases the first entry each time, so the loop ends once every actor has left the
    // scene and released its model.
    while (!actors.empty())
        removeActor(actors.begin()->first);
    delete ui;
}

QTreeWidget* ActorListDock::actorTree() const {
    return ui->ActorTreeWidget;
}
QAction* ActorListDock::shutdownAction() const {
    return ui->shutdownAction;
}
QAction* ActorListDock::magneticFiledAction() const {
    return ui->magneticFiledAction;
}

void ActorListDock::addActor(uint package) {
    QTreeWidget* tree = ui->ActorTreeWidget;
    // The number comes from the top-level row count, so when a suit's row is added after one
    // existing row, the actor is named "Actor2".
    const QString name = QStringLiteral("Actor") + QString::number(tree->topLevelItemCount() + 1);
    // Each early return comes before anything is created, so a failed call leaves no row, binding
    // or map entry behind.
    if (!QFileInfo::exists(QLatin1String(ConnectionTemplate)))
        return;
    ViewerWidget* viewer = GlobalObjectManage::instance()->mainViewer;
    if (!viewer)
        return;
    osg::ref_ptr<osg::Node> copy = viewer->addActor(name, 0);
    if (!copy)
        return;

    QSharedPointer<ModelConnection> connection = ModelConnection::create();
    connection->load(QLatin1String(ConnectionTemplate));
    // The template carries its own package number. Suppose it differs from package 3: it is set to
    // 3 and marked modified, and connectionDataChanged tells its listeners.
    if (connection->dataPackageNumber != package) {
        connection->dataPackageNumber = package;
        connection->modified = true;
        emit connection->connectionDataChanged(connection.data());
    }
    osg::ref_ptr<ActorModel> model = new ActorModel(copy.get());
    model->setName(name.toStdString());
    model->initSkeletonSpace();
    // The binding and the model are linked both ways. The list keeps only a weak reference, and
    // the item's shared pointer keeps the binding alive.
    connection->setModel(model);
    model->setConnection(connection);
    bindings.append(connection.toWeakRef());

    MainView* mainView = GlobalObjectManage::instance()->mainView;
    if (mainView && mainView->replayMode)
        copy->setNodeMask(0);

    auto* row = new QTreeWidgetItem(QStringList() << name);
    // The package in column 0's UserRole is how the highlight, click, menu and power-off code find
    // the actor of a row.
    row->setData(0, Qt::UserRole, package);
    tree->addTopLevelItem(row);
    tree->expandAll();

    auto item = QSharedPointer<ActorItem>::create(package, name);
    // The detail row must exist before setModelConnection, which binds the table only when there
    // is one. tableWidth is read after binding because it is only meaningful once bound.
    item->createDetailRow(row, tree);
    if (ActorDetailWidget* table = item->detailWidget())
        connect(table, &ActorDetailWidget::showAngleRequested, this, &ActorListDock::showAngleRequested);
    item->setModelConnection(connection);
    item->setActorModel(model);
    if (ActorDetailWidget* table = item->detailWidget())
        fitWidthTo(table->tableWidth());
    // Last step, so the reader threads never see a half-built item.
    enterActor(item);
}

void ActorListDock::addPackage(uint package) {
    if (hasPlaceholder) {
        hasPlaceholder = false;
        menuItem = nullptr;
        QTreeWidget* tree = ui->ActorTreeWidget;
        // The row going away moves the tree's current row; that chooses no actor.
        const QSignalBlocker quiet(tree);
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            // The placeholder is the row whose package is NoDevicePackage. Only the first match is
            // removed.
            if (tree->topLevelItem(i)->data(0, Qt::UserRole).toUInt() == NodeAddress::NoDevicePackage) {
                delete tree->takeTopLevelItem(i);
                break;
            }
        }
        removePlaceholderActor();
        // A placeholder chosen by a click is no actor to calibrate or follow: the first suit
        // takes its place as the current actor.
        if (currentPackage == NodeAddress::NoDevicePackage)
            currentPackage = 0;
    }
    addActor(package);
}

void ActorListDock::closeEvent(QCloseEvent* event) {
    emit actorListDockClose();
    QDockWidget::closeEvent(event);
}

// The node table is indented under its actor's row, and the list may scroll: the dock widens
// beyond the form's width only when a table's texts need it.
void ActorListDock::fitWidthTo(int tableWidth) {
    QTreeWidget* tree = ui->ActorTreeWidget;
    // Suppose the table is 300 wide, the indentation 20, the frame 1 and the scroll bar 17: then
    // need = 300 + 20 + 2 + 17 = 339.
    const int need = tableWidth + tree->indentation() + 2 * tree->frameWidth() +
                     tree->verticalScrollBar()->sizeHint().width();
    // Raising the maximum before the minimum keeps the minimum at or below the maximum. Both only
    // ever grow.
    if (need > maximumWidth())
        setMaximumWidth(need);
    if (need > minimumWidth())
        setMinimumWidth(need);
}

void ActorListDock::resizeEvent(QResizeEvent* event) {
    QDockWidget::resizeEvent(event);
    // The tree is not in a layout: it fills the dock's content (under the title bar; the dock's
    // whole height would put its last rows out of sight, where it cannot scroll them), in two
    // equal columns of half the dock's width.
    const int w = width();
    ui->ActorTreeWidget->setGeometry(0, 0, w, ui->centralWidget->height());
    ui->ActorTreeWidget->setColumnWidth(0, w / 2);
    ui->ActorTreeWidget->setColumnWidth(1, w / 2);
}

void ActorListDock::routeSensorFrame(const SensorFrame& frame) {
    QSharedPointer<ModelConnection> connection;
    {
        BriefMutexLocker lock(&actorsLock);
        // The package part of the frame id selects the actor.
        const auto it = actors.find(NodeAddress::package(frame.id));
        if (it == actors.end())
            return;
        connection = it->second->modelConnection();
    }
    // The copied reference keeps the binding alive while it handles the frame, even if the GUI
    // thread removes the actor meanwhile.
    if (connection)
        connection->onSensorFrame(frame);
}

QSharedPointer<ActorItem> ActorListDock::findActorItem(uint package) const {
    // Reads the map without actorsLock. Only the GUI thread writes it, and this is called from the
    // GUI thread.
    const auto it = actors.find(package);
    return it == actors.end() ? QSharedPointer<ActorItem>() : it->second;
}

QList<QSharedPointer<ActorItem>> ActorListDock::actorItems() const {
    QList<QSharedPointer<ActorItem>> out;
    for (const auto& entry : actors)
        out.append(entry.second);
    return out;
}

void ActorListDock::enterActor(QSharedPointer<ActorItem> item) {
    if (!item)
        return;
    QMutexLocker lock(&actorsLock);
    // A second actor for the same package replaces the earlier item in the map.
    actors[item->package()] = item;
}

void ActorListDock::removePlaceholderActor() {
    removeActor(NodeAddress::NoDevicePackage);
}

void ActorListDock::removeActor(uint package) {
    const auto it = actors.find(package);
    if (it == actors.end())
        return;
    QSharedPointer<ActorItem> item = it->second;
    // The actor leaves the scene first, then the binding is dropped from the bindings list and the
    // replay, then the binding's model is released. Only after all that does the entry leave the
    // map.
    if (osg::ref_ptr<ActorModel> actor = item->actorModel())
        actor->removeFromScene();
    const QSharedPointer<ModelConnection> binding = item->modelConnection();
    for (int i = 0; i < bindings.size(); ++i) {
        // The item still holds the binding, so the live weak reference promotes and matches. Only
        // the first match is removed.
        if (bindings[i].toStrongRef() == binding) {
            bindings.remove(i);
            break;
        }
    }
    if (AnimationReplay* replay = GlobalObjectManage::instance()->animationReplay)
        replay->removeConnection(binding.toWeakRef());
    // Waits for a reader thread still handling a frame of this actor; after it no reader reaches
    // the actor, so it is freed here, in the GUI thread, with the item.
    if (QSharedPointer<ModelConnection> connection = item->modelConnection())
        connection->setModel(nullptr);
    // The locker is destroyed before the local item, so the item, and with it the actor model, is
    // freed after the lock is released.
    QMutexLocker lock(&actorsLock);
    actors.erase(package);
}

void ActorListDock::onSetFollowCurModel(BOOL on) {
    QSharedPointer<ActorItem> item;
    {
        QMutexLocker lock(&actorsLock);
        if (actors.empty())
            return;
        auto it = actors.find(currentPackage);
        // A current package without an actor (for example 0) falls back to the lowest package,
        // which becomes current.
        if (it == actors.end()) {
            it = actors.begin();
            currentPackage = it->first;
        }
        item = it->second;
    }
    highlightCurrentActor();
    osg::ref_ptr<ActorModel> actor = item->actorModel();
    if (actor && actor->callbackObject())
        actor->callbackObject()->setFollow(on != 0);
}

void ActorListDock::onUpdatePackageStatus(QVector<uint> packages) {
    for (uint package : packages) {
        if (findActorItem(package))
            continue;
        addPackage(package);
        // The first actor made, or the lowest package once several exist, becomes current and is
        // announced with packSelected. If addActor added nothing, the map can be empty and nothing
        // is chosen.
        if (currentPackage == 0 && !actors.empty()) {
            currentPackage = actors.begin()->first;
            highlightCurrentActor();
            emit packSelected(currentPackage);
        }
    }
}

void ActorListDock::onUpdateMagneticStatus(uint package, uint address, bool inStrongField) {
    if (ActorDetailWidget* table = nodeTable(package))
        table->setNodeMagneticStatusOf(address, inStrongField);
}

void ActorListDock::onUpdateAnimNodeStatus(uint package, uint address, int status) {
    if (ActorDetailWidget* table = nodeTable(package))
        table->setNodeLinkStatusOf(address, status);
}

void ActorListDock::onUpdateAnimNodeBatteryRemain(uint package, uint address, uint battery) {
    if (ActorDetailWidget* table = nodeTable(package))
        table->setNodeBatteryOf(address, battery);
}

ActorDetailWidget* ActorListDock::nodeTable(uint package) const {
    QSharedPointer<ActorItem> item = findActorItem(package);
    return item ? item->detailWidget() : nullptr;
}

void ActorListDock::onStandardBtnClicked() {
    if (ui->ActorTreeWidget->topLevelItemCount() == 0 || actors.empty())
        return;
    // The request always names the lowest package, not the clicked one, and makes it current.
    currentPackage = actors.begin()->first;
    highlightCurrentActor();
    emit querryStandard(currentPackage);
}

void ActorListDock::onTreeItemClicked(QTreeWidgetItem* item, int) {
    if (!item)
        return;
    currentPackage = item->data(0, Qt::UserRole).toUInt();
    if (ui->ActorTreeWidget->currentItem() != item) {
        // Blocking signals keeps setCurrentItem from reaching onCurrentRowChanged and choosing the
        // same row a second time.
        const QSignalBlocker quiet(ui->ActorTreeWidget);
        ui->ActorTreeWidget->setCurrentItem(item);
    }
    emit packSelected(currentPackage);
    if (QStatusBar* bar = GlobalObjectManage::instance()->statusBar)
        bar->showMessage(QString::fromUtf8("已选择:") + item->text(0), 2000);
}

void ActorListDock::onCurrentRowChanged(QTreeWidgetItem* current) {
    if (!current)
        return;
    // A node table's row stands for its actor.
    QTreeWidgetItem* row = current->parent() ? current->parent() : current;
    const uint package = row->data(0, Qt::UserRole).toUInt();
    // Package 0 means no actor row. Re-choosing the current package would only emit packSelected
    // again.
    if (package == 0 || package == currentPackage)
        return;
    onTreeItemClicked(row, 0);
}

void ActorListDock::highlightCurrentActor() {
    QTreeWidget* tree = ui->ActorTreeWidget;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = tree->topLevelItem(i);
        if (row->data(0, Qt::UserRole).toUInt() == currentPackage) {
            const QSignalBlocker quiet(tree);
            tree->setCurrentItem(row);
            return;
        }
    }
}

void ActorListDock::onNodeOperatorMenu(QPoint pos) {
    // Remembered for onCloseAllNodes, which runs from the menu's action. A right-click on empty
    // space shows no menu.
    menuItem = ui->ActorTreeWidget->itemAt(pos);
    if (!menuItem)
        return;
    QMenu menu(this);
    menu.addAction(ui->shutdownAction);
    menu.addAction(ui->magneticFiledAction);
    // exec blocks until the menu closes, so the action's slot runs while menuItem still points at
    // this row.
    menu.exec(QCursor::pos());
}

void ActorListDock::onCloseAllNodes() {
    if (!menuItem)
        return;
    // A row can go while its menu is open (the placeholder makes way); its package is read now.
    powerOffPackage = menuItem->data(0, Qt::UserRole).toUInt();
    // Restarting while a power-off runs switches it to the new package and starts the 1000 ms
    // over. The first command goes out one spacing later.
    powerOffClock.start();
    powerOffTimer.start();
}

void ActorListDock::sendPowerOff() {
    if (tvusb* usb = GlobalObjectManage::instance()->usbDevice)
        usb->closeAllNodes(powerOffPackage);
    // The check comes after the send, so the last command goes out on the first tick at or after
    // 1000 ms.
    if (powerOffClock.elapsed() >= PowerOffDurationMs)
        powerOffTimer.stop();
}

void ActorListDock::onModelChange(uint package, QString modelFile) {
    QSharedPointer<ActorItem> item = findActorItem(package);
    if (!item)
        return;
    QSharedPointer<ModelConnection> connection = item->modelConnection();
    if (!connection)
        return;
    // Only the binding's file name changes. The modified flag and the signal let its listeners
    // pick the change up.
    connection->modelFileName = modelFile;
    connection->modified = true;
    emit connection->connectionDataChanged(connection.data());
}

void ActorListDock::onShowMagneticStatus(bool on) {
    // Every actor's table follows the switch; the signal it listens to is swapped once.
    for (const auto& entry : actors)
        if (ActorDetailWidget* table = entry.second->detailWidget())
            table->setShowMagnetic(on);
    frameDataBuffer* frames = GlobalObjectManage::instance()->frameBuffer;
    if (!frames)
        return;
    if (on) {
        // With the magnetic view on, link statuses stop reaching the tables and strong-field
        // statuses take their place; turning it off reverses this.
        disconnect(frames, &frameDataBuffer::FrameSendNodeStatus, this,
                   &ActorListDock::onUpdateAnimNodeStatus);
        connect(frames, &frameDataBuffer::InStrongMagneticFiled, this, &ActorListDock::onUpdateMagneticStatus,
                Qt::UniqueConnection);
    } else {
        disconnect(frames, &frameDataBuffer::InStrongMagneticFiled, this,
                   &ActorListDock::onUpdateMagneticStatus);
        connect(frames, &frameDataBuffer::FrameSendNodeStatus, this, &ActorListDock::onUpdateAnimNodeStatus,
                Qt::UniqueConnection);
    }
}
