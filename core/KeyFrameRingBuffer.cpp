#include "KeyFrameRingBuffer.h"

#include <QDebug>
#include <QMutexLocker>
#include <algorithm>
#include <utility>

KeyFrameRingBuffer::KeyFrameRingBuffer() : recordSlots(InitialSlots) {}

void KeyFrameRingBuffer::push(const KeyFrameData& record) {
    QMutexLocker lock(&mutex);
    pushLocked(record);
}

void KeyFrameRingBuffer::pushBatch(const KeyFrameData* records, size_t count) {
    QMutexLocker lock(&mutex);
    for (size_t i = 0; i < count; ++i)
        pushLocked(records[i]);
}

void KeyFrameRingBuffer::pushLocked(const KeyFrameData& record) {
    const int32_t size = static_cast<int32_t>(recordSlots.size());
    if (backlog + 1 >= size) {
        // Every slot holds an unread record: the next write would overwrite the oldest.
        if (size >= MaxSlots) {
            if (dropped++ == 0)
                qWarning() << "take ring full:" << size << "unread records; refusing new ones";
            return;
        }
        grow();
    }
    writeIndex += 1;
    if (writeIndex >= static_cast<int32_t>(recordSlots.size()))
        writeIndex = 0;
    recordSlots[writeIndex] = record;
    backlog += 1;
    highWater = std::max(highWater, backlog + 1);
}

void KeyFrameRingBuffer::pop(KeyFrameData& record) {
    QMutexLocker lock(&mutex);
    if (!started && writeIndex < 0)
        return; // nothing was ever pushed: the caller's record and flag stay as they were
    if (backlog < 0) {
        lastPopOk = false;
        return;
    }
    started = true;
    record = recordSlots[readIndex];
    readIndex += 1;
    if (readIndex >= static_cast<int32_t>(recordSlots.size()))
        readIndex = 0;
    backlog -= 1;
    lastPopOk = true;
}

int KeyFrameRingBuffer::popBatch(std::vector<KeyFrameData>& out, int max) {
    QMutexLocker lock(&mutex);
    const int32_t size = static_cast<int32_t>(recordSlots.size());
    const int n = std::min(max, backlog + 1);
    for (int i = 0; i < n; ++i) {
        // The slot is written again before it is read again, so its contents may move out.
        out.push_back(std::move(recordSlots[readIndex]));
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
    std::vector<KeyFrameData> larger(static_cast<size_t>(std::min<int64_t>(int64_t(size) * 2, MaxSlots)));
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
