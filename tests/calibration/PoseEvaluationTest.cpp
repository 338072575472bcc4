#include "PoseEvaluation.h"
#include "ConnectionEntry.h"
#include "tvusbRecords.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <osg/Vec3d>

namespace {

// Clamps the cosine to [-1, 1] so that rounding just past either end cannot make acos return NaN.
double angleBetween(const osg::Vec3d& a, const osg::Vec3d& b) {
    const double c = (a * b) / (a.length() * b.length());
    return std::acos(std::max(-1.0, std::min(1.0, c)));
}

// Expected side per pattern: 1 gives -y, 2 gives +y, 3 gives +x, and any other value, 0 and 4
// included, gives -x.
osg::Vec3d sideOf(int pattern) {
    switch (pattern) {
    case 1:
        return {0, -1, 0};
    case 2:
        return {0, 1, 0};
    case 3:
        return {1, 0, 0};
    default:
        return {-1, 0, 0};
    }
}

// z and i are the measured pose vectors in single precision; pattern selects the expected side
// through sideOf.
struct ConvertCase {
    const char* name;
    osg::Vec3f z, i;
    int pattern;
};

// The I vector goes up and its turn away from the Z vector onto the pattern's side, for every
// pattern and for measured vectors in general position.
TEST(PoseEvaluationTest, AlignmentCarriesTheIPoseFrameOntoUpAndSide) {
    const ConvertCase cases[] = {
        {"pattern 1, axes", {0, 0, 1}, {1, 0, 0}, 1},
        {"pattern 2, axes", {0, 0, 1}, {1, 0, 0}, 2},
        {"pattern 3, axes", {0, 0, 1}, {1, 0, 0}, 3},
        {"pattern 4 (other)", {0, 0, 1}, {1, 0, 0}, 4},
        {"pattern 1, general", {0.2f, -0.9f, 0.3f}, {0.7f, 0.1f, -0.6f}, 1},
        {"pattern 2, general, not unit", {-2.0f, 0.5f, 1.0f}, {0.3f, 3.0f, 0.2f}, 2},
        {"pattern 0 uses the other side", {0.1f, 0.2f, 0.9f}, {0.9f, -0.2f, 0.1f}, 0},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(c.name);
        osg::Quat q;
        ASSERT_EQ(calculateCoordConvert(c.z, c.i, c.pattern, &q), 1);
        const osg::Vec3d i(c.i), z(c.z);
        // The right-angle turn of I away from Z: minus Z's part across I.
        osg::Vec3d across = z - i * ((z * i) / (i * i));
        // Normalising lets the angle check ignore the input lengths, which are not unit in some
        // cases.
        across.normalize();
        EXPECT_LT(angleBetween(q * i, osg::Vec3d(0, 0, 1)), 1e-5);
        EXPECT_LT(angleBetween(q * -across, sideOf(c.pattern)), 1e-5);
    }
}

TEST(PoseEvaluationTest, DocumentedCaseTurnsIAwayFromZ) {
    osg::Quat q;
    ASSERT_EQ(calculateCoordConvert({0, 0, 1}, {1, 0, 0}, 1, &q), 1);
    EXPECT_LT(angleBetween(q * osg::Vec3d(1, 0, 0), {0, 0, 1}), 1e-6);
    EXPECT_LT(angleBetween(q * osg::Vec3d(0, 0, -1), {0, -1, 0}), 1e-6);
}

TEST(PoseEvaluationTest, DegenerateInputIsRefusedAndLeavesTheResult) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ConvertCase cases[] = {
        {"parallel", {0, 0, 1}, {0, 0, 2}, 1},
        {"antiparallel", {0, 1, 0}, {0, -1, 0}, 2},
        {"equal", {0.3f, 0.4f, 0.5f}, {0.3f, 0.4f, 0.5f}, 3},
        {"zero I (never sampled)", {0, 0, 1}, {0, 0, 0}, 1},
        {"zero Z", {0, 0, 0}, {1, 0, 0}, 1},
        {"not finite", {0, 0, 1}, {nan, 0, 0}, 1},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A non-identity start value, so the check below can tell an untouched result from one
        // reset to identity.
        osg::Quat q(0.1, 0.2, 0.3, 0.9);
        EXPECT_EQ(calculateCoordConvert(c.z, c.i, c.pattern, &q), 0);
        EXPECT_EQ(q, osg::Quat(0.1, 0.2, 0.3, 0.9));
    }
}

TEST(PoseEvaluationTest, MeansAreTakenInSinglePrecision) {
    PoseSamples s;
    s.vectorSamples[1] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    s.vectorSamples[2] = {};
    s.headingSamples[1] = {10.0f, 20.0f, 40.0f};
    s.headingSamples[2] = {};
    s.averageSamples();
    // Three unit axes average to 1/3 per component. Exact equality holds because the mean is
    // computed in float.
    const float third = 1.0f / 3.0f;
    EXPECT_EQ(s.vectorSamples[1], std::vector<osg::Vec3f>({{third, third, third}}));
    // An empty sample list still becomes a single zero mean.
    EXPECT_EQ(s.vectorSamples[2], std::vector<osg::Vec3f>({{0, 0, 0}}));
    // (10 + 20 + 40) / 3 = 70/3.
    EXPECT_FLOAT_EQ(s.headingSamples[1].at(0), float(70.0 / 3.0));
    EXPECT_EQ(s.headingSamples[2], std::vector<float>({0.0f}));
}

SensorFrame frameOf(uint32_t address, osg::Vec3f v, float heading, osg::Quat q) {
    SensorFrame f;
    // Zeroes every field the helper does not set, so unset fields are zero.
    std::memset(&f, 0, sizeof f);
    f.id = address;
    f.flags = QuaternionGroupFlag;
    f.group2[0] = v.x(), f.group2[1] = v.y(), f.group2[2] = v.z();
    f.group6 = heading;
    // The frame stores the quaternion w first, while osg::Quat keeps w last.
    f.quat[0] = float(q.w()), f.quat[1] = float(q.x()), f.quat[2] = float(q.y()), f.quat[3] = float(q.z());
    f.magneticNormal = 1;
    return f;
}

std::unique_ptr<ConnectionEntry> row(uint32_t sensorType, int pattern) {
    auto r = std::make_unique<ConnectionEntry>();
    r->sensorType = sensorType;
    r->rotationpattern = pattern;
    return r;
}

TEST(PoseEvaluationTest, UnusableFramesAreNoSamples) {
    const float inf = std::numeric_limits<float>::infinity();
    const osg::Quat turn(0.3, osg::Vec3d(0, 0, 1));
    EXPECT_TRUE(PoseEvaluation::usableFrame(frameOf(0x105, {0, 0, 1}, 0, turn), true));
    EXPECT_FALSE(PoseEvaluation::usableFrame(frameOf(0x105, {0, 0, 0}, 0, turn), false));
    EXPECT_FALSE(PoseEvaluation::usableFrame(frameOf(0x105, {inf, 0, 1}, 0, turn), false));
    // With the quaternion required, a non-finite heading alone rejects the frame.
    EXPECT_FALSE(PoseEvaluation::usableFrame(frameOf(0x105, {0, 0, 1}, inf, turn), true));
    // An all-zero quaternion is not a rotation, so the frame is refused.
    EXPECT_FALSE(PoseEvaluation::usableFrame(frameOf(0x105, {0, 0, 1}, 0, osg::Quat(0, 0, 0, 0)), true));
    SensorFrame noQuat = frameOf(0x105, {0, 0, 1}, 0, turn);
    noQuat.flags = 0;
    // Without the quaternion flag the frame passes only when the second argument does not demand a
    // quaternion.
    EXPECT_TRUE(PoseEvaluation::usableFrame(noQuat, false));
    EXPECT_FALSE(PoseEvaluation::usableFrame(noQuat, true));
}

struct HeadingCase {
    const char* name;
    bool sampled;
    float heading;
    osg::Quat expected;
};

TEST(PoseEvaluationTest, PatternZeroRowsGetTheHeadingRotation) {
    // The cases fit a turn of (180 - heading) degrees about z: 180 gives 0, 90 gives 90, 0 gives
    // 180.
    const HeadingCase cases[] = {
        {"heading 180: identity", true, 180.0f, osg::Quat(0, 0, 0, 1)},
        {"heading 90: +90 degrees about z", true, 90.0f, osg::Quat(M_PI / 2, osg::Vec3d(0, 0, 1))},
        {"heading 0: half turn", true, 0.0f, osg::Quat(M_PI, osg::Vec3d(0, 0, 1))},
        {"no heading sample: identity", false, 0.0f, osg::Quat(0, 0, 0, 1)},
    };
    for (const HeadingCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = row(1, 0);
        // Preset so the no-sample case shows the template value is overwritten with identity, not
        // kept.
        r->initialQuat = osg::Quat(0.5, 0.5, 0.5, 0.5); // from the template
        PoseSamples i;
        if (c.sampled)
            PoseEvaluation::addSample(i, frameOf(0x500, {0, 0, 1}, c.heading, osg::Quat()), true);
        i.averageSamples();
        PoseEvaluation::writeRows({r.get()}, {}, i);
        // |q·expected| near 1 accepts either sign, since q and -q are the same rotation.
        EXPECT_NEAR(std::abs(r->initialQuat.asVec4() * c.expected.asVec4()), 1.0, 1e-6);
    }
}

// Node kinds keep finger and body rows of the same node number apart; the last I-pose
// orientation is the calibration rotation; rows without samples keep what they had.
TEST(PoseEvaluationTest, RowsTakeTheSamplesOfTheirOwnNode) {
    // Row sensor types are node number plus one, so type 5 reads node 4.
    auto body = row(5, 1);    // body node 4
    auto finger = row(21, 1); // finger row of node number 20
    auto idle = row(9, 2);    // node 8: never sampled
    idle->alignmentQuat = osg::Quat(0.6, 0, 0, 0.8);
    idle->calibrationQuat = osg::Quat(0, 0.6, 0, 0.8);
    const uint32_t bodyAddress = NodeAddress::make(5, 4);
    // The 0x40 bit marks a finger node; its low bits hold the number 20.
    const uint32_t fingerAddress = NodeAddress::make(5, 0x40 | 20);
    const uint32_t bodyTwin = NodeAddress::make(5, 20); // a body node sharing the finger's number

    PoseSamples z;
    PoseEvaluation::addSample(z, frameOf(bodyAddress, {0, 0, 1}, 0, osg::Quat()), false);
    PoseEvaluation::addSample(z, frameOf(fingerAddress, {0, 1, 0}, 0, osg::Quat()), false);
    // The odd vector would show up in the finger row if the node kind were ignored.
    PoseEvaluation::addSample(z, frameOf(bodyTwin, {5, 5, 5}, 0, osg::Quat()), false);
    const auto zMeans = PoseEvaluation::zPoseMeans(z);

    PoseSamples i;
    osg::Quat last;
    // Seven I-pose samples with a growing turn about x; only the last orientation is expected as
    // the calibration rotation.
    for (int k = 0; k < 7; ++k) {
        last = osg::Quat(0.1 * k, osg::Vec3d(1, 0, 0));
        PoseEvaluation::addSample(i, frameOf(bodyAddress, {1, 0, 0}, 0, last), true);
    }
    PoseEvaluation::addSample(i, frameOf(fingerAddress, {1, 0, 0}, 0, osg::Quat()), true);
    i.averageSamples();
    PoseEvaluation::writeRows({body.get(), finger.get(), idle.get()}, zMeans, i);

    EXPECT_EQ(osg::Vec3f(body->zPoseVector[0], body->zPoseVector[1], body->zPoseVector[2]),
              osg::Vec3f(0, 0, 1));
    EXPECT_EQ(osg::Vec3f(finger->zPoseVector[0], finger->zPoseVector[1], finger->zPoseVector[2]),
              osg::Vec3f(0, 1, 0));
    EXPECT_EQ(osg::Vec3f(body->iPoseVector[0], body->iPoseVector[1], body->iPoseVector[2]),
              osg::Vec3f(1, 0, 0));
    EXPECT_NEAR(std::abs(body->calibrationQuat.asVec4() * last.asVec4()), 1.0, 1e-6);
    EXPECT_LT(angleBetween(body->alignmentQuat * osg::Vec3d(1, 0, 0), {0, 0, 1}), 1e-5);
    EXPECT_EQ(idle->alignmentQuat, osg::Quat(0.6, 0, 0, 0.8)); // zero vectors: refused, kept
    EXPECT_EQ(idle->calibrationQuat, osg::Quat(0, 0.6, 0, 0.8));
    // Only body and finger have samples; idle's node 8 was never sampled.
    EXPECT_EQ(PoseEvaluation::rowsWithSamples({body.get(), finger.get(), idle.get()}, zMeans), 2);
}

} // namespace
