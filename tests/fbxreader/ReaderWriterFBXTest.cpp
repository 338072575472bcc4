/*
 * Tests of the FBX reader's entry point and helpers: option-word parsing, the axis matrix chosen
 * from a file's axis system, when a root counts as plain, where the axis transform and the
 * animation manager are placed, how bind matrices split a bone per skin, and how unreadable or
 * malformed files are reported. The tests write their input files into the working folder. They
 * swap the process-wide notify handler through NotifyCapture to read what the reader printed.
 */
#include "ReaderWriterFBX.h"
#include "FbxScene.h"
#include "FbxTestFiles.h"
#include "NotifyCapture.h"

#include <gtest/gtest.h>
#include <osg/MatrixTransform>
#include <osg/PositionAttitudeTransform>
#include <osgDB/Registry>

#include <fstream>

using RR = osgDB::ReaderWriter::ReadResult;

namespace {

// Places the three vectors as the rows of the upper-left 3x3 with no translation. Under OSG's
// row-vector order a point p maps to p.x*r0 + p.y*r1 + p.z*r2, so rows({1,0,0},{0,0,1},{0,-1,0})
// sends y to z and z to -y.
osg::Matrixd rows(const osg::Vec3d& r0, const osg::Vec3d& r1, const osg::Vec3d& r2) {
    return osg::Matrixd(r0.x(), r0.y(), r0.z(), 0, r1.x(), r1.y(), r1.z(), 0, r2.x(), r2.y(), r2.z(), 0, 0, 0,
                        0, 1);
}

// Fills an AxisSystem in the order up, front, coord, each axis index (0 to 2 in the cases below)
// followed by its sign of plus or minus one.
fbx::AxisSystem axes(int up, int upSign, int front, int frontSign, int coord, int coordSign) {
    fbx::AxisSystem a;
    a.upAxis = up;
    a.upAxisSign = upSign;
    a.frontAxis = front;
    a.frontAxisSign = frontSign;
    a.coordAxis = coord;
    a.coordAxisSign = coordSign;
    return a;
}

} // namespace

// Besides the class name and extension, the test checks that the registry hands back an instance
// of this very class for "fbx". It also checks that exactly three options are advertised while
// ZUp, which the parser honours, is not among them.
TEST(ReaderWriterFBX, DeclaresFormatAndIsRegistered) {
    osg::ref_ptr<ReaderWriterFBX> rw = new ReaderWriterFBX;
    EXPECT_STREQ(rw->className(), "FBX reader/writer");
    EXPECT_TRUE(rw->acceptsExtension("fbx"));
    const auto& opts = rw->supportedOptions();
    EXPECT_EQ(opts.size(), 3u);
    EXPECT_EQ(opts.count("UseFbxRoot"), 1u);
    EXPECT_EQ(opts.count("ZUp"), 0u); // read but not advertised
    osgDB::ReaderWriter* registered = osgDB::Registry::instance()->getReaderWriterForExtension("fbx");
    ASSERT_NE(registered, nullptr);
    EXPECT_NE(dynamic_cast<ReaderWriterFBX*>(registered), nullptr);
}

// Words are split on any whitespace, including tab, newline, carriage return, vertical tab and
// form feed. A word counts only on an exact, case-sensitive whole-word match, so lower-case
// spellings, a trailing comma or semicolon and two words run together set nothing. A word given
// twice is harmless.
TEST(ReaderWriterFBX, ParsesOptionWords) {
    struct Case {
        const char* text;
        bool useFbxRoot, lightmap, tessellate, zUp;
    } cases[] = {
        {"UseFbxRoot ZUp", true, false, false, true},
        {"  ZUp\t\tTessellatePolygons\nLightmapTextures UseFbxRoot", true, true, true, true},
        {"zup usefbxroot ZUp, UseFbxRoot;", false, false, false, false},
        {"\rZUp\v\fUseFbxRoot\r\n", true, false, false, true},
        {"ZUpUseFbxRoot LightmapTextures", false, true, false, false},
        {"", false, false, false, false},
    };
    for (const Case& c : cases) {
        osg::ref_ptr<osgDB::Options> o = new osgDB::Options(c.text);
        FbxReadOptions f = parseFbxReadOptions(o.get());
        EXPECT_EQ(f.useFbxRoot, c.useFbxRoot) << c.text;
        EXPECT_EQ(f.lightmapTextures, c.lightmap) << c.text;
        EXPECT_EQ(f.tessellatePolygons, c.tessellate) << c.text;
        EXPECT_EQ(f.zUp, c.zUp) << c.text;
    }
    // A null options pointer is accepted and yields the same all-false result as an empty string.
    FbxReadOptions none = parseFbxReadOptions(nullptr);
    EXPECT_FALSE(none.useFbxRoot || none.zUp || none.lightmapTextures || none.tessellatePolygons);
}

// Convert is expected false only for the Y-up, front +Z, right-handed file read without ZUp. In
// the left-handed case only the coord sign differs from the first case, and the expected second
// row flips sign with it.
TEST(ReaderWriterFBX, AxisConversionTable) {
    struct Case {
        fbx::AxisSystem a;
        bool zUp;
        bool convert;
        osg::Matrixd m;
    };
    const double s = -1; // positive up sign
    const Case cases[] = {
        // Worked cases.
        {axes(1, 1, 2, 1, 0, 1), true, true, rows({1, 0, 0}, {0, 0, 1}, {0, -1, 0})},
        {axes(1, 1, 2, 1, 0, -1), true, true, rows({1, 0, 0}, {0, 0, -1}, {0, -1, 0})}, // left-handed
        {axes(2, 1, 1, -1, 0, 1), true, true, rows({1, 0, 0}, {0, -1, 0}, {0, 0, -1})},
        {axes(2, 1, 1, -1, 0, 1), false, true, rows({1, 0, 0}, {0, 0, 1}, {0, -1, 0})},
        {axes(1, 1, 2, -1, 0, -1), false, true, rows({1, 0, 0}, {0, -1, 0}, {0, 0, -1})},
        {axes(1, 1, 2, 1, 0, 1), false, false, osg::Matrixd()},
        // Every row of the table, up sign positive, right-handed.
        {axes(0, 1, 2, 1, 1, 1), true, true, rows({0, s, 0}, {-s, 0, 0}, {0, 0, -1})},
        {axes(0, 1, 1, 1, 2, 1), false, true, rows({0, s, 0}, {-s, 0, 0}, {0, 0, 1})},
        // A negative up sign flips s.
        {axes(1, -1, 2, 1, 0, 1), false, true, rows({1, 0, 0}, {0, 1, 0}, {0, 0, -1})},
        {axes(2, -1, 1, 1, 0, 1), true, true, rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1})},
    };
    // The case index is streamed with each failure so a mismatch names its row; the matrix is
    // compared only where conversion is expected, so the identity given for the no-conversion case
    // is never checked.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        bool convert = false;
        osg::Matrixd m = fbxAxisConversion(c.a, c.zUp, convert);
        EXPECT_EQ(convert, c.convert) << i;
        if (c.convert) {
            EXPECT_EQ(m, c.m) << i;
        }
    }
}

// A plain Group and a default MatrixTransform or PositionAttitudeTransform pass. A Geode fails, as
// does a translated or scaled transform. A state set with a mode set fails, and so does any update
// callback.
TEST(ReaderWriterFBX, PlainRootGroups) {
    osg::ref_ptr<osg::Group> plain = new osg::Group;
    EXPECT_TRUE(isPlainRootGroup(plain.get()));
    osg::ref_ptr<osg::Group> withState = new osg::Group;
    withState->getOrCreateStateSet();
    EXPECT_TRUE(isPlainRootGroup(withState.get())); // an empty state set compares equal
    withState->getOrCreateStateSet()->setMode(GL_NORMALIZE, osg::StateAttribute::ON);
    EXPECT_FALSE(isPlainRootGroup(withState.get()));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    EXPECT_FALSE(isPlainRootGroup(geode.get()));
    osg::ref_ptr<osg::MatrixTransform> identity = new osg::MatrixTransform;
    EXPECT_TRUE(isPlainRootGroup(identity.get()));
    osg::ref_ptr<osg::MatrixTransform> moved = new osg::MatrixTransform(osg::Matrixd::translate(1, 0, 0));
    EXPECT_FALSE(isPlainRootGroup(moved.get()));
    osg::ref_ptr<osg::PositionAttitudeTransform> unscaled = new osg::PositionAttitudeTransform;
    EXPECT_TRUE(isPlainRootGroup(unscaled.get()));
    osg::ref_ptr<osg::PositionAttitudeTransform> pat = new osg::PositionAttitudeTransform;
    pat->setScale(osg::Vec3d(2, 2, 2));
    EXPECT_FALSE(isPlainRootGroup(pat.get()));
    osg::ref_ptr<osg::Group> animated = new osg::Group;
    animated->setUpdateCallback(new osgAnimation::BasicAnimationManager);
    EXPECT_FALSE(isPlainRootGroup(animated.get()));
}

TEST(ReaderWriterFBX, AxisConversionAndAnimationManagerPlacement) {
    const osg::Matrixd m = rows({1, 0, 0}, {0, 0, 1}, {0, -1, 0});
    // A transform root takes M into its own matrix.
    osg::ref_ptr<osg::MatrixTransform> mt = new osg::MatrixTransform(osg::Matrixd::translate(1, 2, 3));
    // A MatrixTransform root is returned itself with M multiplied on the right of its matrix, so
    // under row-vector order the translation (1,2,3) is applied first and the axis change after
    // it.
    osg::ref_ptr<osg::Node> r = applyAxisConversion(mt.get(), m, true);
    EXPECT_EQ(r.get(), mt.get());
    EXPECT_EQ(mt->getMatrix(), osg::Matrixd::translate(1, 2, 3) * m);

    // With UseFbxRoot a plain group's children move under the new transform.
    osg::ref_ptr<osg::Group> g = new osg::Group;
    g->addChild(new osg::Group);
    g->addChild(new osg::Group);
    // A plain group gives way to a new MatrixTransform holding exactly M and taking over the
    // group's children in their order; the first child is the same node, not a copy.
    r = applyAxisConversion(g.get(), m, true);
    auto* t = dynamic_cast<osg::MatrixTransform*>(r.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getMatrix(), m);
    EXPECT_EQ(t->getNumChildren(), 2u);
    EXPECT_EQ(t->getChild(0), g->getChild(0));

    // A root that already has an update callback goes under a new group carrying the manager;
    // with UseFbxRoot that group, and the manager with it, stays.
    osg::ref_ptr<osg::Group> root = new osg::Group;
    root->getOrCreateStateSet()->setMode(GL_NORMALIZE, osg::StateAttribute::ON);
    root->setUpdateCallback(new osg::NodeCallback);
    osg::ref_ptr<osgAnimation::BasicAnimationManager> manager = new osgAnimation::BasicAnimationManager;
    // The root already has a NodeCallback, so the manager is not put on it: a new wrapping group
    // is returned with the manager as its update callback.
    osg::ref_ptr<osg::Node> top = installAnimationManager(root.get(), manager.get());
    ASSERT_NE(top.get(), root.get());
    EXPECT_EQ(top->getUpdateCallback(), manager.get());
    // The wrapper has an update callback and so is not plain; the conversion therefore goes on a
    // new transform above it, giving the chain transform, wrapper with manager, original root.
    r = applyAxisConversion(top.get(), m, true);
    t = dynamic_cast<osg::MatrixTransform*>(r.get());
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->getNumChildren(), 1u);
    EXPECT_EQ(t->getChild(0), top.get());
    EXPECT_EQ(t->getChild(0)->getUpdateCallback(), manager.get());
    EXPECT_EQ(t->getChild(0)->asGroup()->getChild(0), root.get());

    // A root without callback takes the manager itself; no manager, no change.
    osg::ref_ptr<osg::Group> bare = new osg::Group;
    // The manager is set as the bare root's own update callback, and the same node comes back.
    EXPECT_EQ(installAnimationManager(bare.get(), manager.get()).get(), bare.get());
    EXPECT_EQ(bare->getUpdateCallback(), manager.get());
    osg::ref_ptr<osg::Group> still = new osg::Group;
    EXPECT_EQ(installAnimationManager(still.get(), nullptr).get(), still.get());
    EXPECT_EQ(still->getUpdateCallback(), nullptr);
}

TEST(ReaderWriterFBX, BindMatricesSplitBonesPerSkin) {
    fbx::Scene scene;
    fbx::Document doc;
    doc.root().addChild("Objects");
    fbx::Error err;
    ASSERT_TRUE(scene.build(std::move(doc), err));
    // Stand-ins for FBX bone nodes: only their identity and name matter here.
    fbx::Node el1("Model"), el2("Model"), el3("Model");
    fbx::Model arm(scene, &el1, 1, "Arm", "LimbNode");
    fbx::Model leg(scene, &el2, 2, "Leg", "LimbNode");
    fbx::Model lost(scene, &el3, 3, "Lost", "LimbNode");

    osg::ref_ptr<osgAnimation::Bone> armBone = new osgAnimation::Bone("Arm");
    osg::ref_ptr<osgAnimation::Bone> legBone = new osgAnimation::Bone("Leg");
    osg::ref_ptr<osgAnimation::Bone> taken = new osgAnimation::Bone("Leg_0");
    BoneNodeMap bones{{&arm, armBone}, {&leg, legBone}}; // "Lost" has no bone
    // "Leg_0" is already a bone name.
    fbx::Node el4("Model");
    fbx::Model legZero(scene, &el4, 4, "Leg_0", "LimbNode");
    bones[&legZero] = taken;

    osg::ref_ptr<osgAnimation::RigGeometry> rigs[3] = {
        new osgAnimation::RigGeometry, new osgAnimation::RigGeometry, new osgAnimation::RigGeometry};
    // Sorting by address fixes an order among the skins; the expectations below assume the
    // lowest-addressed rig keeps the original bone name and its matrix.
    std::sort(std::begin(rigs), std::end(rigs),
              [](const auto& a, const auto& b) { return a.get() < b.get(); });
    for (auto& r : rigs) {
        r->setInfluenceMap(new osgAnimation::VertexInfluenceMap);
        (*r->getInfluenceMap())["Arm"].setName("Arm");
        (*r->getInfluenceMap())["Leg"].setName("Leg");
    }
    const osg::Matrixd A = osg::Matrixd::translate(1, 0, 0), B = osg::Matrixd::translate(2, 0, 0);
    // Arm is bound in all three skins (A, B, B), Leg in two (A, B), and Lost in one although the
    // bone map has no entry for it.
    BindMatrixMap binds;
    binds[{&arm, rigs[0].get()}] = A;
    binds[{&arm, rigs[1].get()}] = B;
    binds[{&arm, rigs[2].get()}] = B;
    binds[{&leg, rigs[0].get()}] = A;
    binds[{&leg, rigs[1].get()}] = B;
    binds[{&lost, rigs[0].get()}] = A;

    // The standard handler is put back right after the call, so only output from applyBindMatrices
    // lands in the capture.
    auto capture = NotifyCapture::install();
    applyBindMatrices(binds, bones);
    osg::setNotifyHandler(new osg::StandardNotifyHandler);

    // Each skin after the first gets a new child bone with the next free _N suffix, even where its
    // matrix equals another skin's, as rigs 1 and 2 both use B. The new bone carries its own
    // update callback. That skin's influence entry is renamed to match in both key and name, while
    // rig 0 keeps "Arm".
    EXPECT_EQ(armBone->getInvBindMatrixInSkeletonSpace(), A);
    ASSERT_EQ(armBone->getNumChildren(), 2u);
    auto* a0 = dynamic_cast<osgAnimation::Bone*>(armBone->getChild(0));
    auto* a1 = dynamic_cast<osgAnimation::Bone*>(armBone->getChild(1));
    ASSERT_TRUE(a0 && a1);
    EXPECT_EQ(a0->getName(), "Arm_0");
    EXPECT_EQ(a1->getName(), "Arm_1");
    EXPECT_EQ(a1->getInvBindMatrixInSkeletonSpace(), B);
    EXPECT_NE(a0->getUpdateCallback(), nullptr);
    EXPECT_EQ(rigs[1]->getInfluenceMap()->count("Arm"), 0u);
    EXPECT_EQ(rigs[1]->getInfluenceMap()->at("Arm_0").getName(), "Arm_0");
    EXPECT_EQ(rigs[2]->getInfluenceMap()->count("Arm_1"), 1u);
    EXPECT_EQ(rigs[0]->getInfluenceMap()->count("Arm"), 1u);

    // Leg has two skins and so one extra bone; the expected name skips an index already used by
    // another bone in the map, not only by Leg's children.
    ASSERT_EQ(legBone->getNumChildren(), 1u);
    EXPECT_EQ(legBone->getChild(0)->getName(), "Leg_1"); // "Leg_0" is taken
    // A bound model with no bone is reported by name through the notify stream.
    EXPECT_TRUE(capture->contains("No bone found for \"Lost\""));
}

// Only the notify text is checked, not whether readNode returns a node: a file that still reads
// but breaks the record layout must leave a warning with the reader's "FBX: " prefix and the word
// "malformed".
TEST(ReaderWriterFBX, AMalformedFileThatStillReadsIsReportedAsAWarning) {
    using namespace fbxtest;
    ReaderWriterFBX rw;
    // A record whose nested list lacks its closing null record, as some exporters write.
    Rec child{"Child", encodeProp('I', le<int32_t>(1)), 1, {}, true};
    Rec parent{"Parent", "", 0, {child}, false};
    {
        std::ofstream f("unterminated.fbx", std::ios::binary);
        // The second top-level record follows the unterminated parent, and both files are written
        // at version 7400.
        f << binaryFile({parent, Rec{"Next", encodeProp('I', le<int32_t>(2)), 1, {}, true}}, 7400);
    }
    auto capture = NotifyCapture::install();
    rw.readNode("unterminated.fbx", nullptr);
    EXPECT_TRUE(capture->contains("FBX: ")) << capture->text;
    EXPECT_TRUE(capture->contains("malformed")) << capture->text;

    // A well-formed file says nothing of the kind.
    parent.nullAfterChildren = true;
    {
        std::ofstream f("terminated.fbx", std::ios::binary);
        f << binaryFile({parent}, 7400);
    }
    // install makes a fresh capture, so quiet starts with empty text and sees only the second
    // read.
    auto quiet = NotifyCapture::install();
    rw.readNode("terminated.fbx", nullptr);
    EXPECT_FALSE(quiet->contains("malformed")) << quiet->text;
}

TEST(ReaderWriterFBX, ReadFailures) {
    ReaderWriterFBX rw;
    // The extension is checked before the file is looked for: model.obj is absent too, yet gets
    // FILE_NOT_HANDLED rather than FILE_NOT_FOUND.
    EXPECT_EQ(rw.readNode("model.obj", nullptr).status(), RR::FILE_NOT_HANDLED);
    EXPECT_EQ(rw.readNode("missing.fbx", nullptr).status(), RR::FILE_NOT_FOUND);
    // Capital letters in the extension are accepted: the file is looked for.
    EXPECT_EQ(rw.readNode("missing.FBX", nullptr).status(), RR::FILE_NOT_FOUND);
    {
        std::ofstream f("notfbx.fbx");
        f << "this is not an FBX file\n";
    }
    // An existing file of the right extension but foreign content fails with a message and no
    // node, not with FILE_NOT_HANDLED.
    RR r = rw.readNode("notfbx.fbx", nullptr);
    EXPECT_EQ(r.status(), RR::ERROR_IN_READING_FILE);
    EXPECT_FALSE(r.message().empty());
    EXPECT_EQ(r.getNode(), nullptr);
}
