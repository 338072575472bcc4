/*
 * Forms and sends the little-endian pose datagram of one observed actor: a header with package
 * number, finger flag, time and root position, then per bone id the bone's skeleton-space
 * rotation. The fast path (form) caches bone pointers per actor, connection and binding
 * generation, and rebuilds its sorted id list only when an entry's bone, sensor type or the
 * extra-bone table changes; the rotations are reread every frame. The map path (collectNodeBones,
 * collectExtraBones, readRootPosition, buildPacket) fills rotations by id and writes the same
 * layout. prepare can form a frame early, and the matching update(t, actor, connection) then only
 * sends it, once.
 */
#include "ActorPosBuffer.h"

#include "ActorModel.h"
#include "LittleEndian.h"
#include "ModelConnection.h"
#include "MotionCoreLinks.h"
#include "Prefetch.h"
#include "SkeletonFinders.h"

#include <QDebug>
#include <algorithm>
#include <cstring>

namespace {

// The rotation part of the bone's matrix relative to its skeleton, which is the value each entry
// carries.
osg::Quat skeletonSpaceRotation(const osgAnimation::Bone* bone) {
    return bone->getMatrixInSkeletonSpace().getRotate();
}

} // namespace

// The buffer is zero-filled and sized once; writePacket writes every datagram into it in place.
ActorPosBuffer::ActorPosBuffer() : QObject(nullptr), buffer(BufferSize, '\0') {}

void ActorPosBuffer::initExtraBones() {
    // Ids 18 to 23 go to bones found by name under the model root; in form an extra id replaces a
    // node bone mapped to the same id.
    extraBones = {{"Spine1", 18}, {"Spine2", 19},      {"Spine4", 20},
                  {"Neck", 21},   {"LeftToeBase", 22}, {"RightToeBase", 23}};
}

namespace {
PoseDatagramSink* forwardingSink() {
    // Null when there is no sink or forwarding is off, so callers skip forming altogether.
    PoseDatagramSink* udp = MotionCoreLinks::instance().poseSink;
    return udp && udp->forwardingOn() ? udp : nullptr;
}
} // namespace

PoseDatagramSink* ActorPosBuffer::sinkFor(double t) {
    // A time of zero sends nothing and leaves the stored header time of the last frame untouched.
    if (t == 0.0)
        return nullptr;
    time = t;
    return forwardingSink();
}

bool ActorPosBuffer::hold(osg::ref_ptr<ActorModel>& actor,
                          QSharedPointer<ModelConnection>& connection) const {
    // The actor is only observed: locking gives a strong reference for this call, and false once
    // it is gone.
    if (!model.lock(actor))
        return false;
    connection = actor->getConnection().toStrongRef();
    return !connection.isNull();
}

void ActorPosBuffer::update(double t) {
    PoseDatagramSink* udp = sinkFor(t);
    if (!udp)
        return;
    osg::ref_ptr<ActorModel> actor;
    QSharedPointer<ModelConnection> connection;
    if (hold(actor, connection))
        send(*udp, *actor, *connection);
}

void ActorPosBuffer::update(double t, const ActorModel& actor, const ModelConnection& connection) {
    // A prepared frame is reused only for the same time, actor and connection; any other
    // combination forms anew.
    const bool formed = preparedLength >= 0 && preparedTime == t && preparedActor == &actor &&
                        preparedConnection == &connection;
    const int formedLength = preparedLength;
    // Cleared before any return, so a prepared frame is used at most once.
    preparedLength = -1;
    // For an actor other than the observed one, the prepared frame is ignored and the observed
    // actor is held and sent instead.
    if (model.get() != &actor) {
        update(t);
        return;
    }
    PoseDatagramSink* udp = sinkFor(t);
    if (!udp)
        return;
    if (!formed) {
        send(*udp, actor, connection);
        return;
    }
    // A prepared length of 0 means nothing was written, so nothing is sent; length + 1 includes
    // the closing zero byte.
    if (formedLength > 0)
        udp->sendToDestinations(buffer.data(), formedLength + 1);
}

void ActorPosBuffer::prepare(double t, const ActorModel& actor, const ModelConnection& connection) {
    preparedLength = -1;
    // Nothing is formed unless the given actor is the observed one and forwarding is on;
    // preparedLength then stays -1, so update forms afresh.
    if (model.get() != &actor || !sinkFor(t))
        return;
    preparedLength = form(actor, connection);
    preparedTime = t;
    preparedActor = &actor;
    preparedConnection = &connection;
}

void ActorPosBuffer::send(PoseDatagramSink& udp, const ActorModel& actor, const ModelConnection& connection) {
    const int length = form(actor, connection);
    if (length > 0)
        udp.sendToDestinations(buffer.data(), length + 1);
}

int ActorPosBuffer::form(const ActorModel& actor, const ModelConnection& connection) {
    // What collectNodeBones, collectExtraBones and buildPacket give, without a map per frame.
    refreshNodeBones(actor, connection);
    // Extra bones are looked up only when the actor has a model root to search.
    const bool withExtras = actor.modelRoot() != nullptr;
    if (withExtras)
        refreshExtraBones(actor);
    // The id-to-bone list is rebuilt only when a refresh invalidated it, or when the actor or the
    // presence of extras changed; otherwise only the rotations below are reread.
    if (!packetBonesValid || packetActor != &actor || packetWithExtras != withExtras) {
        // The map sorts by id and keeps one bone per id; extras, merged last, win over a node bone
        // of the same id.
        std::map<int, const osgAnimation::Bone*> merged;
        for (const NodeBone& known : nodeBones)
            if (known.bone)
                merged[static_cast<int>(known.sensorType)] = known.bone;
        if (withExtras)
            for (const auto& [id, bone] : extraBoneLookups)
                if (bone)
                    merged[id] = bone;
        packetBones.assign(merged.begin(), merged.end());
        packetRotations.resize(packetBones.size());
        packetActor = &actor;
        packetWithExtras = withExtras;
        packetBonesValid = true;
    }
    for (size_t i = 0; i < packetBones.size(); ++i)
        packetRotations[i] = {packetBones[i].first, skeletonSpaceRotation(packetBones[i].second)};
    // The root position as readRootPosition reads it, from the actor held.
    if (const osg::ref_ptr<osgAnimation::Skeleton> root = actor.rootTransform()) {
        // Read only when the actor has a root transform; otherwise the last position stays in the
        // header.
        const osg::Vec3d position = root->getMatrix().getTrans();
        for (int c = 0; c < 3; ++c)
            rootPosition[c] = static_cast<float>(position[c]);
    }
    rotations.clear();
    return writePacket(packetRotations, connection);
}

void ActorPosBuffer::refreshNodeBones(const ActorModel& actor, const ModelConnection& connection) {
    const size_t count = connection.entryCount();
    // A new actor, connection, binding generation or entry count discards every cached bone, so
    // each entry below is resolved again.
    if (boundActor != &actor || boundConnection != &connection ||
        boundGeneration != actor.bindingGeneration() || nodeBones.size() != count) {
        boundActor = &actor;
        boundConnection = &connection;
        boundGeneration = actor.bindingGeneration();
        nodeBones.assign(count, NodeBone());
        packetBonesValid = false;
    }
    // The rows lie apart in memory: all are prefetched before the first is read.
    for (size_t i = 0; i < count; ++i) {
        const ConnectionEntry* entry = connection.entryAt(i);
        Prefetch::bytes<sizeof(QString)>(&entry->connectedBone);
        Prefetch::bytes<sizeof(entry->sensorType)>(&entry->sensorType);
    }
    for (size_t i = 0; i < count; ++i) {
        const ConnectionEntry* entry = connection.entryAt(i);
        NodeBone& known = nodeBones[i];
        // The name kept is a shared copy of the entry's until the entry's changes: the same text
        // then needs no comparison, nor a look at the text.
        const bool sameName =
            known.boneName.isSharedWith(entry->connectedBone) || known.boneName == entry->connectedBone;
        // An entry is looked up by name again only when its pointer, sensor type or name differs;
        // a bone that is not found stays null and is left out of the packet.
        if (known.entry != entry || known.sensorType != entry->sensorType || !sameName) {
            known.entry = entry;
            known.sensorType = entry->sensorType;
            known.boneName = entry->connectedBone;
            known.bone = actor.boneByName(entry->connectedBone.toStdString());
            packetBonesValid = false;
        }
    }
}

void ActorPosBuffer::refreshExtraBones(const ActorModel& actor) {
    // The lookups are redone only when the actor, its binding generation or the table's version
    // has changed.
    if (extraBound && extraActor == &actor && extraGeneration == actor.bindingGeneration() &&
        extraVersion == extraBones.version())
        return;
    packetBonesValid = false;
    extraBound = true;
    extraActor = &actor;
    extraGeneration = actor.bindingGeneration();
    extraVersion = extraBones.version();
    extraBoneLookups.clear();
    for (const auto& [name, id] : extraBones) {
        // Each extra bone costs one visit of the model tree; a name that is not found stores null,
        // which form and collectExtraBones skip.
        boneFinderVisitor finder(name);
        actor.modelRoot()->accept(finder);
        extraBoneLookups.emplace_back(id, finder.bone);
    }
}

void ActorPosBuffer::collectNodeBones() {
    osg::ref_ptr<ActorModel> actor;
    QSharedPointer<ModelConnection> connection;
    if (!hold(actor, connection))
        return;
    refreshNodeBones(*actor, *connection);
    // Keyed by sensor type as in form; a later collectExtraBones overwrites any id the two share.
    for (const NodeBone& known : nodeBones)
        if (known.bone)
            rotations[static_cast<int>(known.sensorType)] = skeletonSpaceRotation(known.bone);
}

void ActorPosBuffer::collectExtraBones() {
    osg::ref_ptr<ActorModel> actor;
    if (!model.lock(actor) || !actor->modelRoot())
        return;
    refreshExtraBones(*actor);
    for (const auto& [id, bone] : extraBoneLookups)
        if (bone)
            rotations[id] = skeletonSpaceRotation(bone);
}

void ActorPosBuffer::readRootPosition() {
    osg::ref_ptr<ActorModel> actor;
    if (!model.lock(actor) || !actor->rootTransform().valid())
        return;
    const osg::Vec3d t = actor->rootTransform()->getMatrix().getTrans();
    for (int c = 0; c < 3; ++c)
        rootPosition[c] = static_cast<float>(t[c]);
}

int ActorPosBuffer::buildPacket() {
    osg::ref_ptr<ActorModel> actor;
    QSharedPointer<ModelConnection> connection;
    if (model.lock(actor))
        connection = actor->getConnection().toStrongRef();
    // Without an actor or a connection nothing is written, and the collected rotations are still
    // discarded so they cannot reach a later frame.
    if (!connection) {
        rotations.clear();
        return 0;
    }
    const int length = writePacket(rotations, *connection);
    rotations.clear();
    return length;
}

template <typename Entries>
int ActorPosBuffer::writePacket(const Entries& entries, const ModelConnection& connection) {
    // Entries are written in ascending id order, so when there are more than MaxEntries the
    // highest ids are left out.
    const int n = static_cast<int>(std::min<size_t>(entries.size(), MaxEntries));
    // The overflow is logged once per buffer, not once per frame.
    if (entries.size() > static_cast<size_t>(MaxEntries) && !overflowLogged) {
        overflowLogged = true;
        qDebug() << "pose datagram of package" << connection.dataPackageNumber << "holds" << MaxEntries
                 << "bones;" << entries.size() - MaxEntries << "left out";
    }
    // The header, the entries and the closing byte in one piece; the buffer has room for
    // MaxEntries of them.
    LittleEndian::Writer record(buffer.data(), buffer.size());
    // When take gives null, 0 is returned and callers send nothing.
    auto* out = record.take(size_t(HeaderSize + EntrySize * n + 1));
    if (!out)
        return 0;
    // Header layout: mark at 0, package number at 4, finger flag at 8, time as a double at 12,
    // root x, y, z floats at 20, 24 and 28, entry count at 32.
    LittleEndian::storeInt32(out + 0, PacketMark);
    LittleEndian::store32(out + 4, connection.dataPackageNumber);
    LittleEndian::storeInt32(out + 8, connection.hasFingerNodes);
    LittleEndian::storeDouble(out + 12, time);
    for (int c = 0; c < 3; ++c)
        LittleEndian::storeFloat(out + 20 + 4 * c, rootPosition[c]);
    LittleEndian::storeInt32(out + 32, n);
    auto* entry = out + HeaderSize;
    int written = 0;
    for (const auto& [id, q] : entries) {
        if (written == n)
            break;
        // Each entry holds the id, then the quaternion x, y, z, w as floats at +4, +8, +12 and
        // +16.
        LittleEndian::storeInt32(entry, id);
        LittleEndian::storeFloat(entry + 4, static_cast<float>(q.x()));
        LittleEndian::storeFloat(entry + 8, static_cast<float>(q.y()));
        LittleEndian::storeFloat(entry + 12, static_cast<float>(q.z()));
        LittleEndian::storeFloat(entry + 16, static_cast<float>(q.w()));
        entry += EntrySize;
        ++written;
    }
    // The byte after the record leaves with the datagram: never stale data of a longer frame.
    *entry = 0;
    // The returned length excludes the closing byte, and senders pass length + 1; for n = 3 it is
    // HeaderSize + 3 × EntrySize.
    return HeaderSize + EntrySize * n;
}
