// Key-frame intake from several reader threads while the GUI thread samples the live channels,
// as the per-frame update does: no key frame may be lost, reordered within its node or torn.
#include "ActorModel.h"
#include "ActorModelTestAccess.h"
#include "ModelConnection.h"
#include "TestCharacter.h"
#include "tvusbRecords.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using Access = ActorModelTestAccess;

namespace {

constexpr uint32_t Package = 3;
constexpr int BodyNodes = 16;         // nodes 0..15, four per reader thread
constexpr int SharedNode = 16;        // node 16 ("RightFoot") delivered by two receivers at once
constexpr int FramesPerNode = 3000;   // below the channel's cut, so every key frame stays
constexpr int FramesPerSharer = 3000; // two of them outgrow the reserved room: the table reallocates

osg::Vec3d axisOf(int node) {
    osg::Vec3d axis(1.0 + node, 0.5 * node - 3.0, 2.0);
    axis.normalize();
    return axis;
}

// The rotation a frame carries: a per-node axis, an angle that encodes the frame index, and a
// sign that tells the two receivers of the shared node apart.
osg::Quat rotationOf(int node, int index, int sign = 1) {
    return osg::Quat(sign * (index + 1) * 1e-3, axisOf(node));
}

SensorFrame frameOf(int node, int index, const osg::Quat& q) {
    SensorFrame f{};
    f.id = NodeAddress::make(Package, static_cast<uint32_t>(node));
    f.flags = QuaternionGroupFlag;
    f.quat[0] = float(q.w());
    f.quat[1] = float(q.x());
    f.quat[2] = float(q.y());
    f.quat[3] = float(q.z());
    f.packetCounter = static_cast<uint32_t>(index + 1);
    return f;
}

// The binding's rows are uncalibrated, so a key frame carries the frame's rotation unchanged.
bool sameRotation(const osg::Quat& a, const osg::Quat& b) {
    for (int i = 0; i < 4; ++i)
        if (std::fabs(a[i] - b[i]) > 1e-9)
            return false;
    return true;
}

} // namespace

TEST(ActorModelConcurrency, ReaderThreadsAppendWhileTheGuiThreadSamples) {
    osg::ref_ptr<osg::MatrixTransform> model = TestCharacter::build();
    auto connection = ModelConnection::create();
    connection->load(QString::fromStdString(TestCharacter::installConnectionTemplate()));
    connection->dataPackageNumber = Package;
    osg::ref_ptr<ActorModel> actor = new ActorModel(model.get());
    connection->setModel(actor);
    actor->setConnection(connection);
    connection->bindBones();
    actor->startDriving(connection.toWeakRef());
    {
        QMutexLocker lock(&connection->connectionMutex);
        connection->state = ModelConnection::Driving;
    }

    std::atomic<int> running{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            ++running;
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < FramesPerNode; ++i)
                for (int node = t * 4; node < t * 4 + 4; ++node)
                    connection->onSensorFrame(frameOf(node, i, rotationOf(node, i)));
            --running;
        });
    for (int sign : {1, -1})
        readers.emplace_back([&, sign] {
            ++running;
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < FramesPerSharer; ++i)
                connection->onSensorFrame(frameOf(SharedNode, i, rotationOf(SharedNode, i, sign)));
            --running;
        });
    while (running.load() < static_cast<int>(readers.size()))
        std::this_thread::yield();
    go = true;

    // The GUI thread: sample every live channel at the actor's time, under the actor's lock.
    int samples = 0;
    while (running.load() > 0 || samples == 0) {
        QMutexLocker lock(&Access::mutex(*actor));
        const double now = Access::clockSeconds(*actor);
        for (osgAnimation::Channel* channel : Access::liveChannels(*actor)) {
            auto* live = static_cast<osgAnimation::QuatSphericalLinearChannel*>(channel);
            osg::Quat q;
            live->getSamplerTyped()->getValueAt(now, q);
            ASSERT_NEAR(q.length(), 1.0, 1e-4) << channel->getTargetName();
            const auto* keys = live->getSamplerTyped()->getKeyframeContainerTyped();
            ASSERT_GE(keys->size(), 2u);
            ASSERT_NEAR(keys->back().getValue().length(), 1.0, 1e-4);
        }
        ++samples;
    }
    for (auto& reader : readers)
        reader.join();
    EXPECT_GT(samples, 0);

    for (int node = 0; node < BodyNodes; ++node) {
        SCOPED_TRACE(node);
        const auto keys = Access::keyframeCopy(*actor, static_cast<unsigned>(node + 1));
        ASSERT_EQ(keys.size(), 2u + FramesPerNode);
        for (int i = 0; i < FramesPerNode; ++i) {
            const osg::Quat expected = rotationOf(node, i);
            const osg::Quat sent(float(expected.x()), float(expected.y()), float(expected.z()),
                                 float(expected.w()));
            ASSERT_TRUE(sameRotation(keys[2 + i].getValue(), sent)) << "key frame " << i;
        }
    }
    const auto shared = Access::keyframeCopy(*actor, SharedNode + 1);
    ASSERT_EQ(shared.size(), 2u + 2 * FramesPerSharer);
    int next[2] = {0, 0};
    for (size_t k = 2; k < shared.size(); ++k) {
        const osg::Quat& q = shared[k].getValue();
        // Which receiver sent it: the angle's sign along the node's axis.
        const int who = osg::Vec3d(q.x(), q.y(), q.z()) * axisOf(SharedNode) * q.w() > 0 ? 0 : 1;
        const osg::Quat expected = rotationOf(SharedNode, next[who], who == 0 ? 1 : -1);
        const osg::Quat sent(float(expected.x()), float(expected.y()), float(expected.z()),
                             float(expected.w()));
        ASSERT_TRUE(sameRotation(q, sent)) << "key frame " << k;
        ++next[who];
    }
    EXPECT_EQ(next[0], FramesPerSharer);
    EXPECT_EQ(next[1], FramesPerSharer);
}

// The actor's own lock, without the connection's: several threads append to one channel directly.
TEST(ActorModelConcurrency, DirectAppendsToOneChannelAreAllKept) {
    osg::ref_ptr<osg::MatrixTransform> model = TestCharacter::build();
    auto connection = ModelConnection::create();
    connection->load(QString::fromStdString(TestCharacter::installConnectionTemplate()));
    osg::ref_ptr<ActorModel> actor = new ActorModel(model.get());
    connection->setModel(actor);
    actor->setConnection(connection);
    actor->startDriving(connection.toWeakRef());

    constexpr int Threads = 4;
    constexpr int PerThread = 2000; // 8000 key frames: the table reallocates, and stays below the cut
    std::atomic<int> running{Threads};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i) {
                const osg::Quat q = rotationOf(t, i);
                actor->pushNodeQuat(14, static_cast<unsigned>(i + 1), &q, 0, 0, {});
            }
            --running;
        });
    while (running.load() > 0) {
        QMutexLocker lock(&Access::mutex(*actor));
        auto* keys = Access::keyframes(*actor, 14);
        ASSERT_NE(keys, nullptr);
        for (const auto& key : *keys)
            ASSERT_NEAR(key.getValue().length(), 1.0, 1e-9);
    }
    for (auto& thread : threads)
        thread.join();
    const auto keys = Access::keyframeCopy(*actor, 14);
    ASSERT_EQ(keys.size(), 2u + Threads * PerThread);
    // The sampler's key search needs ascending times, however the threads interleave.
    for (size_t k = 1; k < keys.size(); ++k)
        ASSERT_LE(keys[k - 1].getTime(), keys[k].getTime()) << "key frame " << k << " out of time order";
    std::vector<int> next(Threads, 0);
    for (size_t k = 2; k < keys.size(); ++k) {
        int who = -1;
        for (int t = 0; t < Threads && who < 0; ++t)
            if (next[t] < PerThread && sameRotation(keys[k].getValue(), rotationOf(t, next[t])))
                who = t;
        ASSERT_GE(who, 0) << "key frame " << k << " is no thread's next one";
        ++next[who];
    }
}
