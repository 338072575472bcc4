/*
 * Finds, makes and checks the decorations a skeleton holds as its user data; attach makes them
 * only for a skeleton with no user data, and inGroup turns a weak reference into a node still in
 * the scene.
 */
#include "ActorDecorations.h"

#include <osg/Group>
#include <osg/Node>
#include <osg/ref_ptr>

ActorDecorations* ActorDecorations::of(const osg::Node* skeleton) {
    return skeleton ? dynamic_cast<ActorDecorations*>(const_cast<osg::Referenced*>(skeleton->getUserData()))
                    : nullptr;
}

ActorDecorations* ActorDecorations::attach(osg::Node* skeleton) {
    if (!skeleton)
        return nullptr;
    if (ActorDecorations* held = of(skeleton))
        return held;
    // User data of another type is left in place rather than replaced.
    if (skeleton->getUserData())
        return nullptr;
    osg::ref_ptr<ActorDecorations> made = new ActorDecorations;
    skeleton->setUserData(made.get());
    return made.get();
}

osg::MatrixTransform* ActorDecorations::inGroup(const osg::observer_ptr<osg::MatrixTransform>& held,
                                                const osg::Group* group, bool needsChildren) {
    osg::ref_ptr<osg::MatrixTransform> node;
    // The lock fails once the decoration node has been freed.
    if (!group || !held.lock(node))
        return nullptr;
    if (needsChildren && node->getNumChildren() == 0)
        return nullptr;
    // The group keeps the node alive once this reference is gone.
    return group->containsNode(node.get()) ? node.get() : nullptr;
}
