#pragma once
// The character of one actor: the motion core's handle on one copy of the loaded character model,
// which the 3D view has placed in the scene. It is not itself in the scene graph. It holds the
// copy's root and skeleton, the live animation whose "MCQuaternion" channels the reader threads
// feed with time-stamped key frames, and the tables the calibration and the take writer read.
//
// Ownership: the actor's owner (the actor list, the replay worker, the 3D view) holds it by
// osg::ref_ptr; the actor holds its ModelConnection, which only observes the actor back, so
// dropping the owner's reference frees the actor.

#include "FootContactSolver.h"
#include "SegmentPoseRecord.h"
#include "SegmentRecord.h"

#include <QMutex>
#include <QSharedPointer>
#include <QString>
#include <QWeakPointer>
#include <array>
#include <map>
#include <memory>
#include <osg/Group>
#include <osg/Matrixd>
#include <osg/Node>
#include <osg/Quat>
#include <osg/Timer>
#include <osg/Vec3f>
#include <osg/ref_ptr>
#include <osgAnimation/Animation>
#include <osgAnimation/BasicAnimationManager>
#include <osgAnimation/Bone>
#include <osgAnimation/Channel>
#include <osgAnimation/Keyframe>
#include <osgAnimation/Skeleton>
#include <string>
#include <utility>
#include <vector>

class ModelConnection;
class ActorPosBuffer;
class ActorModelCallback;
class FootTrackRecorder;
class ActorModelTestAccess;

// Arrival of a node's last accepted frame.
struct NodeArrival {
    osg::Timer lastArrival; // its start tick is the arrival time
    int lastCounter = 0;    // packet counter of that frame; 0 = none yet
};

class ActorModel : public osg::Node {
public:
    using QuatKeyframes = osgAnimation::TemplateKeyframeContainer<osg::Quat>;

    // GUI thread. model: the scene copy of the character (a group with a skeleton).
    explicit ActorModel(osg::Node* model);

    // Keeps the binding and rebuilds the table of bound bones.
    void setConnection(QSharedPointer<ModelConnection> connection);
    QWeakPointer<ModelConnection> getConnection() const;

    osg::ref_ptr<osgAnimation::Skeleton> rootTransform() const { return skeleton; }
    osg::Group* modelRoot() const { return root.get(); }
    const std::string& name() const { return actorName; }
    void setName(std::string name) { actorName = std::move(name); }
    bool hasFootMarkers() const { return footMarkersBuilt != 0; }
    double bodyDimension(int i) const { return i >= 0 && i < 11 ? bodyDimensions[i] : 0.0; }
    FootContactSolver* solver() const { return footContactSolver.get(); }
    // The actor's pose datagram; the actor is its only owner.
    QWeakPointer<ActorPosBuffer> posBuffer() const { return poseBuffer.toWeakRef(); }
    ActorModelCallback* callbackObject() const;
    // Null before setConnection (replay actors never get one).
    FootTrackRecorder* footTrackRecorder() const { return footTracks.get(); }
    // Bone-length table: key to {dx, dy, dz, length} (see measureBoneLengths).
    const std::map<QString, std::vector<float>>& boneLengthTable() const { return boneLengths; }
    // Bone name to the rotation of its stacked transform at rest (its rotation against its parent),
    // filled by initSkeletonSpace right after construction. Take replay and export turn recorded
    // poses by it, the export from its own thread, so nothing else writes it.
    const std::map<std::string, osg::Quat>& restRotations() const { return restRotationByBone; }
    // Changes whenever what the per-frame update and the pose datagram look up once per binding
    // changes: the connection, the live channels, the calibration's rotations, the bone lengths.
    unsigned bindingGeneration() const { return generation; }

    // Skeleton services, GUI thread.
    // Fills the bone-length table from the pose as loaded; once per actor.
    void measureBoneLengths();
    // Reshapes the skeleton by scale factors per bone name (and raises "Hips" when it has no
    // positive factor) and rescales the table. Each call builds on the previous ones: the editor
    // computes its factors against the lengths the table shows now, so applying the lengths it
    // already shows brings factors of 1 and changes nothing. A bone without a positive factor keeps
    // its length in the skeleton and in the table.
    void applyBoneLengths(std::map<std::string, float>& scaleByBone, float hipsRaise);
    // Every bone's matrices from its stacked transform; bone positions, rest rotations and body
    // dimensions.
    void initSkeletonSpace();
    // Appends the solver's 23 input and 23 output rows, from the bone-length table.
    void buildSegmentLists(std::vector<SegmentRecord>& rows, std::vector<SegmentPoseRecord>& poses);
    void showSkin(int show);
    void showBones(int show);
    void buildFootMarkers();
    // GUI thread, like every scene change (the replay blinks labels from there too).
    void setNameLabelColor(float r, float g, float b);
    void resetNameLabelColor();

    // The bone of that name under the model root (the one visited last), or null.
    osgAnimation::Bone* findBone(std::string name) const;
    // The bound bone of that name, or null when no connection row binds it.
    osgAnimation::Bone* boneByName(std::string name) const;

    // Takes the character copy out of the scene. GUI thread, between two frames.
    void removeFromScene();

    // Reader thread: appends one key frame 0.08 s ahead of the actor's clock to the node channel
    // of sensorType. Frames of nodes without a channel are dropped.
    void pushNodeQuat(unsigned sensorType, unsigned packetCounter, const osg::Quat* rotation,
                      int navigatenode, unsigned char contact, osg::Vec3f position);
    // GUI thread, while the connection keeps frames away: (re)builds the live animation and its
    // channels from the connection's rows and restarts the clock. A restart replaces the previous
    // animation and reuses the elements it added to the bones.
    void startDriving(QWeakPointer<ModelConnection> connection);
    // GUI thread: every bone's rotation in skeleton space, as it is now, and the arms' rest turns.
    void captureCalibrationRotations();
    // GUI thread: the bone's rest stack matrix and its matrix in skeleton space (identity when the
    // model lacks the bone); prepares the bone for live driving.
    std::pair<osg::Matrixd, osg::Matrixd> getBoneStackMatrices(std::string bone);

protected:
    ~ActorModel() override;

private:
    friend class ActorModelCallback;
    friend class FootTrackRecorder;
    friend class ActorModelTestAccess;

    // A live channel of the bone with the given identity key-frame times.
    osgAnimation::QuatSphericalLinearChannel* addLiveChannel(const std::string& bone,
                                                             std::initializer_list<double> times);

    std::map<QString, std::vector<float>> boneLengths;
    mutable QMutex mutex; // guards the key frames of the live channels and the arrival table
    QSharedPointer<ModelConnection> connection;
    osg::ref_ptr<osg::Group> root;
    osg::ref_ptr<osgAnimation::Skeleton> skeleton;
    std::map<std::string, osg::Quat> skeletonSpaceRotations;
    // Per arm bone: the turn from where the solver's arm frame puts the bone at the calibration's
    // I pose back onto the bone's own rest direction. The solver's arm frames hold the arm out
    // sideways and turn it down; a character whose arms already hang must not be turned again.
    // Identity for a character that rests with its arms out.
    std::map<std::string, osg::Quat> armRestTurns;
    std::map<std::string, osg::Vec3f> bonePositions;
    std::map<std::string, osg::Quat> restRotationByBone;
    std::map<std::string, osgAnimation::Bone*> boundBones; // bones under root; root keeps them
    int managerInstalled = 0;
    osg::Timer clock; // its start tick is the actor's time origin
    int bonesDrawn = 0;
    int footMarkersBuilt = 0;
    osg::ref_ptr<osgAnimation::BasicAnimationManager> animationManager;
    osg::ref_ptr<osgAnimation::Animation> liveAnimation;
    std::vector<osgAnimation::Channel*> liveChannels; // held by liveAnimation
    std::map<unsigned, NodeArrival> arrivalState;
    std::map<unsigned, QuatKeyframes*> keyframeTables; // held by the channels' samplers
    // The two tables' entries of the sensor types a frame can carry (node number + 1), settled with
    // the tables, so that a frame's key goes in without two tree walks; and the newest key's time
    // as of the last push, which spares reading the container's tail, last touched by the update
    // on another core, while its count shows no one else changed the container.
    struct LiveNode {
        QuatKeyframes* keys = nullptr;
        NodeArrival* arrival = nullptr;
        size_t keyCount = 0;
        double newestKeyTime = 0.0;
    };
    std::array<LiveNode, 65> liveNodes{};
    std::string actorName;
    double bodyDimensions[11] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::map<std::string, osg::Quat> currentRotations;
    std::vector<QString> heldBones;
    std::unique_ptr<FootContactSolver> footContactSolver;
    int boneLengthsMeasured = 0;
    QSharedPointer<ActorPosBuffer> poseBuffer;
    osg::ref_ptr<ActorModelCallback> callback;
    std::unique_ptr<FootTrackRecorder> footTracks;
    unsigned generation = 0;
};
