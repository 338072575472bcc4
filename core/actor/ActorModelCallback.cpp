#include "ActorModelCallback.h"

#include "ActorDecorations.h"
#include "ActorModel.h"
#include "ActorPosBuffer.h"
#include "FootContactSolver.h"
#include "FootTrackRecorder.h"
#include "KeyFrameRingBuffer.h"
#include "LiveAnimationManager.h"
#include "LiveKeySampling.h"
#include "LiveSkeletonUpdate.h"
#include "LiveUpdateClock.h"
#include "MassCenterModel.h"
#include "ModelConnection.h"
#include "MotionCoreLinks.h"
#include "Prefetch.h"
#include "SharedDefs.h"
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
#include <typeinfo>

namespace {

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

// Live foot-track lines are cut like the foot tracks themselves, so a long session stays bounded.
void appendTrackPoint(osg::Geometry& geometry, const osg::Vec3f& p) {
    if (geometry.getNumPrimitiveSets() == 0)
        return;
    auto* points = dynamic_cast<osg::Vec3Array*>(geometry.getVertexArray());
    auto* draw = dynamic_cast<osg::DrawArrays*>(geometry.getPrimitiveSet(0));
    if (!points || !draw)
        return;
    if (!points->empty() && (p - points->back()).length() <= 0.02f)
        return;
    if (points->size() >= PositionTrack::SampleLimit)
        points->erase(points->begin() + PositionTrack::CutFrom, points->begin() + PositionTrack::CutTo);
    points->push_back(p);
    draw->setCount(GLsizei(points->size()));
    points->dirty();
    geometry.setVertexArray(points);
    geometry.dirtyBound();
}

// The bones of the mass-centre joints as a whole-tree walk meets them, the last one of a name
// winning, as the joint positions were once gathered every frame.
class JointBoneCollector : public osg::NodeVisitor {
public:
    explicit JointBoneCollector(std::vector<osgAnimation::Bone*>* joints)
        : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), joints(joints) {}
    void apply(osg::Transform& node) override {
        if (auto* bone = dynamic_cast<osgAnimation::Bone*>(&node))
            for (int j = 0; j < MassCenterModel::JointCount; ++j)
                if (bone->getName() == MassCenterModel::JointNames[j])
                    (*joints)[size_t(j)] = bone;
        traverse(node);
    }

private:
    std::vector<osgAnimation::Bone*>* joints;
};

// Everything of a row but its name, which the lists keep between frames.
void copyRowValues(const SegmentRecord& from, SegmentRecord& to) {
    to.length = from.length;
    to.vector = from.vector;
    to.rotation = from.rotation;
    to.toeHeld = from.toeHeld;
    to.position = from.position;
}

void copyPoseValues(const SegmentPoseRecord& from, SegmentPoseRecord& to) {
    to.position = from.position;
    to.segmentRotation = from.segmentRotation;
    to.worldRotation = from.worldRotation;
    to.boneRotation = from.boneRotation;
}

// The address of a quaternion channel's target member, which the channel keeps protected.
struct ChannelTargetMember : osgAnimation::QuatSphericalLinearChannel {
    static const void* of(const osgAnimation::QuatSphericalLinearChannel& channel) {
        return &(channel.*(&ChannelTargetMember::_target));
    }
};

} // namespace

ActorModelCallback::ActorModelCallback(ActorModel* model, std::map<std::string, osg::Quat>* currentRotations)
    : model(model), currentRotations(currentRotations) {
    if (model)
        leftToeBone = model->findBone("LeftToeBase");
    for (const auto& [bone, segment] : SegmentTable) {
        segmentToBoneMap[segment] = bone;
        boneToSegmentMap[bone] = segment;
    }
}

ActorModelCallback::~ActorModelCallback() = default;

std::string ActorModelCallback::boneToSegment(const std::string& bone) const {
    const auto it = boneToSegmentMap.find(bone);
    return it == boneToSegmentMap.end() ? bone : it->second;
}

std::string ActorModelCallback::segmentToBone(const std::string& segment) const {
    const auto it = segmentToBoneMap.find(segment);
    return it == segmentToBoneMap.end() ? std::string("noName") : it->second;
}

double ActorModelCallback::actorTime() const {
    // The update's scheduled tick: an update run late, after a slow draw, still poses at its own time.
    const osg::Timer_t now = LiveUpdateClock::tick();
    const double t = (double(now) - double(model->clock.getStartTick())) * model->clock.getSecondsPerTick();
    return t < 0.0 ? 0.0 : t;
}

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

void ActorModelCallback::traverseActor(osg::Node* node, osg::NodeVisitor* nv) {
    if (poseInOnePass && !skeletonPass && model && model->skeleton.valid())
        skeletonPass = LiveSkeletonUpdate::install(model->skeleton.get());
    if (skeletonPass)
        skeletonPass->setActive(poseInOnePass);
    traverse(node, nv);
    if (skeletonPass)
        skeletonPass->setActive(false);
}

void ActorModelCallback::operator()(osg::Node* node, osg::NodeVisitor* nv) {
    // The pose phase of this frame ran ahead (LiveActorsUpdate): only the outputs are left.
    if (aheadPosed && nv && nv->getFrameStamp() && nv->getFrameStamp()->getFrameNumber() == aheadFrame) {
        aheadPosed = false;
        const QSharedPointer<ModelConnection> connection = std::move(aheadConnection);
        model->footContactSolver->writeHeldConditionLine();
        writeOutputs(aheadTime, connection);
        return;
    }
    if (aheadPosed) {
        aheadPosed = false;
        aheadConnection.reset();
        if (model && model->poseBuffer)
            model->poseBuffer->dropPrepared();
    }
    if (paused != 0 || !model) {
        traverseActor(node, nv);
        return;
    }
    double t = 0.0;
    const QSharedPointer<ModelConnection> connection = posePhase(node, nv, t);
    if (!connection)
        return;
    posedInline = true;
    writeOutputs(t, connection);
}

QSharedPointer<ModelConnection> ActorModelCallback::posePhase(osg::Node* node, osg::NodeVisitor* nv,
                                                              double& t) {
    // The bones' pages are looked up while the sampling runs; the pass then finds them at hand.
    if (skeletonPass)
        skeletonPass->askForPages();
    // What the sampling reads is prefetched: the channels' tables, which a reader thread on
    // another core writes, the channels, their targets and the rotations the frame sets. Only
    // lookups of the binding in force: after a rebind their channels may be gone.
    if (lookupsValid())
        for (const ChannelLookup& lookup : channelLookups) {
            LiveKeySampling::prefetchTable(lookup.keys);
            if (lookup.targetSlot)
                Prefetch::bytes<sizeof(void*)>(lookup.targetSlot);
            else
                Prefetch::bytes<sizeof(osgAnimation::QuatSphericalLinearChannel)>(
                    lookup.channel); // up to its target
            Prefetch::bytes<64>(lookup.quatTarget);
            Prefetch::bytes<sizeof(osg::Quat)>(lookup.current);
        }
    t = actorTime();
    // An actor without a live binding keeps its last pose and is not traversed.
    QSharedPointer<ModelConnection> connection = model->getConnection().toStrongRef();
    if (!connection)
        return connection;
    sampleAndSolve(t);
    traverseActor(node, nv);
    return connection;
}

bool ActorModelCallback::claimPoseAhead(const osg::Node* node) {
    // A live actor as its first inline frame left it (the skeleton's and the meshes' one-time set-up
    // done there), under its own live animation manager with this update as its only nested
    // callback, and no state set of its root the traversal must visit first.
    if (paused != 0 || !model || !posedInline || aheadDue || !node || model->root.get() != node ||
        !model->animationManager.valid() || node->getUpdateCallback() != model->animationManager.get() ||
        typeid(*model->animationManager) != typeid(LiveAnimationManager) ||
        model->animationManager->needToLink() || model->animationManager->getNestedCallback() != this ||
        getNestedCallback() || !model->footContactSolver)
        return false;
    if (const osg::StateSet* state = node->getStateSet())
        if (state->requiresUpdateTraversal())
            return false;
    if (model->getConnection().isNull())
        return false;
    aheadDue = true;
    return true;
}

void ActorModelCallback::poseAhead(osg::Node* node, osg::NodeVisitor* nv) {
    const osg::FrameStamp* stamp = nv->getFrameStamp();
    auto* manager = static_cast<LiveAnimationManager*>(model->animationManager.get());
    manager->updateAhead(*stamp);
    FootContactSolver& solver = *model->footContactSolver;
    solver.holdConditionLines(true);
    double t = 0.0;
    aheadConnection = posePhase(node, nv, t);
    solver.holdConditionLines(false);
    // The datagram's bones are read here while they are at hand; it leaves with the outputs.
    if (aheadConnection)
        if (ActorPosBuffer* pose = model->poseBuffer.data())
            pose->prepare(t, *model, *aheadConnection);
    aheadTime = t;
    aheadFrame = stamp->getFrameNumber();
    aheadPosed = !aheadConnection.isNull();
}

void ActorModelCallback::dropAhead() {
    aheadDue = false;
    aheadPosed = false;
    aheadConnection.reset();
    if (model && model->poseBuffer)
        model->poseBuffer->dropPrepared();
    if (model && model->animationManager.valid())
        if (auto* manager = dynamic_cast<LiveAnimationManager*>(model->animationManager.get()))
            manager->dropAhead();
}

void ActorModelCallback::writeOutputs(double t, const QSharedPointer<ModelConnection>& connection) {
    // Outputs of the posed skeleton, in their fixed order.
    // The actor owns its pose buffer; the update holds the actor and its binding already.
    if (ActorPosBuffer* pose = model->poseBuffer.data())
        pose->update(t, *model, *connection);
    const osg::Vec3d translation =
        model->skeleton.valid() ? model->skeleton->getMatrix().getTrans() : osg::Vec3d();
    moveGravityMarker(translation);
    TakeRingSource* rings = MotionCoreLinks::instance().takeRings;
    const std::shared_ptr<KeyFrameRingBuffer> ring =
        recording.load() && rings ? rings->ringForModel(model) : nullptr;
    // The "Hips" row enters the ring ahead of the frame's rows, in the same batch.
    const bool hipsStaged = recording.load() && stageHipsRow(ring.get(), translation, t);
    extendFootTracks(translation);
    dropMovementMark();
    followCamera(translation);
    if (recording.load()) {
        recordFrameRows(ring.get(), connection.data(), translation, t, hipsStaged);
    } else {
        if (hipsStaged)
            ring->pushNamed(&hipsRecord, 1);
        recordingBase = t;
        if (FootTrackRecorder* tracks = model->footTrackRecorder())
            tracks->recordingBase = t;
    }
}

bool ActorModelCallback::lookupsValid() const {
    return bound && boundGeneration == model->bindingGeneration() && boundChannels == model->liveChannels;
}

void ActorModelCallback::bindLookups() {
    bound = true;
    rowsNamed = false;
    boundGeneration = model->bindingGeneration();
    boundChannels = model->liveChannels;

    rowTemplate.clear();
    poseTemplate.clear();
    model->buildSegmentLists(rowTemplate, poseTemplate);
    auto rowNamed = [](const auto& list, const std::string& name) {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].name == name)
                return int(i);
        return -1;
    };

    channelLookups.clear();
    footChannels = false;
    for (osgAnimation::Channel* channel : model->liveChannels) {
        ChannelLookup lookup;
        lookup.channel = channel;
        if (auto* quatChannel = dynamic_cast<osgAnimation::QuatSphericalLinearChannel*>(channel)) {
            lookup.keys = quatChannel->getSamplerTyped()->getKeyframeContainerTyped();
            if (typeid(*channel) == typeid(osgAnimation::QuatSphericalLinearChannel)) {
                lookup.quatChannel = quatChannel;
                lookup.targetSlot = ChannelTargetMember::of(*quatChannel);
            }
        }
        const std::string segment = boneToSegment(channel->getTargetName());
        lookup.row = rowNamed(rowTemplate, segment);
        if (segment == "leftfoot" || segment == "rightfoot") {
            lookup.leftFoot = segment == "leftfoot";
            const int toeRow = lookup.leftFoot ? LeftToeRow : RightToeRow;
            lookup.toeRow = rowTemplate.size() > size_t(toeRow) ? toeRow : -1;
        }
        footChannels = footChannels || lookup.toeRow >= 0;
        lookup.poseRow = rowNamed(poseTemplate, segment);
        lookup.current = &(*currentRotations)[channel->getTargetName()];
        channelLookups.push_back(lookup);
    }

    poseFrames.assign(poseTemplate.size(), osg::Quat());
    poseFrameInverses.assign(poseTemplate.size(), osg::Quat());
    armTurns.assign(poseTemplate.size(), osg::Quat());
    for (size_t row = 0; row < poseTemplate.size(); ++row) {
        const std::string bone = segmentToBone(poseTemplate[row].name);
        const auto q0It = model->skeletonSpaceRotations.find(bone);
        const osg::Quat q0 = q0It == model->skeletonSpaceRotations.end() ? osg::Quat() : q0It->second;
        const double norm = q0.length2();
        poseFrames[row] = q0;
        poseFrameInverses[row] = norm > 0.0 ? q0.conj() / norm : osg::Quat();
        const auto turn = model->armRestTurns.find(bone);
        if (turn != model->armRestTurns.end())
            armTurns[row] = turn->second;
    }
    pelvisRow = rowNamed(poseTemplate, "pelvis");
    const auto hips = model->boneLengths.find(QStringLiteral("Hips"));
    hipsKnown = hips != model->boneLengths.end();
    if (hipsKnown)
        for (int c = 0; c < 3; ++c)
            hipsOffset[c] = hips->second[size_t(c)];

    hipsBone = model->findBone("Hips");
    toeBones[0] = model->findBone("LeftToeBase");
    toeBones[1] = model->findBone("RightToeBase");
    massJoints.assign(size_t(MassCenterModel::JointCount), nullptr);
    if (model->root.valid()) {
        JointBoneCollector joints(&massJoints);
        model->root->accept(joints);
    }
}

void ActorModelCallback::sampleAndSolve(double t) {
    if (!lookupsValid())
        bindLookups();
    // The lists start each frame from the rows the bone lengths give. Their names are those of the
    // template from the frame before on (the solver gives each pose its row's name), so only a new
    // template, or a solver that has not yet seen these lists, copies the lists whole.
    FootContactSolver* solver = model->footContactSolver.get();
    const bool takeNames = !rowsNamed || solvedBy != solver || rows.size() != rowTemplate.size() ||
                           poses.size() != poseTemplate.size();
    if (takeNames) {
        rows = rowTemplate;
        poses = poseTemplate;
        rowsNamed = true;
        solvedBy = solver;
    } else {
        for (size_t i = 0; i < rows.size(); ++i)
            copyRowValues(rowTemplate[i], rows[i]);
        for (size_t i = 0; i < poses.size(); ++i)
            copyPoseValues(poseTemplate[i], poses[i]);
    }

    // The reader threads append key frames under the model's lock: taken once for all channels.
    QMutexLocker lock(&model->mutex);
    for (const ChannelLookup& lookup : channelLookups)
        if (lookup.keys)
            LiveKeySampling::prefetchKeys(*lookup.keys, lookup.keyHint);
    // Only a foot channel's row takes the foot samples: both feet are sampled once for the frame,
    // at its time (a second sampling at the same time gives the same samples).
    FootSample left{0.0, 1, 0.0f, 0.0f, 0.0f};
    FootSample right = left;
    if (footChannels)
        if (FootTrackRecorder* tracks = model->footTrackRecorder())
            tracks->sampleAt(t, &left, &right);
    for (ChannelLookup& lookup : channelLookups) {
        osg::Quat q;
        if (lookup.keys)
            q = LiveKeySampling::sampleFrom(*lookup.keys, t, lookup.keyHint);
        if (lookup.row < 0)
            continue;
        rows[size_t(lookup.row)].rotation =
            SegmentQuat{float(q.w()), float(q.x()), float(q.y()), float(q.z())};
        if (lookup.toeRow >= 0) {
            const FootSample& sample = lookup.leftFoot ? left : right;
            SegmentRecord& toe = rows[size_t(lookup.toeRow)];
            toe.position = SegmentVec3{sample.x, sample.y, sample.z};
            toe.toeHeld = sample.contact == 0 ? 1 : 0;
        }
    }
    lock.unlock();

    solver->solve(rows, poses,
                  takeNames ? FootContactSolver::Names::Take : FootContactSolver::Names::AsBefore);

    // Arm rows hold their bone relative to the parent row's frame: both frames take their rest turn,
    // so a hanging arm stays hanging at the I pose and follows the wearer from there.
    if (poses.size() == size_t(SegmentRowCount)) {
        for (int row = RightUpperArmRow; row <= LeftHandRow; ++row) {
            const osg::Quat& own = armTurns[size_t(row)];
            const osg::Quat& parent = armTurns[size_t(row - 2)]; // the shoulder or the arm segment above
            SegmentQuat& b = poses[size_t(row)].boneRotation;
            const osg::Quat turned = own * osg::Quat(b.x, b.y, b.z, b.w) * parent.inverse();
            b = SegmentQuat{float(turned.w()), float(turned.x()), float(turned.y()), float(turned.z())};
        }
    }

    for (size_t row = 0; row < poses.size(); ++row) {
        SegmentPoseRecord& pose = poses[row];
        const SegmentQuat& b = pose.boneRotation;
        const osg::Quat r(b.x, b.y, b.z, b.w);
        const osg::Quat converted = poseFrames[row] * r * poseFrameInverses[row];
        pose.boneRotation = SegmentQuat{float(converted.w()), float(converted.x()), float(converted.y()),
                                        float(converted.z())};
    }

    for (ChannelLookup& lookup : channelLookups) {
        osg::Quat q;
        if (lookup.poseRow >= 0) {
            const SegmentQuat& b = poses[size_t(lookup.poseRow)].boneRotation;
            q = osg::Quat(b.x, b.y, b.z, b.w);
        }
        // The manager may link the channel to another target; the cast is redone only then.
        osgAnimation::Target* target =
            lookup.quatChannel ? lookup.quatChannel->getTargetTyped() : lookup.channel->getTarget();
        if (target != lookup.target) {
            lookup.target = target;
            lookup.quatTarget = dynamic_cast<osgAnimation::QuatTarget*>(target);
        }
        if (lookup.quatTarget)
            lookup.quatTarget->update(0.0f, q, 0);
        *lookup.current = q;
    }

    if (pelvisRow >= 0 && hipsKnown && model->skeleton.valid()) {
        const SegmentPoseRecord& pelvis = poses[size_t(pelvisRow)];
        osg::Matrixd m = model->skeleton->getMatrix();
        m.setTrans(osg::Vec3f(pelvis.position.x - hipsOffset[0], pelvis.position.y - hipsOffset[1],
                              pelvis.position.z - hipsOffset[2]));
        model->skeleton->setMatrix(m);
    }
}

void ActorModelCallback::moveGravityMarker(const osg::Vec3d& translation) {
    ActorSceneOutputs* scene = MotionCoreLinks::instance().scene;
    const osg::ref_ptr<osg::Group> group = scene ? scene->gravityGroup() : nullptr;
    if (!group || !model->skeleton.valid())
        return;
    const ActorDecorations* held = ActorDecorations::of(model->skeleton.get());
    if (osg::MatrixTransform* marker =
            held ? ActorDecorations::inGroup(held->gravityMarker, group.get(), true) : nullptr) {
        float joints[MassCenterModel::JointCount * 3] = {};
        for (int j = 0; j < MassCenterModel::JointCount; ++j) {
            const osgAnimation::Bone* bone = massJoints[size_t(j)];
            if (!bone)
                continue;
            const osg::Vec3f p = bone->getMatrixInSkeletonSpace().getTrans();
            joints[3 * j] = p.x();
            joints[3 * j + 1] = p.y();
            joints[3 * j + 2] = p.z();
        }
        float c[3];
        MassCenterModel().computeCenter(joints, c);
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

bool ActorModelCallback::stageHipsRow(KeyFrameRingBuffer* ring, const osg::Vec3d& translation, double t) {
    if (!ring || !hipsBone)
        return false;
    if (hipsNamesRing != ring->serial()) {
        hipsNameId = ring->nameId("Hips");
        hipsNamesRing = ring->serial();
    }
    KeyFrameRingBuffer::NamedRecord& row = hipsRecord;
    row.nameId = hipsNameId;
    row.time = t - recordingBase;
    row.type = KeyFrameData::Position;
    const osg::Vec3f p(translation);
    row.values[0] = p.x();
    row.values[1] = p.y();
    row.values[2] = p.z();
    return true;
}

void ActorModelCallback::extendFootTracks(const osg::Vec3d& translation) {
    ActorSceneOutputs* scene = MotionCoreLinks::instance().scene;
    const osg::ref_ptr<osg::Group> group = scene ? scene->footTrackGroup() : nullptr;
    if (!group || !model->skeleton.valid())
        return;
    const ActorDecorations* held = ActorDecorations::of(model->skeleton.get());
    osg::MatrixTransform* track =
        held ? ActorDecorations::inGroup(held->footTrack, group.get(), true) : nullptr;
    if (osg::Geode* geode = track ? track->getChild(0)->asGeode() : nullptr) {
        for (unsigned int d = 0; d < geode->getNumDrawables(); ++d) {
            osg::Geometry* geometry = geode->getDrawable(d)->asGeometry();
            if (!geometry)
                continue;
            const std::string& kind = geometry->getName();
            osgAnimation::Bone* bone = kind == "geomLeftTrack"    ? toeBones[0]
                                       : kind == "geomRightTrack" ? toeBones[1]
                                                                  : nullptr;
            if (!bone)
                continue;
            appendTrackPoint(*geometry,
                             osg::Vec3f(bone->getMatrixInSkeletonSpace().getTrans() + translation));
        }
    }
}

void ActorModelCallback::recordFrameRows(KeyFrameRingBuffer* ring, const ModelConnection* connection,
                                         const osg::Vec3d& translation, double t, bool hipsStaged) {
    if (!ring)
        return;
    frameDataBuffer* frames = MotionCoreLinks::instance().frameBuffer;
    const double time = t - recordingBase;
    static_assert(std::tuple_size<std::decay_t<decltype(BoneNames)>>::value == BoneIds,
                  "a node vector per bone id");
    bool rowsChanged = false;
    // Each entry's bone id and stored node vector, found once: entries are only ever added, and a
    // map keeps its elements where they are.
    if (rotationRows.size() != currentRotations->size()) {
        rotationRows.clear();
        for (const auto& entry : *currentRotations) {
            RotationRow row;
            row.bone = &entry.first;
            row.rotation = &entry.second;
            const auto id = std::find(BoneNames.begin(), BoneNames.end(), entry.first);
            row.boneId = id == BoneNames.end() ? -1 : int(id - BoneNames.begin());
            if (row.boneId >= 0)
                row.stored = nodeVectors[size_t(row.boneId)].data();
            rotationRows.push_back(row);
        }
        rowsChanged = true;
    }
    // The feet of the binding, looked up again when it changed.
    if (!footBonesBound || footGeneration != model->bindingGeneration()) {
        footBones[0] = model->boneByName(BoneNames[14]);
        footBones[1] = model->boneByName(BoneNames[17]);
        footBonesBound = true;
        footGeneration = model->bindingGeneration();
    }
    // The ring keeps the rows' names: each is named to it once, again only for new rows or a new ring.
    if (rowsChanged || rowNamesRing != ring->serial()) {
        for (RotationRow& row : rotationRows)
            row.nameId = ring->nameId(*row.bone);
        footNameIds[0] = ring->nameId(BoneNames[14]);
        footNameIds[1] = ring->nameId(BoneNames[17]);
        rowNamesRing = ring->serial();
    }
    size_t used = 0;
    if (hipsStaged) {
        if (frameRows.empty())
            frameRows.emplace_back();
        frameRows[used++] = hipsRecord;
    }
    auto nextRow = [this, &used](int32_t nameId, double time,
                                 int32_t type) -> KeyFrameRingBuffer::NamedRecord& {
        if (used == frameRows.size())
            frameRows.emplace_back();
        KeyFrameRingBuffer::NamedRecord& row = frameRows[used++];
        row.nameId = nameId;
        row.time = time;
        row.type = type;
        return row;
    };
    nodeRequests.clear();
    for (const RotationRow& entry : rotationRows) {
        const osg::Quat& q = *entry.rotation;
        KeyFrameRingBuffer::NamedRecord& row = nextRow(entry.nameId, time, KeyFrameData::Rotation);
        row.values[0] = q.x();
        row.values[1] = q.y();
        row.values[2] = q.z();
        row.values[3] = q.w();
        if (entry.boneId < 0)
            continue;
        // The node vector of the frame stored last time; this frame's is fetched below.
        KeyFrameRingBuffer::NamedRecord& vector = nextRow(entry.nameId, time, KeyFrameData::NodeVector);
        vector.values[0] = entry.stored[0];
        vector.values[1] = entry.stored[1];
        vector.values[2] = entry.stored[2];
        vector.values[3] = 0.0;
        // Bone id k is driven by node number k - 1 of this actor's own suit (a row's sensor type is
        // its node number + 1); another suit's node belongs to another person.
        if (entry.boneId > 0)
            nodeRequests.emplace_back(uint(entry.boneId - 1), entry.stored);
    }
    for (int f = 0; f < 2; ++f) {
        osgAnimation::Bone* foot = footBones[f];
        if (!foot)
            continue;
        const osg::Vec3f p(translation + foot->getMatrixInSkeletonSpace().getTrans());
        KeyFrameRingBuffer::NamedRecord& row = nextRow(footNameIds[f], time, KeyFrameData::Position);
        row.values[0] = p.x();
        row.values[1] = p.y();
        row.values[2] = p.z();
        row.values[3] = 0.0;
    }
    if (frames && connection && !nodeRequests.empty())
        frames->nodeVectorsOfPackageNodes(connection->dataPackageNumber, nodeRequests.data(),
                                          nodeRequests.size());
    ring->pushNamed(frameRows.data(), used);
}

void ActorModelCallback::dropMovementMark() {
    // One last mark for every actor of the program.
    static osg::Vec3f lastMark;
    ActorSceneOutputs* scene = MotionCoreLinks::instance().scene;
    if (!scene || !scene->movementMarksShown() || !leftToeBone.valid() || !model->skeleton.valid())
        return;
    osg::Matrixd m = leftToeBone->getMatrixInSkeletonSpace();
    m.postMult(model->skeleton->getMatrix());
    const osg::Vec3f p(m.getTrans());
    if ((p - lastMark).length() > 0.05f) {
        lastMark = p;
        scene->addMovementMark(m);
    }
}

void ActorModelCallback::followCamera(const osg::Vec3d& translation) {
    ActorSceneOutputs* scene = MotionCoreLinks::instance().scene;
    if (!scene || follow == 0)
        return;
    scene->followActor(translation - followOrigin);
}
