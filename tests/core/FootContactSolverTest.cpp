#include "FootContactSolver.h"
#include "SegmentRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr double Deg = M_PI / 180.0;

using BoneLengthTable = std::map<QString, std::vector<float>>;

void putEntry(BoneLengthTable& table, const char* name, float dx, float dy, float dz) {
    table[QString::fromLatin1(name)] = {dx, dy, dz, std::sqrt(dx * dx + dy * dy + dz * dz)};
}

// A standing character in metres, z up, facing -y (its left is +x).
BoneLengthTable standardTable() {
    BoneLengthTable t;
    putEntry(t, "Spine", -0.1f, 0, 0); // pelvis centre to the right hip joint
    putEntry(t, "Spine1Spine2", 0, 0, 0.1f);
    putEntry(t, "Spine2", 0, 0, 0.1f);
    putEntry(t, "Spine3", 0, 0, 0.1f);
    putEntry(t, "Spine4", 0, 0, 0.1f);
    putEntry(t, "NeckHead", 0, 0, 0.1f);
    putEntry(t, "Head", 0, 0, 0.2f);
    putEntry(t, "RightShoulder", -0.1f, 0, 0);
    putEntry(t, "NeckRightShoulder", -0.05f, 0, 0);
    putEntry(t, "LeftShoulder", 0.1f, 0, 0);
    putEntry(t, "NeckLeftShoulder", 0.05f, 0, 0);
    putEntry(t, "RightArm", -0.3f, 0, 0);
    putEntry(t, "LeftArm", 0.3f, 0, 0);
    putEntry(t, "RightForeArm", -0.25f, 0, 0);
    putEntry(t, "LeftForeArm", 0.25f, 0, 0);
    putEntry(t, "RightHandRightHandMiddle1", -0.1f, 0, 0);
    putEntry(t, "LeftHandLeftHandMiddle1", 0.1f, 0, 0);
    putEntry(t, "RightUpLeg", 0, 0, -0.45f);
    putEntry(t, "LeftUpLeg", 0, 0, -0.45f);
    putEntry(t, "RightLeg", 0, 0, -0.42f);
    putEntry(t, "LeftLeg", 0, 0, -0.42f);
    putEntry(t, "RightFoot", 0, -0.14f, -0.07f);
    putEntry(t, "LeftFoot", 0, -0.14f, -0.07f);
    putEntry(t, "RightToeBase", 0, -0.05f, 0);
    putEntry(t, "LeftToeBase", 0, -0.05f, 0);
    return t;
}

// One frame's two lists, as the per-frame update builds them.
struct Frame {
    std::vector<SegmentRecord> rows;
    std::vector<SegmentPoseRecord> poses;

    explicit Frame(const BoneLengthTable& table = standardTable()) { appendSegmentRows(table, rows, poses); }
    Frame& rotate(int row, const SegmentQuat& q) {
        rows[row].rotation = q;
        return *this;
    }
    Frame& toes(int left, int right) {
        rows[LeftToeRow].toeHeld = static_cast<std::uint8_t>(left);
        rows[RightToeRow].toeHeld = static_cast<std::uint8_t>(right);
        return *this;
    }
};

SegmentQuat axisAngle(double x, double y, double z, double degrees) {
    const double n = std::sqrt(x * x + y * y + z * z);
    const double h = 0.5 * degrees * Deg;
    const double s = std::sin(h) / n;
    return {float(std::cos(h)), float(x * s), float(y * s), float(z * s)};
}

// The same rotation (q or -q) within tolerance.
void expectRotation(const SegmentQuat& q, const SegmentQuat& expected, double tolerance = 1e-6) {
    const double dot = double(q.w) * expected.w + double(q.x) * expected.x + double(q.y) * expected.y +
                       double(q.z) * expected.z;
    EXPECT_NEAR(std::fabs(dot), 1.0, tolerance)
        << "got (" << q.w << ", " << q.x << ", " << q.y << ", " << q.z << ") expected (" << expected.w << ", "
        << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

void expectNear(const SegmentVec3& v, double x, double y, double z, double tolerance = 1e-5) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

bool finite(const SegmentVec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
bool finite(const SegmentQuat& q) {
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

void expectAllFinite(const Frame& f) {
    for (int i = 0; i < SegmentRowCount; ++i) {
        SCOPED_TRACE(f.poses[i].name);
        EXPECT_TRUE(finite(f.poses[i].position));
        EXPECT_TRUE(finite(f.poses[i].segmentRotation));
        EXPECT_TRUE(finite(f.poses[i].worldRotation));
        EXPECT_TRUE(finite(f.poses[i].boneRotation));
        EXPECT_TRUE(finite(f.rows[i].rotation));
    }
}

// Runs one solve with standard output captured; returns what it printed.
std::string solveQuietly(FootContactSolver& solver, Frame& f) {
    CaptureStdout();
    const bool ok = solver.solve(f.rows, f.poses);
    const std::string printed = GetCapturedStdout();
    EXPECT_TRUE(ok);
    return printed;
}

// Left toe anchor after set-up: (spine length, -left foot length * sqrt(3) / 2, 0).
const double FootLength = std::sqrt(0.14 * 0.14 + 0.07 * 0.07);
const double AnchorY = -0.5 * FootLength * std::sqrt(3.0);

// Pelvis of the standing pose hung from a left toe at (x, y, 0): legs bent by their offsets.
SegmentVec3 standingPelvis(double x, double y) {
    const double upY = 0.45 * std::sin(3 * Deg), upZ = 0.45 * std::cos(3 * Deg);
    const double lowY = 0.42 * std::sin(5 * Deg), lowZ = 0.42 * std::cos(5 * Deg);
    return {float(x - 0.1), float(y + 0.14 - lowY - upY), float(0.07 + lowZ + upZ)};
}

TEST(SegmentRows, AppendsTheRowTableFromBoneLengths) {
    std::vector<SegmentRecord> rows;
    std::vector<SegmentPoseRecord> poses;
    ASSERT_TRUE(appendSegmentRows(standardTable(), rows, poses));
    ASSERT_EQ(rows.size(), 23u);
    ASSERT_EQ(poses.size(), 23u);
    const char* names[] = {"pelvis",       "L5",
                           "L3",           "T12",
                           "T8",           "neck",
                           "head",         "rightshoulder",
                           "leftshoulder", "rightupperarm",
                           "leftupperarm", "rightforearm",
                           "leftforearm",  "righthand",
                           "lefthand",     "rightupperleg",
                           "leftupperleg", "rightlowerleg",
                           "leftlowerleg", "rightfoot",
                           "leftfoot",     "righttoe",
                           "lefttoe"};
    for (int i = 0; i < 23; ++i) {
        EXPECT_EQ(rows[i].name, names[i]);
        EXPECT_EQ(poses[i].name, names[i]);
        EXPECT_EQ(rows[i].rotation.w, 1.0f);
        EXPECT_EQ(rows[i].toeHeld, 0);
        expectNear(rows[i].position, 0, 0, 0, 0);
        EXPECT_EQ(poses[i].boneRotation.w, 1.0f);
    }
    EXPECT_FLOAT_EQ(rows[PelvisRow].length, 0.2f); // twice the entry
    expectNear(rows[PelvisRow].vector, -0.1, 0, 0, 1e-7);
    EXPECT_FLOAT_EQ(rows[LeftShoulderRow].length, 0.15f); // both entries summed
    expectNear(rows[RightShoulderRow].vector, -0.15, 0, 0, 1e-7);
    EXPECT_FLOAT_EQ(rows[LeftFootRow].length, float(FootLength));

    // Appending again gives a second set: the update builds its lists afresh each frame.
    BoneLengthTable partial = standardTable();
    partial.erase(QStringLiteral("LeftToeBase"));
    EXPECT_FALSE(appendSegmentRows(partial, rows, poses));
    ASSERT_EQ(rows.size(), 46u);
    EXPECT_EQ(rows[23 + LeftToeRow].length, 0.0f);
    expectNear(rows[23 + LeftToeRow].vector, 0, 0, 0, 0);
}

TEST(FootContactSolver, RefusesListsThatAreNotTwentyThreeRows) {
    FootContactSolver solver;
    Frame f;
    f.rows.pop_back();
    EXPECT_FALSE(solver.solve(f.rows, f.poses));
    std::vector<SegmentRecord> noRows;
    std::vector<SegmentPoseRecord> noPoses;
    EXPECT_FALSE(solver.solve(noRows, noPoses));
    // Still in set-up state: the next proper call sets up.
    Frame g;
    EXPECT_EQ(solveQuietly(solver, g), "");
    expectRotation(g.poses[LeftFootRow].boneRotation, axisAngle(1, 0, 0, -10));
}

TEST(FootContactSolver, FirstSolveOnlySetsUp) {
    FootContactSolver solver;
    Frame f;
    f.rotate(PelvisRow, axisAngle(0, 0, 1, 40)).rotate(LeftUpperArmRow, axisAngle(1, 0, 0, 30));
    f.rows[LeftToeRow].position = {1, 2, 3};
    EXPECT_EQ(solveQuietly(solver, f), "");
    for (int i = 0; i < SegmentRowCount; ++i) {
        SCOPED_TRACE(f.poses[i].name);
        expectNear(f.poses[i].position, 0, 0, 0, 0); // untouched
        if (i <= LeftHandRow || i >= RightToeRow)
            expectRotation(f.poses[i].boneRotation, SegmentQuat{});
    }
    for (int row : {RightUpperLegRow, LeftUpperLegRow})
        expectRotation(f.poses[row].boneRotation, axisAngle(1, 0, 0, 6));
    for (int row : {RightLowerLegRow, LeftLowerLegRow})
        expectRotation(f.poses[row].boneRotation, axisAngle(1, 0, 0, 4));
    for (int row : {RightFootRow, LeftFootRow})
        expectRotation(f.poses[row].boneRotation, axisAngle(1, 0, 0, -10));
    // Set-up leaves the spine rows of the caller as they were.
    expectRotation(f.rows[T8Row].rotation, SegmentQuat{});
}

TEST(FootContactSolver, StandingPoseHangsFromTheLeftToe) {
    FootContactSolver solver;
    Frame setup;
    solveQuietly(solver, setup);
    Frame f;
    EXPECT_EQ(solveQuietly(solver, f), ""); // ankles parted from 0: no condition on the first update
    expectNear(f.poses[LeftToeRow].position, 0.1, AnchorY, 0);
    const SegmentVec3 pelvis = standingPelvis(0.1, AnchorY);
    expectNear(f.poses[PelvisRow].position, pelvis.x, pelvis.y, pelvis.z);
    expectNear(f.poses[RightToeRow].position, -0.1, AnchorY, 0);
    expectNear(f.poses[LeftFootRow].position, 0.1, AnchorY + 0.14, 0.07);
    // The upper legs keep their 3-degree offset against the pelvis, the lower legs 2 more.
    expectRotation(f.poses[LeftUpperLegRow].boneRotation, axisAngle(1, 0, 0, 3));
    expectRotation(f.poses[LeftLowerLegRow].boneRotation, axisAngle(1, 0, 0, 2));
    expectRotation(f.poses[LeftFootRow].boneRotation, axisAngle(1, 0, 0, -5));
    expectRotation(f.poses[PelvisRow].boneRotation, SegmentQuat{});
    expectRotation(f.poses[L5Row].boneRotation, SegmentQuat{});
}

// The left toe is held while the right leg swings forward and returns: the anchor and the pelvis
// stay put, and the support conditions are reported only while the ankles close in.
TEST(FootContactSolver, PlantedLeftToeWhileTheRightLegSwings) {
    FootContactSolver solver;
    Frame setup;
    solveQuietly(solver, setup);
    const SegmentVec3 pelvis = standingPelvis(0.1, AnchorY);
    const double swing[] = {5, 10, 15, 20, 25, 20, 15, 10, 5, 0};
    // Swung forward by 10 degrees or less the right heel is down again (the knee's backward offset
    // lowers the ankle more than the swing lifts it): both heels rest and condition 0 holds.
    const char* expectedLine[] = {"",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "Condition : 1\n",
                                  "Condition : 1\n",
                                  "Condition : 0\n",
                                  "Condition : 0\n",
                                  "Condition : 0\n"};
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE("swing " + std::to_string(swing[k]));
        Frame f;
        const SegmentQuat q = axisAngle(1, 0, 0, -swing[k]);
        f.toes(1, 0).rotate(RightUpperLegRow, q).rotate(RightLowerLegRow, q).rotate(RightFootRow, q);
        EXPECT_EQ(solveQuietly(solver, f), expectedLine[k]);
        expectNear(f.poses[LeftToeRow].position, 0.1, AnchorY, 0, 1e-6);
        expectNear(f.poses[PelvisRow].position, pelvis.x, pelvis.y, pelvis.z);
        // The right leg turns about the hip: its toe rises and moves forward.
        EXPECT_GE(f.poses[RightToeRow].position.z, -1e-6);
        if (swing[k] > 0) {
            EXPECT_LT(f.poses[RightToeRow].position.y, AnchorY);
        }
        // The swing shows up as the right upper leg's bone rotation against the pelvis.
        expectRotation(f.poses[RightUpperLegRow].boneRotation, axisAngle(1, 0, 0, 3 - swing[k]));
    }
    EXPECT_TRUE(solver.leftToeHeldLast());
    EXPECT_TRUE(solver.leftSupportedLast());
}

TEST(FootContactSolver, BothToesHeldKeepsTheSideLastHeldAlone) {
    FootContactSolver solver;
    Frame setup;
    solveQuietly(solver, setup);
    // Feet pitched toe-down lift both heels, so no support condition moves the anchor; turning the
    // pelvis about z swings one toe around the other on the floor.
    auto frame = [](int left, int right, double yaw) {
        Frame f;
        const SegmentQuat pitch = axisAngle(1, 0, 0, 20);
        f.toes(left, right).rotate(LeftFootRow, pitch).rotate(RightFootRow, pitch);
        f.rotate(PelvisRow, axisAngle(0, 0, 1, yaw));
        return f;
    };
    const double c30 = std::cos(30 * Deg), s30 = std::sin(30 * Deg);

    // Both flags from the start: the left toe is held.
    Frame a = frame(1, 1, 30);
    EXPECT_EQ(solveQuietly(solver, a), "");
    expectNear(a.poses[LeftToeRow].position, 0.1, AnchorY, 0, 1e-6);
    const SegmentVec3 right = a.poses[RightToeRow].position;
    expectNear(right, 0.1 - 0.2 * c30, AnchorY - 0.2 * s30, 0);

    // Only the right flag: the right toe is held where it was.
    Frame b = frame(0, 1, 0);
    EXPECT_EQ(solveQuietly(solver, b), "");
    EXPECT_FALSE(solver.leftToeHeldLast());
    expectNear(b.poses[RightToeRow].position, right.x, right.y, 0, 1e-6);
    expectNear(b.poses[LeftToeRow].position, right.x + 0.2, right.y, 0);

    // Both again: now the right toe stays and the left one swings.
    Frame c = frame(1, 1, -30);
    EXPECT_EQ(solveQuietly(solver, c), "");
    expectNear(c.poses[RightToeRow].position, right.x, right.y, 0, 1e-6);
    expectNear(c.poses[LeftToeRow].position, right.x + 0.2 * c30, right.y - 0.2 * s30, 0);
    EXPECT_FALSE(solver.leftToeHeldLast());
}

TEST(FootContactSolver, FreeToesFollowTheMeasuredMovement) {
    FootContactSolver solver;
    Frame setup;
    solveQuietly(solver, setup);

    // No flag: the side last held alone (left, from construction) moves by its measurement, whole
    // at the first update since the previous measurement is zero after set-up.
    Frame a;
    a.rows[LeftToeRow].position = {0.02f, -0.03f, 0.05f};
    a.rows[RightToeRow].position = {5, 5, 5}; // the other toe only follows the chain
    EXPECT_EQ(solveQuietly(solver, a), "");
    expectNear(a.poses[LeftToeRow].position, 0.12, AnchorY - 0.03, 0.05);
    expectNear(a.poses[RightToeRow].position, -0.08, AnchorY - 0.03, 0.05);

    // Measured below the floor: the lower toe is put on it. Both toes are equally low, so the
    // right one goes to the floor and the body rises with it; then both heels rest, the ankles
    // keep their spread and condition 0 holds the left toe where it was, on the floor.
    Frame b;
    b.rows[LeftToeRow].position = {0.02f, -0.03f, -0.1f};
    b.rows[RightToeRow].position = {5, 5, 5};
    EXPECT_EQ(solveQuietly(solver, b), "Condition : 0\n");
    expectNear(b.poses[LeftToeRow].position, 0.12, AnchorY - 0.03, 0);
    expectNear(b.poses[RightToeRow].position, -0.08, AnchorY - 0.03, 0);
}

TEST(FootContactSolver, ToeBendsOnlyWhenItsTipIsBelowTheFloor) {
    FootContactSolver solver;
    Frame setup;
    solveQuietly(solver, setup);

    Frame flat;
    flat.toes(1, 0);
    solveQuietly(solver, flat);
    expectRotation(flat.poses[LeftToeRow].boneRotation, SegmentQuat{}, 1e-9); // tip on the floor

    // The held left foot pitched toe-down by 30 degrees: the toe bends back up by as much.
    Frame pitched;
    pitched.toes(1, 0).rotate(LeftFootRow, axisAngle(1, 0, 0, 30));
    solveQuietly(solver, pitched);
    expectNear(pitched.poses[LeftToeRow].position, 0.1, AnchorY, 0, 1e-6);
    expectRotation(pitched.poses[LeftToeRow].boneRotation, axisAngle(1, 0, 0, -30), 1e-6);
    expectRotation(pitched.poses[RightToeRow].boneRotation, SegmentQuat{});
}

TEST(FootContactSolver, SpineIsInterpolatedBetweenPelvisAndT12) {
    struct Case {
        const char* name;
        SegmentQuat pelvis, t12, t8, l3;
    };
    const SegmentQuat id{};
    const Case cases[] = {
        {"equal", id, id, id, id},
        {"turned", id, axisAngle(0, 0, 1, 30), axisAngle(0, 0, 1, 37.5), axisAngle(0, 0, 1, 15)},
        {"bent", axisAngle(1, 0, 0, 10), axisAngle(1, 0, 0, 50), axisAngle(1, 0, 0, 60),
         axisAngle(1, 0, 0, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FootContactSolver solver;
        Frame setup;
        solveQuietly(solver, setup);
        Frame f;
        f.rotate(PelvisRow, c.pelvis).rotate(T12Row, c.t12);
        solveQuietly(solver, f);
        expectRotation(f.rows[T8Row].rotation, c.t8, 1e-6);
        expectRotation(f.rows[L3Row].rotation, c.l3, 1e-6);
        EXPECT_EQ(f.rows[NeckRow].rotation.w, f.rows[T8Row].rotation.w);
        EXPECT_EQ(f.rows[NeckRow].rotation.z, f.rows[T8Row].rotation.z);
        expectRotation(f.poses[L5Row].boneRotation, id);
        // T8's bone turns against T12's by the extra quarter of the interpolation.
        expectRotation(f.poses[T12Row].worldRotation, c.t12);
    }
}

TEST(FootContactSolver, NearlyEqualPelvisAndT12UseFixedWeights) {
    FootContactSolver solver;
    Frame setup;
    solveQuietly(solver, setup);
    Frame f;
    const SegmentQuat q3 = axisAngle(0, 0, 1, 1); // cosine of the half angle above 0.9999
    f.rotate(T12Row, q3);
    solveQuietly(solver, f);
    // Straight-line weights, not normalised.
    EXPECT_FLOAT_EQ(f.rows[T8Row].rotation.w, -0.25f + 1.25f * q3.w);
    EXPECT_FLOAT_EQ(f.rows[T8Row].rotation.z, 1.25f * q3.z);
    EXPECT_FLOAT_EQ(f.rows[L3Row].rotation.w, 0.5f + 0.5f * q3.w);
    EXPECT_FLOAT_EQ(f.rows[L3Row].rotation.z, 0.5f * q3.z);
}

// A shoulder follows the chest and takes only a bounded share of its own rotation.
TEST(FootContactSolver, ShouldersTakeABoundedShareOfTheirRotation) {
    FootContactSolver solver;
    Frame setup;
    solveQuietly(solver, setup);

    Frame neutral;
    solveQuietly(solver, neutral);
    expectRotation(neutral.rows[LeftShoulderRow].rotation, SegmentQuat{});
    expectRotation(neutral.rows[RightShoulderRow].rotation, SegmentQuat{});

    // A quarter turn about y is carried as an eighth of a turn for shoulders of length 0.15.
    Frame raised;
    raised.rotate(LeftShoulderRow, axisAngle(0, 1, 0, 90)).rotate(RightShoulderRow, axisAngle(0, 1, 0, 90));
    solveQuietly(solver, raised);
    expectRotation(raised.rows[LeftShoulderRow].rotation, axisAngle(0, 1, 0, 45), 1e-6);
    expectRotation(raised.rows[RightShoulderRow].rotation, axisAngle(0, 1, 0, 45), 1e-6);
    // The bone rotation of the upper arm is relative to the shoulder's world rotation.
    expectRotation(raised.poses[LeftShoulderRow].boneRotation, axisAngle(0, 1, 0, 45), 1e-6);

    // Under a turned chest the shoulder turns with it.
    Frame turned;
    const SegmentQuat chest = axisAngle(0, 0, 1, 30);
    turned.rotate(T12Row, axisAngle(0, 0, 1, 24)); // T8 = 1.25 x 24 = 30 degrees
    turned.rotate(LeftShoulderRow, chest);
    solveQuietly(solver, turned);
    expectRotation(turned.rows[LeftShoulderRow].rotation, chest, 1e-6);
}

TEST(FootContactSolver, RescaleFollowsNewLengthsAfterTheNextUpdate) {
    FootContactSolver solver;
    Frame setup;
    solveQuietly(solver, setup);
    const float heelScale = 0.07f / float(FootLength);

    BoneLengthTable longer = standardTable();
    putEntry(longer, "LeftFoot", 0, -0.28f, -0.14f);
    putEntry(longer, "LeftUpLeg", 0, 0, -0.9f);
    solver.requestRescale();
    solver.requestSetUp(); // a set-up first leaves the rescale pending
    Frame again;
    solveQuietly(solver, again);
    expectNear(solver.leftHeelVectorInFoot(), 0, 0, -0.08, 1e-7);

    Frame f(longer);
    solveQuietly(solver, f);
    const double heel = heelScale * 2 * FootLength;
    expectNear(solver.leftHeelVectorInFoot(), 0, 0, -heel, 1e-6);
    expectNear(solver.rightHeelVectorInFoot(), 0, 0, -heel, 1e-6);
    const std::vector<SegmentState>& s = solver.segmentStates();
    // The offsets' directions stay: the thigh keeps its 3-degree tilt at its new length.
    expectNear(s[LeftUpperLegRow].vector, 0, 0.9 * std::sin(3 * Deg), -0.9 * std::cos(3 * Deg));
    expectNear(s[RightUpperLegRow].vector, 0, 0.45 * std::sin(3 * Deg), -0.45 * std::cos(3 * Deg));
}

// Part of a calibration: the solver is asked to set up again and starts over from its anchors.
TEST(FootContactSolver, SetUpAgainReturnsTheAnchorsToTheirPlaces) {
    FootContactSolver solver;
    Frame setup;
    solveQuietly(solver, setup);
    for (int k = 0; k < 3; ++k) {
        Frame walk;
        walk.rows[LeftToeRow].position = {0.1f * (k + 1), -0.2f * (k + 1), 0.02f};
        solveQuietly(solver, walk);
    }
    solver.requestSetUp();
    Frame again;
    again.toes(1, 1);
    EXPECT_EQ(solveQuietly(solver, again), "");
    expectNear(again.poses[PelvisRow].position, 0, 0, 0, 0);
    Frame next;
    next.toes(1, 0);
    solveQuietly(solver, next);
    expectNear(next.poses[LeftToeRow].position, 0.1, AnchorY, 0, 1e-6);
}

// Degenerate rows give a finite pose, frame after frame.
TEST(FootContactSolver, DegenerateRowsGiveAFinitePose) {
    struct Case {
        const char* name;
        BoneLengthTable table;
        void (*shape)(Frame&);
        bool rescale;
    };
    BoneLengthTable zeroFoot = standardTable();
    putEntry(zeroFoot, "LeftFoot", 0, 0, 0);
    BoneLengthTable zeroToes = standardTable();
    putEntry(zeroToes, "LeftToeBase", 0, 0, 0);
    putEntry(zeroToes, "RightToeBase", 0, 0, 0);
    BoneLengthTable zeroShoulders = standardTable();
    putEntry(zeroShoulders, "LeftShoulder", 0, 0, 0);
    putEntry(zeroShoulders, "NeckLeftShoulder", 0, 0, 0);
    putEntry(zeroShoulders, "RightShoulder", -0.05f, 0, 0);
    putEntry(zeroShoulders, "NeckRightShoulder", 0, 0, 0);
    BoneLengthTable tenthShoulder = standardTable();
    putEntry(tenthShoulder, "LeftShoulder", 0.05f, 0, 0);
    putEntry(tenthShoulder, "RightShoulder", -0.05f, 0, 0);

    const Case cases[] = {
        {"no bone lengths at all", BoneLengthTable{}, [](Frame& f) { f.toes(1, 0); }, true},
        {"left foot of length zero, rescaled", zeroFoot, [](Frame& f) { f.toes(1, 0); }, true},
        {"toes of length zero, flat", zeroToes, [](Frame& f) { f.toes(1, 0); }, false},
        {"toes of length zero, pitched foot", zeroToes,
         [](Frame& f) { f.toes(1, 0).rotate(LeftFootRow, axisAngle(1, 0, 0, 40)); }, false},
        {"pelvis and T12 opposite", standardTable(),
         [](Frame& f) {
             f.rotate(PelvisRow, axisAngle(0, 0, 1, 20));
             const SegmentQuat q = axisAngle(0, 0, 1, 20);
             f.rotate(T12Row, {-q.w, -q.x, -q.y, -q.z});
         },
         false},
        {"shoulders of length 0 and 0.05", zeroShoulders,
         [](Frame& f) {
             f.rotate(LeftShoulderRow, axisAngle(0, 1, 0, 90))
                 .rotate(RightShoulderRow, axisAngle(0, 0, 1, 90));
         },
         false},
        {"shoulders of length 0.1 straight up", tenthShoulder,
         [](Frame& f) {
             f.rotate(LeftShoulderRow, axisAngle(1, 0, 0, 90))
                 .rotate(RightShoulderRow, axisAngle(1, 0, 0, 90));
         },
         false},
        {"zero quaternions", standardTable(),
         [](Frame& f) {
             for (SegmentRecord& r : f.rows)
                 r.rotation = {0, 0, 0, 0};
         },
         true},
        {"foot rotation that is not unit", standardTable(),
         [](Frame& f) {
             const SegmentQuat q = axisAngle(1, 0, 0, 90);
             const float s = std::sqrt(2.0f);
             f.toes(1, 0).rotate(LeftFootRow, {q.w * s, q.x * s, q.y * s, q.z * s});
         },
         false},
        {"toe measured far below the floor", standardTable(),
         [](Frame& f) {
             f.rows[LeftToeRow].position = {0, 0, -50};
         },
         false},
        {"broken samples", standardTable(),
         [](Frame& f) {
             const float nan = std::numeric_limits<float>::quiet_NaN();
             const float inf = std::numeric_limits<float>::infinity();
             f.rows[PelvisRow].rotation = {nan, 0, 0, 0};
             f.rows[T12Row].rotation = {1, inf, 0, 0};
             f.rows[LeftFootRow].rotation = {nan, nan, nan, nan};
             f.rows[LeftShoulderRow].rotation = {0, 0, nan, 1};
             f.rows[LeftToeRow].position = {nan, 0, 0};
             f.rows[RightToeRow].position = {0, -inf, 0};
             f.rows[RightLowerLegRow].length = nan;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FootContactSolver solver;
        Frame setup(c.table);
        c.shape(setup);
        solveQuietly(solver, setup);
        expectAllFinite(setup);
        if (c.rescale)
            solver.requestRescale();
        for (int k = 0; k < 4; ++k) {
            Frame f(c.table);
            c.shape(f);
            if (k % 2)
                f.toes(0, 1);
            solveQuietly(solver, f);
            expectAllFinite(f);
            for (const SegmentState& s : solver.segmentStates()) {
                EXPECT_TRUE(finite(s.vector)) << s.name;
                EXPECT_TRUE(finite(s.point)) << s.name;
                EXPECT_TRUE(finite(s.estimate)) << s.name;
            }
            EXPECT_TRUE(finite(solver.leftHeelVectorInFoot()));
            EXPECT_TRUE(finite(solver.rightHeelVectorInFoot()));
        }
    }
}

TEST(FootContactSolver, UnclampedToeSinesAreLimited) {
    // A foot quaternion of length sqrt(2) stretches the toe vector to twice its length below the
    // toe joint: the bend is limited to the quarter turn of a toe pointing straight down.
    FootContactSolver solver;
    Frame setup;
    solveQuietly(solver, setup);
    Frame f;
    const SegmentQuat q = axisAngle(1, 0, 0, 90);
    const float s = std::sqrt(2.0f);
    f.toes(1, 0).rotate(LeftFootRow, {q.w * s, q.x * s, q.y * s, q.z * s});
    solveQuietly(solver, f);
    EXPECT_EQ(f.poses[LeftToeRow].position.z, 0.0f);
    expectRotation(f.poses[LeftToeRow].boneRotation, axisAngle(1, 0, 0, -90), 1e-6);
}

TEST(FootContactSolver, OpposedPelvisAndT12GiveTheSameRotation) {
    FootContactSolver solver;
    Frame setup;
    solveQuietly(solver, setup);
    Frame f;
    const SegmentQuat q = axisAngle(0, 1, 0, 20);
    f.rotate(PelvisRow, q).rotate(T12Row, {-q.w, -q.x, -q.y, -q.z});
    solveQuietly(solver, f);
    expectRotation(f.rows[T8Row].rotation, q, 1e-6);
    expectRotation(f.rows[L3Row].rotation, q, 1e-6);
}

// A frame of broken samples leaves no trace: the solver goes on as if the previous frame's
// values had come again.
TEST(FootContactSolver, BrokenSamplesDoNotPoisonLaterFrames) {
    auto frame = [](double swing, bool broken) {
        Frame f;
        f.toes(1, 0)
            .rotate(RightUpperLegRow, axisAngle(1, 0, 0, swing))
            .rotate(PelvisRow, axisAngle(0, 0, 1, swing));
        f.rows[RightToeRow].position = {0.01f, 0.0f, float(swing) * 0.001f};
        if (broken) {
            f.rows[RightUpperLegRow].rotation.x = std::numeric_limits<float>::quiet_NaN();
            f.rows[PelvisRow].rotation.w = std::numeric_limits<float>::infinity();
            f.rows[RightToeRow].position.z = std::numeric_limits<float>::quiet_NaN();
            f.rows[LeftUpperLegRow].length = std::numeric_limits<float>::quiet_NaN();
        }
        return f;
    };
    FootContactSolver clean, hit;
    const double swings[] = {0, 5, 5, 10, 15};
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        Frame a = frame(swings[k], false);
        Frame b = frame(swings[k], k == 2);
        solveQuietly(clean, a);
        solveQuietly(hit, b);
        for (int i = 0; i < SegmentRowCount; ++i) {
            SCOPED_TRACE(a.poses[i].name);
            EXPECT_EQ(a.poses[i].position.x, b.poses[i].position.x);
            EXPECT_EQ(a.poses[i].position.y, b.poses[i].position.y);
            EXPECT_EQ(a.poses[i].position.z, b.poses[i].position.z);
            EXPECT_EQ(a.poses[i].boneRotation.w, b.poses[i].boneRotation.w);
            EXPECT_EQ(a.poses[i].boneRotation.x, b.poses[i].boneRotation.x);
            EXPECT_EQ(a.poses[i].boneRotation.y, b.poses[i].boneRotation.y);
            EXPECT_EQ(a.poses[i].boneRotation.z, b.poses[i].boneRotation.z);
            EXPECT_EQ(a.rows[i].rotation.w, b.rows[i].rotation.w);
        }
    }
}

} // namespace
