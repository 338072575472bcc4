#include "KeyFrameRingBuffer.h"

#include <QDebug>
#include <QMutexLocker>
#include <algorithm>
#include <utility>

KeyFrameRingBuffer::KeyFrameRingBuffer() : recordSlots(InitialSlots) {}

void KeyFrameRingBuffer::push(const KeyFrameData& record) {
    QMutexLocker lock(&mutex);
    const int32_t size = static_cast<int32_t>(recordSlots.size());
    if (started && backlog + 1 >= size) {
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
    if (started)
        backlog += 1;
    else
        backlog = 0;
}

void KeyFrameRingBuffer::pop(KeyFrameData& record) {
    QMutexLocker lock(&mutex);
    if (!started) {
        readIndex = writeIndex;
        if (readIndex < 0) {
            readIndex = 0;
            return;
        }
        started = true;
    }
    if (backlog < 0) {
        lastPopOk = false;
    } else {
        record = recordSlots[readIndex];
        readIndex += 1;
        backlog -= 1;
        lastPopOk = true;
    }
    if (readIndex >= static_cast<int32_t>(recordSlots.size()))
        readIndex = 0;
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
