#pragma once
// The scene animation: the update callback of the main 3D view's scene root. Each update traversal
// runs its step first and then goes on into the root's children, where every actor's own update
// callback runs. Its own animation list stays empty: the base class's step only records the time
// of the latest update. It keeps the models whose animations a replay evaluates. GUI thread.

#include "SceneAnimation.h"

#include <QObject>

class SceneAnimationManager : public QObject, public SceneAnimation {
    Q_OBJECT
public:
    SceneAnimationManager();

protected:
    ~SceneAnimationManager() override;
};
