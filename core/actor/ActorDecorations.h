#pragma once
// The scene decorations that the 3D view builds for one actor, its foot track and its
// centre-of-gravity marker, held by the actor's skeleton node (its user data): every side that has
// the skeleton (the 3D view, the live update, the play clock, the take replay) reaches them by
// pointer. Their names (the skeleton's address, then "track" or "gravity") only label the scene.
//
// Written in the GUI thread when the view builds or drops a decoration; read by the update
// traversal, which the GUI thread runs (its pool threads only while it waits for them).

#include <osg/MatrixTransform>
#include <osg/Referenced>
#include <osg/observer_ptr>

namespace osg {
class Group;
class Node;
} // namespace osg

class ActorDecorations : public osg::Referenced {
public:
    osg::observer_ptr<osg::MatrixTransform> footTrack;
    osg::observer_ptr<osg::MatrixTransform> gravityMarker;

    // The decorations the skeleton holds, or null.
    static ActorDecorations* of(const osg::Node* skeleton);
    // The same, made and handed to the skeleton when it holds none; null only without a skeleton or
    // when its user data is something else.
    static ActorDecorations* attach(osg::Node* skeleton);
    // The held decoration while it is still a child of group (and, with needsChildren, has
    // children); null otherwise.
    static osg::MatrixTransform* inGroup(const osg::observer_ptr<osg::MatrixTransform>& held,
                                         const osg::Group* group, bool needsChildren);
};
