#include "Tarnwick.h"
#include "ui_Tarnwick.h"

#include "AboutBrindlewave.h"
#include "ActorListDock.h"
#include "ActorOperationsDock.h"
#include "AnimationRecordManage.h"
#include "FaceTrackDock.h"
#include "GlobalObjectManage.h"
#include "MainView.h"
#include "MenuShortcuts.h"
#include "MotionCoreLinks.h"
#include "SharedDefs.h"
#include "StatusBarWidget.h"
#include "UdpSocket.h"
#include "ViewerWidget.h"
#include "frameDataBuffer.h"

#include "tvusb.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

namespace {
const char* const UsageGuide = "usageGuideLines.html";
}

Tarnwick::Tarnwick()
    : QMainWindow(nullptr), openUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      ui(new Ui::TarnwickClass) {
    ui->setupUi(this);
    createComponents();
    connectComponents();
    startUp();
}

void Tarnwick::createComponents() {
    GlobalObjectManage* registry = GlobalObjectManage::instance();
    registry->mainWindow = this;

    setDockOptions(QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks);

    mainView = new MainView(this);
    mainViewer = mainView->viewerWidget;
    registry->mainView = mainView;
    registry->mainViewer = mainViewer;
    MotionCoreLinks::instance().scene = mainViewer;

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

    actorOperationsDock = new ActorOperationsDock(this);
    registry->actorOperationsDock = actorOperationsDock;

    udpSocket = new UdpSocket;
    registry->udpSocket = udpSocket;
    MotionCoreLinks::instance().poseSink = udpSocket;

    ui->action_Export->setEnabled(false);
    ui->action_ExportTime->setEnabled(false);
    ui->EndRecordAct->setEnabled(false);
    ui->RecordMotionAct->setEnabled(false);
    ui->actionListAction->setChecked(true);
    ui->actorDetailAction->setChecked(true);
    ui->timeControlAction->setChecked(true);
    ui->action_FaceTrack->setChecked(true);

    applyMenuShortcuts();

    addDockWidget(Qt::LeftDockWidgetArea, actorListDock);
    addDockWidget(Qt::RightDockWidgetArea, actorOperationsDock);
    tabFaceTrackWithOperations();
    setCentralWidget(mainView);

    setWindowTitle(QCoreApplication::translate("TarnwickClass", "TALVERN Brindlewave 1.2.1"));
    setWindowState(Qt::WindowMaximized);
}

void Tarnwick::connectComponents() {
    qRegisterMetaType<SensorFrame>("SensorFrame");
    qRegisterMetaType<uint32_t>("uint32_t");
    qRegisterMetaType<BOOL>("BOOL");

    connect(actorListDock, SIGNAL(actorListDockClose()), this, SLOT(onControlActorList()));
    connect(actorOperationsDock, SIGNAL(actorOperatorDockClose()), this, SLOT(onActorDetailsControl()));
    connect(faceTrackDock, SIGNAL(faceTrackDockClose()), this, SLOT(onFaceTrackControl()));
    connect(ui->exitAction, SIGNAL(triggered()), this, SLOT(onExit()));
    connect(ui->actionListAction, SIGNAL(triggered()), this, SLOT(onControlActorList()));
    connect(ui->action_FaceTrack, SIGNAL(triggered()), this, SLOT(onFaceTrackControl()));
    connect(ui->action_About, SIGNAL(triggered()), this, SLOT(onAboutBrindlewave()));
    connect(ui->guideLinesAction, SIGNAL(triggered()), this, SLOT(onUsageGuideLines()));
    connect(ui->resetWindowAction, SIGNAL(triggered()), this, SLOT(onDefaultLayout()));
    connect(ui->actorDetailAction, SIGNAL(triggered()), this, SLOT(onActorDetailsControl()));
    connect(statusBar(), SIGNAL(messageChanged(QString)), statusWidget, SLOT(onStatusMsgChanged(QString)));
    QObject* usbManager = usbDevice->getUsbManager();
    connect(usbManager, SIGNAL(deviceLinkStatusChanged(int, int)), statusWidget,
            SLOT(onDeviceStatusChanged(int, int)));
    // Runs in the device library's reader thread: the frame buffer takes every frame at once.
    connect(usbManager, SIGNAL(newDataReaded(const SensorFrame&)), frameBuffer,
            SLOT(onRecNewUsbData(const SensorFrame&)), Qt::DirectConnection);
    connect(ui->RecordMotionAct, SIGNAL(triggered()), this, SLOT(onStartRecord()));
    connect(ui->EndRecordAct, SIGNAL(triggered()), this, SLOT(onStopRecord()));
    connect(ui->MoveTrajectory, SIGNAL(triggered(bool)), this, SLOT(onMoveTrajectory(bool)));
    connect(ui->Gravity, SIGNAL(triggered(bool)), this, SLOT(onGravity(bool)));
    // The button's bool reaches the list's BOOL slot by conversion, which only this form allows.
    connect(mainView, &MainView::followCurrentModel, actorListDock, &ActorListDock::onSetFollowCurModel);
    // A take file that failed is said where the user looks, not only in the log.
    connect(recordManage->rawWriter, &AnimationRecordToRaw::takeFileFailed, this,
            [this](const QString& path, const QString& reason) {
                // "录制文件出错: " in GBK.
                statusBar()->showMessage(fromGbk("\xc2\xbc\xd6\xc6\xce\xc4\xbc\xfe\xb3\xf6\xb4\xed: ") +
                                         path + QStringLiteral(" (") + reason + QLatin1Char(')'));
            });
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
}

Tarnwick::~Tarnwick() {
    // No frame may reach the frame buffer, the actor list or an actor once they go: the readers
    // are stopped and joined first.
    usbDevice->stopUSB();
    frameBuffer->setFrameRouter(nullptr);

    // A take in progress is ended (and kept) so the recording thread leaves its drain loop.
    recordManage->endRecording();
    recordThread.quit();
    recordThread.wait();

    MotionCoreLinks& links = MotionCoreLinks::instance();
    links.scene = nullptr;
    delete mainView;
    mainView = nullptr;
    mainViewer = nullptr;

    // Nothing renders any more, so no producer looks a take ring up.
    links.takeRings = nullptr;
    GlobalObjectManage::instance()->recordManage = nullptr;
    delete recordManage;
    recordManage = nullptr;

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

void Tarnwick::applyMenuShortcuts() {
    const QList<QAction*> menus = menuBar()->actions();
    for (int i = 0; i < menus.size(); ++i) {
        QMenu* menu = menus[i]->menu();
        if (!menu)
            continue;
        int j = 0;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            action->setShortcut(QKeySequence(readShortcutKey(i, j), QKeySequence::NativeText));
            ++j;
        }
    }
}

void Tarnwick::onExit() {
    QApplication::exit(0);
}

void Tarnwick::tabFaceTrackWithOperations() {
    tabifyDockWidget(actorOperationsDock, faceTrackDock);
    actorOperationsDock->raise();
}

void Tarnwick::onDefaultLayout() {
    actorListDock->setFloating(false);
    actorOperationsDock->setFloating(false);
    faceTrackDock->setFloating(false);
    addDockWidget(Qt::LeftDockWidgetArea, actorListDock);
    addDockWidget(Qt::RightDockWidgetArea, actorOperationsDock);
    tabFaceTrackWithOperations();
    actorListDock->show();
    actorOperationsDock->show();
    faceTrackDock->show();
    ui->actionListAction->setChecked(true);
    ui->actorDetailAction->setChecked(true);
    ui->action_FaceTrack->setChecked(true);
}

void Tarnwick::onStartRecord() {
    recordManage->beginRecording();
    ui->RecordMotionAct->setEnabled(false);
    ui->EndRecordAct->setEnabled(true);
}

void Tarnwick::onStopRecord() {
    recordManage->endRecording();
    ui->RecordMotionAct->setEnabled(true);
    ui->EndRecordAct->setEnabled(false);
}

void Tarnwick::onSetRecordBtnStatus(bool recording) {
    ui->RecordMotionAct->setEnabled(!recording);
    ui->EndRecordAct->setEnabled(recording);
}

// Every finished calibration makes recording possible.
void Tarnwick::onStartStandarding() {
    ui->RecordMotionAct->setEnabled(true);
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

void Tarnwick::onControlActorList() {
    if (actorListDock->isHidden()) {
        ui->actionListAction->setChecked(true);
        actorListDock->setFloating(false);
        actorListDock->show();
        tabFaceTrackWithOperations();
    } else {
        actorListDock->hide();
        ui->actionListAction->setChecked(false);
    }
}

void Tarnwick::onFaceTrackControl() {
    if (faceTrackDock->isHidden()) {
        ui->action_FaceTrack->setChecked(true);
        faceTrackDock->setFloating(false);
        faceTrackDock->show();
        tabifyDockWidget(actorOperationsDock, faceTrackDock);
    } else {
        faceTrackDock->hide();
        ui->action_FaceTrack->setChecked(false);
    }
}

void Tarnwick::onActorDetailsControl() {
    if (actorOperationsDock->isHidden()) {
        ui->actorDetailAction->setChecked(true);
        actorOperationsDock->setFloating(false);
        actorOperationsDock->show();
        addDockWidget(Qt::RightDockWidgetArea, actorOperationsDock);
    } else {
        actorOperationsDock->hide();
        ui->actorDetailAction->setChecked(false);
    }
}

void Tarnwick::onUsageGuideLines() {
    // Nothing is reported when the guide or a program to show it is missing.
    openUrl(QUrl::fromLocalFile(QFileInfo(QLatin1String(UsageGuide)).absoluteFilePath()));
}

void Tarnwick::onSetExportFileStatus(BOOL status) {
    ui->action_Export->setEnabled(status != 0);
    ui->action_ExportTime->setEnabled(status != 0);
}
