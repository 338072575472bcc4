#include "Tarnwick.h"
#include "ui_Tarnwick.h"

#include "AboutBrindlewave.h"
#include "ActorListDock.h"
#include "ActorOperationsDock.h"
#include "AnimationManager.h"
#include "AnimationRecordManage.h"
#include "AnimationReplay.h"
#include "CalibrationNoticeDialog.h"
#include "ConfigureDialog.h"
#include "FaceTrackDock.h"
#include "GlobalObjectManage.h"
#include "MagneticCalibrationDialog.h"
#include "MainView.h"
#include "MenuKeyPriority.h"
#include "MenuShortcuts.h"
#include "MotionCoreLinks.h"
#include "PlotShowerDock.h"
#include "ReaderLines.h"
#include "SceneAnimationManager.h"
#include "SharedDefs.h"
#include "StandPosWidget.h"
#include "StatusBarWidget.h"
#include "TimeLineDock.h"
#include "USBManager.h"
#include "UdpSocket.h"
#include "UpdateNodeDialog.h"
#include "ViewerWidget.h"
#include "exportData.h"
#include "frameDataBuffer.h"

#include "tvusb.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <algorithm>

namespace {
const char* const UsageGuide = "usageGuideLines.html";
const char AngleAxisTitle[] = "\xBD\xC7\xB6\xC8(degree)"; // "角度(degree)" in GBK
} // namespace

Tarnwick::Tarnwick()
    : QMainWindow(nullptr), openUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      ui(new Ui::TarnwickClass) {
    ui->setupUi(this);
    new MenuKeyPriority(this);
    createComponents();
    connectComponents();
    fitToScreen();
    startUp();
}

void Tarnwick::createComponents() {
    GlobalObjectManage* registry = GlobalObjectManage::instance();
    registry->mainWindow = this;

    setDockOptions(QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks);
    // The operations dock is tall (the bone table alone is 450 pixels): it takes the full height
    // at the right, so the time line and an angle plot stack only under the 3D view and the
    // window still fits a 768-pixel screen.
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);

    mainView = new MainView(this);
    mainViewer = mainView->viewerWidget;
    registry->mainView = mainView;
    registry->mainViewer = mainViewer;
    MotionCoreLinks::instance().scene = mainViewer;
    // The play clock takes the plain scene animation's place on the scene root.
    sceneAnimation = new SceneAnimationManager;
    mainViewer->installSceneAnimation(sceneAnimation);

    usbDevice = new tvusb;
    registry->usbDevice = usbDevice;

    frameBuffer = new frameDataBuffer;
    registry->frameBuffer = frameBuffer;
    MotionCoreLinks::instance().frameBuffer = frameBuffer;

    actorListDock = new ActorListDock(this);
    registry->actorListDock = actorListDock;
    frameBuffer->setFrameRouter(actorListDock);

    faceTrackDock = new FaceTrackDock(this);

    statusWidget = new StatusBarWidget(this);
    registry->statusBar = statusBar();
    statusBar()->addPermanentWidget(statusWidget, 300);

    recordManage = new AnimationRecordManage;
    recordManage->moveToThread(&recordThread);
    recordThread.start();
    registry->recordManage = recordManage;
    MotionCoreLinks::instance().takeRings = recordManage;
    recordManage->liveBindings = actorListDock;
    recordManage->frameHub = frameBuffer;
    timeLineDock = new TimeLineDock(this);
    registry->timeLineDock = timeLineDock;

    animationReplay = new AnimationReplay;
    animationReplay->moveToThread(&replayThread);
    replayThread.start();
    registry->animationReplay = animationReplay;
    animationReplay->liveBindings = actorListDock;
    // The mode switch and the track clearing reach the replay through the main view.
    mainView->setReplayActors(animationReplay);

    // The export worker connects to the main 3D view's scene animation while it is built.
    exportDriver = new exportData;
    exportDriver->moveToThread(&exportThread);
    exportThread.start();
    registry->exportDriver = exportDriver;

    actorOperationsDock = new ActorOperationsDock(this);
    registry->actorOperationsDock = actorOperationsDock;

    udpSocket = new UdpSocket;
    registry->udpSocket = udpSocket;
    MotionCoreLinks::instance().poseSink = udpSocket;

    updateNodeDialog = new UpdateNodeDialog(this);
    updateNodeDialog->hide();

    ui->action_Export->setEnabled(false);
    ui->action_ExportTime->setEnabled(false);
    // The record action stays usable while no take runs: asked for when nothing can be recorded,
    // it says why in the status bar.
    ui->EndRecordAct->setEnabled(false);
    ui->actionListAction->setChecked(true);
    ui->actorDetailAction->setChecked(true);
    ui->timeControlAction->setChecked(true);
    ui->action_FaceTrack->setChecked(true);

    applyMenuShortcuts();

    addDockWidget(Qt::LeftDockWidgetArea, actorListDock);
    addDockWidget(Qt::RightDockWidgetArea, actorOperationsDock);
    addDockWidget(Qt::BottomDockWidgetArea, timeLineDock);
    tabFaceTrackWithOperations();
    setCentralWidget(mainView);

    setWindowTitle(QCoreApplication::translate("TarnwickClass", "TALVERN Brindlewave 1.2.1"));
    setWindowState(Qt::WindowMaximized);
}

void Tarnwick::connectComponents() {
    qRegisterMetaType<SensorFrame>("SensorFrame");
    qRegisterMetaType<uint32_t>("uint32_t");
    qRegisterMetaType<BOOL>("BOOL");

    connect(actorListDock, &ActorListDock::actorListDockClose, this, &Tarnwick::onControlActorList);
    connect(actorOperationsDock, &ActorOperationsDock::actorOperatorDockClose, this,
            &Tarnwick::onActorDetailsControl);
    connect(timeLineDock, &TimeLineDock::timeLineDockClose, this, &Tarnwick::onTimeLineControl);
    connect(faceTrackDock, &FaceTrackDock::faceTrackDockClose, this, &Tarnwick::onFaceTrackControl);
    connect(ui->exitAction, &QAction::triggered, this, &Tarnwick::onExit);
    connect(ui->actionListAction, &QAction::triggered, this, &Tarnwick::onControlActorList);
    connect(ui->action_FaceTrack, &QAction::triggered, this, &Tarnwick::onFaceTrackControl);
    connect(ui->action_open, &QAction::triggered, actorOperationsDock,
            &ActorOperationsDock::onOpenActionTigled);
    connect(ui->action_About, &QAction::triggered, this, &Tarnwick::onAboutBrindlewave);
    connect(ui->guideLinesAction, &QAction::triggered, this, &Tarnwick::onUsageGuideLines);
    connect(ui->action_Update, &QAction::triggered, this, &Tarnwick::onUpdateNodes);
    connect(ui->resetWindowAction, &QAction::triggered, this, &Tarnwick::onDefaultLayout);
    connect(ui->timeControlAction, &QAction::triggered, this, &Tarnwick::onTimeLineControl);
    connect(ui->actorDetailAction, &QAction::triggered, this, &Tarnwick::onActorDetailsControl);
    connect(ui->action_Export, &QAction::triggered, actorOperationsDock, &ActorOperationsDock::onExportFile);
    connect(ui->action_ExportTime, &QAction::triggered, actorOperationsDock,
            &ActorOperationsDock::onExportTimeFile);
    connect(ui->action_Operations, &QAction::triggered, this, &Tarnwick::onSetOperations);
    connect(ui->nodeCalibrationAction, &QAction::triggered, this, &Tarnwick::onMagneticCalibration);
    connect(statusBar(), &QStatusBar::messageChanged, statusWidget, &StatusBarWidget::onStatusMsgChanged);
    USBManager* usbManager = usbDevice->getUsbManager();
    connect(usbManager, &USBManager::deviceLinkStatusChanged, statusWidget,
            &StatusBarWidget::onDeviceStatusChanged);
    // No receiver open, no suit sending: the record manager knows at once, not only when the
    // frames have aged.
    connect(usbManager, &USBManager::deviceLinkStatusChanged, this, [this](int device, int count) {
        if (device == 0) {
            recordManage->receiversOpen = count;
            timeLineDock->watchRecording();
        }
    });
    connect(usbManager, &USBManager::deviceAccessDenied, statusWidget,
            &StatusBarWidget::onDeviceAccessDenied);
    // Runs in the device library's reader thread: the frame buffer takes every frame at once.
    connect(usbManager, &USBManager::newDataReaded, frameBuffer, &frameDataBuffer::onRecNewUsbData,
            Qt::DirectConnection);
    connect(ui->standardizingAct, &QAction::triggered, actorOperationsDock,
            &ActorOperationsDock::onStartStandard);
    connect(ui->RecordMotionAct, &QAction::triggered, this, &Tarnwick::onStartRecord);
    connect(ui->EndRecordAct, &QAction::triggered, this, &Tarnwick::onStopRecord);
    connect(ui->MoveTrajectory, &QAction::triggered, this, &Tarnwick::onMoveTrajectory);
    connect(ui->Gravity, &QAction::triggered, this, &Tarnwick::onGravity);
    connect(sceneAnimation, &SceneAnimationManager::currentAnimationTotalTime, timeLineDock,
            &TimeLineDock::onSetCurAnimationRange);
    connect(animationReplay, &AnimationReplay::currentAnimationTotalTime, timeLineDock,
            &TimeLineDock::onSetCurAnimationRange);
    connect(sceneAnimation, &SceneAnimationManager::currentUpdateTime, timeLineDock,
            &TimeLineDock::onSetCurrentPlayTime);
    connect(timeLineDock, &TimeLineDock::stopAnimation, sceneAnimation,
            &SceneAnimationManager::stopPlayAnimation);
    connect(timeLineDock, &TimeLineDock::setPlayTime, sceneAnimation,
            &SceneAnimationManager::setAnimationAtTime);
    connect(timeLineDock, &TimeLineDock::setplayData, sceneAnimation, &SceneAnimationManager::setPlayData);
    connect(timeLineDock, &TimeLineDock::setPlayModel, sceneAnimation, &SceneAnimationManager::setPlayModel);
    connect(timeLineDock, &TimeLineDock::setStartRecord, this, &Tarnwick::onSetRecordBtnStatus);
    // The node tables' angle-plot requests, through the actor list.
    connect(actorListDock, &ActorListDock::showAngleRequested, this, &Tarnwick::showAnglePlot);
    // The button's bool reaches the list's BOOL slot by conversion, which only this form allows.
    connect(mainView, &MainView::followCurrentModel, actorListDock, &ActorListDock::onSetFollowCurModel);
    connect(actorOperationsDock->animationManager, &AnimationManager::sendExportStatus, this,
            &Tarnwick::onSetExportFileStatus);
    connect(actorOperationsDock->standPosWidget, &StandPosWidget::startStandarding, this,
            &Tarnwick::onStartStandarding);
    // A take whose files failed is told in a dialog; the menu follows every end of a take,
    // whether a stop request, the time limit or a file that failed ended it.
    connect(recordManage->rawWriter, &AnimationRecordToRaw::takeFilesFailed, this,
            &Tarnwick::showTakeFileFailures);
    connect(recordManage, &AnimationRecordManage::onEndRAWRecordSignal, this,
            [this] { onSetRecordBtnStatus(false); });
    // What became of each take asked for; the last take's message replaces the one before.
    connect(animationReplay, &AnimationReplay::replayMessage, this,
            [this](const QString& text, int timeout) { statusBar()->showMessage(text, timeout); });
    // Emitted in a reader thread: queued to the dialog.
    connect(frameBuffer, &frameDataBuffer::FrameSendNodeVersion, updateNodeDialog,
            &UpdateNodeDialog::onReciveNodeVersion);
    connect(updateNodeDialog, &UpdateNodeDialog::updateNodeDialogOpen, updateNodeDialog,
            &UpdateNodeDialog::onStartDetectNode);
}

// The form's 605 x 444 leaves no room for an angle plot under the time line, and growing the
// window when the plot opens pushes it past the screen: the window opens at nine tenths of the
// screen instead, never below what its docks need.
void Tarnwick::fitToScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize available = screen->availableGeometry().size();
    QSize room = available * 9 / 10;
    // Under the operations dock the time line leaves that dock less height: the window takes the
    // screen's whole height so that the dock keeps the height its pages need.
    if (placeTimeLine())
        room.setHeight(available.height());
    resize(room.expandedTo(minimumSizeHint()));
    // From now on the place follows the window's width and the time line's.
    installEventFilter(this);
    timeLineDock->installEventFilter(this);
}

bool Tarnwick::placeTimeLine() {
    const QScreen* screen = windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
    const int room = screen ? screen->availableGeometry().width() : 0;
    // Beside the operations dock while the window can be as wide as both need on the screen; a
    // time line wider than that spans the whole width, under the operations dock too.
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
    const bool under = screen && minimumSizeHint().width() > room;
    if (under)
        setCorner(Qt::BottomRightCorner, Qt::BottomDockWidgetArea);
    return under;
}

int Tarnwick::rightDocksWidth() const {
    // The docks at the right: the operations dock, or the face-tracking dock while the other is
    // closed. Before its first layout a dock has no width of its own yet: its least stands in.
    int widest = 0;
    for (QDockWidget* dock : findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!dock->isHidden() && !dock->isFloating() && dockWidgetArea(dock) == Qt::RightDockWidgetArea)
            widest = std::max({widest, dock->width(), dock->minimumSizeHint().width()});
    return widest;
}

bool Tarnwick::timeLineFitsBeside(int windowWidth) const {
    // Qt lets a dock beside the operations dock run under it rather than narrow that dock: the
    // time line stands there only while it has its least width.
    const int separator = style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this);
    return windowWidth - rightDocksWidth() - separator >= timeLineDock->minimumSizeHint().width();
}

void Tarnwick::followTimeLine(int windowWidth) {
    if (rightDocksWidth() == 0)
        return;
    const Qt::DockWidgetArea area =
        timeLineFitsBeside(windowWidth) ? Qt::RightDockWidgetArea : Qt::BottomDockWidgetArea;
    if (corner(Qt::BottomRightCorner) != area)
        setCorner(Qt::BottomRightCorner, area);
}

void Tarnwick::growForTimeLine() {
    // Beside the operations dock the time line keeps its place while the screen has room for the
    // window it then needs: the window grows to it, and the operations dock keeps its height. Its
    // state is not asked: with no window manager a window asked to be maximized keeps the size
    // the program gave it, and one that truly fills the screen has no room to grow anyway.
    if (corner(Qt::BottomRightCorner) != Qt::RightDockWidgetArea || rightDocksWidth() == 0 || !isVisible() ||
        (windowState() & Qt::WindowFullScreen) || timeLineFitsBeside(width()))
        return;
    const QScreen* screen = windowHandle() ? windowHandle()->screen() : nullptr;
    if (!screen)
        return;
    const int separator = style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this);
    const int needed = timeLineDock->minimumSizeHint().width() + rightDocksWidth() + separator;
    if (needed + frameGeometry().width() - width() <= screen->availableGeometry().width())
        resize(needed, height());
}

void Tarnwick::keepOnScreen() {
    const QScreen* screen = windowHandle() ? windowHandle()->screen() : nullptr;
    if (!screen || !isVisible() || (windowState() & Qt::WindowFullScreen))
        return;
    const QRect available = screen->availableGeometry();
    QRect frame = frameGeometry();
    // A window given the screen's whole height, placed under a title bar, runs below the screen:
    // no lower than the room it has, never below its least height.
    const int frameHeight = frame.height() - height();
    if (frame.height() > available.height() && !(windowState() & Qt::WindowMaximized)) {
        const int fits = std::max(minimumSizeHint().height(), available.height() - frameHeight);
        if (fits < height()) {
            resize(width(), fits);
            frame.setHeight(fits + frameHeight);
        }
    }
    QPoint to = frame.topLeft();
    const int over = frame.right() - available.right();
    if (over > 0 && frame.left() > available.left())
        to.setX(std::max(available.left(), frame.left() - over));
    const int below = frame.bottom() - available.bottom();
    if (below > 0 && frame.top() > available.top())
        to.setY(std::max(available.top(), frame.top() - below));
    if (to != frame.topLeft())
        move(to);
}

void Tarnwick::restoreTimeLine() {
    // A window manager gives a restored window back the size it had before, narrower than the one
    // it grew to for the time line, and its narrowing moved the time line under: beside again where
    // the screen has room, as for a new rate. A drag made narrower by the user only follows.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    if (rightDocksWidth() > 0 && corner(Qt::BottomRightCorner) != Qt::RightDockWidgetArea)
        setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
    growForTimeLine();
    followTimeLine(width());
    keepOnScreen();
}

bool Tarnwick::eventFilter(QObject* watched, QEvent* event) {
    // Before the window's layout takes the new size, so that it lays the docks out once, in the
    // place the time line has at that size.
    if (watched == this && event->type() == QEvent::Resize) {
        const auto* resized = static_cast<QResizeEvent*>(event);
        // Widened by its own layout to a least width that counts the time line's new width by
        // less than it needs beside the operations dock: grown to it there, not moved under.
        if (resized->size().width() > resized->oldSize().width() && resized->oldSize().width() > 0 &&
            corner(Qt::BottomRightCorner) == Qt::RightDockWidgetArea &&
            !timeLineFitsBeside(resized->size().width()))
            QTimer::singleShot(0, this, [this] {
                growForTimeLine();
                followTimeLine(width());
                keepOnScreen();
            });
        else
            followTimeLine(resized->size().width());
    }
    if (watched == this && event->type() == QEvent::WindowStateChange) {
        const auto* changed = static_cast<QWindowStateChangeEvent*>(event);
        // Restored from maximized or full screen; after the window manager's resize has come.
        if (changed->oldState() & (Qt::WindowMaximized | Qt::WindowFullScreen) &&
            !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
            QTimer::singleShot(0, this, &Tarnwick::restoreTimeLine);
    }
    // More digits of frames (another rate, a longer take) widen the time line.
    if (watched == timeLineDock && event->type() == QEvent::LayoutRequest) {
        growForTimeLine();
        followTimeLine(width());
        // Grown to the time line's width past the screen's edge: moved back onto it.
        QTimer::singleShot(0, this, &Tarnwick::keepOnScreen);
    }
    return QMainWindow::eventFilter(watched, event);
}

void Tarnwick::startUp() {
    mainViewer->loadModel(QString::fromStdString(StandardModelFile));
    usbDevice->initUSB();

    frameBuffer->moveToThread(&frameBufferThread);
    frameBuffer->packageLinkTimer.start(500);
    frameBuffer->animStatusTimer.start(1000);
    frameBufferThread.start();

    actorListDock->addActor(NodeAddress::NoDevicePackage);
    actorListDock->hasPlaceholder = true;
    showCalibrationNoticeAtStart();
}

CalibrationNoticeDialog* Tarnwick::openCalibrationNotice() {
    auto* notice = new CalibrationNoticeDialog(this, actorOperationsDock);
    notice->show();
    return notice;
}

void Tarnwick::showCalibrationNoticeAtStart() {
    if (!CalibrationNoticeDialog::noticeAtStart())
        return;
    CalibrationNoticeDialog* notice = openCalibrationNotice();
    notice->magneticDialog->onSetCurActor(actorOperationsDock->currentActorId,
                                          actorOperationsDock->currentActorName);
}

void Tarnwick::onMagneticCalibration() {
    CalibrationNoticeDialog* notice = openCalibrationNotice();
    notice->preBtn->setEnabled(true);
    notice->nextBtn->setEnabled(false);
    notice->showCalibrationStepsWidget->setCurrentIndex(2);
    notice->magneticDialog->onSetCurActor(actorOperationsDock->currentActorId,
                                          actorOperationsDock->currentActorName);
}

Tarnwick::~Tarnwick() {
    // No frame may reach the frame buffer, the actor list or an actor once they go: the readers
    // are stopped and joined first.
    usbDevice->stopUSB();
    frameBuffer->setFrameRouter(nullptr);

    // A take in progress is ended (and kept) so the recording thread leaves its drain loop.
    recordManage->endRecording();
    // An export under way is told to give its file up; the thread's wait below joins it once it
    // has (at its next step), and the driver's deletion gives up one that never ran.
    exportDriver->cancelExport();
    recordThread.quit();
    exportThread.quit();
    recordThread.wait();
    replayThread.quit();
    replayThread.wait();
    exportThread.wait();

    MotionCoreLinks& links = MotionCoreLinks::instance();
    links.scene = nullptr;
    // The play clock reads the time line in every rendered frame: the dock goes first and its
    // entry with it, and the view renders no more frames once it is deleted.
    GlobalObjectManage::instance()->timeLineDock = nullptr;
    delete timeLineDock;
    timeLineDock = nullptr;
    // The replay worker outlives the view; it must not reach it any more.
    mainView->setReplayActors(nullptr);
    delete mainView;
    mainView = nullptr;
    mainViewer = nullptr;
    delete updateNodeDialog;
    updateNodeDialog = nullptr;

    // Nothing renders any more, so no producer looks a take ring up.
    links.takeRings = nullptr;
    GlobalObjectManage::instance()->recordManage = nullptr;
    delete recordManage;
    recordManage = nullptr;
    GlobalObjectManage::instance()->exportDriver = nullptr;
    delete exportDriver;
    exportDriver = nullptr;

    frameBuffer->packageLinkTimer.stop();
    frameBuffer->animStatusTimer.stop();
    frameBufferThread.quit();
    frameBufferThread.wait();
    links.frameBuffer = nullptr;
    delete frameBuffer;
    frameBuffer = nullptr;

    delete ui;
}

void Tarnwick::closeEvent(QCloseEvent* event) {
    qDebug() << "close";
    event->accept();
}

QAction* Tarnwick::exitAction() const {
    return ui->exitAction;
}
QAction* Tarnwick::resetWindowAction() const {
    return ui->resetWindowAction;
}
QAction* Tarnwick::operationsAction() const {
    return ui->action_Operations;
}
QAction* Tarnwick::openAction() const {
    return ui->action_open;
}
QAction* Tarnwick::exportAction() const {
    return ui->action_Export;
}
QAction* Tarnwick::exportTimeAction() const {
    return ui->action_ExportTime;
}
QAction* Tarnwick::timeControlAction() const {
    return ui->timeControlAction;
}
QAction* Tarnwick::updateAction() const {
    return ui->action_Update;
}
QAction* Tarnwick::standardizingAction() const {
    return ui->standardizingAct;
}
QAction* Tarnwick::recordMotionAction() const {
    return ui->RecordMotionAct;
}
QAction* Tarnwick::endRecordAction() const {
    return ui->EndRecordAct;
}
QAction* Tarnwick::nodeCalibrationAction() const {
    return ui->nodeCalibrationAction;
}

void Tarnwick::applyMenuShortcuts() {
    // Indexes as "config.ini" keeps them: the menu bar's position, separators not counted.
    QVector<QVector<QAction*>> actions;
    QVector<QVector<QString>> keys;
    const QList<QAction*> menus = menuBar()->actions();
    for (int i = 0; i < menus.size(); ++i) {
        actions.append(QVector<QAction*>());
        keys.append(QVector<QString>());
        if (QMenu* menu = menus[i]->menu())
            for (QAction* action : menu->actions())
                if (!action->isSeparator()) {
                    keys.last().append(readShortcutKey(i, actions.last().size()));
                    actions.last().append(action);
                }
    }
    QVector<ShortcutClash> clashes;
    keys = distinctShortcutKeys(keys, &clashes);
    const auto name = [&](int menu, int action) {
        return QString::fromUtf8("“%1/%2”").arg(plainMenuText(menus[menu]->text()),
                                                plainMenuText(actions[menu][action]->text()));
    };
    for (const ShortcutClash& clash : clashes) {
        const QString lost = readShortcutKey(clash.menu, clash.action);
        const QString kept = readShortcutKey(clash.keptMenu, clash.keptAction);
        const QString keeper = name(clash.keptMenu, clash.keptAction), loser = name(clash.menu, clash.action);
        // Two spellings of one press ("Shift+1" and "Shift+!") are named both.
        qWarning().noquote()
            << (sameShortcutKey(lost, kept)
                    ? QString::fromUtf8("config.ini: %1 is stored for %2 and %3; %2 keeps it, %3 has no key")
                          .arg(lost, keeper, loser)
                    : QString::fromUtf8(
                          "config.ini: %1 stored for %2 and %3 stored for %4 are one key on this "
                          "keyboard; %2 keeps it, %4 has no key")
                          .arg(kept, keeper, lost, loser));
    }

    for (int i = 0; i < actions.size(); ++i)
        for (int j = 0; j < actions[i].size(); ++j) {
            actions[i][j]->setShortcut(QKeySequence(keys[i][j], QKeySequence::PortableText));
            // No menu command is a step: each acts once per press, however long its key is held
            // (the key filter and Qt's shortcut map both leave a held key's repeats alone then).
            actions[i][j]->setAutoRepeat(false);
        }
}

void Tarnwick::onExit() {
    QApplication::exit(0);
}

void Tarnwick::tabFaceTrackWithOperations() {
    tabifyDockWidget(actorOperationsDock, faceTrackDock);
    actorOperationsDock->raise();
}

void Tarnwick::putDocksBack(const QList<QDockWidget*>& which) {
    // Each is taken out of the layout first. Added or tabbed again while it stands in a tab group,
    // a dock leaves that group with its tab bar on screen, and its new group gets an empty bar over
    // it: the tabs vanish and the dock behind can no longer be reached.
    for (QDockWidget* dock : which) {
        dock->setFloating(false);
        removeDockWidget(dock);
    }
    for (QDockWidget* dock : which) {
        if (dock == actorListDock)
            addDockWidget(Qt::LeftDockWidgetArea, dock);
        else if (dock == actorOperationsDock)
            addDockWidget(Qt::RightDockWidgetArea, dock);
        else if (dock == timeLineDock)
            addDockWidget(Qt::BottomDockWidgetArea, dock);
    }
    if (which.contains(faceTrackDock))
        tabifyDockWidget(actorOperationsDock, faceTrackDock);
    for (QDockWidget* dock : which)
        dock->show();
    if (which.contains(actorOperationsDock))
        actorOperationsDock->raise();
}

void Tarnwick::onDefaultLayout() {
    // Out while the time line is added again, which would stand beside it and widen the window
    // past the screen.
    if (plotDock)
        removeDockWidget(plotDock);
    putDocksBack({actorListDock, actorOperationsDock, faceTrackDock, timeLineDock});
    ui->actionListAction->setChecked(true);
    ui->actorDetailAction->setChecked(true);
    ui->timeControlAction->setChecked(true);
    ui->action_FaceTrack->setChecked(true);
    // An open angle plot goes back under the time line.
    if (plotDock) {
        plotDock->setFloating(false);
        placeAnglePlot();
    }
}

void Tarnwick::onStartRecord() {
    recordManage->beginRecording();
    // Without an actor that can be recorded no take starts, and the status bar says why.
    if (!recordManage->isRecording()) {
        const QString why = recordManage->notStartedMessage();
        if (!why.isEmpty())
            statusBar()->showMessage(why, 5000);
        return;
    }
    ui->RecordMotionAct->setEnabled(false);
    ui->EndRecordAct->setEnabled(true);
}

void Tarnwick::onStopRecord() {
    recordManage->endRecording();
    ui->RecordMotionAct->setEnabled(true);
    ui->EndRecordAct->setEnabled(false);
}

void Tarnwick::showTakeFileFailures(const QVector<TakeFileFailure>& failures) {
    // "以下录制文件无法写入，录制已停止："
    QString text =
        fromGbk("\xd2\xd4\xcf\xc2\xc2\xbc\xd6\xc6\xce\xc4\xbc\xfe\xce\xde\xb7\xa8\xd0\xb4\xc8\xeb\xa3"
                "\xac\xc2\xbc\xd6\xc6\xd2\xd1\xcd\xa3\xd6\xb9\xa3\xba");
    for (const TakeFileFailure& failure : failures) {
        // "已保存 %1 秒，可在动画列表中打开" or "未保存"
        const QString kept =
            failure.keptSeconds >= 0.0
                ? fromGbk("\xd2\xd1\xb1\xa3\xb4\xe6 %1 \xc3\xeb\xa3\xac\xbf\xc9\xd4\xda\xb6\xaf\xbb\xad\xc1"
                          "\xd0\xb1\xed\xd6\xd0\xb4\xf2\xbf\xaa")
                      .arg(failure.keptSeconds, 0, 'f', 2)
                : fromGbk("\xce\xb4\xb1\xa3\xb4\xe6");
        text += QStringLiteral("\n\n") +
                QDir::toNativeSeparators(QFileInfo(failure.path).absoluteFilePath()) + QStringLiteral("\n") +
                failure.reason + QStringLiteral(" (") + kept + QLatin1Char(')');
    }
    // "录制出错"
    auto* box = new QMessageBox(QMessageBox::Warning, fromGbk("\xc2\xbc\xd6\xc6\xb3\xf6\xb4\xed"), QString(),
                                QMessageBox::Ok, this);
    setReaderMessage(box, text);
    box->setObjectName(QStringLiteral("takeFileFailureBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void Tarnwick::onMoveTrajectory(bool on) {
    mainViewer->clearLiveFootTracks();
    mainViewer->movementMarksOn = on ? 1 : 0;
    if (on)
        mainViewer->footTrackGroup()->setNodeMask(1);
    else
        mainViewer->markGroup->removeChildren(0, mainViewer->markGroup->getNumChildren());
}

void Tarnwick::onGravity(bool on) {
    mainViewer->gravityGroup()->setNodeMask(on ? 1 : 0);
}

void Tarnwick::onAboutBrindlewave() {
    auto* about = new AboutBrindlewave(this);
    if (about->loadReadme(QStringLiteral("readme.txt")))
        about->show();
    else
        delete about;
}

void Tarnwick::onUpdateNodes() {
    updateNodeDialog->show();
    emit updateNodeDialog->updateNodeDialogOpen(true);
}

void Tarnwick::onControlActorList() {
    if (actorListDock->isHidden()) {
        ui->actionListAction->setChecked(true);
        putDocksBack({actorListDock});
    } else {
        actorListDock->hide();
        ui->actionListAction->setChecked(false);
    }
}

void Tarnwick::onFaceTrackControl() {
    if (faceTrackDock->isHidden()) {
        ui->action_FaceTrack->setChecked(true);
        putDocksBack({faceTrackDock});
    } else {
        faceTrackDock->hide();
        ui->action_FaceTrack->setChecked(false);
    }
}

void Tarnwick::onActorDetailsControl() {
    if (actorOperationsDock->isHidden()) {
        ui->actorDetailAction->setChecked(true);
        // Tabbed with the face-tracking dock again while that one stands docked.
        if (!faceTrackDock->isHidden() && !faceTrackDock->isFloating())
            putDocksBack({actorOperationsDock, faceTrackDock});
        else
            putDocksBack({actorOperationsDock});
    } else {
        actorOperationsDock->hide();
        ui->actorDetailAction->setChecked(false);
    }
}

void Tarnwick::onTimeLineControl() {
    if (timeLineDock->isHidden()) {
        ui->timeControlAction->setChecked(true);
        // Above an angle plot at the bottom, as when the plot opened, not beside it.
        const bool plotBelow =
            plotDock && !plotDock->isFloating() && dockWidgetArea(plotDock) == Qt::BottomDockWidgetArea;
        if (plotBelow)
            removeDockWidget(plotDock);
        putDocksBack({timeLineDock});
        if (plotBelow)
            placeAnglePlot();
    } else {
        timeLineDock->hide();
        ui->timeControlAction->setChecked(false);
    }
}

void Tarnwick::onSetRecordBtnStatus(bool recording) {
    ui->RecordMotionAct->setEnabled(!recording);
    ui->EndRecordAct->setEnabled(recording);
}

void Tarnwick::onUsageGuideLines() {
    // Nothing is reported when the guide or a program to show it is missing.
    openUrl(QUrl::fromLocalFile(QFileInfo(QLatin1String(UsageGuide)).absoluteFilePath()));
}

// A calibration's end may make a take possible: the record button need not wait for its watch.
void Tarnwick::onStartStandarding() {
    ui->RecordMotionAct->setEnabled(!recordManage->isRecording());
    timeLineDock->watchRecording();
}

void Tarnwick::onSetExportFileStatus(BOOL status) {
    ui->action_Export->setEnabled(status != 0);
    ui->action_ExportTime->setEnabled(status != 0);
}

void Tarnwick::onSetOperations() {
    // Modal, and deletes itself when closed.
    auto* dialog = new ConfigureDialog(this);
    dialog->show();
}

void Tarnwick::showAnglePlot(uint address, QString nodeText) {
    if (plotDock) {
        if (plotDock->plottedNode() == address)
            return;
        // Its close event reaches onPlotDockClose, which forgets it.
        plotDock->close();
    }
    QSharedPointer<ActorItem> actor = actorListDock->findActorItem(NodeAddress::package(address));
    if (!actor)
        return;
    auto* dock = new PlotShowerDock(this);
    // Made here, not by the dock: the dock's library lies below the window's.
    if (GlobalObjectManage::instance()->frameBuffer)
        connect(dock, &PlotShowerDock::closeWidget, this, &Tarnwick::onPlotDockClose);
    dock->showPlot(address, QStringList{"roll", "pitch", "yaw"}, fromGbk(AngleAxisTitle), nodeText,
                   actor->name());
    plotDock = dock;
    placeAnglePlot();
}

void Tarnwick::placeAnglePlot() {
    // Below the time-line dock, the one dock of the bottom area; at the bottom while there is none.
    QDockWidget* below = nullptr;
    for (QDockWidget* other : findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (other != plotDock && !other->isFloating() && !other->isHidden() &&
            dockWidgetArea(other) == Qt::BottomDockWidgetArea) {
            below = other;
            break;
        }
    }
    // The plot takes its room from the 3D view, never from the screen: three fifths of the view's height,
    // and the window keeps its size.
    const int room = std::max(plotDock->minimumSizeHint().height(), centralWidget()->height() * 3 / 5);
    // Out of wherever it stood first, as every dock put back (putDocksBack).
    plotDock->setFloating(false);
    removeDockWidget(plotDock);
    if (below)
        splitDockWidget(below, plotDock, Qt::Vertical);
    else
        addDockWidget(Qt::BottomDockWidgetArea, plotDock);
    plotDock->show();
    resizeDocks({plotDock}, {room}, Qt::Vertical);
}

void Tarnwick::onPlotDockClose(uint) {
    auto* dock = qobject_cast<PlotShowerDock*>(sender());
    if (!dock)
        return;
    if (dock == plotDock)
        plotDock = nullptr;
    // Never inside the dock's own close event: once control is back in the event loop.
    dock->deleteLater();
}
