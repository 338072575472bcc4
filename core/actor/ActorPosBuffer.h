#pragma once
// The pose datagram of one actor: once per rendered frame, while pose forwarding is on, gathers
// the skeleton-space rotation of every bone the actor sends and the skeleton's translation, writes
// them into one fixed buffer as a PosePacket and hands it to the UDP object. The GUI thread sends;
// prepare may run on a live update pool thread, in the actor's pose phase.
//
// PosePacket, little-endian, no padding, n entries:
//   0 int32 1001 | 4 uint32 package | 8 int32 finger nodes | 12 float64 time | 20 float32 x, y, z
//   | 32 int32 n | then per entry: int32 bone id, float32 x, y, z, w of the rotation.
// The datagram carries one byte more than the record (37 + 20n bytes); that byte is always 0.

#include <QObject>
#include <QString>
#include <map>
#include <osg/Quat>
#include <osg/observer_ptr>
#include <string>
#include <utility>
#include <vector>

class ActorModel;
class ConnectionEntry;
class ModelConnection;
class PoseDatagramSink;
namespace osgAnimation {
class Bone;
}

// The extra bones' ids by name. Every assignment counts as a change, so the per-frame update sees
// whether they changed by one number rather than by comparing the names.
class ExtraBoneIds {
public:
    using Map = std::map<std::string, int>;
    ExtraBoneIds& operator=(Map ids) {
        names = std::move(ids);
        ++changes;
        return *this;
    }
    const Map& map() const { return names; }
    Map::const_iterator begin() const { return names.begin(); }
    Map::const_iterator end() const { return names.end(); }
    size_t size() const { return names.size(); }
    bool empty() const { return names.empty(); }
    unsigned version() const { return changes; }

private:
    Map names;
    unsigned changes = 0;
};

class ActorPosBuffer : public QObject {
    Q_OBJECT
public:
    static constexpr int PacketMark = 1001;
    static constexpr int HeaderSize = 36;
    static constexpr int EntrySize = 20;
    static constexpr int BufferSize = 2048;
    // The buffer's room: 36 + 20 * 100 + the trailing byte fits in 2048 bytes.
    static constexpr int MaxEntries = 100;

    ActorPosBuffer();

    // The bones sent although no node drives them: "Spine1" 18, "Spine2" 19, "Spine4" 20,
    // "Neck" 21, "LeftToeBase" 22, "RightToeBase" 23.
    void initExtraBones();
    // Per-frame entry: keeps t and sends the datagram while forwarding is on. t == 0 is a clock
    // reading at or before the actor's start and changes nothing.
    void update(double t);
    // The same, from the per-frame update that holds the actor and its binding already: the actor
    // is this buffer's own (otherwise update(t) runs) and the connection is the actor's.
    void update(double t, const ActorModel& actor, const ModelConnection& connection);
    // Forms the datagram of time t where the actor was posed, ahead of its outputs (another thread
    // may run it, while nothing else touches this buffer): the update that follows with the same
    // time, actor and binding then only sends it, in the outputs' order.
    void prepare(double t, const ActorModel& actor, const ModelConnection& connection);
    // A datagram formed for a frame whose outputs were not written is never sent.
    void dropPrepared() { preparedLength = -1; }

    void collectNodeBones();
    void collectExtraBones();
    void readRootPosition();
    // Writes the record into the buffer and returns its length (36 + 20n, without the trailing
    // byte). Bones beyond the buffer's room are left out (in ascending id order, the highest go).
    int buildPacket();

    const char* data() const { return buffer.data(); }

    // Observes the actor that owns this buffer; the actor's shared pointer is the only owner.
    osg::observer_ptr<ActorModel> model;
    double time = 0.0;
    float rootPosition[3] = {0.0f, 0.0f, 0.0f};
    std::map<int, osg::Quat> rotations;
    ExtraBoneIds extraBones;

private:
    // The bones of the connection's rows and of extraBones, looked up once per binding of the
    // actor instead of every frame; a row whose bone or sensor type changed is looked up again.
    struct NodeBone {
        const ConnectionEntry* entry = nullptr;
        QString boneName;
        uint32_t sensorType = 0;
        const osgAnimation::Bone* bone = nullptr;
    };
    const ActorModel* boundActor = nullptr;
    const ModelConnection* boundConnection = nullptr;
    unsigned boundGeneration = 0;
    std::vector<NodeBone> nodeBones;
    const ActorModel* extraActor = nullptr;
    unsigned extraGeneration = 0;
    unsigned extraVersion = 0;
    bool extraBound = false;
    std::vector<std::pair<int, const osgAnimation::Bone*>> extraBoneLookups;

    // The per-frame datagram's entries in id order with the bone each takes, as collectNodeBones
    // and then collectExtraBones would fill `rotations` (a later bone of an id wins); formed again
    // only when a lookup changed, so a frame reads its bones without a map.
    std::vector<std::pair<int, const osgAnimation::Bone*>> packetBones;
    std::vector<std::pair<int, osg::Quat>> packetRotations;
    const ActorModel* packetActor = nullptr;
    bool packetWithExtras = false;
    bool packetBonesValid = false;
    // Bring the row and extra-bone lookups up to the binding; a change forms packetBones again.
    void refreshNodeBones(const ActorModel& actor, const ModelConnection& connection);
    // The actor and its binding, held for a datagram; false when either is gone.
    bool hold(osg::ref_ptr<ActorModel>& actor, QSharedPointer<ModelConnection>& connection) const;
    // Notes t; the sink a datagram goes to, none at time 0 or while forwarding is off.
    PoseDatagramSink* sinkFor(double t);
    // What update sends once the actor and its binding are held.
    void send(PoseDatagramSink& udp, const ActorModel& actor, const ModelConnection& connection);
    // Writes the datagram into the buffer; its length without the closing byte.
    int form(const ActorModel& actor, const ModelConnection& connection);
    int preparedLength = -1; // a datagram formed by prepare, not sent yet
    double preparedTime = 0.0;
    const ActorModel* preparedActor = nullptr;
    const ModelConnection* preparedConnection = nullptr;
    void refreshExtraBones(const ActorModel& actor);
    // Writes the record of the entries (id, rotation, in id order) into the buffer; returns its length.
    template <typename Entries> int writePacket(const Entries& entries, const ModelConnection& connection);

    std::vector<char> buffer;
    bool overflowLogged = false;
};
