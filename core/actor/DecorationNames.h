#pragma once
// The names the 3D view gives an actor's foot track and centre-of-gravity marker: the address of the
// actor's skeleton node in lowercase hexadecimal, then "track" or "gravity", with the whole address
// (heap addresses lie above 4 GiB). They label the scene; the nodes are found through the skeleton,
// which holds them (ActorDecorations.h).

#include <string>

namespace osg {
class Node;
}

namespace DecorationNames {
std::string track(const osg::Node* skeleton);
std::string gravity(const osg::Node* skeleton);
} // namespace DecorationNames
