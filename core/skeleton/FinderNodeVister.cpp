/*
 * Looks only at transforms; a matching one is stored and its subtree skipped, while the walk
 * continues elsewhere and a later match overwrites it.
 */
#include "FinderNodeVister.h"

#include <utility>

FinderNodeVister::FinderNodeVister(std::string name)
    : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), name(std::move(name)) {}

void FinderNodeVister::apply(osg::Transform& transform) {
    if (transform.getName() == name) {
        node = &transform;
        return;
    }
    traverse(transform);
}
