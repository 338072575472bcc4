#pragma once
// The take replay as the 3D view and the bone-length editor see it: the mode switch hands live
// or replay visibility to it, the track clearing asks which tracks are replay actors', and in
// replay mode the skin and bone switches act on the replay actors. The replay lives in a layer
// above and implements this; the shell hands it to the main view when both are built. GUI thread.

#include <vector>

namespace osg {
class Node;
}

class ReplayActorsLink {
public:
    virtual ~ReplayActorsLink() = default;
    // Live mode: live actors driven and shown, replay actors hidden; replay mode the opposite.
    virtual void setLiveMode(bool live) = 0;
    // The skeletons of the replay actors, whose foot tracks (held by each skeleton) are theirs.
    virtual std::vector<const osg::Node*> replaySkeletons() const = 0;
    virtual void showShin(int show) = 0;
    virtual void showBones(int show) = 0;
};
