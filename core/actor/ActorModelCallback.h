#pragma once
// The per-frame driver of one actor, nested after the actor's animation manager in the update
// traversal of the main view (GUI thread). Each frame it samples the live channels and the foot
// tracks at the actor's time, lets the foot-contact solver turn the segment rotations into bone
// rotations and the root position, poses the skeleton, and then feeds the consumers of the pose.

#include "KeyFrameData.h"
#include "KeyFrameRingBuffer.h"
#include "SegmentPoseRecord.h"
#include "SegmentRecord.h"
#include "tvusbRecords.h"

#include <QSharedPointer>

#include <array>
#include <atomic>
#include <map>
#include <osg/Matrixd>
#include <osg/NodeCallback>
#include <osg/Quat>
#include <osg/Vec3d>
#include <osg/observer_ptr>
#include <osg/ref_ptr>
#include <osgAnimation/Bone>
#include <osgAnimation/Channel>
#include <osgAnimation/Keyframe>
#include <osgAnimation/Target>
#include <string>
#include <vector>

class ActorModel;
class FootContactSolver;
class ModelConnection;
class LiveSkeletonUpdate;

class ActorModelCallback : public osg::NodeCallback {
public:
    ActorModelCallback(ActorModel* model, std::map<std::string, osg::Quat>* currentRotations);

    void operator()(osg::Node* node, osg::NodeVisitor* nv) override;

    // The frame of a live actor in two phases, for the live update's parallel step
    // (LiveActorsUpdate): the pose phase (its manager's update, the sampling and solving, and the
    // traversal of its subtree: the actor's own state only) may run ahead on another thread; the
    // frame's traversal then meets the actor in its order and runs only the outputs (pose datagram,
    // gravity marker, take rows, foot tracks, movement mark, camera follow), which reach shared
    // things. Without a step ahead the traversal runs both phases, as always.
    //
    // GUI thread, before the step: whether the actor's pose phase may run ahead this frame (node:
    // the actor's root as the traversal will reach it); true claims it for this step.
    bool claimPoseAhead(const osg::Node* node);
    // One thread per actor, between the step's fork and join: the pose phase, with that thread's
    // own update visitor on the node path by which the traversal reaches node. The solver's
    // condition line is held until the outputs.
    void poseAhead(osg::Node* node, osg::NodeVisitor* nv);
    // GUI thread, after the frame's traversal: a claim and a pose phase it did not take are dropped.
    void dropAhead();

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
    // On: the bones are posed in one pass over a table (LiveSkeletonUpdate); off: by osgAnimation's
    // callback per bone, as every other traversal poses them. Both give the same matrices.
    bool poseInOnePass = true;

protected:
    ~ActorModelCallback() override;

private:
    double actorTime() const;
    // The pose phase; returns the binding held for the outputs, null when the actor has none (then
    // nothing is posed or traversed). t: the actor's time of the frame.
    QSharedPointer<ModelConnection> posePhase(osg::Node* node, osg::NodeVisitor* nv, double& t);
    // The output phase, in its fixed order.
    void writeOutputs(double t, const QSharedPointer<ModelConnection>& connection);
    // The traversal of the actor below its animation manager, the bones posed as poseInOnePass says.
    void traverseActor(osg::Node* node, osg::NodeVisitor* nv);
    // The pose from the live channels and the solver; false when the actor has no live connection.
    void sampleAndSolve(double t);
    // Outputs of the posed skeleton, in their fixed order.
    void moveGravityMarker(const osg::Vec3d& translation);
    // Forms the "Hips" row of a recorded frame in hipsRecord; false when there is none to record.
    bool stageHipsRow(KeyFrameRingBuffer* ring, const osg::Vec3d& translation, double t);
    void extendFootTracks(const osg::Vec3d& translation);
    void dropMovementMark();
    void followCamera(const osg::Vec3d& translation);
    // Pushes the frame's take rows, the staged "Hips" row first when there is one.
    void recordFrameRows(KeyFrameRingBuffer* ring, const ModelConnection* connection,
                         const osg::Vec3d& translation, double t, bool hipsStaged);

    // What the update looks up by name, resolved once per binding of the actor (its driving start,
    // calibration, bone lengths) instead of every frame.
    struct ChannelLookup {
        osgAnimation::Channel* channel = nullptr;
        // The channel when it is exactly osgAnimation's spherical-linear quaternion channel: its
        // target is then read from the member (one line of the channel) rather than through the
        // virtual call; targetSlot is that member's address, prefetched.
        osgAnimation::QuatSphericalLinearChannel* quatChannel = nullptr;
        const void* targetSlot = nullptr;
        osgAnimation::TemplateKeyframeContainer<osg::Quat>* keys = nullptr; // null: not a quaternion channel
        size_t keyHint = 0; // where the sampling found t last frame
        int row = -1;       // its segment row, -1 for none
        int toeRow = -1;    // the toe row that takes a foot channel's foot sample
        bool leftFoot = false;
        int poseRow = -1; // its pose row, -1 for none
        osgAnimation::Target* target = nullptr;
        osgAnimation::QuatTarget* quatTarget = nullptr; // target as a quaternion target
        osg::Quat* current = nullptr;                   // its entry of currentRotations
    };
    void bindLookups();
    bool lookupsValid() const;

    ActorModel* model;        // the owner
    bool posedInline = false; // a frame ran both phases inline since the update was made
    bool aheadDue = false;    // claimed by this frame's step
    bool aheadPosed = false;  // the pose phase of frame aheadFrame ran ahead; its outputs are due
    unsigned aheadFrame = 0;
    double aheadTime = 0.0;
    QSharedPointer<ModelConnection> aheadConnection;
    osg::ref_ptr<LiveSkeletonUpdate> skeletonPass; // nested in the skeleton's update callback
    osg::ref_ptr<osgAnimation::Bone> leftToeBone;
    bool bound = false;
    unsigned boundGeneration = 0;
    std::vector<osgAnimation::Channel*> boundChannels;
    std::vector<ChannelLookup> channelLookups;
    bool footChannels = false; // a channel's row takes the foot samples
    std::vector<SegmentRecord> rowTemplate;
    std::vector<SegmentPoseRecord> poseTemplate;
    std::vector<osg::Quat> poseFrames;        // per pose row: q0 of its bone
    std::vector<osg::Quat> poseFrameInverses; // per pose row: q0's inverse
    std::vector<osg::Quat> armTurns;          // per pose row: the rest turn of its bone
    int pelvisRow = -1;
    bool hipsKnown = false;
    float hipsOffset[3] = {0.0f, 0.0f, 0.0f};
    osgAnimation::Bone* hipsBone = nullptr;
    osgAnimation::Bone* toeBones[2] = {nullptr, nullptr}; // "LeftToeBase", "RightToeBase"
    std::vector<osgAnimation::Bone*> massJoints;          // per mass-centre joint, or null
    // Per currentRotations entry in map order: its name, rotation, bone id (-1 none) and stored node vector.
    struct RotationRow {
        const std::string* bone = nullptr;
        const osg::Quat* rotation = nullptr;
        int boneId = -1;
        float* stored = nullptr; // its entry of nodeVectors
        int32_t nameId = 0;      // its name in the take ring of rowNamesRing
    };
    std::vector<RotationRow> rotationRows;
    osgAnimation::Bone* footBones[2] = {nullptr, nullptr}; // the bound "LeftFoot", "RightFoot"
    bool footBonesBound = false;
    unsigned footGeneration = 0;
    // Names of the take rows as ids of the ring they were named to (by its serial, 0 for none).
    uint64_t rowNamesRing = 0;
    int32_t footNameIds[2] = {0, 0};
    uint64_t hipsNamesRing = 0;
    int32_t hipsNameId = 0;
    KeyFrameRingBuffer::NamedRecord hipsRecord;
    std::vector<std::pair<uint, float*>> nodeRequests; // reused: node number, its stored node vector
    std::map<std::string, osg::Quat>* currentRotations;
    // Per bone id: the node vector of the node frame stored last frame (zero before the first).
    static constexpr size_t BoneIds = 18; // ids 0 to 17, as BoneNames
    std::array<std::array<float, 3>, BoneIds> nodeVectors{};
    std::vector<KeyFrameRingBuffer::NamedRecord> frameRows; // reused: one frame's take rows before the ring
    std::map<std::string, std::string> segmentToBoneMap;
    std::map<std::string, std::string> boneToSegmentMap;
    std::vector<SegmentRecord> rows;
    std::vector<SegmentPoseRecord> poses;
    bool rowsNamed = false;                      // rows and poses carry the names of the present template
    const FootContactSolver* solvedBy = nullptr; // the solver that last named them
};
