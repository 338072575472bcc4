#pragma once
// Per-actor ring of take records between the producers of the live pose (GUI thread and
// receiver reader threads) and the recording thread, which is its only consumer.
//
// The ring exists only while its actor is recorded, so every record pushed into it belongs to the
// take: pops return them all, in push order, starting with the first one. When the reader falls a
// whole ring behind, the ring grows instead of overwriting unread records; only past a hard memory
// bound is a new record refused, and then it is counted and logged, never lost silently.

#include "KeyFrameData.h"

#include <QMutex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class KeyFrameRingBuffer {
public:
    static constexpr int32_t InitialSlots = 1080;
    // About 4 minutes of backlog for one actor at 100 records per 10 ms update.
    static constexpr int32_t MaxSlots = InitialSlots * 2048;

    // A record whose name the ring keeps: a producer that writes the same few names frame after
    // frame names them once (nameId) and then pushes only the id, no text. Pops give the name.
    struct NamedRecord {
        int32_t nameId = 0;
        int32_t type = 0;
        double time = 0.0;
        double values[4] = {0.0, 0.0, 0.0, 0.0};
    };

    KeyFrameRingBuffer();

    // Any producer thread. Never waits for the reader.
    void push(const KeyFrameData& record);
    // Any producer thread: the records in order under one lock, each taken or refused as push does.
    void pushBatch(const KeyFrameData* records, size_t count);
    // Any producer thread: the id of a name for pushNamed, the same for the same name as long as
    // the ring lives.
    int32_t nameId(const std::string& name);
    // Any producer thread: as pushBatch of the same records with their names, ids from nameId.
    void pushNamed(const NamedRecord* records, size_t count);
    // Distinct for every ring made in this process, so a producer knows when its ids are another ring's.
    uint64_t serial() const { return serialNumber; }
    // Recording thread only. Sets lastPopOk.
    void pop(KeyFrameData& record);
    // Recording thread only: moves up to `max` unread records, oldest first, to the end of `out`
    // under one lock; returns how many.
    int popBatch(std::vector<KeyFrameData>& out, int max);

    // Whether the last pop copied a record; read by the recording thread after each pop.
    bool lastPopOk = false;

    int32_t capacity() const;
    // Records refused because the backlog reached MaxSlots.
    int64_t droppedRecords() const;
    // Records waiting to be read.
    int32_t unread() const;
    // The most records that were ever waiting at once.
    int32_t highWaterMark() const;

private:
    // A slot holds a named record (nameId >= 0, its own text unused) or one with its own text.
    struct Slot {
        std::string name;
        double time = 0.0;
        int32_t type = 0;
        int32_t nameId = -1;
        double values[4] = {0.0, 0.0, 0.0, 0.0};
    };
    void grow();
    // The slot the next record goes into, or null when the record is refused.
    Slot* nextSlotLocked();
    void pushLocked(const KeyFrameData& record);
    void readLocked(Slot& slot, KeyFrameData& record, bool move) const;

    const uint64_t serialNumber;
    mutable QMutex mutex;
    std::vector<Slot> recordSlots;  // the ring ("slots" is a Qt keyword)
    std::vector<std::string> names; // by name id
    std::unordered_map<std::string, int32_t> nameIds;
    int32_t writeIndex = -1; // slot of the newest record
    int32_t readIndex = 0;   // slot the next successful pop copies
    bool started = false;    // set by the first pop that found a pushed record
    int32_t backlog = -1;    // unread records minus one; -1 = nothing unread
    int32_t highWater = 0;
    int64_t dropped = 0;
};
