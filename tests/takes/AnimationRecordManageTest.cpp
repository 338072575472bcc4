// The recorder's ring table: lookups never create rings, and a take that ends while producers still
// push leaves them a live ring (the sanitizer pass catches any push into a freed one).
#include "AnimationRecordManage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

const ActorModel* actorKey(int n) {
    // Only the address is used as a key; the table never dereferences it.
    return reinterpret_cast<const ActorModel*>(static_cast<uintptr_t>(0x1000 * (n + 1)));
}

KeyFrameData row(double time) {
    KeyFrameData r;
    r.name = "Hips";
    r.time = time;
    r.type = KeyFrameData::Position;
    return r;
}

} // namespace

TEST(AnimationRecordManage, LookupFindsOnlyRingsOfTheCurrentTake) {
    AnimationRecordManage manager;
    EXPECT_EQ(manager.ringForModel(actorKey(0)), nullptr);
    EXPECT_EQ(manager.ringForModel(actorKey(0)), nullptr) << "a lookup must not create a ring";

    const std::shared_ptr<KeyFrameRingBuffer> ring = manager.createRing(actorKey(0));
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(manager.createRing(actorKey(0)), ring) << "a second start keeps the actor's ring";
    EXPECT_EQ(manager.ringForModel(actorKey(0)), ring);
    EXPECT_EQ(manager.ringForModel(actorKey(1)), nullptr);

    manager.releaseRings();
    EXPECT_EQ(manager.ringForModel(actorKey(0)), nullptr);
    EXPECT_NE(manager.createRing(actorKey(0)), nullptr);
}

TEST(AnimationRecordManage, ProducerThatLookedUpBeforeTheReleaseKeepsItsRing) {
    AnimationRecordManage manager;
    manager.createRing(actorKey(0));
    std::shared_ptr<KeyFrameRingBuffer> held = manager.ringForModel(actorKey(0));
    manager.releaseRings();
    ASSERT_EQ(held.use_count(), 1) << "the producer is the ring's last owner";
    held->push(row(1.0)); // must land in live memory
    KeyFrameData out;
    held->pop(out);
    EXPECT_TRUE(held->lastPopOk);
    EXPECT_DOUBLE_EQ(out.time, 1.0);
}

// Takes start and end while producers look their rings up and push, as the per-frame update and
// the foot-track recorders do at the end of a take.
TEST(AnimationRecordManage, TakesEndWhileProducersPush) {
    AnimationRecordManage manager;
    constexpr int Actors = 3;
    std::atomic<bool> stop{false};
    std::atomic<long> pushes{0};
    std::vector<std::thread> producers;
    for (int a = 0; a < Actors; ++a) {
        producers.emplace_back([&, a] {
            double t = 0.0;
            while (!stop.load()) {
                if (std::shared_ptr<KeyFrameRingBuffer> ring = manager.ringForModel(actorKey(a))) {
                    for (int i = 0; i < 8; ++i)
                        ring->push(row(t += 0.01));
                    pushes += 8;
                }
            }
        });
    }
    long popped = 0;
    for (int take = 0; take < 300; ++take) {
        std::vector<std::shared_ptr<KeyFrameRingBuffer>> rings;
        for (int a = 0; a < Actors; ++a)
            rings.push_back(manager.createRing(actorKey(a)));
        for (int pass = 0; pass < 20; ++pass) {
            for (auto& ring : rings) {
                KeyFrameData r;
                ring->pop(r);
                popped += ring->lastPopOk ? 1 : 0;
            }
        }
        rings.clear();
        manager.releaseRings();
    }
    stop = true;
    for (std::thread& p : producers)
        p.join();
    EXPECT_GT(pushes.load(), 0);
    EXPECT_LE(popped, pushes.load());
}
