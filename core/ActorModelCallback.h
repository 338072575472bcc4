#pragma once
// The per-frame driver of one actor, nested after the actor's animation manager in the update
// traversal of the main view (GUI thread). Each frame it samples the live channels and the foot
// tracks at the actor's time, lets the foot-contact solver turn the segment rotations into bone
// rotations and the root position, poses the skeleton, and then feeds the consumers of the pose.

#include "SegmentPoseRecord.h"
#include "SegmentRecord.h"
#include "tvusbRecords.h"

#include <atomic>
#include <map>
#include <osg/Matrixd>
#include <osg/NodeCallback>
#include <osg/Quat>
#include <osg/Vec3d>
#include <osg/ref_ptr>
#include <osgAnimation/Bone>
#include <string>
#include <vector>

class ActorModel;
class KeyFrameRingBuffer;

class ActorModelCallback : public osg::NodeCallback {
public:
    ActorModelCallback(ActorModel* model, std::map<std::string, osg::Quat>* currentRotations);

    void operator()(osg::Node* node, osg::NodeVisitor* nv) override;

    // Follow switch of the main view's camera: on keeps the skeleton's present translation.
    void setFollow(bool on);
    // Back-to-origin command: keeps the skeleton's present translation.
    void markOrigin();

    // The segment of a bone ("pelvis" for "Spine" ...); other bones map to their own name.
    std::string boneToSegment(const std::string& bone) const;
    // The bone of a segment, or "noName".
    std::string segmentToBone(const std::string& segment) const;

    std::atomic<int> recording{0}; // set by the record manager while the actor is recorded
    int paused = 1;                // driving start clears it, a calibration start sets it
    int follow = 0;
    osg::Vec3d followOrigin;
    float origin[3] = {0.0f, 0.0f, 0.0f};
    double recordingBase = 0.0; // time of the last frame that was not recorded

protected:
    ~ActorModelCallback() override;

private:
    double actorTime() const;
    // The pose from the live channels and the solver; false when the actor has no live connection.
    void sampleAndSolve(double t);
    // Outputs of the posed skeleton, in their fixed order.
    void moveGravityMarker(const osg::Vec3d& translation);
    void recordHipsRow(KeyFrameRingBuffer* ring, const osg::Vec3d& translation, double t);
    void extendFootTracks(const osg::Vec3d& translation);
    void dropMovementMark();
    void followCamera(const osg::Vec3d& translation);
    void recordFrameRows(KeyFrameRingBuffer* ring, const osg::Vec3d& translation, double t);

    ActorModel* model; // the owner
    osg::ref_ptr<osgAnimation::Bone> leftToeBone;
    std::map<std::string, osg::Quat>* currentRotations;
    std::map<int, SensorFrame> recordedFrames;
    std::map<std::string, std::string> segmentToBoneMap;
    std::map<std::string, std::string> boneToSegmentMap;
    std::vector<SegmentRecord> rows;
    std::vector<SegmentPoseRecord> poses;
};
