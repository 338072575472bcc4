#pragma once
// The program's one main window. Its constructor builds every long-lived component in a fixed
// order (later constructors look up what earlier ones entered in the registry), wires them, starts
// the device library and the frame buffer's thread and adds the placeholder actor; its destructor
// takes the system down again, frames first.

#include "RegistryEntries.h"
#include "SharedDefs.h"

#include <QMainWindow>
#include <QThread>
#include <QUrl>
#include <QVector>
#include <functional>

class ActorListDock;
class QAction;
class ActorOperationsDock;
class AnimationRecordManage;
struct TakeFileFailure;
class AnimationReplay;
class CalibrationNoticeDialog;
class FaceTrackDock;
class MainView;
class PlotShowerDock;
class SceneAnimationManager;
class StatusBarWidget;
class TimeLineDock;
class UdpSocket;
class UpdateNodeDialog;
class ViewerWidget;
class exportData;
class frameDataBuffer;
class tvusb;

namespace Ui {
class TarnwickClass;
}

class Tarnwick : public QMainWindow {
    Q_OBJECT
public:
    Tarnwick();
    ~Tarnwick() override;

    // Every menu action's shortcut from "config.ini"; an action without a stored key has none.
    void applyMenuShortcuts();

    // The menu actions, for code that triggers or reads them as the user would.
    QAction* exitAction() const;
    QAction* resetWindowAction() const;
    QAction* operationsAction() const;
    QAction* openAction() const;
    QAction* exportAction() const;
    QAction* exportTimeAction() const;
    QAction* timeControlAction() const;
    QAction* updateAction() const;
    QAction* standardizingAction() const;
    QAction* recordMotionAction() const;
    QAction* endRecordAction() const;
    QAction* nodeCalibrationAction() const;

    // How the usage guide is shown: the desktop's handler for the file; tests put a recorder here.
    std::function<bool(const QUrl&)> openUrl;

    Ui::TarnwickClass* ui = nullptr;
    TimeLineDock* timeLineDock = nullptr;
    MainView* mainView = nullptr;
    ViewerWidget* mainViewer = nullptr; // the main view's 3D view, not owned
    StatusBarWidget* statusWidget = nullptr;
    ActorListDock* actorListDock = nullptr;
    ActorOperationsDock* actorOperationsDock = nullptr;
    FaceTrackDock* faceTrackDock = nullptr;
    UdpSocket* udpSocket = nullptr; // lives until the process ends
    // The firmware dialog, hidden until asked for.
    UpdateNodeDialog* updateNodeDialog = nullptr;
    tvusb* usbDevice = nullptr;         // lives until the process ends
    PlotShowerDock* plotDock = nullptr; // the one angle-plot dock, null when none is open
    frameDataBuffer* frameBuffer = nullptr;
    QThread frameBufferThread;
    // The main 3D view's scene animation with the play clock; the view keeps it.
    SceneAnimationManager* sceneAnimation = nullptr;

    AnimationRecordManage* recordManage = nullptr; // lives in recordThread
    QThread recordThread;
    AnimationReplay* animationReplay = nullptr; // lives in replayThread until the process ends
    QThread replayThread;

    QThread exportThread;
    exportData* exportDriver = nullptr; // lives in exportThread

public slots:
    // The live angle plot of one node, below the time line; one dock at a time. Nothing opens for
    // a node whose package has no actor.
    void showAnglePlot(uint address, QString nodeText);
    void onPlotDockClose(uint node);
    void onExit();
    void onDefaultLayout();
    void onStartRecord();
    void onStopRecord();
    void onMoveTrajectory(bool on);
    void onGravity(bool on);
    void onAboutBrindlewave();
    void onUpdateNodes();
    void onControlActorList();
    void onFaceTrackControl();
    void onActorDetailsControl();
    void onTimeLineControl();
    void onSetRecordBtnStatus(bool recording);
    void onUsageGuideLines();
    void onSetExportFileStatus(BOOL status);
    void onSetOperations();
    void onStartStandarding();
    // The calibration notice opened on its magnetic calibration page.
    void onMagneticCalibration();
    // Every take file that failed, the system's reason and what of the take it keeps, in a dialog
    // that does not wait for an answer.
    void showTakeFileFailures(const QVector<TakeFileFailure>& failures);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createComponents();
    void connectComponents();
    void startUp();
    // The calibration notice on its first page, when "MagneticCalibration/NOTICE" asks for it.
    void showCalibrationNoticeAtStart();
    CalibrationNoticeDialog* openCalibrationNotice();
    void fitToScreen();
    // At start: the time line beside the operations dock or, where the screen is too narrow for
    // both, under it too; true for under.
    bool placeTimeLine();
    // Afterwards the place follows the window's width and the time line's least width (more
    // digits of frames): beside the operations dock only while the time line has its least width
    // there, else under it; the window grows to the time line and is kept on the screen.
    bool timeLineFitsBeside(int windowWidth) const;
    int rightDocksWidth() const; // 0 while no dock stands docked at the right
    void followTimeLine(int windowWidth);
    void growForTimeLine();
    void keepOnScreen();
    // Restored from maximized: the time line beside again where the window can grow to it.
    void restoreTimeLine();
    // The open angle plot docked under the time line (at the bottom while it is hidden), three
    // fifths of the 3D view's height.
    void placeAnglePlot();
    // The face-tracking dock goes back beside the actor operations dock, which shows in front.
    void tabFaceTrackWithOperations();
    // The docks back in their places of the default layout (the face-tracking dock tabbed behind
    // the operations dock), docked and shown.
    void putDocksBack(const QList<QDockWidget*>& which);
};

// The registry's entry of this class.
template <> struct RegistryEntryType<MainWindowEntry> { using type = Tarnwick; };
