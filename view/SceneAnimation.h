#pragma once
// The scene animation as the 3D view knows it: the update callback of the main scene's root, which
// runs its step first in each update traversal and then goes on into the root's children, where
// every actor's own update callback runs; and the models whose animations a replay evaluates. The
// view starts with this plain one; the takes hand over their play clock in its place.

#include <osgAnimation/BasicAnimationManager>
#include <vector>

class ActorModel;

class SceneAnimation : public osgAnimation::BasicAnimationManager {
public:
    // Models whose animations are evaluated when a time is set or played: the replay actors of the
    // loaded takes only. The template character is not among them, so that play stops when the
    // last take model goes. Plain pointers: the list frees nothing.
    std::vector<ActorModel*> replayModels;

protected:
    ~SceneAnimation() override = default;
};
