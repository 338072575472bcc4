// The main window built in-process on simulated receivers: suits become actors, the window's
// connections are all live, selection reaches the operations dock and the status bar, and a suit
// is switched off while the program keeps running.

#include "Tarnwick.h"
#include "ActorDetailWidget.h"
#include "ActorItem.h"
#include "ActorListDock.h"
#include "ActorOperationsDock.h"
#include "AnimationManager.h"
#include "AnimationRecordManage.h"
#include "AnimationReplay.h"
#include "BoneLenListLineEdit.h"
#include "CalibrationNoticeDialog.h"
#include "ConnectionEntry.h"
#include "ExportFileDialog.h"
#include "FbxScene.h"
#include "GlobalObjectManage.h"
#include "LaidLines.h"
#include "MagneticCalibrationDialog.h"
#include "MainView.h"
#include "MenuKeyPriority.h"
#include "MenuShortcuts.h"
#include "ModelConnection.h"
#include "NetworkAssistant.h"
#include "PlotShowerDock.h"
#include "ProgramLook.h"
#include "SceneAnimationManager.h"
#include "SharedDefs.h"
#include "SimulatedReceiver.h"
#include "SimulatedSuit.h"
#include "SimulatedUsb.h"
#include "Slider.h"
#include "SliderWidget.h"
#include "StandPosWidget.h"
#include "TakeFileBuffer.h"
#include "TimeLineDock.h"
#include "UpdateNodeDialog.h"
#include "ViewerWidget.h"
#include "WaitUntil.h"
#include "exportData.h"
#include "setBoneWidget.h"
#include "tvplot2d.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <osgAnimation/StackedQuaternionElement>
#include <osgAnimation/UpdateBone>
#include <osgDB/ReadFile>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

QStringList connectionWarnings;
QStringList shortcutWarnings;

void recordWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg &&
        (text.contains(QLatin1String("QObject::connect")) ||
         text.contains(QLatin1String("QObject::disconnect"))))
        connectionWarnings << text;
    if (text.contains(QLatin1String("Ambiguous shortcut")))
        shortcutWarnings << text;
    fprintf(stderr, "%s\n", qPrintable(text));
}

// Close commands for all nodes of a package that a receiver has heard.
int powerOffsHeard(const SimulatedReceiver& receiver, uint package) {
    int n = 0;
    for (const auto& frame : receiver.receivedCommands()) {
        if (frame.size() < 12 || frame[7] != 3)
            continue;
        const uint target =
            uint(frame[8]) | uint(frame[9]) << 8 | uint(frame[10]) << 16 | uint(frame[11]) << 24;
        if (target == (package << 8 | 62))
            ++n;
    }
    return n;
}

// Body rows whose node the table shows linked (the row's entry keeps the last link status).
int linkedBodyRows(ActorDetailWidget* table) {
    int n = 0;
    for (uint node = 0; node < 17; ++node) {
        QTreeWidgetItem* row = table->nodeRow(table->package() << 8 | node);
        auto* entry =
            row ? static_cast<ConnectionEntry*>(row->data(0, Qt::UserRole).value<void*>()) : nullptr;
        if (entry && entry->linkStatus != 0)
            ++n;
    }
    return n;
}

QString batteryText(ActorDetailWidget* table, uint node) {
    QTreeWidgetItem* row = table->nodeRow(table->package() << 8 | node);
    return row ? row->text(2) : QString();
}

// "欧拉角" from a body row's context menu, as the user chooses it.
void askForAnglePlot(ActorDetailWidget* table, int row) {
    auto* tree = table->findChild<QTreeWidget*>();
    QTimer closer;
    closer.setSingleShot(true);
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            menu->close();
    });
    closer.start(0);
    emit tree->customContextMenuRequested(tree->visualItemRect(tree->topLevelItem(row)).center());
    table->findChild<QAction*>("showAngleAction")->trigger();
}

// One packet of a node at rest in the given orientation (w, x, y, z), as its receiver sends it.
void sendOrientation(SimulatedReceiver& receiver, uint address, float w, float x, float y, float z) {
    SimulatedPacketValues values;
    values.address = address;
    values.flags = SimulatedSuit::DefaultFlags;
    values.quat[0] = w;
    values.quat[1] = x;
    values.quat[2] = y;
    values.quat[3] = z;
    values.battery = 80;
    receiver.queueReply(SimulatedSuit::encode(values));
}

// Roll, pitch and yaw as the dock's curves show them at sample i.
QVector<double> plottedAngles(PlotShowerDock* dock, int i) {
    QVector<double> angles;
    auto* plot = dock->plotObject()->getPlotWidget()->findChild<QwtPlot*>();
    for (QwtPlotItem* item : plot->itemList(QwtPlotItem::Rtti_PlotCurve))
        angles << std::round(static_cast<QwtPlotCurve*>(item)->sample(size_t(i)).y() * 1000) / 1000;
    return angles;
}

// What a finished calibration leaves behind: the actor's bones bound, its driving started and its
// binding in the driving state.
void driveAsIfCalibrated(ActorItem& item) {
    const QSharedPointer<ModelConnection> connection = item.modelConnection();
    if (connection->state == ModelConnection::Driving)
        return;
    const osg::ref_ptr<ActorModel> model = connection->model();
    model->measureBoneLengths();
    connection->bindBones();
    model->captureCalibrationRotations();
    model->startDriving(connection.toWeakRef());
    QMutexLocker lock(&connection->connectionMutex);
    connection->state = ModelConnection::Driving;
}

QStringList takeFiles() {
    QStringList paths;
    for (const QFileInfo& f : QDir("ExportAnimation").entryInfoList({"*.RAW"}, QDir::Files))
        paths << f.filePath();
    return paths;
}

// The bytes of a take file: the header, records of "Hips" and "LeftArm" every 0.1 s up to
// `seconds`, then the trailer when the take is finished, or bytes no writer writes when damaged.
QByteArray takeBytes(double seconds, bool damaged) {
    QByteArray bytes;
    auto int32 = [&](qint32 v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    auto float64 = [&](double v) { bytes.append(reinterpret_cast<const char*>(&v), 8); };
    for (int i = 0; i < 11; ++i) {
        int32(i);
        int32(100 + i);
    }
    for (int step = 0; step * 0.1 <= seconds + 1e-9; ++step)
        for (const char* name : {"Hips", "LeftArm"}) {
            int32(qint32(std::strlen(name) + 1));
            bytes.append(name, int(std::strlen(name) + 1));
            float64(step * 0.1);
            int32(std::strcmp(name, "Hips") == 0 ? KeyFrameData::Position : KeyFrameData::Rotation);
            for (const double v : {0.0, 0.0, std::strcmp(name, "Hips") == 0 ? 0.9 : 0.0, 1.0})
                float64(v);
        }
    if (damaged) {
        int32(200);
        bytes.append(100, 'x');
    } else {
        float64(seconds);
    }
    return bytes;
}

QString writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return QFileInfo(path).absoluteFilePath();
}

// The tip that comes up as the mouse, moved by the window system, rests on the widget; empty when
// none does.
QString hoveredTip(QWidget* w) {
    const auto tipShown = [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("QTipLabel") && top->isVisible())
                return true;
        return false;
    };
    // A tip shows over the active window, as a user's click on it makes it.
    w->window()->activateWindow();
    QTest::qWaitForWindowActive(w->window());
    QToolTip::hideText();
    waitUntil([&] { return !tipShown(); }, 1000);
    QCursor::setPos(w->window()->mapToGlobal(w->window()->rect().center()));
    settle(50);
    QCursor::setPos(w->mapToGlobal(QPoint(1, w->height() / 2)));
    settle(10);
    QCursor::setPos(w->mapToGlobal(w->rect().center()));
    const QString shown = waitUntil(tipShown, 3000) ? QToolTip::text() : QString();
    QToolTip::hideText();
    QCursor::setPos(w->window()->mapToGlobal(w->window()->rect().center()));
    return shown;
}

class MainWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        linkResources();
        qInstallMessageHandler(recordWarnings);
        SimulatedUsb::instance().reset();
        receiver = std::make_shared<SimulatedReceiver>(1, std::vector<uint8_t>{1},
                                                       SimulatedReceiver::Pacing::RealTime);
        receiver->addSuit(SimulatedSuit(3));
        receiver->addSuit(SimulatedSuit(5));
        receiver->setHonourShutDown(false);
        SimulatedUsb::instance().plug(receiver);
        window = new Tarnwick;
        window->show();
    }
    static void TearDownTestSuite() {
        const int before = takeFiles().size();
        delete window;
        window = nullptr;
        if (takeLeftRunning) {
            // Closing the program during a take ends it and keeps its files, finished.
            const QStringList files = takeFiles();
            EXPECT_EQ(files.size(), before);
            for (const QString& f : files)
                EXPECT_EQ(readTakeFile(f).status, TakeFileContents::Complete) << f.toStdString();
        }
        SimulatedUsb& bus = SimulatedUsb::instance();
        bus.unplugAll();
        // The shut-down closed every device; the device library object itself lives on.
        EXPECT_EQ(bus.openHandleCount(), 0);
        receiver.reset();
        bus.reset();
        qInstallMessageHandler(nullptr);
    }

    static ActorListDock* list() { return window->actorListDock; }
    static QTreeWidget* tree() { return list()->actorTree(); }
    static bool twoActors() { return tree()->topLevelItemCount() == 2 && list()->findActorItem(5); }
    // The two suits driven, with no take files yet.
    static void readyToRecord() {
        QDir("ExportAnimation").removeRecursively();
        for (uint package : {3u, 5u})
            driveAsIfCalibrated(*list()->findActorItem(package));
    }

    static Tarnwick* window;
    static std::shared_ptr<SimulatedReceiver> receiver;
    static bool takeLeftRunning;
};

Tarnwick* MainWindow::window = nullptr;
bool MainWindow::takeLeftRunning = false;
std::shared_ptr<SimulatedReceiver> MainWindow::receiver;

} // namespace

TEST_F(MainWindow, EveryConnectionIsLive) {
    EXPECT_TRUE(connectionWarnings.isEmpty()) << qPrintable(connectionWarnings.join('\n'));
}

// The menu's open reaches the take library's file dialog; the library's export status reaches the
// two export actions.
TEST_F(MainWindow, TheOpenActionAndTheExportActionsReachTheTakeLibrary) {
    AnimationManager* library = window->actorOperationsDock->animationManager;
    ASSERT_TRUE(library);
    EXPECT_TRUE(window->actorOperationsDock->animationTab()->isAncestorOf(library));
    bool asked = false;
    std::function<void(int)> answer = [&](int tries) {
        QTimer::singleShot(10, [&, tries] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                asked = true;
                dialog->reject();
            } else if (tries > 0) {
                answer(tries - 1);
            }
        });
    };
    answer(3000);
    window->openAction()->trigger();
    EXPECT_TRUE(asked);

    EXPECT_FALSE(window->exportAction()->isEnabled());
    emit library->sendExportStatus(1);
    EXPECT_TRUE(window->exportAction()->isEnabled());
    EXPECT_TRUE(window->exportTimeAction()->isEnabled());
    emit library->sendExportStatus(0);
    EXPECT_FALSE(window->exportAction()->isEnabled());
    EXPECT_FALSE(window->exportTimeAction()->isEnabled());
}

TEST_F(MainWindow, TheTimeLineDrivesThePlayClockOfTheMainView) {
    TimeLineDock* dock = window->timeLineDock;
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(GlobalObjectManage::instance()->timeLineDock, dock);
    EXPECT_EQ(window->dockWidgetArea(dock), Qt::BottomDockWidgetArea);
    auto* clock = dynamic_cast<SceneAnimationManager*>(window->mainViewer->sceneAnimation.get());
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(window->mainViewer->sceneRoot()->getUpdateCallback(), clock);

    dock->loopButton()->setChecked(false); // one pass over the range, then the clock stops
    dock->onPlayForward();
    EXPECT_TRUE(clock->playing);
    EXPECT_EQ(clock->playMode, SceneAnimationManager::Forward);
    const double from = clock->forwardTime;
    EXPECT_TRUE(waitUntil([&] { return clock->forwardTime > from + 0.1; }, 5000));
    dock->onStopPlay();
    EXPECT_FALSE(clock->playing);
    dock->loopButton()->setChecked(true);

    // The menu and the dock's own close keep the action's check with the dock.
    ASSERT_TRUE(window->timeControlAction()->isChecked());
    window->timeControlAction()->trigger();
    EXPECT_TRUE(dock->isHidden());
    EXPECT_FALSE(window->timeControlAction()->isChecked());
    window->timeControlAction()->trigger();
    EXPECT_FALSE(dock->isHidden());
    EXPECT_TRUE(window->timeControlAction()->isChecked());
    dock->close();
    EXPECT_TRUE(dock->isHidden());
    EXPECT_FALSE(window->timeControlAction()->isChecked());
    window->onDefaultLayout();
    EXPECT_FALSE(dock->isHidden());
    EXPECT_TRUE(window->timeControlAction()->isChecked());

    // The record button reaches the record actions.
    window->onSetRecordBtnStatus(true);
    EXPECT_FALSE(window->recordMotionAction()->isEnabled());
    EXPECT_TRUE(window->endRecordAction()->isEnabled());
    window->onSetRecordBtnStatus(false);
    EXPECT_TRUE(window->recordMotionAction()->isEnabled());
    EXPECT_FALSE(window->endRecordAction()->isEnabled());
}

TEST_F(MainWindow, TwoSuitsBecomeTwoActorsInPlaceOfThePlaceholder) {
    ASSERT_TRUE(waitUntil(twoActors, 15000));
    EXPECT_FALSE(list()->hasPlaceholder);
    EXPECT_FALSE(list()->findActorItem(999));
    EXPECT_EQ(tree()->topLevelItem(0)->text(0), "Actor1");
    EXPECT_EQ(tree()->topLevelItem(0)->data(0, Qt::UserRole).toUInt(), 3u);
    EXPECT_EQ(tree()->topLevelItem(1)->text(0), "Actor2");
    EXPECT_EQ(tree()->topLevelItem(1)->data(0, Qt::UserRole).toUInt(), 5u);
    EXPECT_EQ(window->mainViewer->modelGroup()->getNumChildren(), 2u);

    // The first suit became current and was announced to the operations dock.
    EXPECT_EQ(list()->currentPackage, 3u);
    EXPECT_EQ(window->actorOperationsDock->currentActorId, 3u);
    EXPECT_EQ(window->actorOperationsDock->windowTitle(), "Actor1");

    // Each node table fills from its own suit's node signals.
    for (uint package : {3u, 5u}) {
        ActorDetailWidget* table = list()->findActorItem(package)->detailWidget();
        ASSERT_TRUE(table);
        EXPECT_TRUE(waitUntil([&] { return linkedBodyRows(table) == 17; }, 5000)) << package;
        EXPECT_TRUE(waitUntil([&] { return batteryText(table, 0) != "0%"; }, 5000)) << package;
    }
}

TEST_F(MainWindow, TheUpdateActionOpensTheFirmwareDialogWhichHearsEverySuitsVersion) {
    UpdateNodeDialog* dialog = window->updateNodeDialog;
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->parent(), window);
    EXPECT_FALSE(dialog->isVisible()) << "hidden until asked for";
    // The live version reports reach it from the reader threads; no update service is set here.
    EXPECT_TRUE(waitUntil([&] { return dialog->reportedVersions.size() == 2; }, 15000));
    EXPECT_EQ(dialog->reportedVersions.value(3), 0x010203u);
    EXPECT_EQ(dialog->reportedVersions.value(5), 0x010203u);
    EXPECT_EQ(dialog->assistant->pendingRequests(), 0);

    window->updateAction()->trigger();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->detecting);
    EXPECT_FALSE(dialog->refreshTimer.isActive()) << "no dock: no polling";
    EXPECT_EQ(dialog->resultLabel()->toPlainText(), QString::fromUtf8("更新节点程序请连接充电板"));
    dialog->reject(); // as Esc does
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->detecting);
}

TEST_F(MainWindow, SelectingAnActorReachesTheOperationsDockAndTheStatusBar) {
    ASSERT_TRUE(waitUntil(twoActors, 15000));
    QSignalSpy announced(window->actorOperationsDock, &ActorOperationsDock::CurrentActor);
    emit tree()->itemClicked(tree()->topLevelItem(1), 0);
    EXPECT_EQ(list()->currentPackage, 5u);
    EXPECT_EQ(window->statusBar()->currentMessage(), QString::fromUtf8("已选择:Actor2"));
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(announced[0][0].toUInt(), 5u);
    EXPECT_EQ(announced[0][1].toString(), "Actor2");
    EXPECT_EQ(window->actorOperationsDock->windowTitle(), "Actor2");

    // A click beside the actor rows names package 0: only the dock's id changes.
    emit tree()->itemClicked(tree()->topLevelItem(1)->child(0), 0);
    EXPECT_EQ(window->actorOperationsDock->currentActorId, 0u);
    EXPECT_EQ(window->actorOperationsDock->windowTitle(), "Actor2");
    EXPECT_EQ(announced.count(), 1);
}

TEST_F(MainWindow, SwitchingASuitOffRepeatsTheCommandWhileTheProgramRuns) {
    ASSERT_TRUE(waitUntil(twoActors, 15000));
    const int before = powerOffsHeard(*receiver, 5);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);

    list()->menuItem = tree()->topLevelItem(1);
    list()->shutdownAction()->trigger();
    EXPECT_TRUE(list()->poweringOff());
    ASSERT_TRUE(waitUntil([] { return !list()->poweringOff(); }, 5000));
    settle(200); // the last commands reach the receiver

    // About forty commands, 25 ms apart, for a second; meanwhile the event loop kept going. A
    // loaded machine fires timers late and the receiver link merges a repeat still waiting, so
    // the lower bounds only tell a repeat from a single send and a running loop from a blocked
    // one; more than forty-one would mean a faster spacing.
    const int heard = powerOffsHeard(*receiver, 5) - before;
    EXPECT_GE(heard, 5);
    EXPECT_LE(heard, 41);
    EXPECT_GE(ticks, 5);
    EXPECT_EQ(powerOffsHeard(*receiver, 3), 0);
}

TEST_F(MainWindow, EveryNodeTableFollowsTheMagneticDisplaySwitch) {
    ASSERT_TRUE(waitUntil(twoActors, 15000));
    list()->menuItem = tree()->topLevelItem(0);
    list()->magneticFiledAction()->trigger();
    for (uint package : {3u, 5u})
        EXPECT_TRUE(list()->findActorItem(package)->detailWidget()->magneticMode()) << package;
    list()->magneticFiledAction()->trigger();
    for (uint package : {3u, 5u})
        EXPECT_FALSE(list()->findActorItem(package)->detailWidget()->magneticMode()) << package;
}

// Two calibrated suits streaming: the menu records a take of both actors into two files with
// times from 0 and the same end time, and the record manager's signals come as the take goes.
TEST_F(MainWindow, ASilentSuitKeepsItsActorWithItsNodesShownNotLinked) {
    ASSERT_TRUE(waitUntil(twoActors, 15000));
    ActorDetailWidget* table = list()->findActorItem(3)->detailWidget();
    ASSERT_TRUE(waitUntil([&] { return linkedBodyRows(table) == 17; }, 5000));
    receiver->setStreaming(false);
    // Nodes count as lost after ten seconds of silence.
    EXPECT_TRUE(waitUntil([&] { return linkedBodyRows(table) == 0; }, 20000));
    EXPECT_EQ(batteryText(table, 0), "0%");
    EXPECT_TRUE(twoActors());
    receiver->setStreaming(true);
}

TEST_F(MainWindow, TheCalibrateActionStartsTheCalibrationAndItsEndEnablesRecording) {
    ASSERT_TRUE(waitUntil(twoActors, 15000));
    StandPosWidget* panel = window->actorOperationsDock->standPosWidget;
    ASSERT_TRUE(panel);
    EXPECT_TRUE(window->actorOperationsDock->standTab()->isAncestorOf(panel));
    emit tree()->itemClicked(tree()->topLevelItem(1), 0);
    EXPECT_EQ(panel->currentPackage, 5u);
    // Before a calibration nothing can be recorded: the button is grey and says why.
    QAbstractButton* recordButton = window->timeLineDock->recordButton();
    EXPECT_TRUE(waitUntil([&] { return !recordButton->isEnabled(); }, 2000));
    const QString notCalibrated = QString::fromUtf8("录制不可用：人物尚未校准，请先选中人物并校准");
    const QString shown = hoveredTip(recordButton);
    EXPECT_TRUE(shown == notCalibrated) << "the grey button's tip: " << shown.toStdString()
                                        << "\nit should be:        " << notCalibrated.toStdString();
    // F1 asks anyway: no take, and the status bar says why.
    writeShortcutKey(1, 1, QStringLiteral("F1"));
    window->applyMenuShortcuts();
    ASSERT_TRUE(window->recordMotionAction()->isEnabled());
    window->statusBar()->clearMessage();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_F1);
    EXPECT_FALSE(window->recordManage->isRecording()) << "a take of nothing started";
    const QString said = window->statusBar()->currentMessage();
    EXPECT_TRUE(said == QString::fromUtf8("未开始录制：人物尚未校准，请先选中人物并校准"))
        << "the status bar says: " << said.toStdString();
    writeShortcutKey(1, 1, QString());
    window->applyMenuShortcuts();

    window->standardizingAction()->trigger();
    EXPECT_EQ(panel->isCalibrating, 1);
    EXPECT_EQ(list()->findActorItem(panel->currentPackage)->modelConnection()->state,
              int(ModelConnection::Calibrating));

    emit panel->startStandarding();
    EXPECT_TRUE(window->recordMotionAction()->isEnabled());
    EXPECT_TRUE(window->timeLineDock->recordButton()->isEnabled());
    EXPECT_FALSE(window->endRecordAction()->isEnabled());
    // The calibration runs its course before the next test uses the actors.
    EXPECT_TRUE(waitUntil([&] { return panel->isCalibrating == 0; }, 20000));
}

// "校准(&S)" and the menu "设置(&S)" share Alt+S: the key, pressed on the window as the keyboard
// delivers it (through Qt's shortcut map), starts the calibration, and the menu still opens from
// the keyboard by Alt and the arrow keys.
TEST_F(MainWindow, AltSStartsTheCalibrationThoughTheSettingsMenuHasTheSameLetter) {
    ASSERT_TRUE(waitUntil(twoActors, 15000));
    StandPosWidget* panel = window->actorOperationsDock->standPosWidget;
    ASSERT_TRUE(waitUntil([&] { return panel->isCalibrating == 0; }, 20000));
    writeShortcutKey(1, 0, QStringLiteral("Alt+S"));
    window->applyMenuShortcuts();
    const QKeySequence altS(QStringLiteral("Alt+S"));
    ASSERT_EQ(window->standardizingAction()->shortcut(), altS);
    EXPECT_EQ(MenuKeyPriority::menuOfMnemonic(window->menuBar(), altS), 3) << "the menu \"设置(&S)\"";
    EXPECT_EQ(MenuKeyPriority::contestedAction(window->menuBar(), altS), window->standardizingAction());
    EXPECT_EQ(MenuKeyPriority::contestedAction(window->menuBar(), QKeySequence(QStringLiteral("F1"))),
              nullptr)
        << "a key no menu title uses stays Qt's";

    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      tree()->visualItemRect(tree()->topLevelItem(1)).center());
    ASSERT_EQ(panel->currentPackage, 5u);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    shortcutWarnings.clear();
    QTest::keyClick(window, Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(panel->isCalibrating, 1) << "Alt+S did not start the calibration";
    EXPECT_TRUE(shortcutWarnings.isEmpty()) << qPrintable(shortcutWarnings.join('\n'));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the settings menu opened instead";
    EXPECT_TRUE(waitUntil([&] { return panel->isCalibrating == 0; }, 20000));

    // Alt alone puts the menu bar under the keyboard; the arrows reach "设置" and open it.
    QTest::keyClick(window, Qt::Key_Alt);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(window->menuBar(), Qt::Key_Right);
    QTest::keyClick(window->menuBar(), Qt::Key_Down);
    auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(open);
    EXPECT_EQ(open->title(), QString::fromUtf8("设置(&S)"));
    open->close();

    writeShortcutKey(1, 0, QString());
    window->applyMenuShortcuts();
}

TEST_F(MainWindow, RecordingFromTheMenuWritesOneFilePerDrivenActor) {
    ASSERT_TRUE(waitUntil(twoActors, 15000));
    QDir("ExportAnimation").removeRecursively();
    AnimationRecordManage* recorder = window->recordManage;
    ASSERT_TRUE(recorder);
    EXPECT_EQ(GlobalObjectManage::instance()->recordManage, recorder);
    EXPECT_EQ(GlobalObjectManage::instance()->recordToRaw, recorder->rawWriter);

    for (uint package : {3u, 5u})
        driveAsIfCalibrated(*list()->findActorItem(package));
    window->onStartStandarding();
    ASSERT_TRUE(window->recordMotionAction()->isEnabled());

    QSignalSpy started(recorder, &AnimationRecordManage::onStartRAWRecordSignal);
    QSignalSpy ended(recorder, &AnimationRecordManage::onEndRAWRecordSignal);
    QSignalSpy seconds(recorder, &AnimationRecordManage::onRecordTime);
    QSignalSpy announced(recorder->rawWriter, &AnimationRecordToRaw::sendAnimationName);
    QAbstractButton* recordButton = window->timeLineDock->recordButton();
    window->recordMotionAction()->trigger();
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_FALSE(window->recordMotionAction()->isEnabled());
    EXPECT_TRUE(window->endRecordAction()->isEnabled());
    EXPECT_TRUE(recordButton->isChecked()) << "the time line shows the take";
    EXPECT_EQ(started.count(), 1);
    ASSERT_TRUE(waitUntil([&] { return seconds.count() >= 2; }, 20000));
    QLCDNumber* counter = window->timeLineDock->recordSecondsDisplay();
    EXPECT_TRUE(waitUntil([&] { return counter->intValue() >= 2; }, 5000)) << "the counter shows the seconds";
    window->endRecordAction()->trigger();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(window->recordMotionAction()->isEnabled());
    EXPECT_FALSE(window->endRecordAction()->isEnabled());
    EXPECT_FALSE(recordButton->isChecked());
    ASSERT_TRUE(waitUntil([&] { return announced.count() == 2; }, 10000));
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(seconds[0][0].toInt(), 1);
    EXPECT_EQ(seconds[1][0].toInt(), 2);

    const QStringList files = takeFiles();
    ASSERT_EQ(files.size(), 2);
    // The take library lists each finished take as it lands.
    AnimationManager* library = window->actorOperationsDock->animationManager;
    auto listed = [&](const QString& file) { return library->findRow(QFileInfo(file).absoluteFilePath()); };
    ASSERT_TRUE(waitUntil([&] { return listed(files[0]) && listed(files[1]); }, 5000));
    EXPECT_EQ(listed(files[0])->text(2), QString::asprintf("%.2f", announced[0][1].toDouble()));
    EXPECT_EQ(listed(files[0])->text(1), QFileInfo(files[0]).completeBaseName());
    EXPECT_TRUE(files[0].endsWith("_Actor1.RAW") || files[1].endsWith("_Actor1.RAW"));
    EXPECT_TRUE(files[0].endsWith("_Actor2.RAW") || files[1].endsWith("_Actor2.RAW"));
    // Times run from 0, the earliest record of the take; foot-contact rows carry key-frame times a
    // little ahead of the update rows around them, so the earliest need not be a file's first.
    double firstTime = 1e9;
    for (int i = 0; i < 2; ++i) {
        const TakeFileContents take = readTakeFile(files[i]);
        ASSERT_EQ(take.status, TakeFileContents::Complete) << qPrintable(take.problem);
        ASSERT_GT(take.records.size(), 100u);
        // Near the take's start, not the run's; on a busy machine a suit's first frames in the take
        // can come some tenths of a second late (seen: 0.45 s).
        EXPECT_LT(take.records.front().time, 1.5);
        EXPECT_GE(take.endTime, 2.0);
        EXPECT_EQ(take.endTime, announced[0][1].toDouble()) << "one end time for the whole take";
        EXPECT_EQ(take.header.size(), 11u);
        for (const KeyFrameData& r : take.records) {
            firstTime = std::min(firstTime, r.time);
            ASSERT_LE(r.time, take.endTime + 0.0005) << "the end time is the last record's, rounded to ms";
        }
    }
    EXPECT_EQ(firstTime, 0.0);
    EXPECT_EQ(announced[1][1].toDouble(), announced[0][1].toDouble());

    // The time line's record button starts and ends a take as well, and the menu follows it.
    QDir("ExportAnimation").removeRecursively();
    recordButton->click();
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_TRUE(recordButton->isChecked());
    EXPECT_FALSE(window->recordMotionAction()->isEnabled());
    EXPECT_TRUE(window->endRecordAction()->isEnabled());
    settle(200);
    recordButton->click();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(recordButton->isChecked());
    EXPECT_TRUE(window->recordMotionAction()->isEnabled());
    EXPECT_FALSE(window->endRecordAction()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return announced.count() == 4; }, 10000));
    EXPECT_EQ(takeFiles().size(), 2);
    EXPECT_TRUE(waitUntil([&] { return counter->intValue() == 0; }, 5000));
}

// Runs after the recording test, whose last takes it replays.
TEST_F(MainWindow, ARecordedTakeReplaysOnItsOwnActorAndLiveActorsResume) {
    AnimationReplay* replay = window->animationReplay;
    ASSERT_NE(replay, nullptr);
    EXPECT_EQ(GlobalObjectManage::instance()->animationReplay, replay);
    EXPECT_EQ(replay->thread(), &window->replayThread);
    EXPECT_TRUE(window->replayThread.isRunning());
    EXPECT_EQ(window->mainView->replayActors(), replay);

    const QStringList files = takeFiles();
    ASSERT_FALSE(files.isEmpty());
    const TakeFileContents take = readTakeFile(files[0]);
    ASSERT_EQ(take.status, TakeFileContents::Complete);
    // One actor never calibrated (as far as replay mode can tell), one driven.
    const QSharedPointer<ModelConnection> idle = list()->findActorItem(3)->modelConnection();
    const QSharedPointer<ModelConnection> driven = list()->findActorItem(5)->modelConnection();
    const int idleBefore = idle->state;
    {
        QMutexLocker lock(&idle->connectionMutex);
        idle->state = ModelConnection::FramesIgnored;
    }
    ASSERT_EQ(driven->state, ModelConnection::Driving);

    ASSERT_TRUE(replay->setSelectAnimation(false, files[0]));
    EXPECT_EQ(window->mainView->replayMode, 1);
    EXPECT_EQ(driven->state, ModelConnection::FramesIgnored);
    ActorModel* model = replay->currentModel;
    ASSERT_NE(model, nullptr);
    auto* clock = dynamic_cast<SceneAnimationManager*>(window->mainViewer->sceneAnimation.get());
    ASSERT_EQ(clock->replayModels, std::vector<ActorModel*>{model});
    double first = 1e9, last = -1e9;
    for (const KeyFrameData& r : take.records) {
        const bool boneChannel = r.type == KeyFrameData::Rotation && r.name != "Hips" &&
                                 std::find(BoneNames.begin(), BoneNames.end(), r.name) != BoneNames.end();
        if (boneChannel || r.type == KeyFrameData::ContactColour ||
            (r.type == KeyFrameData::Position && r.name == "Hips")) {
            first = std::min(first, r.time);
            last = std::max(last, r.time);
        }
    }
    EXPECT_NEAR(window->timeLineDock->takeDuration, last - first, 0.0006) << "row 34 reaches the time line";

    // At a recorded time the replay actor's arm turns as recorded.
    const KeyFrameData* arm = nullptr;
    for (const KeyFrameData& r : take.records)
        if (r.type == KeyFrameData::Rotation && r.name == "LeftArm" && r.time > (first + last) / 2) {
            arm = &r;
            break;
        }
    ASSERT_NE(arm, nullptr);
    auto* update = dynamic_cast<osgAnimation::UpdateBone*>(model->findBone("LeftArm")->getUpdateCallback());
    ASSERT_NE(update, nullptr);
    osgAnimation::StackedQuaternionElement* element = nullptr;
    for (const auto& e : update->getStackedTransforms())
        if (e->getName() == "MCQuaternion")
            element = dynamic_cast<osgAnimation::StackedQuaternionElement*>(e.get());
    ASSERT_NE(element, nullptr);
    const osg::Quat recorded(arm->values[0], arm->values[1], arm->values[2], arm->values[3]);
    EXPECT_TRUE(waitUntil(
        [&] {
            clock->setAnimationAtTime(arm->time);
            settle(30);
            const osg::Quat q = element->getQuaternion();
            return std::abs(q.x() * recorded.x() + q.y() * recorded.y() + q.z() * recorded.z() +
                            q.w() * recorded.w()) > 0.9999;
        },
        5000));

    // Back to live mode: each actor in its own state again, the replay actor hidden.
    window->mainView->setMode(false);
    EXPECT_EQ(window->mainView->replayMode, 0);
    EXPECT_EQ(idle->state, ModelConnection::FramesIgnored);
    EXPECT_EQ(driven->state, ModelConnection::Driving);
    EXPECT_EQ(model->modelRoot()->getNodeMask(), 0u);

    replay->clearReplayModels();
    EXPECT_TRUE(clock->replayModels.empty());
    QMutexLocker lock(&idle->connectionMutex);
    idle->state = idleBefore;
}

// A take of the recording test, opened in the take library and exported through the menu's two
// export actions and the library's export dialog, in the export thread.
TEST_F(MainWindow, AReplayedTakeExportsThroughTheTakeLibraryAndTheMenu) {
    const QStringList files = takeFiles();
    ASSERT_FALSE(files.isEmpty());
    AnimationManager* library = window->actorOperationsDock->animationManager;
    const QString path = QFileInfo(files[0]).absoluteFilePath();
    ASSERT_TRUE(waitUntil([&] { return library->findRow(path) != nullptr; }, 5000));
    library->takeTree()->setCurrentItem(library->findRow(path));
    library->onOpenAnimation();
    ASSERT_NE(window->animationReplay->currentModel, nullptr);
    ASSERT_TRUE(window->exportAction()->isEnabled()) << "the take is in the play list";
    ASSERT_TRUE(window->exportTimeAction()->isEnabled());
    const double duration = library->findRow(path)->text(2).toDouble();
    ASSERT_GT(duration, 0.1);

    ExportFileDialog* dialog = library->exportDialog;
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), library);
    exportData* driver = window->exportDriver;
    QSignalSpy progress(driver, &exportData::onSendProgressBarValue);
    QSignalSpy failed(driver, &exportData::exportFailed);
    auto exportAs = [&](QAction* action, const QString& type, const QString& name) {
        progress.clear();
        action->trigger();
        ASSERT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->nameEdit()->text(), QFileInfo(files[0]).completeBaseName());
        EXPECT_EQ(dialog->wholeTake, action == window->exportAction());
        dialog->nameEdit()->setText(name);
        dialog->rateBox()->setCurrentIndex(dialog->rateBox()->findText(QStringLiteral("60")));
        dialog->typeBox()->setCurrentIndex(dialog->typeBox()->findText(type));
        dialog->exportButton()->click();
        ASSERT_TRUE(dialog->failureText().isEmpty()) << dialog->failureText().toStdString();
        ASSERT_TRUE(waitUntil([&] { return !driver->exportUnderWay(); }, 60000));
        ASSERT_TRUE(waitUntil([&] { return !progress.isEmpty() && progress.last()[0].toInt() == 0; }, 5000));
        EXPECT_TRUE(failed.isEmpty());
        EXPECT_EQ(progress.count() >= 2 ? progress[progress.count() - 2][0].toInt() : -1, 100);
        // The progress reaches the dialog queued: 100 closes it.
        EXPECT_TRUE(
            waitUntil([&] { return !dialog->isVisible() && dialog->exportButton()->isEnabled(); }, 5000));
        // Closed, the dialog forgets the whole-take choice: the range export is the next one's.
        EXPECT_FALSE(dialog->wholeTake);
    };
    auto bvhFrames = [](const QString& file, int* declared) {
        QFile bvh(file);
        int lines = -1;
        *declared = -1;
        if (!bvh.open(QIODevice::ReadOnly))
            return lines;
        bool motion = false;
        for (const QByteArray& line : bvh.readAll().split('\n')) {
            if (line.startsWith("Frames: "))
                *declared = line.mid(8).toInt();
            else if (line.startsWith("Frame Time: "))
                motion = true, lines = 0;
            else if (motion)
                ++lines;
        }
        return lines;
    };

    // "导出": the whole take.
    exportAs(window->exportAction(), QStringLiteral("bvh"), QStringLiteral("whole"));
    exportAs(window->exportAction(), QStringLiteral("FBX binary (*.fbx)"), QStringLiteral("whole"));
    const int frames = int(duration * 60 + 1e-6) + 1;
    int declared = 0;
    EXPECT_EQ(bvhFrames(QStringLiteral("ExportAnimation/whole.bvh"), &declared), frames);
    EXPECT_EQ(declared, frames);
    EXPECT_TRUE(osg::ref_ptr<osg::Node>(osgDB::readNodeFile("ExportAnimation/whole.bvh")).valid());
    fbx::Scene scene;
    fbx::Error err;
    ASSERT_TRUE(scene.load("ExportAnimation/whole.fbx", err)) << err.message;
    ASSERT_EQ(scene.animStacks().size(), 1u);
    fbx::AnimLayer* layer = scene.animStacks().front()->layers().front();
    for (fbx::Model* node : scene.objectsOf<fbx::Model>())
        if (node->name() == "Hips" || node->name() == "LeftArm") {
            fbx::AnimCurve* curve = scene.findCurve(*node, "Lcl Rotation", "X", *layer);
            ASSERT_NE(curve, nullptr) << node->name();
            EXPECT_EQ(curve->keyCount(), frames);
        }

    // "导出时间轴范围内的数据": the time line's range, frames 0 to 6 at its 60 fps.
    Slider* slider = window->timeLineDock->sliderWidget()->slider;
    const float rangeStart = slider->rangeStart, rangeEnd = slider->rangeEnd;
    ASSERT_EQ(window->timeLineDock->currentFps(), 60.0f);
    slider->rangeStart = 0;
    slider->rangeEnd = 6;
    exportAs(window->exportTimeAction(), QStringLiteral("bvh"), QStringLiteral("range"));
    slider->rangeStart = rangeStart;
    slider->rangeEnd = rangeEnd;
    EXPECT_EQ(bvhFrames(QStringLiteral("ExportAnimation/range.bvh"), &declared), 7);
    EXPECT_EQ(declared, 7);

    // The export action shows the dialog and hides it again.
    window->exportTimeAction()->trigger();
    EXPECT_TRUE(dialog->isVisible());
    window->exportTimeAction()->trigger();
    EXPECT_FALSE(dialog->isVisible());

    for (const char* file : {"whole.bvh", "whole.fbx", "range.bvh"})
        QFile::remove(QStringLiteral("ExportAnimation/") + file);
    library->onRemoveFromList();
    window->mainView->setMode(false);
}

TEST_F(MainWindow, TheAnglePlotOfANodeRowPlotsThatNodeOnly) {
    ASSERT_TRUE(waitUntil(twoActors, 15000));
    ActorDetailWidget* table = list()->findActorItem(3)->detailWidget();
    // Only the packets this test sends from here on.
    receiver->setStreaming(false);
    settle(200);

    askForAnglePlot(table, 2);
    QPointer<PlotShowerDock> dock = window->plotDock;
    ASSERT_TRUE(dock);
    EXPECT_EQ(dock->plottedNode(), 3u << 8 | 2);
    EXPECT_EQ(dock->parent(), window);
    EXPECT_EQ(window->dockWidgetArea(dock), Qt::BottomDockWidgetArea);
    EXPECT_TRUE(dock->isVisible());
    EXPECT_EQ(dock->findChild<QLabel*>("ownerLabel")->text(),
              QString::fromUtf8("Actor1：") + table->nodeRow(3 << 8 | 2)->text(0));

    sendOrientation(*receiver, 3 << 8 | 2, 1, 0, 0, 0);                   // identity
    sendOrientation(*receiver, 3 << 8 | 5, 0.7071068f, 0, 0, 0.7071068f); // another node
    sendOrientation(*receiver, 5 << 8 | 2, 0.7071068f, 0, 0.7071068f, 0); // another suit
    sendOrientation(*receiver, 3 << 8 | 2, 0.7071068f, 0.7071068f, 0, 0); // a quarter turn about X
    ASSERT_TRUE(waitUntil([&] { return plottedAngles(dock, 2)[0] != 0; }, 5000));
    settle(100);
    EXPECT_EQ(plottedAngles(dock, 1), (QVector<double>{0, 0, 0}));
    EXPECT_EQ(plottedAngles(dock, 2), (QVector<double>{90, 0, 0}));
    EXPECT_EQ(plottedAngles(dock, 3), (QVector<double>{0, 0, 0}));

    // The same node again: the one dock stays.
    askForAnglePlot(table, 2);
    EXPECT_EQ(window->plotDock, dock.data());
    // Another node replaces it; the old dock goes once control is back in the event loop.
    askForAnglePlot(table, 4);
    ASSERT_TRUE(window->plotDock);
    EXPECT_NE(window->plotDock, dock.data());
    EXPECT_EQ(window->plotDock->plottedNode(), 3u << 8 | 4);
    EXPECT_TRUE(dock);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dock);
    EXPECT_EQ(window->findChildren<PlotShowerDock*>().size(), 1);

    // Closed by the user: forgotten, deleted later, and a new one can open.
    dock = window->plotDock;
    dock->close();
    EXPECT_FALSE(window->plotDock);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dock);
    EXPECT_TRUE(window->isVisible());
    askForAnglePlot(table, 2);
    ASSERT_TRUE(window->plotDock);
    EXPECT_EQ(window->plotDock->plottedNode(), 3u << 8 | 2);

    // A node whose package has no actor opens nothing; the open dock was for another node and
    // is closed first, as for any other.
    dock = window->plotDock;
    window->showAnglePlot(77u << 8 | 1, "x");
    EXPECT_FALSE(window->plotDock);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window->findChildren<PlotShowerDock*>().isEmpty());

    receiver->setStreaming(true);
}

TEST_F(MainWindow, TheExportWorkerRunsInTheExportThread) {
    exportData* driver = window->exportDriver;
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(GlobalObjectManage::instance()->exportDriver, driver);
    EXPECT_EQ(driver->thread(), &window->exportThread);
    EXPECT_TRUE(window->exportThread.isRunning());
    EXPECT_EQ(driver->parent(), nullptr);
    EXPECT_FALSE(driver->exportUnderWay());
}

// Last: a take left running when the window closes (checked as the suite ends).
TEST_F(MainWindow, TheNodeCalibrationActionOpensTheNoticeOnItsMagneticPage) {
    ASSERT_TRUE(waitUntil(twoActors, 15000));
    // A calibration in progress asks before the current actor changes; let an earlier one finish.
    ASSERT_TRUE(
        waitUntil([] { return window->actorOperationsDock->standPosWidget->isCalibrating == 0; }, 20000));
    // No "config.ini" key: nothing opened at start.
    EXPECT_TRUE(window->findChildren<CalibrationNoticeDialog*>().isEmpty());
    const uint before = list()->currentPackage;
    emit tree()->itemClicked(tree()->topLevelItem(1), 0);

    window->nodeCalibrationAction()->trigger();
    const auto notices = window->findChildren<CalibrationNoticeDialog*>();
    ASSERT_EQ(notices.size(), 1);
    QPointer<CalibrationNoticeDialog> notice = notices.front();
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->showCalibrationStepsWidget->currentIndex(), 2);
    EXPECT_TRUE(notice->preBtn->isEnabled());
    EXPECT_FALSE(notice->nextBtn->isEnabled());
    MagneticCalibrationDialog* page = notice->magneticDialog;
    EXPECT_EQ(page->currentSuit, 5u);
    EXPECT_EQ(page->actorNameLabel->text(), QString::fromUtf8("当前模型：Actor2"));
    // The suits hold no stored field: the frame hub's reports fill the row with "×".
    EXPECT_TRUE(waitUntil([&] { return page->cellText(16) == QString::fromUtf8("×"); }, 5000));

    // The page follows the actor made current.
    emit tree()->itemClicked(tree()->topLevelItem(0), 0);
    EXPECT_EQ(page->currentSuit, 3u);
    EXPECT_EQ(page->actorNameLabel->text(), QString::fromUtf8("当前模型：Actor1"));

    notice->finishBtn->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(notice.isNull());
    if (auto* item = tree()->topLevelItem(before == 5u ? 1 : 0))
        emit tree()->itemClicked(item, 0);
}

TEST_F(MainWindow, TheBoneTabEditsTheCurrentActor) {
    ASSERT_TRUE(waitUntil(twoActors, 15000));
    // A calibration in progress asks before the current actor changes; let an earlier one finish.
    ASSERT_TRUE(
        waitUntil([] { return window->actorOperationsDock->standPosWidget->isCalibrating == 0; }, 20000));
    setBoneWidget* editor = window->actorOperationsDock->boneWidget;
    ASSERT_NE(editor, nullptr);
    // On the bone tab, in the scroll area that lets a short screen hold the dock.
    auto* scroll = window->actorOperationsDock->boneTab()->findChild<QScrollArea*>("boneScrollArea");
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->widget(), editor);
    const uint before = list()->currentPackage;
    emit tree()->itemClicked(tree()->topLevelItem(1), 0);
    EXPECT_EQ(editor->actorModel.get(), list()->findActorItem(5)->actorModel().get());
    EXPECT_FALSE(editor->invalidInput);
    EXPECT_GT(editor->cells[0]->text().toDouble(), 50.0);
    if (auto* item = tree()->topLevelItem(before == 5u ? 1 : 0))
        emit tree()->itemClicked(item, 0);
}

// The 600 s limit ends a take by itself: the menu and the time line then stand as after a stop,
// and the menu starts the next take.
TEST_F(MainWindow, ATakeEndedByTheTimeLimitLeavesTheMenuAsAStopDoes) {
    ASSERT_TRUE(waitUntil(twoActors, 15000));
    readyToRecord();
    window->onStartStandarding();
    AnimationRecordManage* recorder = window->recordManage;
    QAbstractButton* recordButton = window->timeLineDock->recordButton();
    QLCDNumber* counter = window->timeLineDock->recordSecondsDisplay();
    QSignalSpy seconds(recorder, &AnimationRecordManage::onRecordTime);
    QSignalSpy announced(recorder->rawWriter, &AnimationRecordToRaw::sendAnimationName);
    window->recordMotionAction()->trigger();
    ASSERT_TRUE(recorder->isRecording());
    ASSERT_TRUE(waitUntil([&] { return seconds.count() >= 1; }, 20000));
    // A record 700 s into the take, as ten minutes of motion bring one.
    const std::shared_ptr<KeyFrameRingBuffer> ring =
        recorder->ringForModel(list()->findActorItem(3)->actorModel().get());
    ASSERT_TRUE(ring);
    KeyFrameData late;
    late.name = "Hips";
    late.time = 1.0e6;
    late.type = KeyFrameData::Position;
    ring->push(late);
    ASSERT_TRUE(waitUntil([&] { return !recorder->isRecording(); }, 10000));
    EXPECT_TRUE(window->recordMotionAction()->isEnabled());
    EXPECT_FALSE(window->endRecordAction()->isEnabled());
    EXPECT_FALSE(recordButton->isChecked());
    EXPECT_TRUE(recordButton->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return announced.count() == 2; }, 10000));
    settle(100);
    EXPECT_EQ(counter->intValue(), 0) << "the counter stops with the take";

    window->recordMotionAction()->trigger();
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_FALSE(window->recordMotionAction()->isEnabled());
    EXPECT_TRUE(window->endRecordAction()->isEnabled());
    EXPECT_TRUE(recordButton->isChecked());
    window->endRecordAction()->trigger();
    EXPECT_FALSE(recorder->isRecording());
    ASSERT_TRUE(waitUntil([&] { return announced.count() == 4; }, 10000));
}

// The disk fills up while two actors are recorded: the take ends for both at once, as a stop
// does; one dialog names both files and why they failed; both takes are in the library at
// once with the length they keep, and they read back up to their last whole record.
TEST_F(MainWindow, AFullDiskEndsTheTakeAndNamesEveryFileThatFailed) {
    ASSERT_TRUE(waitUntil(twoActors, 15000));
    readyToRecord();
    window->onStartStandarding();
    AnimationRecordManage* recorder = window->recordManage;
    AnimationRecordToRaw* writer = recorder->rawWriter;
    const AnimationRecordToRaw::Disk sound = writer->disk;
    // Each file takes 20000 bytes, then the disk is full.
    struct Full {
        QMutex mutex;
        std::map<int, long> taken;
    };
    auto full = std::make_shared<Full>();
    writer->disk.write = [full](int fd, const char* bytes, size_t count) -> long {
        QMutexLocker lock(&full->mutex);
        const long left = 20000 - full->taken[fd];
        if (left <= 0) {
            errno = ENOSPC;
            return -1;
        }
        const long n = long(::write(fd, bytes, std::min(count, size_t(left))));
        if (n > 0)
            full->taken[fd] += n;
        return n;
    };
    QSignalSpy ended(recorder, &AnimationRecordManage::onEndRAWRecordSignal);
    QSignalSpy announced(writer, &AnimationRecordToRaw::sendAnimationName);
    window->recordMotionAction()->trigger();
    ASSERT_TRUE(recorder->isRecording());
    ASSERT_TRUE(waitUntil([&] { return !recorder->isRecording(); }, 20000)) << "the take ends by itself";
    EXPECT_EQ(ended.count(), 1);
    EXPECT_TRUE(window->recordMotionAction()->isEnabled());
    EXPECT_FALSE(window->endRecordAction()->isEnabled());
    EXPECT_FALSE(window->timeLineDock->recordButton()->isChecked());
    ASSERT_TRUE(waitUntil([&] { return announced.count() == 2; }, 10000));
    writer->disk = sound;

    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (box = window->findChild<QMessageBox*>("takeFileFailureBox")) && box->isVisible(); },
        5000));
    // As drawn: each line of the long message ends where a reader pauses, the box on the screen.
    const auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_TRUE(message);
    qreal widest = 0;
    const QStringList lines = laidLines(message, &widest);
    EXPECT_EQ(wordsSplit(lines), QStringList()) << qPrintable(lines.join('|'));
    EXPECT_LE(widest, message->contentsRect().width());
    EXPECT_TRUE(box->screen()->availableGeometry().contains(box->frameGeometry()));
    const QString said = unbroken(message);
    const QStringList files = takeFiles();
    ASSERT_EQ(files.size(), 2);
    AnimationManager* library = window->actorOperationsDock->animationManager;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(files[i].toStdString());
        EXPECT_TRUE(said.contains(QFileInfo(files[i]).fileName()));
        const TakeFileContents take = readTakeFile(files[i]);
        EXPECT_EQ(take.status, TakeFileContents::Unfinished) << qPrintable(take.problem);
        EXPECT_GT(take.records.size(), 50u);
        EXPECT_LE(QFileInfo(files[i]).size(), 20000);
        int signal = -1;
        for (int k = 0; k < announced.count(); ++k)
            if (QFileInfo(announced[k][0].toString()).absoluteFilePath() ==
                QFileInfo(files[i]).absoluteFilePath())
                signal = k;
        ASSERT_GE(signal, 0) << "announced";
        EXPECT_NEAR(announced[signal][1].toDouble(), take.endTime, 0.0005) << "the length it can play";
        QTreeWidgetItem* row = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] { return (row = library->findRow(QFileInfo(files[i]).absoluteFilePath())); }, 5000));
        EXPECT_EQ(row->text(2), QString::asprintf("%.2f", announced[signal][1].toDouble()));
    }
    EXPECT_TRUE(said.contains(QString::fromUtf8("磁盘空间不足"))) << "the reason in Chinese";
    box->close();
    QDir("ExportAnimation").removeRecursively();
}

// The menu's open from the calibration tab, with the keys a user presses: Alt+O, the file's name
// typed into the dialog, Return. A take that cannot be played is told in the status bar, where the
// user looks, and not only on the take tab out of sight; a damaged take's message stays until a
// sound take opened next replaces it with its own short one.
TEST_F(MainWindow, TakesOpenedFromTheCalibrationTabAreToldInTheStatusBar) {
    ActorOperationsDock* dock = window->actorOperationsDock;
    AnimationManager* library = dock->animationManager;
    QByteArray noise(4000, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    const QString broken = writeBytes("picked/broken.raw", noise);
    const QString partly = writeBytes("picked/partly.RAW", takeBytes(2.0, true));
    const QString sound = writeBytes("picked/sound.RAW", takeBytes(3.0, false));
    // The program's own key for the menu's open (the test's settings file has none).
    writeShortcutKey(0, 0, QStringLiteral("Alt+O"));
    window->applyMenuShortcuts();
    ASSERT_EQ(window->openAction()->shortcut(), QKeySequence(QStringLiteral("Alt+O")));
    // Boxes an earlier test left open are closed, as the user would close them.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(top) && top->isVisible())
            top->close();
    QTabBar* tabs = dock->actorModelTabs()->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(0).center());
    ASSERT_EQ(dock->actorModelTabs()->currentWidget(), dock->standTab());
    const struct {
        QString path;
        QString said;
        QStringList playList;
    } steps[] = {
        {broken, QString::fromUtf8("回放文件已损坏，无法播放: ") + broken, {}},
        {partly, QString::fromUtf8("回放文件已损坏，已载入可读部分: ") + partly, {partly}},
        {sound, QString::fromUtf8("回放文件已载入: ") + sound, {sound}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.path.toStdString());
        // The window under the keyboard, as after a click on it (its own activity can be that of a
        // box just closed).
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == window; }));
        // The file's name typed into the dialog once it is up, key by key as a user types, while
        // the dialog completes the folder's name; then Return.
        bool typed = false;
        QTimer typist;
        QObject::connect(&typist, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            auto* name = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
            if (!name)
                return;
            typist.stop();
            typed = true;
            QTest::keyClicks(name, QDir::current().relativeFilePath(step.path), Qt::NoModifier, 20);
            QTest::keyClick(name, Qt::Key_Return);
            if (dialog->isVisible())
                dialog->reject();
        });
        typist.start(10);
        QTest::keyClick(window, Qt::Key_O, Qt::AltModifier);
        typist.stop();
        ASSERT_TRUE(typed) << "Alt+O opened no file dialog";
        EXPECT_EQ(window->statusBar()->currentMessage().toStdString(), step.said.toStdString());
        EXPECT_EQ(library->playList, step.playList);
        EXPECT_EQ(dock->actorModelTabs()->currentWidget(), dock->standTab())
            << "the calibration tab stays current";
    }
    // The sound take's message is a short one: the status bar is free again after it.
    EXPECT_TRUE(waitUntil([] { return window->statusBar()->currentMessage().isEmpty(); },
                          AnimationReplay::LoadedMessageMs + 3000));

    // Back as the other tests expect: nothing listed to play, live mode.
    library->takeTree()->setCurrentItem(library->findRow(sound));
    library->removeFromListAction()->trigger();
    window->mainView->setMode(false);
    writeShortcutKey(0, 0, QString());
    window->applyMenuShortcuts();
}

// A take asked for when nothing can be recorded says, in the status bar, what the user can do,
// asked with the record action's key and with the time line's record button alike; the grey
// button's tip says it before. The states are the devices' and the program's own: the suits
// silent, the receiver pulled, replay mode (actors not calibrated yet: see the calibration test).
TEST_F(MainWindow, ARecordingThatCannotStartSaysWhatToDo) {
    ASSERT_TRUE(waitUntil(twoActors, 15000));
    readyToRecord();
    window->onStartStandarding();
    writeShortcutKey(1, 1, QStringLiteral("F1"));
    window->applyMenuShortcuts();
    ASSERT_EQ(window->recordMotionAction()->shortcut(), QKeySequence(QStringLiteral("F1")));
    QAbstractButton* recordButton = window->timeLineDock->recordButton();
    ASSERT_TRUE(waitUntil([&] { return recordButton->isEnabled(); }, 5000)) << "two calibrated suits send";
    auto receivers = [] { return window->recordManage->receiversOpen; };
    const QString noSuit = QString::fromUtf8("没有连接的动捕服，请插入 USB 接收器并打开节点电源");
    const struct {
        const char* name;
        std::function<bool()> arrange; // the state reached
        std::function<bool()> undo;
        QString why;
    } cases[] = {
        {"suits silent", [] { return receiver->setStreaming(false), true; },
         [] { return receiver->setStreaming(true), true; }, noSuit},
        {"receiver pulled",
         [&] {
             SimulatedUsb::instance().unplug(receiver);
             return waitUntil([&] { return receivers() == 0; }, 10000);
         },
         [&] {
             SimulatedUsb::instance().plug(receiver);
             return waitUntil([&] { return receivers() == 1; }, 10000);
         },
         noSuit},
        {"replay mode", [] { return window->mainView->replayModeAction()->trigger(), true; },
         [] { return window->mainView->liveModeAction()->trigger(), true; },
         QString::fromUtf8("回放模式下不能录制，请切换到实时模式")},
    };
    const struct {
        const char* how;
        std::function<void()> ask;
    } asks[] = {
        {"F1",
         [] {
             window->activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(window));
             QTest::keyClick(window, Qt::Key_F1);
         }},
        {"the record button", [&] { QTest::mouseClick(recordButton, Qt::LeftButton); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.arrange()) << "the state was not reached";
        const QString tip = QString::fromUtf8("录制不可用：") + c.why;
        EXPECT_TRUE(waitUntil([&] { return !recordButton->isEnabled(); }, 5000)) << "the button stays usable";
        const QString shown = hoveredTip(recordButton);
        EXPECT_TRUE(shown == tip) << "the grey button's tip: " << shown.toStdString()
                                  << "\nit should be:        " << tip.toStdString();
        for (const auto& ask : asks) {
            SCOPED_TRACE(ask.how);
            window->statusBar()->clearMessage();
            ASSERT_TRUE(window->recordMotionAction()->isEnabled());
            ask.ask();
            EXPECT_FALSE(window->recordManage->isRecording()) << "a take of nothing started";
            EXPECT_FALSE(recordButton->isChecked());
            // The grey button takes no click; its tip has said why.
            const QString expected =
                ask.how == std::string("F1") ? QString::fromUtf8("未开始录制：") + c.why : QString();
            const QString said = window->statusBar()->currentMessage();
            EXPECT_TRUE(said == expected) << "the status bar says: " << said.toStdString()
                                          << "\nit should say:      " << expected.toStdString();
        }
        ASSERT_TRUE(c.undo());
        EXPECT_TRUE(waitUntil([&] { return recordButton->isEnabled(); }, 10000)) << "the suits send again";
    }
    EXPECT_EQ(window->mainView->replayMode, 0);
    EXPECT_TRUE(takeFiles().isEmpty());
    writeShortcutKey(1, 1, QString());
    window->applyMenuShortcuts();
}

// A take goes on when the last receiver is pulled (the actors keep their last pose), and the status
// bar says that the suits stopped sending; plugged back, it says they send again, and the take
// holds the motion after that.
TEST_F(MainWindow, ATakeGoesOnWhenTheLastReceiverIsPulledAndTheStatusBarSaysSo) {
    ASSERT_TRUE(waitUntil(twoActors, 15000));
    readyToRecord();
    window->onStartStandarding();
    QAbstractButton* recordButton = window->timeLineDock->recordButton();
    ASSERT_TRUE(waitUntil([&] { return recordButton->isEnabled(); }, 5000));
    QTest::mouseClick(recordButton, Qt::LeftButton);
    ASSERT_TRUE(window->recordManage->isRecording());
    settle(300);
    SimulatedUsb::instance().unplug(receiver);
    const QString stopped = AnimationRecordManage::suitStoppedText({"Actor1", "Actor2"});
    EXPECT_TRUE(waitUntil([&] { return window->statusBar()->currentMessage() == stopped; }, 5000))
        << "the status bar says: " << window->statusBar()->currentMessage().toStdString();
    EXPECT_TRUE(window->recordManage->isRecording());
    EXPECT_TRUE(recordButton->isEnabled() && recordButton->isChecked()) << "the take can still be ended";
    settle(500);
    EXPECT_TRUE(window->recordManage->isRecording()) << "the take went on";
    EXPECT_TRUE(window->statusBar()->currentMessage() == stopped)
        << "the message stays while the suits are silent";
    SimulatedUsb::instance().plug(receiver);
    EXPECT_TRUE(waitUntil(
        [&] { return window->statusBar()->currentMessage() == AnimationRecordManage::suitBackText(); },
        10000))
        << "the status bar says: " << window->statusBar()->currentMessage().toStdString();
    settle(500);
    QTest::mouseClick(recordButton, Qt::LeftButton);
    EXPECT_FALSE(window->recordManage->isRecording());
    ASSERT_TRUE(waitUntil(
        [] {
            const QStringList files = takeFiles();
            if (files.size() != 2)
                return false;
            for (const QString& f : files)
                if (readTakeFile(f).status != TakeFileContents::Complete)
                    return false;
            return true;
        },
        10000));
    for (const QString& f : takeFiles())
        EXPECT_GE(readTakeFile(f).endTime, 1.2) << f.toStdString();
}

TEST_F(MainWindow, ATakeIsRunningWhenTheWindowCloses) {
    ASSERT_TRUE(waitUntil(twoActors, 15000));
    QDir("ExportAnimation").removeRecursively();
    for (uint package : {3u, 5u})
        driveAsIfCalibrated(*list()->findActorItem(package));
    window->onStartStandarding();
    window->recordMotionAction()->trigger();
    ASSERT_TRUE(window->recordManage->isRecording());
    settle(300);
    takeLeftRunning = true;
    EXPECT_EQ(takeFiles().size(), 2);
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
