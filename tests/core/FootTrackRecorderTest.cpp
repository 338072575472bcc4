#include "FootTrackRecorder.h"

#include "ActorModel.h"
#include "ModelConnection.h"
#include "TestCharacter.h"
#include "TestTakeRings.h"

#include <gtest/gtest.h>
#include <osg/MatrixTransform>

namespace {

struct Fixture {
    osg::ref_ptr<osg::MatrixTransform> model = TestCharacter::build({false});
    osg::ref_ptr<ActorModel> actor = new ActorModel(model.get());
    QSharedPointer<ModelConnection> connection = ModelConnection::create();
    Fixture() {
        connection->load(QString::fromStdString(TestCharacter::installConnectionTemplate()));
        connection->setModel(actor);
        actor->setConnection(connection);
    }
    FootTrackRecorder& tracks() { return *actor->footTrackRecorder(); }
};

void add(PositionTrack& track, double time, int contact, float x) {
    track.add(FootSample{time, contact, x, 2.0f * x, 0.0f});
}

// Reads what was pushed into a ring after a first marker record.
std::vector<KeyFrameData> drain(KeyFrameRingBuffer& ring) {
    std::vector<KeyFrameData> out;
    for (;;) {
        KeyFrameData row;
        ring.pop(row);
        if (!ring.lastPopOk)
            return out;
        out.push_back(row);
    }
}

} // namespace

TEST(PositionTrack, SamplesByTimeTable) {
    PositionTrack track(nullptr);
    add(track, 1.0, 1, 0.0f);
    add(track, 2.0, 0, 1.0f);
    add(track, 3.0, 0, 3.0f);
    struct Case {
        double t;
        int contact;
        float x;
        int cursor;
    };
    const Case cases[] = {
        {1.5, 1, 0.5f, 1},      // between samples 0 and 1; contact of either
        {2.0, 0, 1.0f, 2},      // exactly on a sample: the bracket it starts
        {2.5, 0, 2.0f, 2},      //
        {2.000001, 0, 1.0f, 2}, // within 1e-5 s: the earlier sample's position
        {3.0, 0, 1.0f, 1},      // at the last sample: no bracket, last valid position
        {2.25, 0, 1.5f, 2},     // search starts again at 1
        {1.2, 0, 1.5f, 1},      // moved back before the cursor's bracket: a miss...
        {1.2, 1, 0.2f, 1},      // ...then found from index 1
        {0.5, 0, 0.2f, 1},      // before the first sample
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        FootSample out;
        track.sampleAt(c.t, &out);
        EXPECT_EQ(out.time, c.t);
        EXPECT_EQ(out.contact, c.contact);
        EXPECT_NEAR(out.x, c.x, 1e-5);
        EXPECT_NEAR(out.y, 2.0f * c.x, 1e-5);
        EXPECT_EQ(track.cursor, c.cursor);
    }
}

TEST(PositionTrack, NotANumberKeepsTheLastValidPositionAndSingleSampleAlwaysMisses) {
    PositionTrack track(nullptr);
    add(track, 1.0, 1, 4.0f);
    FootSample out;
    track.sampleAt(1.0, &out);
    EXPECT_EQ(out.contact, 0);
    EXPECT_EQ(out.x, 0.0f);
    add(track, 2.0, 1, 5.0f);
    track.sampleAt(1.5, &out);
    EXPECT_NEAR(out.x, 4.5f, 1e-6);
    add(track, 3.0, 1, std::nanf(""));
    track.sampleAt(2.5, &out);
    EXPECT_NEAR(out.x, 4.5f, 1e-6);
    EXPECT_EQ(out.contact, 1);
}

// A full track is cut before the next sample: the first two and the newest stay, so the samples
// of a long session stay bounded.
TEST(PositionTrack, FullTrackIsCutBack) {
    PositionTrack track(nullptr);
    for (int i = 0; i < 8999; ++i)
        add(track, i * 0.01, 1, float(i));
    track.cursor = 500;
    add(track, 90.0, 1, 8999.0f);
    ASSERT_EQ(track.size(), 3002u);
    EXPECT_EQ(track.samples[1].x, 1.0f);
    EXPECT_EQ(track.samples[2].x, 6000.0f);
    EXPECT_EQ(track.samples.back().x, 8999.0f);
    EXPECT_EQ(track.cursor, 1);
    for (int i = 0; i < 20000; ++i)
        add(track, 100.0 + i, 1, 0.0f);
    EXPECT_LT(track.size(), PositionTrack::SampleLimit + 1);
}

TEST(FootTrackRecorder, OnlyFootNodesMakeTracksAndClearKeepsContactStates) {
    Fixture f;
    const osg::Vec3f p(1, 2, 3);
    f.tracks().addSample(13, 1, &p, 1.0);
    f.tracks().addSample(15, 1, &p, 1.0);
    FootSample left{9.0, 7, 9, 9, 9};
    FootSample right = left;
    f.tracks().sampleAt(1.0, &left, &right);
    EXPECT_EQ(left.contact, 7); // untouched: no track
    EXPECT_EQ(right.time, 9.0);
    f.tracks().addSample(FootTrackRecorder::LeftFootType, 1, &p, 1.0);
    f.tracks().addSample(FootTrackRecorder::LeftFootType, 1, &p, 2.0);
    f.tracks().sampleAt(1.5, &left, &right);
    EXPECT_EQ(left.contact, 1);
    EXPECT_EQ(left.z, 3.0f);
    EXPECT_EQ(right.contact, 7);
    EXPECT_EQ(f.tracks().trackSize(FootTrackRecorder::LeftFootType), 2u);
    f.tracks().clear();
    EXPECT_EQ(f.tracks().trackSize(FootTrackRecorder::LeftFootType), 0u);
    // Point markers hang under the feet.
    EXPECT_GT(f.actor->findBone("RightFoot")->getNumChildren(), 0u);
}

// While recording, a change of a foot's contact pushes the old and the new colour; repeats push
// nothing; the states survive a clear.
TEST(FootTrackRecorder, ContactChangesBecomeColourRowsWhileRecording) {
    Fixture f;
    TestTakeRings manager;
    std::shared_ptr<KeyFrameRingBuffer> ring = manager.createRing(f.actor.get());
    ring->push(KeyFrameData{});
    drain(*ring); // the reader has started: from here every push is read
    const osg::Vec3f p;
    f.tracks().addSample(FootTrackRecorder::RightFootType, 0, &p, 4.0); // not recording
    EXPECT_TRUE(drain(*ring).empty());

    f.tracks().recordingBase = 3.0;
    f.tracks().recording = 1;
    f.tracks().addSample(FootTrackRecorder::RightFootType, 1, &p, 4.5);
    f.tracks().addSample(FootTrackRecorder::RightFootType, 1, &p, 4.6);
    f.tracks().clear();
    f.tracks().addSample(FootTrackRecorder::RightFootType, 1, &p, 4.7); // state survived clear
    f.tracks().addSample(FootTrackRecorder::RightFootType, 0, &p, 5.0);
    const auto rows = drain(*ring);
    ASSERT_EQ(rows.size(), 4u);
    const double red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    const struct {
        double time;
        const double* colour;
    } expected[] = {{1.5, red}, {1.501, green}, {2.0, green}, {2.001, red}};
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].name, "RightFoot");
        EXPECT_EQ(rows[i].type, KeyFrameData::ContactColour);
        EXPECT_NEAR(rows[i].time, expected[i].time, 1e-9);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(rows[i].values[k], expected[i].colour[k]);
    }
    // No ring: the state still changes, nothing is recorded.
    manager.releaseRings();
    f.tracks().addSample(FootTrackRecorder::RightFootType, 1, &p, 6.0);
    ring = manager.createRing(f.actor.get());
    ring->push(KeyFrameData{});
    drain(*ring);
    f.tracks().addSample(FootTrackRecorder::RightFootType, 1, &p, 6.5);
    EXPECT_TRUE(drain(*ring).empty());
}
