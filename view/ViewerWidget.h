#pragma once
// The main 3D view: a Qt widget that is also the composite viewer of every 3D view. It owns the
// scene of the main view (marks, foot tracks, gravity markers, the lit actors, the actors, the
// floor and the axis overlay), runs the update traversal every 10 ms and draws all views as often as
// drawing allows, both in the GUI thread, and steers the main camera with the grab buttons of the
// main view's tool strip.

#include "HUDAxis.h"
#include "MCManipulator.h"
#include "MotionCoreLinks.h"
#include "SceneAnimation.h"

#include <QPointF>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <osg/Array>
#include <osg/AutoTransform>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/Matrixd>
#include <osg/Timer>
#include <osg/ref_ptr>
#include <osgAnimation/Skeleton>
#include <osgViewer/CompositeViewer>
#include <set>
#include <string>
#include <vector>

class ActorModel;
class MCViewManage;
class NameLabelStacker;
class QGridLayout;
class ReplayActorsLink;
class QMouseEvent;
class ToolkitDraw;

// Reads an FBX character with the options "UseFbxRoot ZUp" and turns its root half a turn about X;
// empty when the file cannot be read.
osg::ref_ptr<osg::Node> readFbxModel(const QString& path);

class ViewerWidget : public QWidget, public osgViewer::CompositeViewer, public ActorSceneOutputs {
    Q_OBJECT
public:
    explicit ViewerWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ViewerWidget() override;

    // The character every actor is copied from: ".fbx" through the FBX reader, ".osg"/".osgt" through
    // the reader registry (endings compared case-sensitively; any other ending reads nothing and
    // keeps the model loaded before). Without a model it tells the user so; with one it registers
    // an actor model on it in the scene animation and emits aNodeLoaded.
    void loadModel(const QString& path);
    // A deep copy of the loaded character in the scene with its name label, foot track and
    // centre-of-gravity marker; mode 0 live, 1 replay. Null, and nothing added, without a model.
    osg::ref_ptr<osg::Node> addActor(const QString& name, int mode);
    osg::ref_ptr<osg::Node> templateModel() const { return templateModel_; }

    osg::ref_ptr<osg::Node> axesNode() const { return axesNode_; }
    osg::ref_ptr<osg::Group> modelGroup() const { return modelGroup_; }
    osg::ref_ptr<osg::Group> floorGroup() const { return floorGroup_; }
    osg::ref_ptr<osg::Group> footTrackGroup() const override { return footTrackGroup_; }
    osg::ref_ptr<osg::Group> gravityGroup() const override { return gravityGroup_; }
    osg::ref_ptr<osg::Group> sceneRoot() const { return sceneRoot_; }
    osg::ref_ptr<HUDAxis> axisOverlay() const { return axisOverlay_; }
    QPointF grabPosition() const { return grabPosition_; }
    // The floor builder; its floorSurface is switched by the calibration panel.
    ToolkitDraw* toolkitDraw() const { return toolkitDraw_; }

    // The scene animation, update callback of the scene root; the replay adds its models to it.
    osg::ref_ptr<SceneAnimation> sceneAnimation;
    // Puts the takes' scene animation in place of the present one; the models it evaluates go
    // along.
    void installSceneAnimation(osg::ref_ptr<SceneAnimation> animation);
    // Used by the actor removal and the trajectory switch.
    osg::ref_ptr<osg::Group> litGroup;
    osg::ref_ptr<osg::Group> markGroup;
    std::shared_ptr<MCViewManage> viewManager;
    QGridLayout* gridLayout = nullptr;
    osg::ref_ptr<MCManipulator> mainManipulator;
    int movementMarksOn = 0;
    ReplayActorsLink* replayActors = nullptr; // the take replay; set through MainView

    // Trajectories, markers and labels. An actor's foot track and centre-of-gravity marker are held
    // by its skeleton node (ActorDecorations) and found through it; their names (DecorationNames: the
    // address of the skeleton node in hexadecimal, then "track" or "gravity") only label them. An
    // empty skeleton makes every operation do nothing. GUI thread.
    static std::string trackName(const osgAnimation::Skeleton* skeleton);
    static std::string gravityName(const osgAnimation::Skeleton* skeleton);
    osg::ref_ptr<osg::AutoTransform> makeNameLabel(osg::Vec3 position, float characterSize,
                                                   const std::wstring& text);
    // Name labels of actors standing close together are stacked one above the other on screen,
    // so that each stays readable; they are restacked after every update traversal.
    void createFootTrack(osg::ref_ptr<osgAnimation::Skeleton> skeleton, osg::ref_ptr<osg::Vec3Array> left,
                         osg::ref_ptr<osg::Vec3Array> right, bool visible);
    void fillFootTracks(osg::ref_ptr<osgAnimation::Skeleton> skeleton, osg::ref_ptr<osg::Vec3Array> left,
                        osg::ref_ptr<osg::Vec3Array> right);
    // Hides the track group and empties every track that is not a replay actor's (the take replay
    // says which are, once the shell has handed it over).
    void clearLiveFootTracks();
    void clearLiveFootTracks(const std::vector<const osg::Node*>& replaySkeletons);
    void removeFootTrack(osg::ref_ptr<osgAnimation::Skeleton> skeleton);
    void showFootTrack(osg::ref_ptr<osgAnimation::Skeleton> skeleton);
    void hideFootTrack(osg::ref_ptr<osgAnimation::Skeleton> skeleton);
    void createGravityMarker(osg::ref_ptr<osgAnimation::Skeleton> skeleton);
    void removeGravityMarker(osg::ref_ptr<osgAnimation::Skeleton> skeleton);
    void showGravityMarker(osg::ref_ptr<osgAnimation::Skeleton> skeleton);
    void hideGravityMarker(osg::ref_ptr<osgAnimation::Skeleton> skeleton);
    // The actor's track transform and marker transform, or null.
    osg::MatrixTransform* findFootTrack(const osgAnimation::Skeleton* skeleton) const;
    osg::MatrixTransform* findGravityMarker(const osgAnimation::Skeleton* skeleton) const;
    // Adds one arrow at the matrix while movement marks are on; beyond MaxMovementMarks the oldest
    // marks go.
    void addMovementMark(const osg::Matrixd& matrix) override;
    bool movementMarksShown() const override { return movementMarksOn != 0; }
    // Moves the main camera along with the followed actor while the camera is in follow mode.
    void followActor(const osg::Vec3d& offset) override;
    // The actor's gravity marker, foot track and lit copy leave the view.
    void removeActorDecorations(osgAnimation::Skeleton* skeleton, osg::Node* root) override;

    // A live track keeps at most this many points per foot (the newest), and the view at most
    // this many movement marks: an actor left walking for hours must not exhaust memory.
    static constexpr unsigned MaxLiveTrackPoints = 20000;
    static constexpr unsigned MaxMovementMarks = 2000;
    // Appends p to a live track line when it is empty or p lies more than 0.02 from its last
    // point, dropping the oldest points beyond MaxLiveTrackPoints. Returns whether p was added.
    static bool appendLiveTrackPoint(osg::Geometry* line, const osg::Vec3f& p);

    // Where the name labels' font is looked for: the program's folder, then Resources/Font.
    static QString labelFontPath();

    // The update traversal (live actors, their take rows and datagrams, the play clock) runs once
    // per interval while the view is shown, each at its scheduled time; updates that a slow draw
    // held up run one after another when it ends, so the live outputs keep the suits' 100 Hz.
    // Drawing takes the newest update and skips the rest.
    static constexpr int UpdateIntervalMs = 10;
    // Held up longer than this many intervals, the oldest owed updates are given up.
    static constexpr int MaxOwedUpdates = 100;
    // Runs every update due by now (the first call runs the viewer's first whole frame).
    void runDueUpdates();
    quint64 updatesRun() const { return updates_; }
    quint64 framesDrawn() const { return drawnFrames_; }

signals:
    void ExitFullWindowWidget();
    void aNodeLoaded(osg::Node* node);

public slots:
    void onButtonRollPressed(QMouseEvent* event);
    void onButtonRollReleased();
    void onButtonMovePressed(QMouseEvent* event);
    void onButtonMoveReleased();
    void onButtonScalePressed(QMouseEvent* event);
    void onButtonScaleReleased();
    void handleMouseMove(QMouseEvent* event);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setUpMainView();
    void onTick();
    void firstFrame();
    void runUpdate(osg::Timer_t tick);
    static osg::Timer_t updateStep();
    void startGrab(QMouseEvent* event);
    void endGrab();

    QTimer tickTimer;
    bool framesStarted_ = false;
    osg::Timer_t nextUpdateTick_ = 0;
    quint64 updates_ = 0;
    quint64 drawnFrames_ = 0;
    std::unique_ptr<NameLabelStacker> labelStacker_;
    QPointF grabPosition_{-1.0, -1.0};
    // True while this widget holds one entry of the application's override-cursor stack.
    bool grabCursorPushed_ = false;
    osg::ref_ptr<osg::Group> sceneRoot_;
    osg::ref_ptr<osg::Group> modelGroup_;
    osg::ref_ptr<osg::Group> footTrackGroup_;
    osg::ref_ptr<osg::Group> gravityGroup_;
    osg::ref_ptr<osg::Group> floorGroup_;
    osg::ref_ptr<osg::Node> axesNode_;
    osg::ref_ptr<osg::Node> templateModel_;
    // The actor models registered on the loaded characters; the scene animation only points at them.
    std::vector<osg::ref_ptr<ActorModel>> templateActors_;
    osg::ref_ptr<HUDAxis> axisOverlay_;
    ToolkitDraw* toolkitDraw_ = nullptr;
};
