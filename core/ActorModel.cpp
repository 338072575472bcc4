#include "ActorModel.h"

#include "ActorPosBuffer.h"
#include "AnimationManagerFinder.h"
#include "FindSkeletonVisitor.h"
#include "GetBoneQuatInSkeletonVisitor.h"
#include "ModelConnection.h"
#include "SkeletonVisitorSupport.h"
#include "boneFinderVisitor.h"
#include "getBoneStackVisitor.h"

#include <QDebug>
#include <QMutexLocker>
#include <osgAnimation/StackedQuaternionElement>
#include <osgAnimation/UpdateBone>

namespace {
// Key frames are stamped this far ahead of the clock, so the per-frame update always samples
// between key frames that have arrived.
constexpr double LeadSeconds = 0.08;
constexpr size_t ReservedKeyframes = 5000;
constexpr size_t KeyframeLimit = 9999;
// The cut keeps the two starting key frames and the newest ones.
constexpr size_t CutFrom = 2;
constexpr size_t CutTo = 6000;
const char* const LiveElement = "MCQuaternion";
} // namespace

ActorModel::ActorModel(osg::Node* model) : root(model ? model->asGroup() : nullptr) {
    if (root.valid()) {
        FindSkeletonVisitor finder(&skeleton);
        root->accept(finder);
    }
    heldBones = {QStringLiteral("Spine1"), QStringLiteral("Spine2"),       QStringLiteral("Spine4"),
                 QStringLiteral("Neck"),   QStringLiteral("RightToeBase"), QStringLiteral("LeftToeBase")};
    footContactSolver = std::make_unique<FootContactSolver>();
    poseBuffer = std::make_shared<ActorPosBuffer>();
    poseBuffer->model = this;
    poseBuffer->initExtraBones();
}

ActorModel::~ActorModel() {
    liveChannels.clear();
    keyframeTables.clear();
}

void ActorModel::setConnection(QSharedPointer<ModelConnection> conn) {
    connection = conn;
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
    // The view's model and lit groups are the copy's parents.
    while (root->getNumParents() > 0)
        root->getParent(0)->removeChild(root.get());
}

void ActorModel::pushNodeQuat(unsigned sensorType, unsigned packetCounter, const osg::Quat* rotation,
                              int navigatenode, unsigned char contact, osg::Vec3f position) {
    const osg::Timer_t now = osg::Timer::instance()->tick();
    const double secondsPerTick = clock.getSecondsPerTick();
    double t = 0.0;
    {
        // The tables change only while frames are kept away (startDriving), but taking the lock
        // for the lookup too keeps a stray caller from ever seeing a half-rebuilt table.
        QMutexLocker lock(&mutex);
        const auto table = keyframeTables.find(sensorType);
        const auto arrival = arrivalState.find(sensorType);
        if (table == keyframeTables.end() || arrival == arrivalState.end())
            return;
        NodeArrival& last = arrival->second;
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
        QuatKeyframes* keys = table->second;
        if (keys->size() >= KeyframeLimit)
            keys->erase(keys->begin() + CutFrom, keys->begin() + CutTo);
        keys->push_back(osgAnimation::TemplateKeyframe<osg::Quat>(t + LeadSeconds, *rotation));
        last.lastArrival.setStartTick(now);
        last.lastCounter = static_cast<int>(packetCounter);
    }
    // The foot-track sample (navigatenode, contact, position) joins here with the foot-track
    // recorder, after the actor's lock is released.
    (void)navigatenode;
    (void)contact;
    (void)position;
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
        animationManager =
            finder.result.valid()
                ? finder.result
                : osg::ref_ptr<osgAnimation::BasicAnimationManager>(new osgAnimation::BasicAnimationManager);
        root->setUpdateCallback(animationManager.get());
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
    liveChannels.clear();
    liveAnimation = new osgAnimation::Animation;
    liveAnimation->setPlayMode(osgAnimation::Animation::ONCE);

    const osg::Timer_t now = osg::Timer::instance()->tick();
    if (QSharedPointer<ModelConnection> conn = weakConnection.toStrongRef()) {
        for (const ConnectionEntry* entry : conn->entries()) {
            auto* channel = addLiveChannel(entry->connectedBone.toStdString(), {0.0, LeadSeconds});
            keyframeTables[entry->sensorType] = channel->getSamplerTyped()->getKeyframeContainerTyped();
            NodeArrival arrival;
            arrival.lastArrival.setStartTick(now);
            arrivalState[entry->sensorType] = arrival;
        }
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
    clock.setStartTick();
}

void ActorModel::captureCalibrationRotations() {
    if (!root.valid())
        return;
    GetBoneQuatInSkeletonVisitor visitor(&skeletonSpaceRotations);
    root->accept(visitor);
}

std::pair<osg::Matrixd, osg::Matrixd> ActorModel::getBoneStackMatrices(std::string bone) {
    getBoneStackVisitor visitor(std::move(bone));
    if (root.valid())
        root->accept(visitor);
    return {visitor.stackMatrix, visitor.boneMatrix};
}
