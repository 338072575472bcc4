#pragma once
// The names under which the 3D view keeps an actor's foot track and centre-of-gravity marker: the
// address of the actor's skeleton node in lowercase hexadecimal, then "track" or "gravity". Every
// side that creates or looks up these nodes (the 3D view, the live update, the play clock) names them
// here, with the whole address: heap addresses lie above 4 GiB, where a 32-bit cut would match nothing.

#include <string>

namespace osg {
class Node;
}

namespace DecorationNames {
std::string track(const osg::Node* skeleton);
std::string gravity(const osg::Node* skeleton);
} // namespace DecorationNames
