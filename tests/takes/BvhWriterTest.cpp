// The BVH writer on its own: angles, positions, the header of a model's hierarchy, a short
// hierarchy, and the writer's file life.
#include "BvhWriter.h"

#include "ExportFiles.h"
#include "ExportMath.h"
#include "ReplayModel.h"

#include <QFile>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Degrees are turned into radians here because osg::Quat takes its angle in radians. For example,
// about(30, {0, 0, 1}) is a turn of pi/6 about Z.
constexpr double Pi = 3.141592653589793;

osg::Quat about(double degrees, const osg::Vec3d& axis) {
    return osg::Quat(degrees * Pi / 180.0, axis);
}

} // namespace

// eulerZXY fills its output array in the order Z, X, Y, in degrees. Each case gives the one angle
// its single-axis turn should show and expects 0 on the other two channels.
TEST(BvhWriterAngles, SingleTurnsComeOutOnTheirOwnChannel) {
    struct Case {
        osg::Quat q;
        float z, x, y;
    };
    // The all-zero quaternion and the one with a NaN component are expected to give zero angles,
    // not NaN. The unnormalised case is scaled by 2: its half angle is pi/12, so its turn is 30
    // degrees about Z.
    const Case cases[] = {
        {about(30, {0, 0, 1}), 30, 0, 0},
        {about(-45, {1, 0, 0}), 0, -45, 0},
        {about(60, {0, 1, 0}), 0, 0, 60},
        {osg::Quat(0, 0, 0, 0), 0, 0, 0},
        {osg::Quat(), 0, 0, 0},
        // Not normalised: the turn is the same.
        {osg::Quat(0, 0, 2 * std::sin(Pi / 12), 2 * std::cos(Pi / 12)), 30, 0, 0},
        {osg::Quat(std::nan(""), 0, 0, 1), 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.q.x() << " " << c.q.y() << " " << c.q.z() << " " << c.q.w());
        float a[3];
        BvhWriter::eulerZXY(c.q, a);
        EXPECT_NEAR(a[0], c.z, 1e-4);
        EXPECT_NEAR(a[1], c.x, 1e-4);
        EXPECT_NEAR(a[2], c.y, 1e-4);
    }
}

// The angles are checked by rebuilding a rotation from them, not by comparing quaternions. q and
// -q are the same turn, so the test compares where both rotations send one probe vector.
TEST(BvhWriterAngles, AnglesRebuildTheRotation) {
    for (int i = 0; i < 50; ++i) {
        const osg::Quat q =
            ReplayModel::boneTurn(size_t(i), i * 0.37) * ReplayModel::boneTurn(size_t(i + 1), i * 0.11);
        float a[3];
        BvhWriter::eulerZXY(q, a);
        // Z X Y: rotate about Y, then X, then Z (matrix Rz * Rx * Ry on column vectors).
        const osg::Quat rebuilt = about(a[2], {0, 1, 0}) * about(a[1], {1, 0, 0}) * about(a[0], {0, 0, 1});
        const osg::Vec3d probe(0.3, -0.5, 0.8);
        EXPECT_NEAR((rebuilt * probe - q * probe).length(), 0.0, 1e-4) << i;
    }
}

// The nudge e grows to about 2e-6 and leaves the quaternion slightly unnormalised. Each case must
// still give finite angles and an X angle within 0.01 degrees of 90.
TEST(BvhWriterAngles, NeverNaNAtTheStraightUpTurn) {
    // Quaternions at 90 degrees about X, where rounding can carry the sine past 1.
    int beyondOne = 0;
    for (int i = 0; i < 2000; ++i) {
        const double e = i * 1e-9;
        const osg::Quat q(std::sin(Pi / 4) + e, e * 0.5, -e, std::cos(Pi / 4) - e * 0.25);
        double m[3][3];
        ExportMath::rotationMatrix(q, m);
        if (m[2][1] > 1.0)
            ++beyondOne;
        float a[3];
        BvhWriter::eulerZXY(q, a);
        for (float v : a)
            ASSERT_TRUE(std::isfinite(v)) << i;
        EXPECT_NEAR(a[1], 90.0f, 0.01f);
    }
    // beyondOne is only recorded in the test output, not asserted. Whether the sine passes 1
    // depends on floating-point rounding.
    RecordProperty("rotations whose sine passed 1", beyondOne);
}

// An x component of 1e-10 would give matrix elements of roughly 2e-10. The test expects both to
// come out as exactly 0, and so an X angle of exactly 0.
TEST(BvhWriterAngles, TinyMatrixElementsAreExactZeros) {
    double m[3][3];
    ExportMath::rotationMatrix(osg::Quat(1e-10, 0, 0, 1), m);
    EXPECT_EQ(m[2][1], 0.0);
    EXPECT_EQ(m[1][2], 0.0);
    float a[3];
    BvhWriter::eulerZXY(osg::Quat(1e-10, 0, 0, 1), a);
    EXPECT_EQ(a[1], 0.0f);
}

// From (1, 2, 3) the output is (20, 60, -40): file x is x*20, file y is z*20, file z is -y*20.
// Non-finite inputs become 0, so (NaN, inf, 1) gives (0, 20, 0).
TEST(BvhWriterPositions, YUpAndScaled) {
    const float p[3] = {1.0f, 2.0f, 3.0f};
    double out[3];
    BvhWriter::filePosition(p, out);
    EXPECT_DOUBLE_EQ(out[0], 20.0);
    EXPECT_DOUBLE_EQ(out[1], 60.0);
    EXPECT_DOUBLE_EQ(out[2], -40.0);
    const float bad[3] = {std::nanf(""), INFINITY, 1.0f};
    BvhWriter::filePosition(bad, out);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 20.0);
    EXPECT_EQ(out[2], 0.0);
}

// appendFixed writes six decimals, rounding the last one (1/60 gives 0.016667), and writes
// 0.000000 for NaN.
TEST(BvhWriterNumbers, SixDecimalsWithAPoint) {
    const std::pair<double, const char*> cases[] = {
        {1.0 / 30, "0.033333"}, {1.0 / 60, "0.016667"},     {-2.5, "-2.500000"},
        {0, "0.000000"},        {std::nan(""), "0.000000"}, {123456.1234567, "123456.123457"}};
    for (const auto& [v, text] : cases) {
        std::string s;
        ExportMath::appendFixed(s, v);
        EXPECT_EQ(s, text);
    }
}

namespace {

// Bones the model lacks are skipped rather than added. Each joint is given a frame time of 1/30 s
// and the requested frame count.
void addAll(BvhWriter& writer, ActorModel* model, int frames) {
    for (const std::string& bone : BoneNames) {
        if (!model->findBone(bone))
            continue;
        BoneFrame f;
        f.name = bone;
        writer.addJoint(model, f, 1.0 / 30, frames);
    }
}

} // namespace

TEST(BvhWriterFile, OffsetsAreTheRestPositionsAgainstTheParentInTheFile) {
    osg::ref_ptr<ActorModel> model = ReplayModel::build({0.1, ""});
    BvhWriter writer;
    ASSERT_TRUE(writer.open("offsets"));
    EXPECT_EQ(writer.filePath(), "offsets.bvh");
    addAll(writer, model.get(), 3);
    ASSERT_TRUE(writer.headerWritten());
    EXPECT_TRUE(writer.close());
    const std::string text = ExportFiles::readAll("offsets.bvh");
    // Spine3 stands three spine steps above Spine; Head three above Spine3; the legs hang from
    // Spine1, which rests where Spine does plus one step; the shoulders from Neck.
    auto offsetAfter = [&](const std::string& joint) {
        // The added 7 skips the text "OFFSET " itself, so the returned substring is the three
        // numbers up to the end of that line.
        const size_t at = text.find(joint + "\n");
        const size_t offset = text.find("OFFSET ", at) + 7;
        return text.substr(offset, text.find('\n', offset) - offset);
    };
    // Three spine steps giving 6 means one step is 2 file units. The Hips root offset of 20 is
    // likewise in file units.
    EXPECT_EQ(offsetAfter("JOINT Spine3"), "0.000000 0.000000 6.000000");
    EXPECT_EQ(offsetAfter("JOINT Head"), "0.000000 0.000000 6.000000");
    EXPECT_EQ(offsetAfter("JOINT LeftShoulder"), "0.600000 0.000000 3.600000");
    EXPECT_EQ(offsetAfter("JOINT LeftUpLeg"), "2.000000 0.000000 -2.400000");
    EXPECT_EQ(offsetAfter("ROOT Hips"), "0.000000 0.000000 20.000000");
}

// With RightHand missing, the hierarchy is never complete, so no header is written. The Hips frame
// then produces no output, close reports failure, and the file reads back empty.
TEST(BvhWriterFile, AShortHierarchyWritesNoHeaderAndIsNotComplete) {
    ReplayModel::Options o;
    o.duration = 0.1;
    o.missingBone = "RightHand";
    osg::ref_ptr<ActorModel> model = ReplayModel::build(o);
    BvhWriter writer;
    ASSERT_TRUE(writer.open("short"));
    addAll(writer, model.get(), 3);
    EXPECT_FALSE(writer.headerWritten());
    BoneFrame hips;
    hips.name = "Hips";
    writer.writeFrame(hips);
    EXPECT_FALSE(writer.close());
    EXPECT_EQ(ExportFiles::readAll("short.bvh"), "");
}

// This test covers three file cases in turn: an older, longer file is replaced; a writer destroyed
// without close removes its file; and open into a folder that does not exist fails and leaves the
// writer closed.
TEST(BvhWriterFile, ReplacesAnOldFileAndDeletesAnUnfinishedOne) {
    {
        QFile old(QStringLiteral("again.bvh"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older export that is longer than the new header will ever be ...");
    }
    osg::ref_ptr<ActorModel> model = ReplayModel::build({0.1, ""});
    {
        BvhWriter writer;
        ASSERT_TRUE(writer.open("again"));
        addAll(writer, model.get(), 1);
        ASSERT_TRUE(writer.close());
    }
    // rfind with position 0 only matches at the start, so this checks that the new file begins
    // with the header and none of the old text comes before it.
    EXPECT_EQ(ExportFiles::readAll("again.bvh").rfind("HIERARCHY\n", 0), 0u);
    {
        BvhWriter writer;
        ASSERT_TRUE(writer.open("unfinished"));
        addAll(writer, model.get(), 1);
    }
    EXPECT_FALSE(QFile::exists(QStringLiteral("unfinished.bvh")));
    BvhWriter writer;
    EXPECT_FALSE(writer.open("no/such/folder/x"));
    EXPECT_FALSE(writer.isOpen());
    EXPECT_FALSE(writer.close());
}

// The bones between a joint and its parent in the file (Spine1 and Spine2 below Spine3, Spine4 and
// Neck below Head and the shoulders, Spine1 above the legs) write nothing themselves; their turns,
// given ahead of the joints, join each joint below them. Bones beyond the file's joints (the toes)
// write nothing either.
TEST(BvhWriterFile, TurnsOfTheBonesBetweenJointsJoinTheJointsBelowThem) {
    osg::ref_ptr<ActorModel> model = ReplayModel::build({0.1, ""});
    BvhWriter writer;
    ASSERT_TRUE(writer.open("between"));
    addAll(writer, model.get(), 1);
    ASSERT_TRUE(writer.headerWritten());
    // The between bones and the toe get distinct single-axis turns, so any that wrongly joins a
    // joint changes that joint's angles.
    const std::map<std::string, osg::Quat> turns = {{"Spine1", about(20, {1, 0, 0})},
                                                    {"Spine2", about(-15, {0, 1, 0})},
                                                    {"Spine4", about(10, {0, 0, 1})},
                                                    {"Neck", about(25, {1, 0, 0})},
                                                    {"LeftToeBase", about(40, {1, 0, 0})}};
    for (const auto& [bone, q] : turns) {
        BoneFrame f;
        f.name = bone;
        f.rotation = q;
        writer.writeFrame(f);
    }
    std::map<std::string, osg::Quat> own;
    for (size_t i = 0; i < BoneNames.size(); ++i) {
        BoneFrame f;
        f.name = BoneNames[i];
        // Hips keeps the identity turn, and every other bone gets its own turn from boneTurn. own
        // keeps each one for building the expected angles.
        f.rotation = i == 0 ? osg::Quat() : ReplayModel::boneTurn(i, 0.7);
        own[f.name] = f.rotation;
        writer.writeFrame(f);
    }
    ASSERT_TRUE(writer.close());
    const ExportFiles::Bvh bvh = ExportFiles::parseBvh(ExportFiles::readAll("between.bvh"));
    // One frame line has 57 values: the root's 6 channels plus 3 angles for each of the 17 joints.
    // Joint j's angles therefore start at index 6 + 3j.
    ASSERT_EQ(bvh.lines.size(), 1u);
    ASSERT_EQ(bvh.lines[0].size(), 57u);
    // Hierarchy order of the joints and what each carries: its own turn, then those of the bones
    // between it and its parent in the file, nearest first.
    const std::pair<const char*, std::vector<std::string>> expected[] = {
        {"Spine", {}},
        {"Spine3", {"Spine2", "Spine1"}},
        {"Head", {"Neck", "Spine4"}},
        {"LeftShoulder", {"Neck", "Spine4"}},
        {"LeftArm", {}},
        {"LeftForeArm", {}},
        {"LeftHand", {}},
        {"RightShoulder", {"Neck", "Spine4"}},
        {"RightArm", {}},
        {"RightForeArm", {}},
        {"RightHand", {}},
        {"LeftUpLeg", {"Spine1"}},
        {"LeftLeg", {}},
        {"LeftFoot", {}},
        {"RightUpLeg", {"Spine1"}},
        {"RightLeg", {}},
        {"RightFoot", {}}};
    for (size_t j = 0; j < 17; ++j) {
        const auto& [joint, chain] = expected[j];
        SCOPED_TRACE(joint);
        // The joint's own turn is taken first, then each between bone's turn in chain order. Under
        // OSG's product order that is also the order in which they are applied.
        osg::Quat r = own.at(joint);
        for (const std::string& bone : chain)
            r = r * turns.at(bone);
        float angles[3];
        BvhWriter::eulerZXY(r, angles);
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(std::stod(bvh.lines[0][6 + 3 * j + size_t(a)]), angles[a], 1e-5);
    }
}
