#pragma once
// The scene animation: the update callback of the main 3D view's scene root. Each update traversal
// runs its step first and then goes on into the root's children, where every actor's own update
// callback runs. Its own animation list stays empty: the base class's step only records the time
// of the latest update. It keeps the replay models, runs the time line's play clock over them and
// evaluates their animations and centre-of-gravity markers. GUI thread.

#include "BoneFrame.h"
#include "SceneAnimation.h"

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <osg/NodeVisitor>
#include <osg/ref_ptr>
#include <osgAnimation/AnimationManagerBase>
#include <osgAnimation/Keyframe>
#include <string>
#include <vector>

class exportData;

// What the play clock reads from the time line at each step.
struct TimeLineReading {
    double speed = 0;      // speed factor
    double fps = 0;        // frames per second
    double rangeStart = 0; // play range, frames
    double rangeEnd = 0;
    bool loop = false;
};

class SceneAnimationManager : public QObject, public SceneAnimation {
    Q_OBJECT
public:
    SceneAnimationManager();

    enum PlayMode { Forward = 0, Backward = 1, ForwardFrames = 2, BackwardFrames = 3 };

    // One step of the clock at simulation time x: once per rendered frame, or from a test clock.
    void update(double x) override;

    // Simulation time of the latest update.
    double latestUpdateTime() const { return _lastUpdate; }

    // Takes one model out of the list; play goes on only while take models remain.
    void removeReplayModel(ActorModel* model);
    // Shows every replay model at t without touching the clock.
    void evaluateModels(double t);
    void placeGravityMarker(ActorModel* model);

    // The time line as the clock sees it; by default the registry's time-line dock (nothing plays
    // without one). Tests put their own reading here.
    std::function<TimeLineReading()> readTimeLine;

    // Export stepping. GUI thread, once the export dialog has set the range, the step and
    // lastUpdateTime: prepares the export driver's writer for the replay's current model, hands it
    // the start state of every bone and emits startExportData. False, with the reason in failure,
    // when there is no model to export or the writer cannot be prepared; then nothing is left
    // open and no loop is asked for.
    bool beginExport(QString* failure = nullptr);
    // The same for a given model (the replay's current one, or a test's).
    bool beginExportOf(ActorModel* model, QString* failure = nullptr);
    // Export thread: writes the frame at t through the prepared writer. It reads only what
    // beginExport took from the model (the key containers, held here, and the rest rotations),
    // so the GUI thread may remove or reload the model meanwhile.
    void exportFrame(double t);
    void exportBoneRotation(double t, const osg::Quat& q, const std::string& bone);
    void exportRootPosition(double t, const osg::Vec3f& v);
    // Drops what the export took from the model; the export driver calls it when its loop is over.
    void endExport();

    // The model an export writes: by default the registry's replay's current model.
    std::function<ActorModel*()> exportModel;
    // The export driver whose writer the export uses; the registry's when not set.
    exportData* exportDriver = nullptr;
    double exportStart = 0;
    double exportEnd = 0;
    double exportStep = 0;
    double rootPosition[3] = {0, 0, 0}; // the "Hips" rest translation at the export start

    bool playing = false;
    double forwardTime = 0;
    double backwardTime = 0;
    double lastUpdateTime = 0;
    int playMode = Forward;

public slots:
    void setPlayData(double a, double b);
    void setPlayModel(int mode);
    void stopPlayAnimation();
    void setAnimationAtTime(double t);
    void playAnimationAtTime(double t);

signals:
    void startExportData(double start, const double& end, const double& step);
    void currentUpdateTime(double seconds);
    void currentAnimationTotalTime(double seconds);

protected:
    ~SceneAnimationManager() override;

private:
    void checkForward(double start, double end, bool loop);
    void checkBackward(double start, double end, bool loop);

    // What the export reads of the model, taken at its start in the GUI thread.
    struct ExportBone {
        std::string name;
        osg::ref_ptr<osgAnimation::QuatKeyframeContainer> rotations; // null or empty: rest pose
    };
    // The bones the take turns beyond the shared table, then those of the table the model has,
    // "Hips" first.
    std::vector<ExportBone> exportBones;
    bool exportHasHips = false;
    osg::ref_ptr<osgAnimation::Vec3KeyframeContainer> exportTranslations;
    std::map<std::string, osg::Quat> exportRestRotations;
    exportData* activeDriver = nullptr;
    int activeFormat = 0;
    BoneFrame boneFrameAt(double t, const std::string& bone, const osg::Quat& q,
                          const osg::Vec3f& v = osg::Vec3f()) const;
    void writeBoneFrame(const BoneFrame& frame);

    // Take time that has elapsed but not yet been played in the whole-frame modes; carried from
    // one update to the next so that the clock keeps pace with the wall clock.
    double pendingFrameTime = 0;
};
