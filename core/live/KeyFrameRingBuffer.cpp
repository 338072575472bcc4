/*
 * A growable ring of take records behind one mutex. Producers copy records into slots, or push
 * name ids that resolve to the ring's name table, and the recording thread pops them in push
 * order. writeIndex is the newest slot, readIndex the next slot to read, and backlog is the unread
 * count minus one. When every slot is unread the ring doubles, keeping the push order, until
 * MaxSlots; after that new records are refused and counted.
 */
#include "KeyFrameRingBuffer.h"

#include <QDebug>
#include <QMutexLocker>
#include <algorithm>
#include <atomic>
#include <utility>

namespace {
// Shared by every ring in the process; because it is pre-incremented, the first ring gets serial
// 1.
std::atomic<uint64_t> ringsMade{0};
} // namespace

KeyFrameRingBuffer::KeyFrameRingBuffer() : serialNumber(++ringsMade), recordSlots(InitialSlots) {}

void KeyFrameRingBuffer::push(const KeyFrameData& record) {
    QMutexLocker lock(&mutex);
    pushLocked(record);
}

void KeyFrameRingBuffer::pushBatch(const KeyFrameData* records, size_t count) {
    QMutexLocker lock(&mutex);
    for (size_t i = 0; i < count; ++i)
        pushLocked(records[i]);
}

// Ids are dense indexes into names, given in first-seen order: the first new name gets 0, the next
// 1, and a repeated name returns its old id.
int32_t KeyFrameRingBuffer::nameId(const std::string& name) {
    QMutexLocker lock(&mutex);
    const auto found = nameIds.find(name);
    if (found != nameIds.end())
        return found->second;
    const int32_t id = static_cast<int32_t>(names.size());
    names.push_back(name);
    nameIds.emplace(name, id);
    return id;
}

void KeyFrameRingBuffer::pushNamed(const NamedRecord* records, size_t count) {
    QMutexLocker lock(&mutex);
    for (size_t i = 0; i < count; ++i) {
        Slot* slot = nextSlotLocked();
        // A refused record is skipped, and each later one is still tried.
        if (!slot)
            continue;
        const NamedRecord& record = records[i];
        slot->nameId = record.nameId;
        slot->time = record.time;
        slot->type = record.type;
        for (int v = 0; v < 4; ++v)
            slot->values[v] = record.values[v];
    }
}

KeyFrameRingBuffer::Slot* KeyFrameRingBuffer::nextSlotLocked() {
    const int32_t size = static_cast<int32_t>(recordSlots.size());
    // backlog + 1 is the unread count, so this holds when all slots are unread. With 1080 slots
    // and 1080 unread, the ring grows to 2160 before this write; at MaxSlots it refuses instead.
    if (backlog + 1 >= size) {
        // Every slot holds an unread record: the next write would overwrite the oldest.
        if (size >= MaxSlots) {
            // Only the first refusal is logged; every one is counted.
            if (dropped++ == 0)
                qWarning() << "take ring full:" << size << "unread records; refusing new ones";
            return nullptr;
        }
        grow();
    }
    writeIndex += 1;
    if (writeIndex >= static_cast<int32_t>(recordSlots.size()))
        writeIndex = 0;
    backlog += 1;
    // backlog + 1 after the increment is the unread count including this record.
    highWater = std::max(highWater, backlog + 1);
    return &recordSlots[writeIndex];
}

void KeyFrameRingBuffer::pushLocked(const KeyFrameData& record) {
    Slot* slot = nextSlotLocked();
    if (!slot)
        return;
    slot->name = record.name;
    // -1 makes readLocked take the slot's own text and not the name table.
    slot->nameId = -1;
    slot->time = record.time;
    slot->type = record.type;
    for (int v = 0; v < 4; ++v)
        slot->values[v] = record.values[v];
}

// A slot's own text may move out: the slot is written again before it is read again.
void KeyFrameRingBuffer::readLocked(Slot& slot, KeyFrameData& record, bool move) const {
    if (slot.nameId >= 0)
        record.name = size_t(slot.nameId) < names.size() ? names[size_t(slot.nameId)] : std::string();
    else if (move)
        record.name = std::move(slot.name);
    else
        record.name = slot.name;
    record.time = slot.time;
    record.type = slot.type;
    for (int v = 0; v < 4; ++v)
        record.values[v] = slot.values[v];
}

void KeyFrameRingBuffer::pop(KeyFrameData& record) {
    QMutexLocker lock(&mutex);
    // Once a record has been pushed or popped, an empty ring sets lastPopOk to false.
    if (!started && writeIndex < 0)
        return; // nothing was ever pushed: the caller's record and flag stay as they were
    if (backlog < 0) {
        lastPopOk = false;
        return;
    }
    started = true;
    readLocked(recordSlots[readIndex], record, false);
    readIndex += 1;
    if (readIndex >= static_cast<int32_t>(recordSlots.size()))
        readIndex = 0;
    backlog -= 1;
    lastPopOk = true;
}

int KeyFrameRingBuffer::popBatch(std::vector<KeyFrameData>& out, int max) {
    QMutexLocker lock(&mutex);
    const int32_t size = static_cast<int32_t>(recordSlots.size());
    // n is at most the unread count; a negative max copies nothing and returns 0.
    const int n = std::min(max, backlog + 1);
    for (int i = 0; i < n; ++i) {
        out.emplace_back();
        readLocked(recordSlots[readIndex], out.back(), true);
        if (++readIndex >= size)
            readIndex = 0;
    }
    if (n > 0) {
        started = true;
        backlog -= n;
    }
    lastPopOk = n > 0;
    return std::max(n, 0);
}

// Under the lock: doubles the ring and lays the unread records out from slot 0 in push order.
void KeyFrameRingBuffer::grow() {
    const int32_t size = static_cast<int32_t>(recordSlots.size());
    const int32_t unread = backlog + 1;
    std::vector<Slot> larger(static_cast<size_t>(std::min<int64_t>(int64_t(size) * 2, MaxSlots)));
    // Unread records are copied oldest first: with readIndex 5 and 1080 slots, slot 5 goes to 0
    // and slot 4 to 1079, so the next write lands in 1080.
    for (int32_t i = 0; i < unread; ++i)
        larger[i] = std::move(recordSlots[(readIndex + i) % size]);
    recordSlots = std::move(larger);
    readIndex = 0;
    writeIndex = unread - 1;
}

int32_t KeyFrameRingBuffer::capacity() const {
    QMutexLocker lock(&mutex);
    return static_cast<int32_t>(recordSlots.size());
}

int64_t KeyFrameRingBuffer::droppedRecords() const {
    QMutexLocker lock(&mutex);
    return dropped;
}

int32_t KeyFrameRingBuffer::highWaterMark() const {
    QMutexLocker lock(&mutex);
    return highWater;
}

int32_t KeyFrameRingBuffer::unread() const {
    QMutexLocker lock(&mutex);
    return backlog + 1;
}
