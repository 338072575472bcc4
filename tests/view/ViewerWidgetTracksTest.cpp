// Foot tracks, centre-of-gravity markers, name labels and movement marks of the 3D view.
#include "ViewerWidget.h"

#include <QApplication>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <osg/AutoTransform>
#include <osg/CullFace>
#include <osg/Geode>
#include <osg/MatrixTransform>
#include <osg/ShapeDrawable>
#include <osgText/Text>

namespace {

// The fixture builds a fresh widget for each test, so every group starts empty, plus two distinct
// skeletons whose names differ because their addresses differ.
struct Tracks : ::testing::Test {
    std::unique_ptr<ViewerWidget> viewer = std::make_unique<ViewerWidget>();
    osg::ref_ptr<osgAnimation::Skeleton> first = new osgAnimation::Skeleton;
    osg::ref_ptr<osgAnimation::Skeleton> second = new osgAnimation::Skeleton;

    // Returns the left line (which = 0) or the right line (which = 1) of a skeleton's foot track,
    // or null when the skeleton has no track. It relies on the layout checked below: a single
    // Geode child holding the two geometries in that order.
    osg::Geometry* line(osgAnimation::Skeleton* skeleton, int which) {
        osg::MatrixTransform* track = viewer->findFootTrack(skeleton);
        if (!track)
            return nullptr;
        return track->getChild(0)->asGeode()->getDrawable(which)->asGeometry();
    }
    // Copies the vertices out so whole tracks can be compared with EXPECT_EQ. The cast assumes the
    // track stores a Vec3Array.
    static std::vector<osg::Vec3f> points(osg::Geometry* g) {
        auto* a = static_cast<osg::Vec3Array*>(g->getVertexArray());
        return std::vector<osg::Vec3f>(a->begin(), a->end());
    }
    // Gives the vertex count drawn by the only primitive set. The tests compare it with the array
    // size to check that drawing follows every append and clear.
    static int drawCount(osg::Geometry* g) {
        return static_cast<osg::DrawArrays*>(g->getPrimitiveSet(0))->getCount();
    }
    // Builds a vertex array from a brace list; for example, array({{0,0,0},{1,0,0}}) holds two
    // points.
    static osg::ref_ptr<osg::Vec3Array> array(std::initializer_list<osg::Vec3f> p) {
        return new osg::Vec3Array(p.begin(), p.end());
    }
};

} // namespace

// Each name is the skeleton's pointer in lower-case hex, with no 0x prefix and no padding ("%jx"),
// followed by a suffix, so two live skeletons never share a name. For example, address 0x55d0a3c0
// would give "55d0a3c0track" and "55d0a3c0gravity".
TEST_F(Tracks, NamesAreTheWholeSkeletonAddressInLowerHex) {
    char expected[64];
    // Going through uintptr_t and then uintmax_t lets "%jx" print the whole pointer whatever the
    // pointer width is.
    std::snprintf(expected, sizeof expected, "%jx",
                  static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(first.get())));
    EXPECT_EQ(ViewerWidget::trackName(first.get()), std::string(expected) + "track");
    EXPECT_EQ(ViewerWidget::gravityName(first.get()), std::string(expected) + "gravity");
    EXPECT_NE(ViewerWidget::trackName(first.get()), ViewerWidget::trackName(second.get()));
}

// The last argument of createFootTrack sets that track's own node mask (true gives 1, false gives
// 0). The group holding every track starts at mask 0 in either case.
TEST_F(Tracks, FootTrackStructureAndPerActorShowHideRemove) {
    viewer->createFootTrack(first, new osg::Vec3Array, new osg::Vec3Array, true);
    viewer->createFootTrack(second, new osg::Vec3Array, new osg::Vec3Array, false);
    osg::Group* group = viewer->footTrackGroup().get();
    ASSERT_EQ(group->getNumChildren(), 2u);
    EXPECT_EQ(group->getNodeMask(), 0u) << "the track group starts hidden";

    osg::MatrixTransform* a = viewer->findFootTrack(first.get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getNodeMask(), 1u);
    EXPECT_TRUE(a->getMatrix().isIdentity());
    ASSERT_EQ(a->getNumChildren(), 1u);
    osg::Geode* geode = a->getChild(0)->asGeode();
    ASSERT_NE(geode, nullptr);
    EXPECT_EQ(geode->getName(), "geodetrack");
    ASSERT_EQ(geode->getNumDrawables(), 2u);
    const char* names[] = {"geomLeftTrack", "geomRightTrack"};
    // The left colour comes first and the right second, matching drawables 0 and 1. Each line has
    // one colour bound overall, a fixed +Z normal and lighting off, so the lines draw flat.
    const osg::Vec4 colours[] = {{0.54f, 0.02f, 0.74f, 1.0f}, {0.43f, 0.66f, 0.71f, 1.0f}};
    for (int i = 0; i < 2; ++i) {
        osg::Geometry* g = geode->getDrawable(i)->asGeometry();
        EXPECT_EQ(g->getName(), names[i]);
        EXPECT_EQ(g->getNumPrimitiveSets(), 1u);
        EXPECT_EQ(g->getPrimitiveSet(0)->getMode(), static_cast<GLenum>(GL_LINE_STRIP));
        EXPECT_EQ(drawCount(g), 0);
        EXPECT_EQ((*static_cast<osg::Vec4Array*>(g->getColorArray()))[0], colours[i]);
        EXPECT_EQ(g->getColorArray()->getBinding(), osg::Array::BIND_OVERALL);
        EXPECT_EQ((*static_cast<osg::Vec3Array*>(g->getNormalArray()))[0], osg::Vec3(0, 0, 1));
        EXPECT_EQ(g->getStateSet()->getMode(GL_LIGHTING), osg::StateAttribute::OFF);
    }
    // Both lines share one normal array object; this compares the pointers, not the contents.
    EXPECT_EQ(geode->getDrawable(0)->asGeometry()->getNormalArray(),
              geode->getDrawable(1)->asGeometry()->getNormalArray());
    EXPECT_EQ(viewer->findFootTrack(second.get())->getNodeMask(), 0u);

    viewer->showFootTrack(second);
    viewer->hideFootTrack(first);
    EXPECT_EQ(viewer->findFootTrack(first.get())->getNodeMask(), 0u);
    EXPECT_EQ(viewer->findFootTrack(second.get())->getNodeMask(), 1u);
    // Removing one actor leaves the other actor's track in place, and removing null is expected to
    // change nothing, so the group keeps exactly one child.
    viewer->removeFootTrack(first);
    EXPECT_EQ(viewer->findFootTrack(first.get()), nullptr);
    EXPECT_NE(viewer->findFootTrack(second.get()), nullptr);
    viewer->removeFootTrack(nullptr);
    EXPECT_EQ(group->getNumChildren(), 1u);
}

// A fill is expected to append nothing unless both feet bring points; here the right foot is
// empty, so the left point (0,0,0) is not added either.
TEST_F(Tracks, FillThinsAndAppendsAndNeedsBothFeet) {
    viewer->createFootTrack(first, new osg::Vec3Array, new osg::Vec3Array, true);
    viewer->fillFootTracks(first, array({{0, 0, 0}}), new osg::Vec3Array);
    EXPECT_EQ(drawCount(line(first.get(), 0)), 0) << "an empty right foot changes nothing";

    // This traces the thinning of the left foot. (0,0,0) is kept. 0.01 is only 0.01 from it and is
    // dropped. 0.03 is kept. 0.04 is 0.01 from 0.03 and is dropped. The final 0 is 0.03 back and
    // is kept. That leaves {0, 0.03, 0}.
    viewer->fillFootTracks(first, array({{0, 0, 0}, {0.01f, 0, 0}, {0.03f, 0, 0}, {0.04f, 0, 0}, {0, 0, 0}}),
                           array({{1, 1, 0}}));
    EXPECT_EQ(points(line(first.get(), 0)), (std::vector<osg::Vec3f>{{0, 0, 0}, {0.03f, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(drawCount(line(first.get(), 0)), 3);
    EXPECT_EQ(drawCount(line(first.get(), 1)), 1);
    // Points are appended after the earlier ones, not put in their place. The far left point takes
    // the left line from 3 to 4, and the repeated right point (1,1,0) still takes the right line
    // from 1 to 2.
    viewer->fillFootTracks(first, array({{5, 5, 5}}), array({{1, 1, 0}}));
    EXPECT_EQ(drawCount(line(first.get(), 0)), 4) << "a second fill appends";
    EXPECT_EQ(drawCount(line(first.get(), 1)), 2);
}

// clearLiveFootTracks takes the skeletons whose tracks must be kept, here the replay actors. Every
// other track has its points and draw count emptied, and the whole group is hidden. With no
// argument, every track is cleared.
TEST_F(Tracks, ClearEmptiesLiveTracksKeepsReplayTracksAndHidesGroup) {
    viewer->createFootTrack(first, array({{0, 0, 0}, {1, 0, 0}}), array({{0, 1, 0}}), true);
    viewer->createFootTrack(second, array({{2, 0, 0}}), array({{0, 2, 0}}), true);
    // The group is made visible first so that the test can see the clear set its mask back to 0.
    viewer->footTrackGroup()->setNodeMask(1);
    viewer->clearLiveFootTracks({second.get()});
    EXPECT_EQ(viewer->footTrackGroup()->getNodeMask(), 0u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(points(line(first.get(), i)).size(), 0u);
        EXPECT_EQ(drawCount(line(first.get(), i)), 0);
        EXPECT_EQ(drawCount(line(second.get(), i)), 1) << "a replay actor's track keeps its points";
    }
    viewer->clearLiveFootTracks();
    EXPECT_EQ(drawCount(line(second.get(), 0)), 0);
}

// appendLiveTrackPoint returns whether it kept the point. The first point is kept; one 0.02 away
// along x is dropped; one 0.021 away is kept. A point must therefore lie more than 0.02 from the
// last kept point.
TEST_F(Tracks, LiveTrackThinsAndKeepsTheNewestPointsWithinItsBound) {
    viewer->createFootTrack(first, new osg::Vec3Array, new osg::Vec3Array, true);
    osg::Geometry* left = line(first.get(), 0);
    EXPECT_TRUE(ViewerWidget::appendLiveTrackPoint(left, {0, 0, 0}));
    EXPECT_FALSE(ViewerWidget::appendLiveTrackPoint(left, {0.02f, 0, 0}));
    EXPECT_TRUE(ViewerWidget::appendLiveTrackPoint(left, {0.021f, 0, 0}));
    EXPECT_EQ(drawCount(left), 2);

    // This feeds 3 * bound points spaced 0.05 apart, all far enough apart to be kept, which is
    // well past MaxLiveTrackPoints. Old points may be dropped in chunks, but the kept run must
    // stay between three quarters of the bound and the bound itself, stay in order, and end with
    // the newest point. If the bound were 100, between 75 and 100 points would remain, the last at
    // x = 0.05 * 299 = 14.95.
    const unsigned bound = ViewerWidget::MaxLiveTrackPoints;
    for (unsigned i = 2; i < 3 * bound; ++i)
        ViewerWidget::appendLiveTrackPoint(left, {0.05f * i, 0, 0});
    const std::vector<osg::Vec3f> kept = points(left);
    EXPECT_LE(kept.size(), bound);
    EXPECT_GE(kept.size(), bound * 3 / 4);
    EXPECT_EQ(drawCount(left), static_cast<int>(kept.size()));
    EXPECT_FLOAT_EQ(kept.back().x(), 0.05f * (3 * bound - 1)) << "the newest point is kept";
    for (size_t i = 1; i < kept.size(); ++i)
        ASSERT_LT(kept[i - 1].x(), kept[i].x()) << "points stay in order without gaps at " << i;
    // This checks that the kept points are contiguous: if no point in between was dropped, the
    // span from first to last equals 0.05 * (count - 1). The slack of 0.5 covers float error and
    // the two closer points from the start of the test.
    EXPECT_NEAR(kept.back().x() - kept.front().x(), 0.05f * (kept.size() - 1), 0.5f);

    // A geometry with no primitive set is expected to be left unchanged, with false returned.
    osg::ref_ptr<osg::Geometry> bare = new osg::Geometry;
    EXPECT_FALSE(ViewerWidget::appendLiveTrackPoint(bare.get(), {1, 1, 1})) << "no primitive set: left alone";
}

// The lookup must not return a transform just because its name matches. The childless decoy is
// skipped, and so is the namesake that has a child but was not made by createGravityMarker. The
// gravity group starts hidden, while each new marker starts at mask ~0.
TEST_F(Tracks, GravityMarkerStructureAndLookupSkipsChildlessNodes) {
    osg::ref_ptr<osg::MatrixTransform> decoy = new osg::MatrixTransform;
    decoy->setName(ViewerWidget::gravityName(first.get()));
    viewer->gravityGroup()->addChild(decoy.get());
    // Built elsewhere under the same name: not the actor's marker, which the skeleton holds.
    osg::ref_ptr<osg::MatrixTransform> namesake = new osg::MatrixTransform;
    namesake->setName(ViewerWidget::gravityName(first.get()));
    namesake->addChild(new osg::Group);
    viewer->gravityGroup()->addChild(namesake.get());
    viewer->createGravityMarker(first);
    viewer->createGravityMarker(second);
    EXPECT_EQ(viewer->gravityGroup()->getNodeMask(), 0u);

    osg::MatrixTransform* marker = viewer->findGravityMarker(first.get());
    ASSERT_NE(marker, nullptr);
    EXPECT_NE(marker, decoy.get());
    EXPECT_NE(marker, namesake.get());
    // A marker holds two AutoTransforms: a sphere of radius 0.07 at height 1.02 and a disc at the
    // floor origin, both in the same red. Only the sphere is checked to neither rotate nor scale
    // with the screen.
    ASSERT_EQ(marker->getNumChildren(), 2u);
    auto* centre = dynamic_cast<osg::AutoTransform*>(marker->getChild(0));
    auto* floorPoint = dynamic_cast<osg::AutoTransform*>(marker->getChild(1));
    ASSERT_TRUE(centre && floorPoint);
    EXPECT_EQ(centre->getName(), "gravity");
    EXPECT_EQ(centre->getPosition(), osg::Vec3d(0, 0, 1.02));
    EXPECT_EQ(centre->getAutoRotateMode(), osg::AutoTransform::NO_ROTATION);
    EXPECT_FALSE(centre->getAutoScaleToScreen());
    auto* sphere = dynamic_cast<osg::ShapeDrawable*>(centre->getChild(0)->asGeode()->getDrawable(0));
    ASSERT_NE(sphere, nullptr);
    auto* shape = dynamic_cast<const osg::Sphere*>(sphere->getShape());
    ASSERT_NE(shape, nullptr);
    EXPECT_FLOAT_EQ(shape->getRadius(), 0.07f);
    const osg::Vec4 red(237.0f / 255.0f, 28.0f / 255.0f, 36.0f / 255.0f, 1.0f);
    EXPECT_EQ(sphere->getColor(), red);

    EXPECT_EQ(floorPoint->getName(), "gravityPt");
    EXPECT_EQ(floorPoint->getPosition(), osg::Vec3d(0, 0, 0));
    osg::Geometry* disc = floorPoint->getChild(0)->asGeode()->getDrawable(0)->asGeometry();
    ASSERT_NE(disc, nullptr);
    // The rim has 10 vertices, with vertex 0 at x 0.1 and vertex 5 at x -0.1, so vertex 5 lies
    // opposite vertex 0 on a circle of radius 0.1. Vertex 3 sits at z 0.02, just above the floor.
    // Face culling is on, so only one side of the disc draws.
    auto* rim = static_cast<osg::Vec3Array*>(disc->getVertexArray());
    ASSERT_EQ(rim->size(), 10u);
    EXPECT_NEAR((*rim)[0].x(), 0.1f, 1e-7);
    EXPECT_NEAR((*rim)[5].x(), -0.1f, 1e-6);
    EXPECT_FLOAT_EQ((*rim)[3].z(), 0.02f);
    EXPECT_EQ(disc->getPrimitiveSet(0)->getMode(), static_cast<GLenum>(GL_POLYGON));
    EXPECT_EQ((*static_cast<osg::Vec4Array*>(disc->getColorArray()))[0], red);
    EXPECT_NE(disc->getStateSet()->getAttribute(osg::StateAttribute::CULLFACE), nullptr);
    EXPECT_EQ(disc->getStateSet()->getMode(GL_CULL_FACE), osg::StateAttribute::ON);

    // Hiding sets the mask to 0 and showing sets it to 1, not back to the ~0 a marker starts with.
    // The other actor's marker keeps ~0 throughout.
    viewer->hideGravityMarker(first);
    EXPECT_EQ(marker->getNodeMask(), 0u);
    EXPECT_EQ(viewer->findGravityMarker(second.get())->getNodeMask(), ~0u);
    viewer->showGravityMarker(first);
    EXPECT_EQ(marker->getNodeMask(), 1u);
    // Removal is expected to take out only this actor's own marker: of four children (decoy,
    // namesake and two markers), three remain.
    viewer->removeGravityMarker(first);
    EXPECT_EQ(viewer->findGravityMarker(first.get()), nullptr);
    EXPECT_EQ(viewer->gravityGroup()->getNumChildren(), 3u)
        << "the childless node and the namesake stay, the other actor too";
    EXPECT_TRUE(viewer->gravityGroup()->containsNode(namesake.get()));
}

// While movementMarksOn is zero, addMovementMark adds nothing. Once it is on, each call adds a
// transform carrying the given matrix over one Geode of two drawables.
TEST_F(Tracks, MovementMarksOnlyWhileOnAndBounded) {
    viewer->addMovementMark(osg::Matrixd::translate(1, 2, 3));
    EXPECT_EQ(viewer->markGroup->getNumChildren(), 0u);
    viewer->movementMarksOn = 1;
    viewer->addMovementMark(osg::Matrixd::translate(1, 2, 3));
    ASSERT_EQ(viewer->markGroup->getNumChildren(), 1u);
    auto* mark = dynamic_cast<osg::MatrixTransform*>(viewer->markGroup->getChild(0));
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->getMatrix().getTrans(), osg::Vec3d(1, 2, 3));
    ASSERT_EQ(mark->getNumChildren(), 1u);
    EXPECT_EQ(mark->getChild(0)->asGeode()->getNumDrawables(), 2u);

    // These adds bring the total to MaxMovementMarks + 10 marks. The oldest ten, the (1,2,3) mark
    // and x = 1 to 9, are expected to be dropped first, leaving the oldest at x 10 and the newest
    // at x MaxMovementMarks + 9.
    for (unsigned i = 1; i < ViewerWidget::MaxMovementMarks + 10; ++i)
        viewer->addMovementMark(osg::Matrixd::translate(i, 0, 0));
    EXPECT_EQ(viewer->markGroup->getNumChildren(), ViewerWidget::MaxMovementMarks);
    auto* newest =
        dynamic_cast<osg::MatrixTransform*>(viewer->markGroup->getChild(ViewerWidget::MaxMovementMarks - 1));
    auto* oldest = dynamic_cast<osg::MatrixTransform*>(viewer->markGroup->getChild(0));
    EXPECT_EQ(newest->getMatrix().getTrans().x(), ViewerWidget::MaxMovementMarks + 9.0);
    EXPECT_EQ(oldest->getMatrix().getTrans().x(), 10.0);
}

// The label keeps a fixed pixel height by scaling to the screen with minimum 0 and maximum equal
// to the largest float. It turns to face the screen, and its centred white text draws with depth
// testing off.
TEST_F(Tracks, NameLabelFacesTheScreenAtAFixedPixelSize) {
    osg::ref_ptr<osg::AutoTransform> label = viewer->makeNameLabel(osg::Vec3(0, 0, 1), 22.0f, L"演员1");
    EXPECT_EQ(label->getAutoRotateMode(), osg::AutoTransform::ROTATE_TO_SCREEN);
    EXPECT_TRUE(label->getAutoScaleToScreen());
    EXPECT_EQ(label->getMinimumScale(), 0.0);
    EXPECT_EQ(label->getMaximumScale(), 3.4028234663852886e+38);
    EXPECT_EQ(label->getPosition(), osg::Vec3d(0, 0, 1));
    ASSERT_EQ(label->getNumChildren(), 1u);
    osg::Geode* geode = label->getChild(0)->asGeode();
    EXPECT_EQ(geode->getName(), "geodetext");
    EXPECT_EQ(geode->getStateSet()->getMode(GL_DEPTH_TEST), osg::StateAttribute::OFF);
    auto* text = dynamic_cast<osgText::Text*>(geode->getDrawable(0));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getName(), "text");
    EXPECT_EQ(text->getCharacterHeight(), 22.0f);
    EXPECT_EQ(text->getAlignment(), osgText::Text::CENTER_CENTER);
    EXPECT_EQ(text->getText().createUTF8EncodedString(), "演员1");
    EXPECT_EQ(text->getColor(), osg::Vec4(1, 1, 1, 1));
}

// The QApplication must exist before any test fixture constructs a ViewerWidget, because the
// widget is a Qt widget.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
