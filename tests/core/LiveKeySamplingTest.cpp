// The per-frame sampling that starts from last frame's key against the plain sampling, bit for bit,
// on live-looking key tables: keys appended ahead of a moving time, late keys inserted where they
// belong, repeated times, the front cut away as the actor's table does, times on keys, before the
// first and after the last key, hints that went stale; and the plain sampling against osgAnimation's
// own spherical-linear sampler.
#include "LiveKeySampling.h"

#include <cstring>
#include <gtest/gtest.h>
#include <osgAnimation/Sampler>
#include <random>

namespace {

using Keys = LiveKeySampling::Keys;

bool sameBits(const osg::Quat& a, const osg::Quat& b) {
    return std::memcmp(a._v, b._v, sizeof a._v) == 0;
}

osg::Quat turn(std::mt19937& random) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    osg::Vec3d axis(u(random), u(random), u(random) + 1.5);
    axis.normalize();
    return osg::Quat(1.5 * u(random), axis);
}

// Appends a key at time, or inserts it after the keys not later than it, as the actor does.
void insertKey(Keys& keys, double time, const osg::Quat& q) {
    auto at = keys.end();
    while (at != keys.begin() && (at - 1)->getTime() > time)
        --at;
    keys.insert(at, osgAnimation::TemplateKeyframe<osg::Quat>(time, q));
}

} // namespace

TEST(LiveKeySampling, FromLastFramesKeyGivesThePlainSample) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        Keys keys;
        size_t hint = 0;
        double clock = 0.0;
        int fastEnough = 0;
        for (int frame = 0; frame < 3000; ++frame) {
            // Readers: about one key per 10 ms, 80 ms ahead, sometimes late, sometimes twice.
            const int arriving = u(random) < 0.1 ? 0 : u(random) < 0.1 ? 2 : 1;
            for (int a = 0; a < arriving; ++a) {
                double time = clock + 0.08;
                if (u(random) < 0.05)
                    time -= 0.01 * double(1 + int(u(random) * 12)); // late
                else if (u(random) < 0.05 && !keys.empty())
                    time = keys.back().getTime(); // a repeated time
                insertKey(keys, time, turn(random));
            }
            if (keys.size() >= 400) // the actor cuts its table the same way, at larger sizes
                keys.erase(keys.begin() + 2, keys.begin() + 300);
            // The update: its time moves on by about a frame, now and then stalls, jumps or lands
            // on a key.
            clock += u(random) < 0.05 ? 0.0 : u(random) < 0.02 ? 0.5 : 0.01;
            double t = clock;
            if (u(random) < 0.05 && keys.size() > 3)
                t = keys[keys.size() - 1 - size_t(u(random) * 3)].getTime();
            if (u(random) < 0.01)
                hint = size_t(u(random) * 1000); // stale, even past the end
            const osg::Quat plain = LiveKeySampling::sample(keys, t);
            const size_t before = hint;
            const osg::Quat fast = LiveKeySampling::sampleFrom(keys, t, hint);
            ASSERT_TRUE(sameBits(plain, fast)) << "frame " << frame << " t " << t << " hint " << before;
            ASSERT_TRUE(keys.empty() || hint < keys.size());
            if (hint > 0 && hint + 2 < keys.size())
                ++fastEnough;
        }
        // Most frames found t among the keys, far from the newest.
        EXPECT_GT(fastEnough, 2000);
    }
}

TEST(LiveKeySampling, EdgesOfTheTable) {
    Keys keys;
    size_t hint = 5;
    EXPECT_TRUE(sameBits(LiveKeySampling::sampleFrom(keys, 1.0, hint), osg::Quat()));
    const osg::Quat a(0.3, osg::Vec3d(0, 0, 1)), b(-0.7, osg::Vec3d(1, 0, 0)), c(1.1, osg::Vec3d(0, 1, 0));
    keys.push_back({1.0, a});
    hint = 3;
    EXPECT_TRUE(sameBits(LiveKeySampling::sampleFrom(keys, 0.5, hint), a));
    EXPECT_TRUE(sameBits(LiveKeySampling::sampleFrom(keys, 1.5, hint), a));
    keys.push_back({2.0, b});
    keys.push_back({2.0, c});
    const struct {
        double t;
        size_t hint;
    } cases[] = {{0.5, 0}, {1.0, 0}, {1.25, 0}, {1.25, 1}, {1.25, 2}, {2.0, 0}, {2.0, 1}, {3.0, 0}, {3.0, 2}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.t);
        size_t h = k.hint;
        EXPECT_TRUE(sameBits(LiveKeySampling::sampleFrom(keys, k.t, h), LiveKeySampling::sample(keys, k.t)));
    }
    EXPECT_TRUE(sameBits(LiveKeySampling::sample(keys, 2.0), c)); // the last key of a repeated time
}

// The plain sampling is osgAnimation's sampler, which the update once called itself.
TEST(LiveKeySampling, PlainSampleIsOsgAnimationsSampler) {
    std::mt19937 random(7);
    osg::ref_ptr<osgAnimation::QuatSphericalLinearSampler> sampler =
        new osgAnimation::QuatSphericalLinearSampler;
    Keys& keys = *sampler->getOrCreateKeyframeContainer();
    for (int k = 0; k < 200; ++k)
        keys.push_back({0.01 * k + (k % 7 == 3 ? 0.004 : 0.0), turn(random)});
    std::uniform_real_distribution<double> u(-0.2, 2.2);
    for (int i = 0; i < 2000; ++i) {
        const double t = u(random);
        osg::Quat theirs;
        sampler->getValueAt(t, theirs);
        ASSERT_TRUE(sameBits(LiveKeySampling::sample(keys, t), theirs)) << t;
    }
}
