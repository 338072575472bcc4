// The play clock driven by an injected simulation time, over test models with their own channels.
#include "SceneAnimationManager.h"

#include "ActorDecorations.h"
#include "ActorModel.h"
#include "BoneVisitors.h"
#include "DecorationNames.h"
#include "MassCenterModel.h"
#include "MotionCoreLinks.h"
#include "TestCharacter.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <osg/AutoTransform>
#include <osgAnimation/BasicAnimationManager>
#include <osgAnimation/Channel>
#include <osgAnimation/Skeleton>
#include <osgUtil/UpdateVisitor>
#include <vector>

namespace {

// The fixture hands the clock a copy of reading whenever it asks through readTimeLine, so a change
// to reading applies from the next tick; every currentUpdateTime the clock emits is appended to
// reported.
struct Clock : ::testing::Test {
    osg::ref_ptr<SceneAnimationManager> clock = new SceneAnimationManager;
    TimeLineReading reading;
    std::vector<double> reported;
    double now = 100.0; // simulation time of the injected clock

    void SetUp() override {
        reading.speed = 1;
        reading.fps = 60;
        reading.rangeStart = 0;
        // The range is counted in frames: 36000 frames at 60 fps end at 600 s, well past where
        // most tests play.
        reading.rangeEnd = 600 * 60; // ten minutes
        reading.loop = false;
        clock->readTimeLine = [this] { return reading; };
        QObject::connect(clock.get(), &SceneAnimationManager::currentUpdateTime,
                         [this](double t) { reported.push_back(t); });
        // A first update at 100 s gives the clock its reference time, so the first tick after
        // start measures only its own interval.
        clock->update(now);
    }
    void start(int mode, double from) {
        clock->setPlayModel(mode);
        // Both positions get the same value, so one helper serves forward and backward modes
        // alike.
        clock->setPlayData(from, from);
    }
    void tick(double dt) {
        // The clock receives the absolute simulation time, not the step, so the interval is the
        // difference from the previous update.
        now += dt;
        clock->update(now);
    }
    double position() const {
        // Forward and ForwardFrames are read from forwardTime; every other mode, an unknown one
        // included, from backwardTime.
        return clock->playMode == SceneAnimationManager::Forward ||
                       clock->playMode == SceneAnimationManager::ForwardFrames
                   ? clock->forwardTime
                   : clock->backwardTime;
    }
};

} // namespace

TEST_F(Clock, ContinuousPlayAdvancesBySpeedTimesElapsed) {
    start(SceneAnimationManager::Forward, 1.0);
    tick(0.016);
    EXPECT_NEAR(clock->forwardTime, 1.016, 1e-9);
    reading.speed = 2;
    tick(0.016);
    EXPECT_NEAR(clock->forwardTime, 1.048, 1e-12);
    EXPECT_EQ(reported.size(), 2u);

    start(SceneAnimationManager::Backward, 5.0);
    reading.speed = 0.5;
    tick(0.02);
    EXPECT_NEAR(clock->backwardTime, 4.99, 1e-12);
}

TEST_F(Clock, ShortUpdatesAreNotDropped) {
    // Modes 0 to 3 are all four play modes; the later tests treat 0 and 2 as forward and 0 and 1
    // as continuous.
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        start(mode, 10.0);
        for (int i = 0; i < 200; ++i)
            tick(i % 2 ? 0.01 : 0.004); // the render cadence, and shorter
        // A hundred pairs of 4 ms and 10 ms ticks make 1.4 s of play; whole-frame modes may lag by
        // up to one frame at 60 fps.
        EXPECT_NEAR(std::abs(position() - 10.0), 1.4, 1.0 / 60);
    }
    start(SceneAnimationManager::Forward, 0.0);
    reported.clear();
    tick(0.01);
    EXPECT_NEAR(clock->forwardTime, 0.01, 1e-9);
    ASSERT_EQ(reported.size(), 1u);
    // Whole frames: 0.6 of a frame moves nothing yet, the next 0.6 one frame.
    start(SceneAnimationManager::ForwardFrames, 0.0);
    reported.clear();
    // A 10 ms tick is 0.6 of a frame at 60 fps: the position stays put and nothing is reported,
    // yet the remainder is kept, since the second tick brings the total to 1.2 and moves one
    // frame.
    tick(0.01);
    EXPECT_EQ(clock->forwardTime, 0.0);
    EXPECT_TRUE(reported.empty());
    tick(0.01);
    EXPECT_NEAR(clock->forwardTime, 1.0 / 60, 1e-12);
}

// Each case gives the frames expected from one tick at a given speed, rate and interval. For
// example, speed 5 at 120 fps over 20 ms expects 12 frames, a move of 0.1 s, and 10 ms at 60 fps
// expects none.
TEST_F(Clock, WholeFrameModesCountElapsedTimeInRoundedFrames) {
    const struct {
        double speed, fps, interval;
        int frames;
    } cases[] = {
        {1, 60, 0.02, 1}, {1, 60, 0.035, 2}, {1, 60, 0.01, 0},  {2, 60, 0.01, 1},   {1, 50, 0.03, 2},
        {1, 90, 0.02, 2}, {1, 90, 0.01, 0},  {0.2, 60, 0.1, 1}, {5, 120, 0.02, 12},
    };
    for (const auto& c : cases) {
        for (int mode : {SceneAnimationManager::ForwardFrames, SceneAnimationManager::BackwardFrames}) {
            SCOPED_TRACE(testing::Message() << "speed " << c.speed << " fps " << c.fps << " interval "
                                            << c.interval << " mode " << mode);
            reading.speed = c.speed;
            reading.fps = c.fps;
            // Starting at 100 s leaves room to move in both directions inside the ten-minute
            // range.
            start(mode, 100.0);
            tick(c.interval);
            const double moved = std::abs(position() - 100.0);
            EXPECT_NEAR(moved, c.frames / c.fps, 1e-9);
        }
    }
}

// The check is that whole-frame rounding never builds up drift: after about 600 s of play, at
// every rate from 1 to 1000 fps, the position must lie within one frame of speed times elapsed
// time.
TEST_F(Clock, EveryModeSpeedAndRateKeepsPaceWithTheClockOverALongRun) {
    // Ten minutes of updates at an uneven cadence around the 10 ms render timer.
    const double intervals[] = {0.010, 0.007, 0.013, 0.010, 0.016, 0.004, 0.010, 0.011, 0.009};
    for (double fps : {50.0, 60.0, 90.0, 120.0, 1000.0, 75.0, 1.0}) {
        for (double speed : {0.2, 0.5, 1.0, 2.0, 5.0}) {
            for (int mode = 0; mode < 4; ++mode) {
                SCOPED_TRACE(testing::Message() << "fps " << fps << " speed " << speed << " mode " << mode);
                reading.fps = fps;
                reading.speed = speed;
                // The range end of 1e5 s keeps a 600 s run at speed 5, forward from 0 or backward
                // from 5e4, well clear of either end, so the clock never stops or wraps.
                reading.rangeEnd = float(1e5 * fps);
                const bool forward = mode == 0 || mode == 2;
                const double from = forward ? 0.0 : 5e4;
                start(mode, from);
                const double t0 = now;
                for (int i = 0; i < 60000; ++i)
                    tick(intervals[i % 9]);
                const double played = std::abs(position() - from);
                EXPECT_NEAR(played, speed * (now - t0), 1.0 / fps + 1e-6);
                EXPECT_TRUE(clock->playing);
                // Clearing the reports keeps the vector from growing over the 140 long runs.
                reported.clear();
            }
        }
    }
}

TEST_F(Clock, RangeEndsWrapOrStop) {
    // At the default 60 fps, frames 30 and 120 mark the 0.5 s and 2 s ends.
    reading.rangeStart = 30; // 0.5 s
    reading.rangeEnd = 120;  // 2 s
    // A 50 ms tick carries 1.99 past 2.0 and 0.51 past 0.5. With loop on, play lands exactly on
    // the opposite end and goes on; with loop off it stops exactly at the end it crossed. Either
    // way it reports that one position.
    const struct {
        int mode;
        double from;
        bool loop;
        double expected;
        bool playing;
    } cases[] = {
        {SceneAnimationManager::Forward, 1.99, true, 0.5, true},
        {SceneAnimationManager::Forward, 1.99, false, 2.0, false},
        {SceneAnimationManager::ForwardFrames, 1.99, true, 0.5, true},
        {SceneAnimationManager::ForwardFrames, 1.99, false, 2.0, false},
        {SceneAnimationManager::Backward, 0.51, true, 2.0, true},
        {SceneAnimationManager::Backward, 0.51, false, 0.5, false},
        {SceneAnimationManager::BackwardFrames, 0.51, true, 2.0, true},
        {SceneAnimationManager::BackwardFrames, 0.51, false, 0.5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " loop " << c.loop);
        reading.loop = c.loop;
        start(c.mode, c.from);
        reported.clear();
        tick(0.05);
        EXPECT_DOUBLE_EQ(position(), c.expected);
        EXPECT_EQ(clock->playing, c.playing);
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_DOUBLE_EQ(reported[0], c.expected);
        // A stopped clock reports nothing more.
        tick(0.05);
        // A looping clock reports again on the next tick; a stopped one adds no report.
        EXPECT_EQ(reported.size(), c.playing ? 2u : 1u);
    }
}

TEST_F(Clock, BackwardFromHalfASecondStopsAtTheRangeStart) {
    start(SceneAnimationManager::Backward, 0.5);
    for (int i = 0; i < 100; ++i)
        tick(0.016);
    // 1.6 s of backward play from 0.5 passes the range start, 0, which SetUp set; the clock stops
    // there exactly and reports 0 last.
    EXPECT_EQ(clock->backwardTime, 0.0);
    EXPECT_FALSE(clock->playing);
    EXPECT_EQ(reported.back(), 0.0);
}

// The cases cover a rate of zero, a rate below one frame per second, a NaN rate, and a speed of
// zero or less. Play starts under a usable reading, then the bad values are set, so it is the
// update that must hold.
TEST_F(Clock, WithoutAUsableRateOrSpeedTheClockHolds) {
    const struct {
        const char* what;
        double fps, speed;
    } cases[] = {
        {"rate 0 (text not a number)", 0, 1}, {"rate below one frame", 0.5, 1},
        {"rate not finite", NAN, 1},          {"speed 0", 60, 0},
        {"negative speed", 60, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int mode = 0; mode < 4; ++mode) {
            reading.fps = 60;
            reading.speed = 1;
            start(mode, 10.0);
            reading.fps = c.fps;
            reading.speed = c.speed;
            reported.clear();
            for (int i = 0; i < 50; ++i)
                tick(0.02);
            EXPECT_EQ(position(), 10.0);
            EXPECT_TRUE(reported.empty());
            // Back to a usable reading: play goes on from where it held, without a jump.
            if (c.fps < 1 || !std::isfinite(c.fps)) {
                reading.fps = 60;
                reading.speed = 1;
                tick(0.02);
                EXPECT_NEAR(std::abs(position() - 10.0), mode < 2 ? 0.02 : 1.0 / 60, 1e-9);
            }
        }
    }
}

TEST_F(Clock, UnknownModesAndAStoppedClockMoveNothing) {
    // Mode 7 is none of the four, so a half-second tick neither moves the position nor reports.
    start(7, 3.0);
    tick(0.5);
    EXPECT_EQ(clock->forwardTime, 3.0);
    EXPECT_TRUE(reported.empty());

    start(SceneAnimationManager::Forward, 3.0);
    clock->stopPlayAnimation();
    tick(0.5);
    EXPECT_EQ(clock->forwardTime, 3.0);
    // Play resumes from the position the time line sends, counted from the latest update.
    clock->setPlayData(3.0, 3.0);
    // Only the 0.1 s since setPlayData counts here, not the 0.5 s that passed while play was
    // stopped.
    tick(0.1);
    EXPECT_NEAR(clock->forwardTime, 3.1, 1e-12);
}

namespace {

// A replay model on the test character: one animation whose channel carries its own target.
struct ReplayModel {
    // Each model builds its own character, so two models in one test drive separate channels.
    osg::ref_ptr<osg::MatrixTransform> character = TestCharacter::build();
    osg::ref_ptr<ActorModel> actor = new ActorModel(character.get());
    osg::ref_ptr<osgAnimation::BasicAnimationManager> manager = new osgAnimation::BasicAnimationManager;
    osg::ref_ptr<osgAnimation::Vec3LinearChannel> channel = new osgAnimation::Vec3LinearChannel;
    osg::ref_ptr<osgAnimation::Animation> animation = new osgAnimation::Animation;

    ReplayModel() {
        auto* keys = channel->getOrCreateSampler()->getOrCreateKeyframeContainer();
        keys->push_back(osgAnimation::Vec3Keyframe(0.0, osg::Vec3(0, 0, 0)));
        // Linear keys from 0 at 0 s to 20 at 2 s give x = 10 × t between them.
        keys->push_back(osgAnimation::Vec3Keyframe(2.0, osg::Vec3(20, 0, 0)));
        channel->setName("position");
        channel->setTargetName("probe");
        animation->addChannel(channel.get());
        manager->registerAnimation(animation.get());
        // The animation manager runs as the model root's update callback.
        actor->modelRoot()->setUpdateCallback(manager.get());
    }
    osg::Vec3 value() const { return channel->getTargetTyped()->getValue(); }
};

// This stub stands in for the scene outputs: only gravityGroup returns a real group, the
// foot-track group is null and every other output does nothing.
struct Scene : ActorSceneOutputs {
    osg::ref_ptr<osg::Group> group = new osg::Group;
    osg::ref_ptr<osg::Group> gravityGroup() const override { return group; }
    osg::ref_ptr<osg::Group> footTrackGroup() const override { return nullptr; }
    bool movementMarksShown() const override { return false; }
    void addMovementMark(const osg::Matrixd&) override {}
    void followActor(const osg::Vec3d&) override {}
    void removeActorDecorations(osgAnimation::Skeleton*, osg::Node*) override {}
};

} // namespace

TEST_F(Clock, ReplayModelsAreShownAtTheTimeSetOrPlayed) {
    ReplayModel a, b;
    // Both models are driven, so each must show the same sampled value.
    clock->replayModels = {a.actor.get(), b.actor.get()};
    clock->setAnimationAtTime(0.5);
    EXPECT_FLOAT_EQ(a.value().x(), 5.0f);
    EXPECT_FLOAT_EQ(b.value().x(), 5.0f);
    // A second time within the same frame is shown, not blended away.
    clock->setAnimationAtTime(1.5);
    EXPECT_FLOAT_EQ(a.value().x(), 15.0f);
    // Outside the keys the nearest key holds.
    clock->setAnimationAtTime(9.0);
    // 9 s is past the last key at 2 s, so x stays at that key's 20, and setting a time does not
    // start play.
    EXPECT_FLOAT_EQ(a.value().x(), 20.0f);
    EXPECT_FALSE(clock->playing);

    start(SceneAnimationManager::Forward, 1.0);
    tick(0.25);
    // Forward play from 1.0 for 0.25 s samples 1.25 s, and 10 × 1.25 gives 12.5.
    EXPECT_FLOAT_EQ(b.value().x(), 12.5f);
}

TEST_F(Clock, StoppingStopsTheModelsAnimations) {
    ReplayModel a;
    // The animation is playing through the model's own manager beforehand, so the test can see
    // that stopping the clock also stops it there.
    a.manager->playAnimation(a.animation.get());
    ASSERT_TRUE(a.manager->isPlaying(a.animation.get()));
    clock->replayModels = {a.actor.get()};
    start(SceneAnimationManager::Forward, 0.0);
    clock->stopPlayAnimation();
    EXPECT_FALSE(clock->playing);
    EXPECT_FALSE(a.manager->isPlaying(a.animation.get()));
}

TEST_F(Clock, PlayStopsWhenTheLastTakeModelGoes) {
    ReplayModel a, b;
    clock->replayModels = {a.actor.get(), b.actor.get()};
    start(SceneAnimationManager::Forward, 0.0);
    // Play goes on while any replay model remains.
    clock->removeReplayModel(a.actor.get());
    EXPECT_TRUE(clock->playing);
    EXPECT_EQ(clock->replayModels.size(), 1u);
    // With no model left play stops, so the tick that follows reports nothing.
    clock->removeReplayModel(b.actor.get());
    EXPECT_FALSE(clock->playing);
    EXPECT_TRUE(clock->replayModels.empty());
    tick(0.5);
    EXPECT_TRUE(reported.empty());
}

TEST_F(Clock, TheGravityMarkerFollowsThePlayedPose) {
    Scene scene;
    // The scene outputs are reached through a process-wide link that holds a pointer to this local
    // stub; the last line clears it before the stub goes out of scope.
    MotionCoreLinks::instance().scene = &scene;
    ReplayModel a;
    const osg::ref_ptr<osgAnimation::Skeleton> skeleton = a.actor->rootTransform();
    ASSERT_TRUE(skeleton.valid());
    // The skeleton's translation of (1, 2, 3) is added to the bone-derived centre to give the
    // expected marker position.
    skeleton->setMatrix(osg::Matrix::translate(1, 2, 3));

    // Someone else's marker, under the name the 3D view gives this actor's: only the marker the
    // actor's skeleton holds is placed (ActorOutputsTest joins the two sides).
    osg::ref_ptr<osg::MatrixTransform> other = new osg::MatrixTransform;
    other->setName(DecorationNames::gravity(skeleton.get()));
    osg::ref_ptr<osg::AutoTransform> otherPoint = new osg::AutoTransform;
    otherPoint->setName("gravity");
    other->addChild(otherPoint.get());
    osg::ref_ptr<osg::MatrixTransform> marker = new osg::MatrixTransform;
    marker->setName(DecorationNames::gravity(skeleton.get()));
    ActorDecorations::attach(skeleton.get())->gravityMarker = marker.get();
    osg::ref_ptr<osg::AutoTransform> point = new osg::AutoTransform, floor = new osg::AutoTransform;
    point->setName("gravity");
    floor->setName("gravityPt");
    marker->addChild(point.get());
    marker->addChild(floor.get());
    scene.group->addChild(other.get());
    scene.group->addChild(marker.get());

    // The bones' skeleton-space matrices as one rendered frame leaves them.
    osgUtil::UpdateVisitor update;
    osg::ref_ptr<osg::FrameStamp> stamp = new osg::FrameStamp;
    update.setFrameStamp(stamp.get());
    // Bone matrices come from an update traversal with a frame stamp set, done before the pose is
    // set at 1 s.
    a.character->accept(update);
    clock->replayModels = {a.actor.get()};
    clock->setAnimationAtTime(1.0);

    std::map<std::string, osg::Vec3f> positions;
    boneTransVisitor visitor(&positions);
    a.actor->modelRoot()->accept(visitor);
    // A joint that is absent from the visitor's map stays at zero in the input to computeCenter.
    float joints[MassCenterModel::JointCount * 3] = {};
    for (int j = 0; j < MassCenterModel::JointCount; ++j) {
        const auto it = positions.find(MassCenterModel::JointNames[j]);
        if (it != positions.end())
            for (int k = 0; k < 3; ++k)
                joints[3 * j + k] = it->second[k];
    }
    float c[3];
    MassCenterModel().computeCenter(joints, c);
    const osg::Vec3d expected(c[0] + 1, c[1] + 2, c[2] + 3);
    EXPECT_LT((point->getPosition() - expected).length(), 1e-5);
    // The "gravityPt" point takes the centre's x and y with z at 0, the centre's footprint on the
    // ground.
    EXPECT_LT((floor->getPosition() - osg::Vec3d(expected.x(), expected.y(), 0)).length(), 1e-5);
    EXPECT_GT(expected.z(), 3.1); // the centre lies well above the skeleton's origin
    // The same-named marker that the skeleton does not hold stays at the origin.
    EXPECT_EQ(otherPoint->getPosition(), osg::Vec3d());
    MotionCoreLinks::instance().scene = nullptr;
}
