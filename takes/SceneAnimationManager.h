#pragma once
// The scene animation: the update callback of the main 3D view's scene root. Each update traversal
// runs its step first and then goes on into the root's children, where every actor's own update
// callback runs. Its own animation list stays empty: the base class's step only records the time
// of the latest update. It keeps the models whose animations a replay evaluates. GUI thread.

#include <QObject>
#include <osgAnimation/BasicAnimationManager>
#include <vector>

class ActorModel;

class SceneAnimationManager : public QObject, public osgAnimation::BasicAnimationManager {
    Q_OBJECT
public:
    SceneAnimationManager();

    // Models whose animations are evaluated when a time is set or played: the template model the
    // 3D view loaded, then the replay actors. Plain pointers: the list frees nothing.
    std::vector<ActorModel*> replayModels;

protected:
    ~SceneAnimationManager() override;
};
