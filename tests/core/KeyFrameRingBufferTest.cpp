#include "KeyFrameRingBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

KeyFrameData record(int n) {
    KeyFrameData r;
    r.name = "Bone" + std::to_string(n);
    r.time = n * 0.01;
    r.type = KeyFrameData::Rotation;
    r.values[0] = n;
    r.values[3] = -n;
    return r;
}

// Pops until the ring reports nothing; returns the sequence numbers read.
std::vector<int> drain(KeyFrameRingBuffer& ring) {
    std::vector<int> out;
    for (;;) {
        KeyFrameData r;
        ring.pop(r);
        if (!ring.lastPopOk)
            return out;
        out.push_back(static_cast<int>(r.values[0]));
    }
}

} // namespace

TEST(KeyFrameRingBuffer, PopBeforeAnyPushLeavesEverythingUntouched) {
    KeyFrameRingBuffer ring;
    KeyFrameData r = record(7);
    ring.lastPopOk = true;
    ring.pop(r);
    EXPECT_TRUE(ring.lastPopOk);
    EXPECT_EQ(r.name, "Bone7");
    // Not started: the first push after this is still what the first pop returns.
    ring.push(record(1));
    ring.pop(r);
    EXPECT_TRUE(ring.lastPopOk);
    EXPECT_EQ(r.values[0], 1);
}

// The ring exists only while its actor is recorded: the start of the take, pushed before the
// recording thread first looked, is kept.
TEST(KeyFrameRingBuffer, RecordsPushedBeforeTheFirstPopAreAllKept) {
    KeyFrameRingBuffer ring;
    for (int i = 1; i <= 5; ++i)
        ring.push(record(i));
    KeyFrameData r;
    ring.pop(r);
    ASSERT_TRUE(ring.lastPopOk);
    EXPECT_EQ(r.name, "Bone1");
    EXPECT_DOUBLE_EQ(r.time, 0.01);
    EXPECT_EQ(r.type, KeyFrameData::Rotation);
    EXPECT_EQ(r.values[3], -1);
    EXPECT_EQ(drain(ring), (std::vector<int>{2, 3, 4, 5}));
    ring.pop(r);
    EXPECT_FALSE(ring.lastPopOk);
    EXPECT_EQ(r.name, "Bone1") << "an empty pop leaves the caller's record alone";
}

TEST(KeyFrameRingBuffer, BatchPopMovesTheOldestRecordsInOrder) {
    KeyFrameRingBuffer ring;
    std::vector<KeyFrameData> out;
    EXPECT_EQ(ring.popBatch(out, 10), 0);
    EXPECT_FALSE(ring.lastPopOk);
    // Across the wrap and a growth.
    const int total = KeyFrameRingBuffer::InitialSlots + 300;
    for (int i = 0; i < 700; ++i)
        ring.push(record(i));
    EXPECT_EQ(ring.unread(), 700);
    EXPECT_EQ(ring.popBatch(out, 600), 600);
    EXPECT_EQ(ring.unread(), 100);
    for (int i = 700; i < total + 700; ++i)
        ring.push(record(i));
    while (ring.popBatch(out, 333) > 0) {
    }
    ASSERT_EQ(out.size(), size_t(total + 700));
    for (size_t i = 0; i < out.size(); ++i) {
        ASSERT_EQ(out[i].values[0], double(i));
        ASSERT_EQ(out[i].name, "Bone" + std::to_string(i));
    }
    EXPECT_EQ(ring.highWaterMark(), total + 100);
    EXPECT_EQ(ring.droppedRecords(), 0);
}

TEST(KeyFrameRingBuffer, AlternatingPushAndPopKeepsOrderAcrossTheWrap) {
    KeyFrameRingBuffer ring;
    ring.push(record(0));
    KeyFrameData r;
    ring.pop(r);
    std::vector<int> got;
    for (int i = 1; i <= 3 * KeyFrameRingBuffer::InitialSlots + 7; ++i) {
        ring.push(record(i));
        ring.pop(r);
        ASSERT_TRUE(ring.lastPopOk);
        got.push_back(static_cast<int>(r.values[0]));
    }
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], static_cast<int>(i) + 1);
    EXPECT_EQ(ring.capacity(), KeyFrameRingBuffer::InitialSlots);
}

TEST(KeyFrameRingBuffer, EmptyNamesPassUnchanged) {
    KeyFrameRingBuffer ring;
    KeyFrameData empty;
    empty.type = KeyFrameData::Position;
    ring.push(empty);
    KeyFrameData r = record(3);
    ring.pop(r);
    ASSERT_TRUE(ring.lastPopOk);
    EXPECT_TRUE(r.name.empty());
    EXPECT_EQ(r.type, KeyFrameData::Position);
    EXPECT_EQ(r.values[0], 0);
}

// A writer that laps the reader must not overwrite unread records: every record pushed after the
// first pop comes out once, in order, whatever the backlog (started at different wrap offsets).
TEST(KeyFrameRingBuffer, WriterLappingTheReaderLosesNothing) {
    for (int offset : {0, 1, 500, KeyFrameRingBuffer::InitialSlots - 1}) {
        SCOPED_TRACE(offset);
        KeyFrameRingBuffer ring;
        KeyFrameData r;
        for (int i = 0; i < offset; ++i)
            ring.push(record(-1));
        ring.push(record(0));
        EXPECT_EQ(drain(ring).size(), size_t(offset + 1));
        // Read a few, then fall far behind.
        int next = 1;
        for (; next <= 100; ++next)
            ring.push(record(next));
        std::vector<int> got;
        for (int k = 0; k < 40; ++k) {
            ring.pop(r);
            got.push_back(static_cast<int>(r.values[0]));
        }
        const int total = 5 * KeyFrameRingBuffer::InitialSlots + 13;
        for (; next <= total; ++next)
            ring.push(record(next));
        for (int v : drain(ring))
            got.push_back(v);
        ASSERT_EQ(got.size(), static_cast<size_t>(total));
        for (int i = 0; i < total; ++i)
            ASSERT_EQ(got[i], i + 1);
        EXPECT_GT(ring.capacity(), KeyFrameRingBuffer::InitialSlots);
        EXPECT_EQ(ring.droppedRecords(), 0);
        // After growing, the ring still works as a ring.
        for (int i = 0; i < 3 * ring.capacity(); ++i) {
            ring.push(record(i));
            ring.pop(r);
            ASSERT_EQ(r.values[0], i);
        }
    }
}

TEST(KeyFrameRingBuffer, PastTheMemoryBoundNewRecordsAreCountedNotOverwritten) {
    KeyFrameRingBuffer ring;
    KeyFrameData r;
    ring.push(record(0));
    ring.pop(r);
    const int over = 25;
    KeyFrameData small;
    small.type = KeyFrameData::Position;
    for (int i = 1; i <= KeyFrameRingBuffer::MaxSlots + over; ++i) {
        small.values[0] = i;
        ring.push(small);
    }
    EXPECT_EQ(ring.capacity(), KeyFrameRingBuffer::MaxSlots);
    EXPECT_EQ(ring.droppedRecords(), over);
    // The oldest unread records are still there, in order.
    for (int i = 1; i <= 3; ++i) {
        ring.pop(r);
        ASSERT_TRUE(ring.lastPopOk);
        EXPECT_EQ(r.values[0], i);
    }
}

TEST(KeyFrameRingBuffer, ConcurrentProducersAndOneReaderSeeEveryRecordOnceInOrder) {
    KeyFrameRingBuffer ring;
    KeyFrameData r;
    ring.push(record(-1));
    ring.pop(r);
    constexpr int producers = 3;
    constexpr int perProducer = 20000;
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            KeyFrameData rec;
            rec.name = "P" + std::to_string(p);
            for (int i = 0; i < perProducer; ++i) {
                rec.values[0] = p;
                rec.values[1] = i;
                ring.push(rec);
            }
            done.fetch_add(1);
        });
    std::vector<int> lastSeen(producers, -1);
    int count = 0;
    for (;;) {
        // Read the flag before popping: an empty pop after every producer finished ends the drain.
        const bool finished = done.load() == producers;
        ring.pop(r);
        if (!ring.lastPopOk) {
            if (finished)
                break;
            continue;
        }
        const int p = static_cast<int>(r.values[0]);
        ASSERT_EQ(r.name, "P" + std::to_string(p));
        ASSERT_EQ(static_cast<int>(r.values[1]), lastSeen[p] + 1);
        lastSeen[p] = static_cast<int>(r.values[1]);
        ++count;
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(count, producers * perProducer);
    EXPECT_EQ(ring.droppedRecords(), 0);
}

// A batch is the same records pushed one by one: same order across the wrap and the growth, and
// past the memory bound the same records refused.
TEST(KeyFrameRingBuffer, BatchPushMatchesSinglePushes) {
    struct Case {
        int before, batch;
    };
    for (const Case c :
         {Case{0, 0}, Case{0, 40}, Case{1070, 40}, Case{100, 3 * KeyFrameRingBuffer::InitialSlots}}) {
        SCOPED_TRACE(c.before);
        KeyFrameRingBuffer single, batched;
        for (int i = 0; i < c.before; ++i) {
            single.push(record(i));
            batched.push(record(i));
        }
        std::vector<KeyFrameData> rows;
        for (int i = 0; i < c.batch; ++i)
            rows.push_back(record(c.before + i));
        for (const KeyFrameData& r : rows)
            single.push(r);
        batched.pushBatch(rows.data(), rows.size());
        EXPECT_EQ(batched.capacity(), single.capacity());
        EXPECT_EQ(batched.unread(), single.unread());
        EXPECT_EQ(drain(batched), drain(single));
    }
    KeyFrameRingBuffer full;
    KeyFrameData small;
    for (int i = 1; i < KeyFrameRingBuffer::MaxSlots - 5; ++i) {
        small.values[0] = i;
        full.push(small);
    }
    std::vector<KeyFrameData> rows(10, small);
    full.pushBatch(rows.data(), rows.size());
    EXPECT_EQ(full.droppedRecords(), 4);
}

// Records pushed by name id come out as the same records pushed with their names: mixed with
// named records in any order, across the wrap and the growth, from pop and popBatch alike.
TEST(KeyFrameRingBuffer, NamedRecordsComeOutAsTheirNamedCopies) {
    for (int before : {0, 1070, 3 * KeyFrameRingBuffer::InitialSlots}) {
        SCOPED_TRACE(before);
        KeyFrameRingBuffer plain, named;
        EXPECT_NE(plain.serial(), named.serial());
        const std::vector<std::string> names = {"Hips", "LeftFoot", "", "RightHandMiddle1WithALongName"};
        std::vector<int32_t> ids;
        for (const std::string& name : names)
            ids.push_back(named.nameId(name));
        // The same name keeps its id.
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(named.nameId(names[i]), ids[i]);
        auto make = [&names](int n) {
            KeyFrameData r = record(n);
            r.name = names[size_t(n) % names.size()];
            r.type = 1 + n % 4;
            r.values[1] = 0.5 * n;
            r.values[2] = -0.25 * n;
            return r;
        };
        int next = 0;
        for (; next < before; ++next) {
            plain.push(make(next));
            named.push(make(next));
        }
        // Read some, so the batches below wrap.
        std::vector<KeyFrameData> plainOut, namedOut;
        plain.popBatch(plainOut, before / 2);
        named.popBatch(namedOut, before / 2);
        for (int batch = 0; batch < 60; ++batch) {
            std::vector<KeyFrameRingBuffer::NamedRecord> rows;
            for (int k = 0; k < 45; ++k, ++next) {
                const KeyFrameData r = make(next);
                plain.push(r);
                KeyFrameRingBuffer::NamedRecord n;
                n.nameId = ids[size_t(next) % names.size()];
                n.time = r.time;
                n.type = r.type;
                for (int v = 0; v < 4; ++v)
                    n.values[v] = r.values[v];
                rows.push_back(n);
            }
            named.pushNamed(rows.data(), rows.size());
            // A record with its own text between the batches.
            plain.push(make(next));
            named.push(make(next));
            ++next;
            if (batch % 7 == 3) {
                plain.popBatch(plainOut, 100);
                named.popBatch(namedOut, 100);
            }
        }
        EXPECT_EQ(named.capacity(), plain.capacity());
        EXPECT_EQ(named.unread(), plain.unread());
        EXPECT_EQ(named.highWaterMark(), plain.highWaterMark());
        // The rest alternately by single pops and batches.
        for (;;) {
            KeyFrameData a, b;
            plain.pop(a);
            named.pop(b);
            ASSERT_EQ(named.lastPopOk, plain.lastPopOk);
            if (!plain.lastPopOk)
                break;
            plainOut.push_back(a);
            namedOut.push_back(b);
            plain.popBatch(plainOut, 3);
            named.popBatch(namedOut, 3);
        }
        ASSERT_EQ(namedOut.size(), size_t(next));
        ASSERT_EQ(plainOut.size(), size_t(next));
        for (size_t i = 0; i < plainOut.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(namedOut[i].name, plainOut[i].name);
            ASSERT_EQ(namedOut[i].time, plainOut[i].time);
            ASSERT_EQ(namedOut[i].type, plainOut[i].type);
            for (int v = 0; v < 4; ++v)
                ASSERT_EQ(namedOut[i].values[v], plainOut[i].values[v]);
        }
    }
}

// Named records count against the memory bound as others do.
TEST(KeyFrameRingBuffer, NamedRecordsPastTheMemoryBoundAreRefusedAndCounted) {
    KeyFrameRingBuffer ring;
    KeyFrameData small;
    for (int i = 1; i < KeyFrameRingBuffer::MaxSlots - 5; ++i) {
        small.values[0] = i;
        ring.push(small);
    }
    std::vector<KeyFrameRingBuffer::NamedRecord> rows(10);
    rows[0].nameId = ring.nameId("Hips");
    ring.pushNamed(rows.data(), rows.size());
    EXPECT_EQ(ring.droppedRecords(), 4);
    EXPECT_EQ(ring.unread(), KeyFrameRingBuffer::MaxSlots);
}
