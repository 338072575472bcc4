#include "ActorModel.h"

#include "ActorModelCallback.h"
#include "ActorPosBuffer.h"
#include "BoneLengthVisitors.h"
#include "BoneVisitors.h"
#include "ColorUpdateCallBack.h"
#include "FootContactSolver.h"
#include "FootTrackRecorder.h"
#include "LiveAnimationManager.h"
#include "ModelConnection.h"
#include "MotionCoreLinks.h"
#include "Prefetch.h"
#include "SegmentRows.h"
#include "SkeletonFinders.h"
#include "SkeletonVisitorSupport.h"

#include <QDebug>
#include <QMutexLocker>
#include <cmath>
#include <osg/BlendFunc>
#include <osg/Geode>
#include <osg/Material>
#include <osg/ShapeDrawable>
#include <osgAnimation/AnimationUpdateCallback>
#include <osgAnimation/StackedQuaternionElement>
#include <osgAnimation/UpdateBone>
#include <osgText/Text>

namespace {
// Key frames are stamped this far ahead of the clock, so the per-frame update always samples
// between key frames that have arrived.
constexpr double LeadSeconds = 0.08;
constexpr size_t KeyframeLimit = 9999;
// Room for the most key frames a channel holds (it is cut back on reaching the limit), so it is
// never moved: every node of every suit starts together, and their channels would otherwise all
// grow at once, 50 s in, each copy faulting in its new pages under the actor's lock while the
// update waits for it.
constexpr size_t ReservedKeyframes = KeyframeLimit;
// The cut keeps the two starting key frames and the newest ones.
constexpr size_t CutFrom = 2;
constexpr size_t CutTo = 6000;
const char* const LiveElement = "MCQuaternion";

// Body dimensions: first bone, second bone, coordinate (0 x, 1 y, 2 z).
struct DimensionSpec {
    const char* first;
    const char* second;
    int axis;
};
const DimensionSpec Dimensions[11] = {
    {"HeadNub", "LeftToeBaseNub", 2},  {"LeftArm", "RightArm", 0},           {"LeftArm", "LeftForeArm", 2},
    {"LeftForeArm", "LeftHand", 2},    {"LeftHand", "LeftHandMiddleNub", 2}, {"LeftUpLeg", "RightUpLeg", 0},
    {"Spine", "HeadNub", 2},           {"LeftUpLeg", "LeftLeg", 2},          {"LeftLeg", "LeftFoot", 2},
    {"LeftFoot", "LeftToeBaseNub", 1}, {"LeftFoot", "LeftToeBaseNub", 2}};

// Table keys rescaled by a factor, in the order they are applied: key, factor name.
std::vector<std::pair<QString, std::string>> rescaleList() {
    std::vector<std::pair<QString, std::string>> list;
    auto own = [&](const char* name) { list.emplace_back(QString::fromLatin1(name), name); };
    auto hand = [&](const std::string& side) {
        const std::string h = side + "Hand";
        for (const char* finger : {"Index", "Middle", "Pinky", "Ring", "Thumb"})
            for (int i = 1; i <= 3; ++i)
                list.emplace_back(QString::fromStdString(h + finger + std::to_string(i)), h);
        for (const char* finger : {"Index", "Middle", "Pinky", "Ring", "Thumb"})
            list.emplace_back(QString::fromStdString(h + h + finger + "1"), h);
    };
    for (const char* name : {"Head", "LeftArm", "LeftFoot", "LeftForeArm"})
        own(name);
    hand("Left");
    hand("Right");
    for (const char* name : {"LeftLeg", "LeftShoulder", "LeftToeBase", "LeftUpLeg"})
        own(name);
    for (const char* key : {"NeckHead", "NeckLeftShoulder", "NeckRightShoulder"})
        list.emplace_back(QString::fromLatin1(key), "Neck");
    for (const char* name :
         {"RightArm", "RightFoot", "RightForeArm", "RightLeg", "RightToeBase", "RightUpLeg", "Spine"})
        own(name);
    for (const char* key : {"Spine1LeftUpLeg", "Spine1RightUpLeg", "Spine1Spine2"})
        list.emplace_back(QString::fromLatin1(key), "Spine1");
    for (const char* name : {"Spine2", "Spine3", "Spine4"})
        own(name);
    return list;
}

// Collects every bone's UpdateBone callback.
class UpdateBoneCollector : public osg::NodeVisitor {
public:
    UpdateBoneCollector() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Transform& node) override {
        if (auto* bone = dynamic_cast<osgAnimation::Bone*>(&node))
            if (osgAnimation::UpdateBone* update = SkeletonVisitorSupport::updateBoneOf(*bone))
                updates.push_back(update);
        traverse(node);
    }
    std::vector<osgAnimation::UpdateBone*> updates;
};

// Names every unnamed animation update of the model after its node. The reader leaves the updates
// of nodes that carry no animation in the file unnamed; linking any animation to the model (driving,
// a replay) then warns once for each of them. A named update that no channel targets links to nothing.
class UpdateNamer : public osg::NodeVisitor {
public:
    UpdateNamer() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Node& node) override {
        for (osg::Callback* c = node.getUpdateCallback(); c; c = c->getNestedCallback())
            if (auto* update = dynamic_cast<osgAnimation::AnimationUpdateCallbackBase*>(c))
                if (update->getName().empty() && !node.getName().empty())
                    update->setName(node.getName());
        traverse(node);
    }
};

float lengthOf(const std::vector<float>& v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}
} // namespace

ActorModel::ActorModel(osg::Node* model) : root(model ? model->asGroup() : nullptr) {
    if (root.valid()) {
        FindSkeletonVisitor finder(&skeleton);
        root->accept(finder);
        UpdateNamer namer;
        root->accept(namer);
    }
    heldBones = {QStringLiteral("Spine1"), QStringLiteral("Spine2"),       QStringLiteral("Spine4"),
                 QStringLiteral("Neck"),   QStringLiteral("RightToeBase"), QStringLiteral("LeftToeBase")};
    footContactSolver = std::make_unique<FootContactSolver>();
    poseBuffer = QSharedPointer<ActorPosBuffer>::create();
    poseBuffer->model = this;
    poseBuffer->initExtraBones();
    callback = new ActorModelCallback(this, &currentRotations);
}

ActorModel::~ActorModel() {
    if (footTracks)
        footTracks->clear();
    footTracks.reset();
    liveChannels.clear();
    keyframeTables.clear();
    liveNodes.fill(LiveNode());
}

void ActorModel::setConnection(QSharedPointer<ModelConnection> conn) {
    connection = conn;
    ++generation;
    if (!conn) {
        qDebug() << "conn is Null!";
        return;
    }
    boundBones.clear();
    for (const ConnectionEntry* entry : conn->entries()) {
        const std::string bone = entry->connectedBone.toStdString();
        if (osgAnimation::Bone* found = findBone(bone))
            boundBones[bone] = found;
    }
    // Only the first connection makes the recorder: the reader threads may already use it.
    if (!footTracks)
        footTracks = std::make_unique<FootTrackRecorder>(this);
}

ActorModelCallback* ActorModel::callbackObject() const {
    return callback.get();
}

QWeakPointer<ModelConnection> ActorModel::getConnection() const {
    return connection.toWeakRef();
}

osgAnimation::Bone* ActorModel::findBone(std::string name) const {
    if (!root.valid())
        return nullptr;
    boneFinderVisitor finder(std::move(name));
    root->accept(finder);
    return finder.bone;
}

osgAnimation::Bone* ActorModel::boneByName(std::string name) const {
    const auto it = boundBones.find(name);
    return it == boundBones.end() ? nullptr : it->second;
}

void ActorModel::removeFromScene() {
    if (!root.valid())
        return;
    if (ActorSceneOutputs* scene = MotionCoreLinks::instance().scene)
        scene->removeActorDecorations(skeleton.get(), root.get());
    // Whatever group of the view still holds the copy.
    while (root->getNumParents() > 0)
        root->getParent(0)->removeChild(root.get());
}

void ActorModel::pushNodeQuat(unsigned sensorType, unsigned packetCounter, const osg::Quat* rotation,
                              int navigatenode, unsigned char contact, osg::Vec3f position) {
    const double secondsPerTick = clock.getSecondsPerTick();
    double t = 0.0;
    if (sensorType < liveNodes.size()) {
        // Asked for before the lock, whose atomic step would make these misses wait for it and
        // for each other; the tables change only while frames are kept away.
        Prefetch::bytes<sizeof(NodeArrival)>(liveNodes[sensorType].arrival);
        Prefetch::bytes<sizeof(QuatKeyframes)>(liveNodes[sensorType].keys);
    }
    {
        // The tables change only while frames are kept away (startDriving), but taking the lock
        // for the lookup too keeps a stray caller from ever seeing a half-rebuilt table.
        QMutexLocker lock(&mutex);
        // Read under the lock: two receivers delivering the same node append in stamp order.
        const osg::Timer_t now = osg::Timer::instance()->tick();
        LiveNode* node = sensorType < liveNodes.size() ? &liveNodes[sensorType] : nullptr;
        QuatKeyframes* keys = node ? node->keys : nullptr;
        NodeArrival* arrival = node ? node->arrival : nullptr;
        if (!node) {
            const auto table = keyframeTables.find(sensorType);
            const auto found = arrivalState.find(sensorType);
            if (table != keyframeTables.end() && found != arrivalState.end()) {
                keys = table->second;
                arrival = &found->second;
            }
        }
        if (!keys || !arrival)
            return;
        NodeArrival& last = *arrival;
        const double sinceStart = osg::Timer_t(now - clock.getStartTick()) * secondsPerTick;
        t = sinceStart;
        if (last.lastCounter != 0) {
            // Sampling time between the two frames; a counter that wrapped or went back gives a
            // huge value, so such a frame is never taken as late.
            const uint32_t m = 10u * (packetCounter - static_cast<uint32_t>(last.lastCounter));
            const double limit = static_cast<float>(m) + 3.0f;
            const double elapsedMs =
                osg::Timer_t(now - last.lastArrival.getStartTick()) * secondsPerTick * 1000.0;
            if (elapsedMs > limit)
                t = sinceStart - m / 1000.0; // late: stamp it when it was sampled
        }
        if (keys->size() >= KeyframeLimit)
            keys->erase(keys->begin() + CutFrom, keys->begin() + CutTo);
        // A late frame is stamped when it was sampled, which can be before the newest key: it goes
        // where its time belongs, so the sampling's search always sees ascending times.
        const double keyTime = t + LeadSeconds;
        const bool newestKnown = node && node->keyCount == keys->size() && !keys->empty();
        if (newestKnown && keyTime >= node->newestKeyTime) {
            keys->push_back(osgAnimation::TemplateKeyframe<osg::Quat>(keyTime, *rotation));
        } else {
            auto at = keys->end();
            while (at != keys->begin() && (at - 1)->getTime() > keyTime)
                --at;
            keys->insert(at, osgAnimation::TemplateKeyframe<osg::Quat>(keyTime, *rotation));
        }
        if (node) {
            node->keyCount = keys->size();
            node->newestKeyTime = keys->back().getTime();
        }
        last.lastArrival.setStartTick(now);
        last.lastCounter = static_cast<int>(packetCounter);
    }
    // The foot sample joins the foot track after the actor's lock is released (lock order).
    if (navigatenode == 0 || !footTracks)
        return;
    const ConnectionEntry* entry = connection ? connection->findEntry(sensorType) : nullptr;
    if (!entry)
        return;
    const osg::Quat& b = entry->initialQuat;
    const double norm = b.length2();
    const osg::Quat inverse = norm > 0.0 ? b.conj() / norm : osg::Quat();
    const osg::Quat rotated = b * osg::Quat(position.x(), position.y(), position.z(), 0.0) * inverse;
    const osg::Vec3f p(float(rotated.x()), float(rotated.y()), float(rotated.z()));
    footTracks->addSample(int(sensorType), contact, &p, t + LeadSeconds);
}

osgAnimation::QuatSphericalLinearChannel* ActorModel::addLiveChannel(const std::string& bone,
                                                                     std::initializer_list<double> times) {
    osg::ref_ptr<osgAnimation::QuatSphericalLinearChannel> channel =
        new osgAnimation::QuatSphericalLinearChannel;
    channel->setName(LiveElement);
    channel->setTargetName(bone);
    QuatKeyframes* keys = channel->getOrCreateSampler()->getOrCreateKeyframeContainer();
    keys->reserve(ReservedKeyframes);
    for (double time : times)
        keys->push_back(osgAnimation::TemplateKeyframe<osg::Quat>(time, osg::Quat()));
    liveAnimation->addChannel(channel.get());
    liveChannels.push_back(channel.get());
    return channel.get();
}

void ActorModel::startDriving(QWeakPointer<ModelConnection> weakConnection) {
    if (!root.valid())
        return;
    if (managerInstalled == 0) {
        AnimationManagerFinder finder;
        root->accept(finder);
        animationManager = finder.result.valid()
                               ? finder.result
                               : osg::ref_ptr<osgAnimation::BasicAnimationManager>(new LiveAnimationManager);
        root->setUpdateCallback(animationManager.get());
        // The per-frame update runs after the manager in every update traversal.
        animationManager->addNestedCallback(callback.get());
        managerInstalled = 1;
    }

    QMutexLocker lock(&mutex);
    if (liveAnimation.valid()) {
        // A restart replaces the previous driving: its animation leaves the manager instead of
        // piling up there with every calibration.
        animationManager->stopAnimation(liveAnimation.get());
        animationManager->unregisterAnimation(liveAnimation.get());
    }
    keyframeTables.clear();
    arrivalState.clear();
    liveNodes.fill(LiveNode());
    liveChannels.clear();
    liveAnimation = new osgAnimation::Animation;
    liveAnimation->setPlayMode(osgAnimation::Animation::ONCE);

    const osg::Timer_t now = osg::Timer::instance()->tick();
    if (QSharedPointer<ModelConnection> conn = weakConnection.toStrongRef()) {
        for (const ConnectionEntry* entry : conn->entries()) {
            // One row drives one bone: a later row of a sensor type already bound gets no channel,
            // as the binding hands that type's frames to the first row only.
            if (keyframeTables.count(entry->sensorType) != 0) {
                qDebug() << "connection row" << entry->nodeName << "repeats sensor type" << entry->sensorType
                         << "; bone" << entry->connectedBone << "is not driven";
                continue;
            }
            auto* channel = addLiveChannel(entry->connectedBone.toStdString(), {0.0, LeadSeconds});
            QuatKeyframes* keys = channel->getSamplerTyped()->getKeyframeContainerTyped();
            // The reader threads append a key per frame into the reserved storage: its pages are
            // written here, once, so that no frame waits for the system to map a fresh page (tens
            // of microseconds each on a virtual machine, one in a hundred frames).
            const size_t kept = keys->size();
            keys->resize(keys->capacity());
            keys->resize(kept);
            keyframeTables[entry->sensorType] = keys;
            NodeArrival arrival;
            arrival.lastArrival.setStartTick(now);
            arrivalState[entry->sensorType] = arrival;
        }
    }
    for (auto& table : keyframeTables) {
        if (table.first >= liveNodes.size())
            continue;
        LiveNode& node = liveNodes[table.first];
        node.keys = table.second;
        node.arrival = &arrivalState[table.first];
        node.keyCount = table.second->size();
        node.newestKeyTime = table.second->empty() ? 0.0 : table.second->back().getTime();
    }
    for (const QString& held : heldBones) {
        const std::string boneName = held.toStdString();
        addLiveChannel(boneName, {0.0, LeadSeconds, 100.0});
        osgAnimation::Bone* bone = findBone(boneName);
        osgAnimation::UpdateBone* update = bone ? SkeletonVisitorSupport::updateBoneOf(*bone) : nullptr;
        if (!update)
            continue;
        update->setName(boneName);
        // One element per bone, whatever the number of restarts: the manager links a channel to
        // the first element of its name, so further ones would only stack identity rotations.
        if (!SkeletonVisitorSupport::hasElement(update->getStackedTransforms(), LiveElement))
            update->getStackedTransforms().push_back(new osgAnimation::StackedQuaternionElement(LiveElement));
    }
    animationManager->registerAnimation(liveAnimation.get());
    animationManager->buildTargetReference();
    ++generation;
    clock.setStartTick();
    lock.unlock();
    callback->paused = 0;
}

void ActorModel::captureCalibrationRotations() {
    if (!root.valid())
        return;
    GetBoneQuatInSkeletonVisitor visitor(&skeletonSpaceRotations);
    root->accept(visitor);
    ++generation;

    // At the I pose every arm segment's rotation is the identity, so the solver leaves the bone
    // turned by its row's offset; the bone should hang straight down instead.
    static const struct {
        int row;
        const char* bone;
        const char* child;
    } arms[] = {
        {RightUpperArmRow, "RightArm", "RightForeArm"},  {LeftUpperArmRow, "LeftArm", "LeftForeArm"},
        {RightForeArmRow, "RightForeArm", "RightHand"},  {LeftForeArmRow, "LeftForeArm", "LeftHand"},
        {RightHandRow, "RightHand", "RightHandMiddle1"}, {LeftHandRow, "LeftHand", "LeftHandMiddle1"}};
    armRestTurns.clear();
    for (const auto& arm : arms) {
        osgAnimation::Bone* bone = findBone(arm.bone);
        osgAnimation::Bone* child = findBone(arm.child);
        if (!bone || !child)
            continue;
        const osg::Vec3d rest =
            child->getMatrixInSkeletonSpace().getTrans() - bone->getMatrixInSkeletonSpace().getTrans();
        if (rest.length2() <= 0.0)
            continue;
        const SegmentQuat& o = SegmentOffsets[size_t(arm.row)];
        osg::Quat turn;
        turn.makeRotate(osg::Quat(o.x, o.y, o.z, o.w) * rest, osg::Vec3d(0.0, 0.0, -1.0));
        armRestTurns[arm.bone] = turn;
    }
}

std::pair<osg::Matrixd, osg::Matrixd> ActorModel::getBoneStackMatrices(std::string bone) {
    getBoneStackVisitor visitor(std::move(bone));
    if (root.valid())
        root->accept(visitor);
    return {visitor.stackMatrix, visitor.boneMatrix};
}

void ActorModel::measureBoneLengths() {
    if (boneLengthsMeasured)
        return;
    boneLengthsMeasured = 1;
    ++generation;
    if (root.valid()) {
        getBoneLength visitor(&boneLengths);
        root->accept(visitor);
    }
    const auto spine = boneLengths.find(QStringLiteral("Spine"));
    const auto leg = boneLengths.find(QStringLiteral("Spine1RightUpLeg"));
    if (spine != boneLengths.end() && leg != boneLengths.end()) {
        for (int i = 0; i < 3; ++i)
            spine->second[i] += leg->second[i];
        spine->second[3] = lengthOf(spine->second);
    }
}

void ActorModel::applyBoneLengths(std::map<std::string, float>& scaleByBone, float hipsRaise) {
    if (!root.valid())
        return;
    // The table must describe the skeleton this apply starts from.
    if (!boneLengthsMeasured)
        measureBoneLengths();
    UpdateBoneLength visitor(&scaleByBone, hipsRaise);
    root->accept(visitor);
    // Recomputed now, so a bone binding before the next frame reads the reshaped rest matrices.
    UpdateBoneCollector collector;
    root->accept(collector);
    for (osgAnimation::UpdateBone* update : collector.updates)
        update->getStackedTransforms().update();

    for (const auto& [key, factorName] : rescaleList()) {
        const auto entry = boneLengths.find(key);
        const auto factor = scaleByBone.find(factorName);
        // Like the skeleton, the table keeps a bone whose factor is missing or not positive.
        if (entry == boneLengths.end() || factor == scaleByBone.end() || !(factor->second > 0.0f))
            continue;
        for (float& value : entry->second)
            value *= factor->second;
    }
    const auto hips = boneLengths.find(QStringLiteral("Hips"));
    if (hips != boneLengths.end()) {
        hips->second[2] += hipsRaise;
        hips->second[3] = lengthOf(hips->second);
    }
    ++generation;
    footContactSolver->requestRescale();
}

void ActorModel::initSkeletonSpace() {
    if (root.valid()) {
        InitMatrixInSkeletonSpaceVisitor visitor(&bonePositions, &restRotationByBone);
        root->accept(visitor);
    }
    auto positionOf = [&](const char* bone) {
        const auto it = bonePositions.find(bone);
        return it == bonePositions.end() ? osg::Vec3f() : it->second;
    };
    for (int i = 0; i < 11; ++i) {
        const DimensionSpec& d = Dimensions[i];
        const float difference = positionOf(d.first)[d.axis] - positionOf(d.second)[d.axis];
        bodyDimensions[i] = double(std::fabs(difference)) * 100.0;
    }
}

void ActorModel::buildSegmentLists(std::vector<SegmentRecord>& rows, std::vector<SegmentPoseRecord>& poses) {
    appendSegmentRows(boneLengths, rows, poses);
}

void ActorModel::showSkin(int show) {
    if (!skeleton.valid())
        return;
    for (unsigned int i = 0; i < skeleton->getNumChildren(); ++i) {
        osg::Node* child = skeleton->getChild(i);
        if (!dynamic_cast<osgAnimation::Bone*>(child))
            child->setNodeMask(SkeletonVisitorSupport::maskFor(show));
    }
}

void ActorModel::showBones(int show) {
    if (!root.valid())
        return;
    if (bonesDrawn == 0) {
        drawBoneVisitor draw;
        root->accept(draw);
        bonesDrawn = 1;
    }
    showBoneVisitor visitor(show);
    root->accept(visitor);
}

void ActorModel::buildFootMarkers() {
    for (const char* foot : {"LeftFoot", "RightFoot"}) {
        osgAnimation::Bone* bone = findBone(foot);
        if (!bone)
            continue;
        const std::string name = std::string(foot) + "Reporter";
        osg::ref_ptr<osg::Geode> marker = new osg::Geode;
        marker->setName(name);
        marker->addDrawable(new osg::ShapeDrawable(new osg::Sphere(osg::Vec3(), 0.04f)));
        osg::StateSet* state = marker->getOrCreateStateSet();
        state->setMode(GL_BLEND, osg::StateAttribute::ON);
        osg::ref_ptr<osg::Material> material = new osg::Material;
        material->setUpdateCallback(new ColorUpdateCallBack(name));
        state->setAttributeAndModes(material.get());
        bone->addChild(marker.get());
    }
    footMarkersBuilt = 1;
}

void ActorModel::setNameLabelColor(float r, float g, float b) {
    if (!root.valid())
        return;
    FinderNodeVister finder("actorname");
    root->accept(finder);
    auto* label = finder.node ? finder.node->asGroup() : nullptr;
    osg::Geode* geode = label && label->getNumChildren() > 0 ? label->getChild(0)->asGeode() : nullptr;
    if (!geode || geode->getNumDrawables() == 0)
        return;
    if (auto* text = dynamic_cast<osgText::Text*>(geode->getDrawable(0)))
        text->setColor(osg::Vec4(r, g, b, 1.0f));
}

void ActorModel::resetNameLabelColor() {
    setNameLabelColor(1.0f, 1.0f, 1.0f);
}
