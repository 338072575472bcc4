/*
 * Drives one actor's skeleton each update traversal and feeds the pose to the scene and the
 * recorder. operator() reads the actor's time, then sampleAndSolve samples the live quaternion
 * channels and foot tracks into segment rows. The foot-contact solver turns those rows into poses,
 * which are written into the channel targets, currentRotations and the skeleton's translation.
 * After the child traversal has posed the bones, it moves the gravity marker, adds foot-track and
 * movement-mark points, follows with the camera, and pushes key-frame rows while recording is set.
 * The bone/segment name maps built from SegmentTable join channel target names to solver rows in
 * both directions.
 */
#include "ActorModelCallback.h"

#include "ActorModel.h"
#include "ActorPosBuffer.h"
#include "FootContactSolver.h"
#include "FootTrackRecorder.h"
#include "KeyFrameRingBuffer.h"
#include "MassCenterModel.h"
#include "ModelConnection.h"
#include "MotionCoreLinks.h"
#include "SharedDefs.h"
#include "boneTransVisitor.h"
#include "frameDataBuffer.h"

#include <QMutexLocker>
#include <algorithm>
#include <cstdio>
#include <osg/AutoTransform>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osgAnimation/Channel>
#include <osgAnimation/Interpolator>
#include <osgAnimation/Target>

namespace {

// Pairs of bone name and solver segment name; the constructor builds both lookup maps from it, so
// a bone missing here keeps its own name as its segment.
const std::pair<const char*, const char*> SegmentTable[] = {{"Spine", "pelvis"},
                                                            {"Spine1", "L5"},
                                                            {"Spine2", "L3"},
                                                            {"Spine3", "T12"},
                                                            {"Spine4", "T8"},
                                                            {"Neck", "neck"},
                                                            {"Head", "head"},
                                                            {"RightShoulder", "rightshoulder"},
                                                            {"LeftShoulder", "leftshoulder"},
                                                            {"RightArm", "rightupperarm"},
                                                            {"LeftArm", "leftupperarm"},
                                                            {"RightForeArm", "rightforearm"},
                                                            {"LeftForeArm", "leftforearm"},
                                                            {"RightHand", "righthand"},
                                                            {"LeftHand", "lefthand"},
                                                            {"RightUpLeg", "rightupperleg"},
                                                            {"LeftUpLeg", "leftupperleg"},
                                                            {"RightLeg", "rightlowerleg"},
                                                            {"LeftLeg", "leftlowerleg"},
                                                            {"RightFoot", "rightfoot"},
                                                            {"LeftFoot", "leftfoot"},
                                                            {"RightToeBase", "righttoe"},
                                                            {"LeftToeBase", "lefttoe"}};

// osgAnimation's own key search, so sampling brackets a time exactly as its interpolators do.
struct KeySearch : osgAnimation::TemplateInterpolatorBase<osg::Quat, osg::Quat> {
    using osgAnimation::TemplateInterpolatorBase<osg::Quat, osg::Quat>::getKeyIndexFromTime;
};

// Returns the keyframe value at time t, holding the first or last key outside the keyed range and
// slerping between the two keys that bracket t inside it.
osg::Quat sampleKeys(const osgAnimation::TemplateKeyframeContainer<osg::Quat>& keys, double t) {
    // No keys gives the identity rotation.
    if (keys.empty())
        return osg::Quat();
    if (t >= keys.back().getTime())
        return keys.back().getValue();
    if (keys.front().getTime() >= t)
        return keys.front().getValue();
    // t lies strictly inside the range here, so i + 1 is a valid index.
    const int i = KeySearch().getKeyIndexFromTime(keys, t);
    const auto& a = keys[size_t(i)];
    const auto& b = keys[size_t(i) + 1];
    // Keys at 2.0 s and 2.4 s with t = 2.1 s give a fraction of 0.25.
    const float fraction = float((t - a.getTime()) / (b.getTime() - a.getTime()));
    osg::Quat q;
    q.slerp(double(fraction), a.getValue(), b.getValue());
    return q;
}

// Live foot-track lines are cut like the foot tracks themselves, so a long session stays bounded.
void appendTrackPoint(osg::Geometry& geometry, const osg::Vec3f& p) {
    // The vertex count is drawn through primitive set 0; a geometry without one is left alone.
    if (geometry.getNumPrimitiveSets() == 0)
        return;
    auto* points = dynamic_cast<osg::Vec3Array*>(geometry.getVertexArray());
    auto* draw = dynamic_cast<osg::DrawArrays*>(geometry.getPrimitiveSet(0));
    if (!points || !draw)
        return;
    // A point within 0.02 of the last one adds nothing, so a foot at rest does not grow the array.
    if (!points->empty() && (p - points->back()).length() <= 0.02f)
        return;
    // At the limit, the block from CutFrom to CutTo is erased before the append, keeping the array
    // size bounded.
    if (points->size() >= PositionTrack::SampleLimit)
        points->erase(points->begin() + PositionTrack::CutFrom, points->begin() + PositionTrack::CutTo);
    points->push_back(p);
    // The draw count must follow the array size, or new points are not drawn.
    draw->setCount(GLsizei(points->size()));
    points->dirty();
    geometry.setVertexArray(points);
    geometry.dirtyBound();
}

// Builds the name of an actor's scene helper node from its skeleton's address in hex plus a
// suffix, so each actor finds its own gravity marker and foot track by name.
std::string addressName(const osg::Node* node, const char* suffix) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%-x%s", unsigned(reinterpret_cast<uintptr_t>(node)), suffix);
    return buffer;
}

} // namespace

ActorModelCallback::ActorModelCallback(ActorModel* model, std::map<std::string, osg::Quat>* currentRotations)
    : model(model), currentRotations(currentRotations) {
    // Kept for dropMovementMark; stays invalid when the model has no such bone, which turns the
    // marks off for this actor.
    if (model)
        leftToeBone = model->findBone("LeftToeBase");
    for (const auto& [bone, segment] : SegmentTable) {
        segmentToBoneMap[segment] = bone;
        boneToSegmentMap[bone] = segment;
    }
}

ActorModelCallback::~ActorModelCallback() = default;

// A bone without a table entry maps to itself, so its channel finds no solver row unless a row has
// that name.
std::string ActorModelCallback::boneToSegment(const std::string& bone) const {
    const auto it = boneToSegmentMap.find(bone);
    return it == boneToSegmentMap.end() ? bone : it->second;
}

// The "noName" result makes the lookups in sampleAndSolve find nothing and fall back to the
// identity rotation.
std::string ActorModelCallback::segmentToBone(const std::string& segment) const {
    const auto it = segmentToBoneMap.find(segment);
    return it == segmentToBoneMap.end() ? std::string("noName") : it->second;
}

// Seconds since the model clock's start tick, clamped to 0 when the start lies in the future.
double ActorModelCallback::actorTime() const {
    const osg::Timer_t now = osg::Timer::instance()->tick();
    const double t = (double(now) - double(model->clock.getStartTick())) * model->clock.getSecondsPerTick();
    return t < 0.0 ? 0.0 : t;
}

// The translation kept here is the zero point of the camera offset that followCamera passes on.
void ActorModelCallback::setFollow(bool on) {
    if (on && model && model->skeleton.valid())
        followOrigin = model->skeleton->getMatrix().getTrans();
    follow = on ? 1 : 0;
}

void ActorModelCallback::markOrigin() {
    if (!model || !model->skeleton.valid())
        return;
    const osg::Vec3d t = model->skeleton->getMatrix().getTrans();
    origin[0] = float(t.x());
    origin[1] = float(t.y());
    origin[2] = float(t.z());
}

void ActorModelCallback::operator()(osg::Node* node, osg::NodeVisitor* nv) {
    // While paused, children are still traversed but nothing is sampled, recorded or moved.
    if (paused != 0 || !model) {
        traverse(node, nv);
        return;
    }
    const double t = actorTime();
    // An actor without a live binding keeps its last pose and is not traversed.
    const QSharedPointer<ModelConnection> connection = model->getConnection().toStrongRef();
    if (!connection)
        return;
    // Sampling and solving run before the traversal so the bone updates during traverse read this
    // frame's targets and skeleton matrix.
    sampleAndSolve(t);
    traverse(node, nv);

    // Outputs of the posed skeleton, in their fixed order.
    if (QSharedPointer<ActorPosBuffer> pose = model->posBuffer().toStrongRef())
        pose->update(t);
    const osg::Vec3d translation =
        model->skeleton.valid() ? model->skeleton->getMatrix().getTrans() : osg::Vec3d();
    // All outputs below read the skeleton translation set by sampleAndSolve.
    moveGravityMarker(translation);
    TakeRingSource* rings = MotionCoreLinks::instance().takeRings;
    // The ring is fetched only while recording; a null ring makes both record steps do nothing.
    const std::shared_ptr<KeyFrameRingBuffer> ring =
        recording.load() && rings ? rings->ringForModel(model) : nullptr;
    if (recording.load())
        recordHipsRow(ring.get(), translation, t);
    extendFootTracks(translation);
    dropMovementMark();
    followCamera(translation);
    if (recording.load()) {
        recordFrameRows(ring.get(), translation, t);
    } else {
        // While not recording, the base follows every frame, so the first recorded row starts near
        // zero; with a last unrecorded frame at 12.48 s, a row at 12.50 s gets time 0.02.
        recordingBase = t;
        if (FootTrackRecorder* tracks = model->footTrackRecorder())
            tracks->recordingBase = t;
    }
}

void ActorModelCallback::sampleAndSolve(double t) {
    // Both lists are rebuilt by the model each frame; the solver and the arm pass rely on its row
    // order.
    rows.clear();
    poses.clear();
    model->buildSegmentLists(rows, poses);

    for (osgAnimation::Channel* channel : model->liveChannels) {
        auto* quatChannel = dynamic_cast<osgAnimation::QuatSphericalLinearChannel*>(channel);
        osg::Quat q;
        // Without a foot recorder the samples stay at the origin with contact 1, which stores
        // toeHeld 0.
        FootSample left{0.0, 1, 0.0f, 0.0f, 0.0f};
        FootSample right = left;
        {
            // The keyframe container and the foot tracks are read under the model mutex, as they
            // are filled under the same lock.
            QMutexLocker lock(&model->mutex);
            if (quatChannel && quatChannel->getSamplerTyped()->getKeyframeContainerTyped())
                q = sampleKeys(*quatChannel->getSamplerTyped()->getKeyframeContainerTyped(), t);
            if (FootTrackRecorder* tracks = model->footTrackRecorder())
                tracks->sampleAt(t, &left, &right);
        }
        const std::string segment = boneToSegment(channel->getTargetName());
        const auto row =
            std::find_if(rows.begin(), rows.end(), [&](const SegmentRecord& r) { return r.name == segment; });
        // Channels whose segment has no row are skipped and get no rotation this frame.
        if (row == rows.end())
            continue;
        row->rotation = SegmentQuat{float(q.w()), float(q.x()), float(q.y()), float(q.z())};
        // Copies a foot sample into the toe row given, if the list is long enough; a contact value
        // of 0 marks the toe as held.
        auto storeFoot = [&](const FootSample& sample, int toeRow) {
            if (rows.size() <= size_t(toeRow))
                return;
            rows[size_t(toeRow)].position = SegmentVec3{sample.x, sample.y, sample.z};
            rows[size_t(toeRow)].toeHeld = sample.contact == 0 ? 1 : 0;
        };
        if (segment == "leftfoot")
            storeFoot(left, LeftToeRow);
        else if (segment == "rightfoot")
            storeFoot(right, RightToeRow);
    }

    // Turns the segment rows into per-segment bone rotations and positions in poses.
    model->footContactSolver->solve(rows, poses);

    // Arm rows hold their bone relative to the parent row's frame: both frames take their rest turn,
    // so a hanging arm stays hanging at the I pose and follows the wearer from there.
    if (poses.size() == size_t(SegmentRowCount)) {
        auto restTurn = [this](int row) {
            const auto it = model->armRestTurns.find(segmentToBone(poses[size_t(row)].name));
            return it == model->armRestTurns.end() ? osg::Quat() : it->second;
        };
        // Each arm row from the upper arms to the hands takes its parent two rows up, as the list
        // alternates right and left segments.
        for (int row = RightUpperArmRow; row <= LeftHandRow; ++row) {
            const osg::Quat own = restTurn(row);
            const osg::Quat parent = restTurn(row - 2); // the shoulder or the arm segment above
            SegmentQuat& b = poses[size_t(row)].boneRotation;
            // Applies the row's own rest turn and removes the parent's; a missing rest turn counts
            // as the identity.
            const osg::Quat turned = own * osg::Quat(b.x, b.y, b.z, b.w) * parent.inverse();
            b = SegmentQuat{float(turned.w()), float(turned.x()), float(turned.y()), float(turned.z())};
        }
    }

    for (SegmentPoseRecord& pose : poses) {
        const auto q0It = model->skeletonSpaceRotations.find(segmentToBone(pose.name));
        const osg::Quat q0 = q0It == model->skeletonSpaceRotations.end() ? osg::Quat() : q0It->second;
        const SegmentQuat& b = pose.boneRotation;
        const osg::Quat r(b.x, b.y, b.z, b.w);
        const double norm = q0.length2();
        // The inverse is the conjugate over the squared norm; a zero-length q0 takes the identity
        // instead of dividing by zero.
        const osg::Quat inverse = norm > 0.0 ? q0.conj() / norm : osg::Quat();
        // Conjugates the solved rotation by the bone's stored skeleton-space rotation before it is
        // set on the bone.
        const osg::Quat converted = q0 * r * inverse;
        pose.boneRotation = SegmentQuat{float(converted.w()), float(converted.x()), float(converted.y()),
                                        float(converted.z())};
    }

    for (osgAnimation::Channel* channel : model->liveChannels) {
        const std::string& bone = channel->getTargetName();
        const std::string segment = boneToSegment(bone);
        osg::Quat q;
        const auto pose = std::find_if(poses.begin(), poses.end(),
                                       [&](const SegmentPoseRecord& p) { return p.name == segment; });
        // A channel whose segment has no pose is driven to the identity rotation.
        if (pose != poses.end())
            q = osg::Quat(pose->boneRotation.x, pose->boneRotation.y, pose->boneRotation.z,
                          pose->boneRotation.w);
        if (auto* target = dynamic_cast<osgAnimation::QuatTarget*>(channel->getTarget()))
            target->update(0.0f, q, 0);
        (*currentRotations)[bone] = q;
    }

    const auto pelvis = std::find_if(poses.begin(), poses.end(),
                                     [](const SegmentPoseRecord& p) { return p.name == "pelvis"; });
    const auto hips = model->boneLengths.find(QStringLiteral("Hips"));
    // The skeleton is placed so the Hips offset lands on the pelvis position: a pelvis at (0, 0,
    // 1.0) and a Hips length of (0, 0, 0.95) give a translation of (0, 0, 0.05).
    if (pelvis != poses.end() && hips != model->boneLengths.end() && model->skeleton.valid()) {
        osg::Matrixd m = model->skeleton->getMatrix();
        m.setTrans(osg::Vec3f(pelvis->position.x - hips->second[0], pelvis->position.y - hips->second[1],
                              pelvis->position.z - hips->second[2]));
        model->skeleton->setMatrix(m);
    }
}

void ActorModelCallback::moveGravityMarker(const osg::Vec3d& translation) {
    ActorSceneOutputs* scene = MotionCoreLinks::instance().scene;
    const osg::ref_ptr<osg::Group> group = scene ? scene->gravityGroup() : nullptr;
    if (!group || !model->skeleton.valid())
        return;
    const std::string name = addressName(model->skeleton.get(), "gravity");
    // Every child with this actor's marker name is updated, not only the first.
    for (unsigned int i = 0; i < group->getNumChildren(); ++i) {
        auto* marker = dynamic_cast<osg::MatrixTransform*>(group->getChild(i));
        if (!marker || marker->getNumChildren() == 0 || marker->getName() != name)
            continue;
        std::map<std::string, osg::Vec3f> positions;
        boneTransVisitor visitor(&positions);
        // Collects bone positions by name from the posed model; joints not found stay zero in the
        // array passed to computeCenter.
        model->root->accept(visitor);
        float joints[MassCenterModel::JointCount * 3] = {};
        for (int j = 0; j < MassCenterModel::JointCount; ++j) {
            const auto it = positions.find(MassCenterModel::JointNames[j]);
            if (it == positions.end())
                continue;
            joints[3 * j] = it->second.x();
            joints[3 * j + 1] = it->second.y();
            joints[3 * j + 2] = it->second.z();
        }
        float c[3];
        MassCenterModel().computeCenter(joints, c);
        // The visitor's positions do not include the skeleton translation, so it is added to the
        // computed center here.
        const osg::Vec3f T(translation);
        for (unsigned int k = 0; k < marker->getNumChildren(); ++k) {
            auto* at = dynamic_cast<osg::AutoTransform*>(marker->getChild(k));
            if (!at)
                continue;
            if (at->getName() == "gravity")
                at->setPosition(osg::Vec3f(c[0], c[1], c[2]) + T);
            else if (at->getName() == "gravityPt")
                at->setPosition(osg::Vec3f(c[0] + T.x(), c[1] + T.y(), 0.0f));
        }
    }
}

void ActorModelCallback::recordHipsRow(KeyFrameRingBuffer* ring, const osg::Vec3d& translation, double t) {
    // A model without a Hips bone records no root row.
    if (!ring || !model->findBone("Hips"))
        return;
    KeyFrameData row;
    row.name = "Hips";
    row.time = t - recordingBase;
    row.type = KeyFrameData::Position;
    const osg::Vec3f p(translation);
    row.values[0] = p.x();
    row.values[1] = p.y();
    row.values[2] = p.z();
    ring->push(row);
}

void ActorModelCallback::extendFootTracks(const osg::Vec3d& translation) {
    ActorSceneOutputs* scene = MotionCoreLinks::instance().scene;
    const osg::ref_ptr<osg::Group> group = scene ? scene->footTrackGroup() : nullptr;
    if (!group || !model->skeleton.valid())
        return;
    const std::string name = addressName(model->skeleton.get(), "track");
    for (unsigned int i = 0; i < group->getNumChildren(); ++i) {
        auto* track = dynamic_cast<osg::MatrixTransform*>(group->getChild(i));
        if (!track || track->getNumChildren() == 0 || track->getName() != name)
            continue;
        // Only child 0 of a matching track is checked for a geode, and the loop stops after the
        // first matching track.
        osg::Geode* geode = track->getChild(0)->asGeode();
        if (!geode)
            continue;
        for (unsigned int d = 0; d < geode->getNumDrawables(); ++d) {
            osg::Geometry* geometry = geode->getDrawable(d)->asGeometry();
            if (!geometry)
                continue;
            const std::string& kind = geometry->getName();
            // The geometry's name picks the toe bone whose path it draws; other geometries are
            // skipped.
            const char* toe = kind == "geomLeftTrack"    ? "LeftToeBase"
                              : kind == "geomRightTrack" ? "RightToeBase"
                                                         : nullptr;
            osgAnimation::Bone* bone = toe ? model->findBone(toe) : nullptr;
            if (!bone)
                continue;
            appendTrackPoint(*geometry,
                             osg::Vec3f(bone->getMatrixInSkeletonSpace().getTrans() + translation));
        }
        break;
    }
}

void ActorModelCallback::recordFrameRows(KeyFrameRingBuffer* ring, const osg::Vec3d& translation, double t) {
    if (!ring)
        return;
    frameDataBuffer* frames = MotionCoreLinks::instance().frameBuffer;
    const QSharedPointer<ModelConnection> connection = model->getConnection().toStrongRef();
    const double time = t - recordingBase;
    // Every current rotation becomes a rotation row in x, y, z, w order, under the name and time
    // shared by the rows that follow for the same bone.
    for (const auto& [bone, q] : *currentRotations) {
        KeyFrameData row;
        row.name = bone;
        row.time = time;
        row.type = KeyFrameData::Rotation;
        row.values[0] = q.x();
        row.values[1] = q.y();
        row.values[2] = q.z();
        row.values[3] = q.w();
        ring->push(row);
        const auto id = std::find(BoneNames.begin(), BoneNames.end(), bone);
        if (id == BoneNames.end())
            continue;
        const int k = int(id - BoneNames.begin());
        auto stored = recordedFrames.find(k);
        // A bone's stored frame starts zeroed, so its first vector row is all zeros.
        if (stored == recordedFrames.end())
            stored = recordedFrames.emplace(k, SensorFrame{}).first;
        // The vector row is pushed before this frame's fetch below, so it carries the frame stored
        // on the previous call.
        row.type = KeyFrameData::NodeVector;
        row.values[0] = stored->second.group2[0];
        row.values[1] = stored->second.group2[1];
        row.values[2] = stored->second.group2[2];
        row.values[3] = 0.0;
        ring->push(row);
        // Bone id k is driven by node number k - 1 of this actor's own suit (a row's sensor type is
        // its node number + 1); another suit's node belongs to another person.
        if (frames && k > 0 && connection)
            frames->frameOfPackageNode(connection->dataPackageNumber, uint(k - 1), &stored->second);
    }
    // Position rows for the BoneNames entries at 14 and 17, in the same scene frame as the foot
    // tracks: skeleton-space position plus the translation.
    for (int k : {14, 17}) {
        osgAnimation::Bone* foot = model->boneByName(BoneNames[size_t(k)]);
        if (!foot)
            continue;
        const osg::Vec3f p(translation + foot->getMatrixInSkeletonSpace().getTrans());
        KeyFrameData row;
        row.name = BoneNames[size_t(k)];
        row.time = time;
        row.type = KeyFrameData::Position;
        row.values[0] = p.x();
        row.values[1] = p.y();
        row.values[2] = p.z();
        ring->push(row);
    }
}

void ActorModelCallback::dropMovementMark() {
    // One last mark for every actor of the program.
    static osg::Vec3f lastMark;
    ActorSceneOutputs* scene = MotionCoreLinks::instance().scene;
    if (!scene || !scene->movementMarksShown() || !leftToeBone.valid() || !model->skeleton.valid())
        return;
    osg::Matrixd m = leftToeBone->getMatrixInSkeletonSpace();
    // Gives the toe's full transform under the skeleton, so the mark carries both position and
    // orientation.
    m.postMult(model->skeleton->getMatrix());
    const osg::Vec3f p(m.getTrans());
    // A new mark only after the toe moved more than 0.05 from the last mark of any actor.
    if ((p - lastMark).length() > 0.05f) {
        lastMark = p;
        scene->addMovementMark(m);
    }
}

void ActorModelCallback::followCamera(const osg::Vec3d& translation) {
    ActorSceneOutputs* scene = MotionCoreLinks::instance().scene;
    if (!scene || follow == 0)
        return;
    // Passes the offset of the skeleton from where following began, not its absolute position.
    scene->followActor(translation - followOrigin);
}
