#pragma once
// What the motion core hands its results to without knowing who takes them: the 3D view draws an
// actor's marks and tracks, the UDP object sends the pose datagram, the record manager keeps the
// take rings, the actor list routes a frame to its actor. Each of those implements one role here
// and is handed over when it is built; an empty link means the component is not there and the
// core skips that output.
//
// The links are filled in the GUI thread while the program builds itself, before any reader thread
// runs, and cleared only after the readers stopped; like the program's registry they are then read
// without a lock.

#include <QtGlobal>
#include <memory>
#include <osg/Group>
#include <osg/Matrixd>
#include <osg/Vec3d>
#include <osg/ref_ptr>

class ActorModel;
class KeyFrameRingBuffer;
class frameDataBuffer;
struct SensorFrame;
namespace osg {
class Node;
}
namespace osgAnimation {
class Skeleton;
}

// The main 3D view as the per-frame update and the actor removal see it. GUI thread.
class ActorSceneOutputs {
public:
    virtual ~ActorSceneOutputs() = default;
    // Groups of the actors' centre-of-gravity markers and foot tracks; each actor's own are held by
    // its skeleton (ActorDecorations.h).
    virtual osg::ref_ptr<osg::Group> gravityGroup() const = 0;
    virtual osg::ref_ptr<osg::Group> footTrackGroup() const = 0;
    virtual bool movementMarksShown() const = 0;
    virtual void addMovementMark(const osg::Matrixd& matrix) = 0;
    // The followed actor moved by offset since following began; the camera goes along while the
    // main camera is in follow mode.
    virtual void followActor(const osg::Vec3d& offset) = 0;
    // Takes the actor's gravity marker, foot track and lit copy out of the view.
    virtual void removeActorDecorations(osgAnimation::Skeleton* skeleton, osg::Node* root) = 0;
};

// The UDP object as the pose datagram sees it. GUI thread.
class PoseDatagramSink {
public:
    virtual ~PoseDatagramSink() = default;
    virtual bool forwardingOn() const = 0;
    // Returns the number of datagrams handed to the socket (or kept for it while sends are held).
    virtual int sendToDestinations(const char* data, qint64 size) = 0;
    // Between these (nested pairs allowed) the sink may keep the datagrams and send them all, in
    // their order, when the outermost pair ends: one system call for a frame's actors.
    virtual void holdSends() {}
    virtual void releaseSends() {}
};

// The record manager's table of take rings. Any thread.
class TakeRingSource {
public:
    virtual ~TakeRingSource() = default;
    // The ring of the actor's current take, or null when the actor is not recorded. The caller's
    // reference keeps the ring alive for its pushes even when the take ends meanwhile.
    virtual std::shared_ptr<KeyFrameRingBuffer> ringForModel(const ActorModel* model) const = 0;
};

// The actor list as the frame hub sees it. Reader threads.
class SensorFrameRouter {
public:
    virtual ~SensorFrameRouter() = default;
    virtual void routeSensorFrame(const SensorFrame& frame) = 0;
};

struct MotionCoreLinks {
    static MotionCoreLinks& instance() {
        static MotionCoreLinks links;
        return links;
    }

    ActorSceneOutputs* scene = nullptr;
    PoseDatagramSink* poseSink = nullptr;
    TakeRingSource* takeRings = nullptr;
    frameDataBuffer* frameBuffer = nullptr; // the hub, whose latest frames the take rows carry
};
