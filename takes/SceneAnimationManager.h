#pragma once
// The scene animation: the update callback of the main 3D view's scene root. Each update traversal
// runs its step first and then goes on into the root's children, where every actor's own update
// callback runs. Its own animation list stays empty: the base class's step only records the time
// of the latest update. It keeps the replay models, runs the time line's play clock over them and
// evaluates their animations and centre-of-gravity markers. GUI thread.

#include "SceneAnimation.h"

#include <QObject>
#include <functional>
#include <osg/NodeVisitor>
#include <osg/ref_ptr>
#include <osgAnimation/AnimationManagerBase>

// Finds the first animation manager installed as a node's update callback below a node.
class AnimationFinder : public osg::NodeVisitor {
public:
    AnimationFinder();
    void apply(osg::Node& node) override;

    osg::ref_ptr<osgAnimation::AnimationManagerBase> result;
};

// What the play clock reads from the time line at each step.
struct TimeLineReading {
    double speed = 0;     // speed factor
    double fps = 0;       // frames per second
    float rangeStart = 0; // play range, frames
    float rangeEnd = 0;
    bool loop = false;
};

class SceneAnimationManager : public QObject, public SceneAnimation {
    Q_OBJECT
public:
    SceneAnimationManager();

    enum PlayMode { Forward = 0, Backward = 1, ForwardFrames = 2, BackwardFrames = 3 };

    // One step of the clock at simulation time x: once per rendered frame, or from a test clock.
    void update(double x) override;

    // Takes one model out of the list; play goes on only while take models remain.
    void removeReplayModel(ActorModel* model);
    // Shows every replay model at t without touching the clock.
    void evaluateModels(double t);
    void placeGravityMarker(ActorModel* model);

    // The time line as the clock sees it; by default the registry's time-line dock (nothing plays
    // without one). Tests put their own reading here.
    std::function<TimeLineReading()> readTimeLine;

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
    void currentUpdateTime(double seconds);
    void currentAnimationTotalTime(double seconds);

protected:
    ~SceneAnimationManager() override;

private:
    void checkForward(double start, double end, bool loop);
    void checkBackward(double start, double end, bool loop);

    // Take time that has elapsed but not yet been played in the whole-frame modes; carried from
    // one update to the next so that the clock keeps pace with the wall clock.
    double pendingFrameTime = 0;
};
