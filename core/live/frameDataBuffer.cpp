/*
 * Takes each incoming sensor frame, stamps it with a receive time and a per-address sequence
 * number, stores it as its address's newest frame, emits throttled status signals and routes it.
 * Two timer slots walk the stored frames: one drops at most one silent address per call and
 * reports the others alive, the other lists the packages present. An index from package and node
 * number to frame pointers is kept in step with latestFrames under frameMutex, so the GUI thread's
 * batch lookups skip the tree walk.
 */
#include "frameDataBuffer.h"

#include "BriefMutexLocker.h"
#include "MotionCoreLinks.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QReadLocker>
#include <QWriteLocker>
#include <vector>

namespace {
// Bits 10 and 11 of the flag word: the node's magnetic calibration is done.
constexpr uint16_t MagneticDoneBits = (1u << 10) | (1u << 11);
} // namespace

frameDataBuffer::frameDataBuffer(QObject* parent) : QObject(parent) {
    // Queued connections across threads need these argument types registered by name before a
    // signal carrying them is delivered.
    qRegisterMetaType<SensorFrame>("SensorFrame");
    qRegisterMetaType<QVector<uint>>("QVector<uint>");
    // The version argument is declared as uint32_t; queued calls need that name known.
    qRegisterMetaType<uint32_t>("uint32_t");
    connect(&animStatusTimer, &QTimer::timeout, this, &frameDataBuffer::onCheckAnimLinkStatus);
    connect(&packageLinkTimer, &QTimer::timeout, this, &frameDataBuffer::onCheckPackageLink);
}

frameDataBuffer::~frameDataBuffer() = default;

void frameDataBuffer::setFrameRouter(SensorFrameRouter* actorList) {
    QWriteLocker lock(&routerLock);
    router = actorList;
}

qint64 frameDataBuffer::currentTimeMs() const {
    return QDateTime::currentMSecsSinceEpoch();
}

void frameDataBuffer::onRecNewUsbData(SensorFrame frame) {
    const uint package = NodeAddress::package(frame.id);
    const uint address = frame.id;
    const qint64 now = currentTimeMs();
    bool sayBattery = false;
    bool sayVersion = false;
    // Stored at once: nothing reads the stored frame before its signals and routing but the GUI
    // thread's copies and the silence check, which take it as the newest either way.
    SensorFrame stored = frame;
    stored.receiveTimeMs = now;
    {
        BriefMutexLocker lock(&frameMutex);
        auto slot = nodeSlots.find(address);
        // First frame from an address: it starts at sequence 1 and gets a map entry whose address
        // stays put, which the node index and the slot table then point at.
        if (slot == nodeSlots.end()) {
            stored.sequence = 1;
            SensorFrame* kept = &latestFrames.insert_or_assign(address, stored).first->second;
            noteAddress(address, kept);
            slot = nodeSlots.emplace(address, NodeSlot{kept, {}}).first;
        } else {
            // A consuming copy resets sequence to 0, so the next frame gets 1 again and counts as
            // unread; without a consuming reader it keeps counting up.
            stored.sequence = slot->second.frame->sequence + 1u;
            *slot->second.frame = stored;
        }
        // Unsigned, so a clock that went back announces too.
        auto due = [now](qint64 said) { return uint64_t(now - said) >= uint64_t(RepeatUnchangedMs); };
        Announced& said = slot->second.said;
        // A new slot's said values are zero, so the first nonzero level is announced, and a level
        // of 0 never is. Example: level 80 said at 5000 ms is repeated by a frame at 6000 ms but
        // not at 5999 ms; a change to 79 is said at once.
        if (frame.battery != 0 && (frame.battery != said.battery || due(said.batteryMs))) {
            said.battery = frame.battery;
            said.batteryMs = now;
            sayBattery = true;
        }
        if (frame.version != 0 && (frame.version != said.version || due(said.versionMs))) {
            said.version = frame.version;
            said.versionMs = now;
            sayVersion = true;
        }
    }
    if (sayBattery)
        emit FrameSendBatteryRemain(package, address, frame.battery);
    if (sayVersion)
        emit FrameSendNodeVersion(package, frame.version);
    // A magnetic norm of 0 is reported as a strong field; this and the calibration status go out
    // with every frame, unthrottled.
    emit InStrongMagneticFiled(package, address, frame.magneticNormal == 0);
    if (frame.calibrating)
        emit NodeCalibrating(package, address);
    if (directDataEnabled)
        emit directNodeData(frame);
    // Done only when both bits are set: flags with just bit 10 give false.
    emit MagneticCalibrateStatus(package, address, (frame.flags & MagneticDoneBits) == MagneticDoneBits);

    // Routed outside frameMutex: the binding takes the actor's own lock behind it.
    {
        QReadLocker route(&routerLock);
        // The router gets the frame as received, without the stamp and sequence that NewData's
        // copy carries.
        if (router)
            router->routeSensorFrame(frame);
    }
    emit NewData(stored);
}

void frameDataBuffer::onCheckPackageLink() {
    // Addresses are walked in ascending order, each live one collected until the first silent one,
    // which is erased from all three tables before the walk stops. Example: with A < B < C and B
    // silent, A is reported alive, B lost, and C not at all until the next call.
    std::vector<uint> alive;
    bool lostFound = false;
    uint lost = 0;
    {
        QMutexLocker lock(&frameMutex);
        for (auto it = latestFrames.begin(); it != latestFrames.end(); ++it) {
            const qint64 now = currentTimeMs();
            // Unsigned, so a receive time later than now also counts as silent.
            if (static_cast<uint64_t>(now - it->second.receiveTimeMs) > uint64_t(SilenceLimitMs)) {
                lost = it->first;
                lostFound = true;
                latestFrames.erase(it); // one node per check; the walk ends here
                // Runs after the erase, so its search for a replacement cannot find the lost
                // address itself.
                forgetAddress(lost);
                nodeSlots.erase(lost); // its next frame is stored and announced afresh
                break;
            }
            alive.push_back(it->first);
        }
    }
    for (uint address : alive)
        emit FrameSendNodeStatus(NodeAddress::package(address), address, 1);
    if (lostFound) {
        const uint package = NodeAddress::package(lost);
        emit FrameSendBatteryRemain(package, lost, 0);
        emit InStrongMagneticFiled(package, lost, false);
        emit FrameSendNodeStatus(package, lost, 0);
    }
}

void frameDataBuffer::onCheckAnimLinkStatus() {
    // latestFrames is ordered by address and a package's addresses are contiguous, so comparing
    // with the last entry lists each package once, in ascending order.
    QVector<uint> packages;
    {
        QMutexLocker lock(&frameMutex);
        for (const auto& entry : latestFrames) {
            const uint package = NodeAddress::package(entry.first);
            if (packages.isEmpty() || packages.last() != package)
                packages.push_back(package);
        }
    }
    emit FrameSendAnimStatus(packages);
}

void frameDataBuffer::copySuitFrames(uint package, SensorFrame* out, uint capacity, uint& count,
                                     bool consume) {
    count = 0;
    if (!out)
        return;
    QMutexLocker lock(&frameMutex);
    // Addresses of one package are contiguous in the ordered table.
    for (auto it = latestFrames.lower_bound(package << 8);
         it != latestFrames.end() && NodeAddress::package(it->first) == package && count < capacity; ++it) {
        // Sequence 0 marks a frame already taken by a consuming copy and not replaced since.
        if (it->second.sequence == 0)
            continue;
        out[count++] = it->second;
        if (consume)
            it->second.sequence = 0;
    }
}

void frameDataBuffer::copyLatestSuitFrames(uint package, SensorFrame* out, uint capacity, uint& count) const {
    count = 0;
    if (!out)
        return;
    QMutexLocker lock(&frameMutex);
    for (auto it = latestFrames.lower_bound(package << 8);
         it != latestFrames.end() && NodeAddress::package(it->first) == package && count < capacity; ++it)
        out[count++] = it->second;
}

bool frameDataBuffer::receiving(uint package) const {
    QMutexLocker lock(&frameMutex);
    const qint64 now = currentTimeMs();
    // Example: now 10000 and stamp 9200 give 800, within 1000, so the package counts as receiving.
    for (auto it = latestFrames.lower_bound(uint32_t(package) << 8);
         it != latestFrames.end() && NodeAddress::package(it->first) == package; ++it) {
        // Unsigned, as the silence check: a stamp later than now does not count as fresh.
        if (uint64_t(now - it->second.receiveTimeMs) <= uint64_t(ReceivingWithinMs))
            return true;
    }
    return false;
}

bool frameDataBuffer::frameOfNode(uint node, SensorFrame* out) const {
    QMutexLocker lock(&frameMutex);
    // The whole table is walked in address order, so the first match is the lowest address over
    // all packages.
    for (const auto& entry : latestFrames) {
        if (NodeAddress::nodeNumber(entry.first) == node) {
            if (out)
                *out = entry.second;
            return true;
        }
    }
    return false;
}

bool frameDataBuffer::frameOfPackageNode(uint package, uint node, SensorFrame* out) const {
    QMutexLocker lock(&frameMutex);
    for (auto it = latestFrames.lower_bound(uint32_t(package) << 8);
         it != latestFrames.end() && (it->first >> 8) == package; ++it) {
        if (NodeAddress::nodeNumber(it->first) == node) {
            if (out)
                *out = it->second;
            return true;
        }
    }
    return false;
}

template <class Out, class Copy>
int frameDataBuffer::copyPackageNodes(uint package, const std::pair<uint, Out>* requests, size_t count,
                                      Copy copy) const {
    QMutexLocker lock(&frameMutex);
    const auto nodes = packageNodes.find(uint32_t(package));
    if (nodes == packageNodes.end())
        return 0;
    int copied = 0;
    for (size_t r = 0; r < count; ++r) {
        const uint node = requests[r].first;
        // Answered from the index without walking latestFrames; a node number of 64 or more counts
        // as absent.
        const SensorFrame* frame = node < 64 ? nodes->second.frames[node] : nullptr;
        if (!frame)
            continue;
        // A request with a null out still counts as found.
        if (requests[r].second)
            copy(requests[r].second, *frame);
        ++copied;
    }
    return copied;
}

int frameDataBuffer::framesOfPackageNodes(uint package, const std::pair<uint, SensorFrame*>* requests,
                                          size_t count) const {
    return copyPackageNodes(package, requests, count,
                            [](SensorFrame* out, const SensorFrame& frame) { *out = frame; });
}

int frameDataBuffer::nodeVectorsOfPackageNodes(uint package, const std::pair<uint, float*>* requests,
                                               size_t count) const {
    return copyPackageNodes(package, requests, count, [](float* out, const SensorFrame& frame) {
        for (int c = 0; c < 3; ++c)
            out[c] = frame.group2[c];
    });
}

// Under frameMutex: a new address in latestFrames.
void frameDataBuffer::noteAddress(uint32_t address, const SensorFrame* frame) {
    // operator[] creates the package's entry, every frame pointer null, on its first address.
    PackageNodes& nodes = packageNodes[NodeAddress::package(address)];
    const uint32_t node = NodeAddress::nodeNumber(address);
    // Among addresses sharing a node number the lowest keeps the slot; a later, higher one leaves
    // it alone.
    if (!nodes.frames[node] || address < nodes.addresses[node]) {
        nodes.frames[node] = frame;
        nodes.addresses[node] = address;
    }
}

// Under frameMutex: an address that left latestFrames; the next lowest of its node number takes its place.
void frameDataBuffer::forgetAddress(uint32_t address) {
    const uint32_t package = NodeAddress::package(address);
    const auto nodes = packageNodes.find(package);
    const uint32_t node = NodeAddress::nodeNumber(address);
    // An address that was not the indexed one for its node number changes nothing, as the indexed
    // one is lower.
    if (nodes == packageNodes.end() || nodes->second.addresses[node] != address)
        return;
    nodes->second.frames[node] = nullptr;
    // The package's remaining addresses are walked in ascending order, so the first match is the
    // next lowest; with none left the pointer stays null.
    for (auto it = latestFrames.lower_bound(package << 8);
         it != latestFrames.end() && NodeAddress::package(it->first) == package; ++it)
        if (NodeAddress::nodeNumber(it->first) == node) {
            nodes->second.frames[node] = &it->second;
            nodes->second.addresses[node] = it->first;
            break;
        }
}
