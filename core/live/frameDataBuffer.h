#pragma once
// The live frame hub: every SensorFrame of every receiver arrives here. It keeps the newest frame
// of each node, numbers and time-stamps it, routes it to the actor of its package, turns its flags
// into node status signals and watches for silent nodes and new packages.
//
// Threads: onRecNewUsbData runs in the device library's reader threads, several at once; the two
// checks run in the hub's own thread; copySuitFrames and frameOfNode in the GUI thread. frameMutex
// guards latestFrames only: no signal is emitted and no frame routed while it is held.

#include "tvusbRecords.h"

#include <QMutex>
#include <QObject>
#include <QReadWriteLock>
#include <QTimer>
#include <QVector>
#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>

class SensorFrameRouter;

Q_DECLARE_METATYPE(SensorFrame)

class frameDataBuffer : public QObject {
    Q_OBJECT
public:
    // Node silence after which a node counts as lost.
    static constexpr qint64 SilenceLimitMs = 10000;
    // A package whose newest frame is older than this has stopped sending: a node streams 100
    // frames a second, so a second without one is no gap in the radio.
    static constexpr qint64 ReceivingWithinMs = 1000;
    // An unchanged battery level or firmware version is announced again after this long; a change
    // is announced with its frame.
    static constexpr qint64 RepeatUnchangedMs = 1000;
    // Room for every node address a package can have (the node byte): enough for any caller that
    // wants all frames of one package, finger nodes included.
    static constexpr uint MaxFramesPerPackage = 256;

    explicit frameDataBuffer(QObject* parent = nullptr);
    ~frameDataBuffer() override;

    // GUI thread. Copies into out, at most capacity frames, every stored frame of the package that
    // arrived since the last consuming call, in ascending node address order; count is the number
    // copied. consume resets the copied frames' sequence; frames that found no room stay unread.
    void copySuitFrames(uint package, SensorFrame* out, uint capacity, uint& count, bool consume);
    // GUI thread. Every stored frame of the package, taken or not by a consuming copy, in ascending
    // node address order: what a caller that judges frames by their receive stamps wants.
    void copyLatestSuitFrames(uint package, SensorFrame* out, uint capacity, uint& count) const;
    // Any thread. The clock of the frames' receive stamps, in milliseconds.
    qint64 receiveClockMs() const { return currentTimeMs(); }
    // GUI thread. The stored frame of the lowest address whose node number is node; out is left
    // as it is when there is none. Returns whether a frame was copied.
    bool frameOfNode(uint node, SensorFrame* out) const;
    // GUI thread. The stored frame of that node number in that package (a body node before a
    // finger node of the same number); out is left as it is when there is none.
    bool frameOfPackageNode(uint package, uint node, SensorFrame* out) const;
    // GUI thread. For each request (node, out) what frameOfPackageNode(package, node, out) gives,
    // all under one lock and one pass over the package's frames. Returns how many were copied.
    int framesOfPackageNodes(uint package, const std::pair<uint, SensorFrame*>* requests, size_t count) const;
    // GUI thread. The same, each request taking only the node vector (group2, three floats) of its
    // frame: the part of a frame that a recorded take keeps.
    int nodeVectorsOfPackageNodes(uint package, const std::pair<uint, float*>* requests, size_t count) const;

    // Any thread. Whether the package's suit is sending: a node of it delivered a frame within
    // ReceivingWithinMs.
    bool receiving(uint package) const;

    // GUI thread: the actor list that takes every frame after the status signals; null stops the
    // routing. Waits for a reader thread still routing a frame, so after it returns no reader
    // reaches the previous router.
    void setFrameRouter(SensorFrameRouter* actorList);

    QTimer animStatusTimer;  // package list check; started by the main window with 1000 ms
    QTimer packageLinkTimer; // node silence check; started by the main window with 500 ms
    bool directDataEnabled = true;

public slots:
    // Reader thread.
    void onRecNewUsbData(SensorFrame frame);
    // Hub thread.
    void onCheckPackageLink();
    void onCheckAnimLinkStatus();

signals:
    void FrameSendBatteryRemain(uint package, uint node, uint battery);
    void FrameSendNodeVersion(uint package, uint32_t version);
    void InStrongMagneticFiled(uint package, uint node, bool strong);
    void NodeCalibrating(uint package, uint node);
    void directNodeData(SensorFrame frame);
    void MagneticCalibrateStatus(uint package, uint node, bool done);
    void NewData(SensorFrame frame);
    void FrameSendNodeStatus(uint package, uint node, int alive);
    void FrameSendAnimStatus(QVector<uint> packages);

protected:
    // Milliseconds since the epoch; the receive stamp and the silence check read it.
    virtual qint64 currentTimeMs() const;

private:
    // What the status signals last said of a node. A node streams 100 frames a second, and a
    // queued call into the GUI thread for each of them costs more than the frame's whole intake,
    // so a value that did not change is said once a second (listeners that came later still
    // learn it), and a change at once.
    struct Announced {
        uint battery = 0;
        uint32_t version = 0;
        qint64 batteryMs = 0;
        qint64 versionMs = 0;
    };

    std::map<uint32_t, SensorFrame> latestFrames; // by node address
    // Per package, per node number: the frame of the lowest address in latestFrames (what
    // frameOfPackageNode finds) and that address; kept as addresses come and go, under frameMutex,
    // so that the update's fetch of a package's node frames walks no tree.
    struct PackageNodes {
        std::array<const SensorFrame*, 64> frames{};
        std::array<uint32_t, 64> addresses{};
    };
    std::unordered_map<uint32_t, PackageNodes> packageNodes;
    // copy(out, frame) for each request whose node has a frame, under frameMutex; the count found.
    template <class Out, class Copy>
    int copyPackageNodes(uint package, const std::pair<uint, Out>* requests, size_t count, Copy copy) const;
    void noteAddress(uint32_t address, const SensorFrame* frame);
    void forgetAddress(uint32_t address);
    // Per node address in latestFrames, under frameMutex: its stored frame there (std::map keeps
    // it in place) and what was announced of it. A frame's whole intake takes one hashed lookup and
    // one lock section; readers of every receiver meet on that lock 34,000 times a second.
    struct NodeSlot {
        SensorFrame* frame = nullptr;
        Announced said;
    };
    std::unordered_map<uint32_t, NodeSlot> nodeSlots;
    mutable QMutex frameMutex;
    // Readers route under the read side; only setFrameRouter takes the write side.
    QReadWriteLock routerLock;
    SensorFrameRouter* router = nullptr;
};
