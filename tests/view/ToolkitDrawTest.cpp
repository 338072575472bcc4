/*
 * Checks the scene pieces ToolkitDraw builds by reading back their OpenSceneGraph geometry: vertex
 * positions, the single DrawArrays primitive, colour arrays and their bindings, lighting and
 * face-culling modes, and line-width and point attributes. The helpers in the anonymous namespace
 * pull one of these parts out of a Drawable so that each test compares plain values. All of the
 * helpers assume the drawable is a Geometry. createFloor is called on an instance and records its
 * surface in the toolkit's floorSurface member. The bone, tripod, marker and ware-point builders
 * are called statically and return new nodes.
 */
#include "ToolkitDraw.h"

#include <gtest/gtest.h>
#include <osg/CullFace>
#include <osg/LineWidth>
#include <osg/Point>
#include <osg/ref_ptr>

namespace {

// Callers dereference the result, so they rely on asGeometry() not being null and on the vertex
// array being a Vec3Array; any other array type gives null here.
const osg::Vec3Array* vertices(const osg::Drawable* drawable) {
    return dynamic_cast<const osg::Vec3Array*>(drawable->asGeometry()->getVertexArray());
}

// Records a failure without stopping when the geometry has other than one primitive set, then
// hands back set 0 as DrawArrays, or null if it is some other PrimitiveSet kind.
const osg::DrawArrays* firstPrimitive(const osg::Drawable* drawable) {
    const osg::Geometry* geometry = drawable->asGeometry();
    EXPECT_EQ(geometry->getNumPrimitiveSets(), 1u);
    return dynamic_cast<const osg::DrawArrays*>(geometry->getPrimitiveSet(0));
}

// Only the array is read here; whether its one colour applies overall or per vertex is checked
// separately through getBinding.
const osg::Vec4Array* colours(const osg::Drawable* drawable) {
    return dynamic_cast<const osg::Vec4Array*>(drawable->asGeometry()->getColorArray());
}

// A drawable without a StateSet of its own reports INHERIT, so a test expecting OFF or ON fails
// instead of dereferencing null.
osg::StateAttribute::GLModeValue lighting(const osg::Drawable* drawable) {
    const osg::StateSet* state = drawable->getStateSet();
    return state ? state->getMode(GL_LIGHTING)
                 : static_cast<osg::StateAttribute::GLModeValue>(osg::StateAttribute::INHERIT);
}

// True only when GL_CULL_FACE is switched ON and a CullFace attribute in BACK mode is set; a
// missing StateSet, mode or attribute counts as not culling.
bool cullsBackFaces(const osg::Drawable* drawable) {
    const osg::StateSet* state = drawable->getStateSet();
    if (!state || state->getMode(GL_CULL_FACE) != osg::StateAttribute::ON)
        return false;
    auto* cull = dynamic_cast<const osg::CullFace*>(state->getAttribute(osg::StateAttribute::CULLFACE));
    return cull && cull->getMode() == osg::CullFace::BACK;
}

// Compares each component on its own, so every axis that is off gets its own failure line; the
// bone tests pass 1e-5 for vertices that are computed rather than given.
void expectNear(const osg::Vec3& actual, const osg::Vec3& expected, float tolerance = 1e-6f) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    EXPECT_NEAR(actual.z(), expected.z(), tolerance);
}

} // namespace

// Before the first createFloor the toolkit has no parent and no floorSurface; afterwards drawable
// 0 of the returned geode is the very surface the toolkit keeps.
TEST(ToolkitDrawTest, FloorHasSurfaceAxesGridAndTriangleInOrder) {
    ToolkitDraw toolkit;
    EXPECT_EQ(toolkit.parent(), nullptr);
    EXPECT_EQ(toolkit.floorSurface, nullptr);
    osg::ref_ptr<osg::Geode> floor = toolkit.createFloor();
    ASSERT_TRUE(floor.valid());
    EXPECT_EQ(floor->getName(), "Floor");
    ASSERT_EQ(floor->getNumDrawables(), 4u);
    EXPECT_EQ(floor->getDrawable(0), toolkit.floorSurface);

    struct Expected {
        GLenum mode;
        unsigned count;
        osg::Array::Binding colourBinding;
        bool culls;
    };
    // Per drawable, in draw order: primitive mode, vertex count (equal to the vertex array's
    // size), colour binding and back-face culling. The grid's 164 vertices are 82 two-ended lines:
    // 41 at each whole unit from -20 to 20, in each of two directions.
    const Expected expected[4] = {{GL_QUADS, 4, osg::Array::BIND_OVERALL, true},
                                  {GL_LINES, 4, osg::Array::BIND_PER_VERTEX, false},
                                  {GL_LINES, 164, osg::Array::BIND_OVERALL, false},
                                  {GL_TRIANGLE_STRIP, 3, osg::Array::BIND_OVERALL, true}};
    // The surface's normal array is the reference, and every drawable must hold that same array
    // object, not merely an equal one.
    const osg::Array* sharedNormals = floor->getDrawable(0)->asGeometry()->getNormalArray();
    ASSERT_NE(sharedNormals, nullptr);
    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const osg::Drawable* drawable = floor->getDrawable(i);
        const osg::DrawArrays* primitive = firstPrimitive(drawable);
        ASSERT_NE(primitive, nullptr);
        EXPECT_EQ(primitive->getMode(), expected[i].mode);
        EXPECT_EQ(primitive->getFirst(), 0);
        EXPECT_EQ(static_cast<unsigned>(primitive->getCount()), expected[i].count);
        EXPECT_EQ(vertices(drawable)->size(), expected[i].count);
        EXPECT_EQ(colours(drawable)->getBinding(), expected[i].colourBinding);
        EXPECT_EQ(lighting(drawable), osg::StateAttribute::OFF);
        EXPECT_EQ(cullsBackFaces(drawable), expected[i].culls);
        const osg::Geometry* geometry = drawable->asGeometry();
        EXPECT_EQ(geometry->getNormalArray(), sharedNormals);
        EXPECT_EQ(geometry->getNormalArray()->getBinding(), osg::Array::BIND_OVERALL);
    }
    // One upward normal bound overall fits all four drawables, since every vertex checked lies at
    // z = 0 or z = 0.001.
    const auto* normal = dynamic_cast<const osg::Vec3Array*>(sharedNormals);
    ASSERT_EQ(normal->size(), 1u);
    expectNear((*normal)[0], osg::Vec3(0, 0, 1));

    // Vertices 0 and 2 are opposite corners, so the quad covers the 40 by 40 square centred on the
    // origin.
    const osg::Vec3Array& surface = *vertices(floor->getDrawable(0));
    expectNear(surface[0], osg::Vec3(-20, -20, 0));
    expectNear(surface[2], osg::Vec3(20, 20, 0));
    // An alpha of 0.3 makes the surface colour partly transparent.
    EXPECT_EQ((*colours(floor->getDrawable(0)))[0], osg::Vec4(0.2f, 0.21f, 0.21f, 0.3f));

    // The axes, like the grid and the triangle, lie at z = 0.001, just above the surface at z = 0
    // instead of in its plane.
    const osg::Vec3Array& axes = *vertices(floor->getDrawable(1));
    expectNear(axes[0], osg::Vec3(-20, 0, 0.001f));
    expectNear(axes[3], osg::Vec3(0, 20, 0.001f));
    const osg::Vec4Array& axisColours = *colours(floor->getDrawable(1));
    ASSERT_EQ(axisColours.size(), 4u);
    // With per-vertex colours, vertex 1 ends the line along x and vertex 2 starts the line along
    // y, so these two checks cover different lines.
    EXPECT_EQ(axisColours[1], osg::Vec4(0.6f, 0.3f, 0.3f, 0.9f));
    EXPECT_EQ(axisColours[2], osg::Vec4(0.2f, 0.4f, 0.2f, 0.9f));
    auto* width = dynamic_cast<const osg::LineWidth*>(
        floor->getDrawable(1)->getStateSet()->getAttribute(osg::StateAttribute::LINEWIDTH));
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->getWidth(), 1.0f);

    // Grid: 41 lines along x, then 41 along y, all just above the surface.
    const osg::Vec3Array& grid = *vertices(floor->getDrawable(2));
    // Lines along x come first: vertices 2k and 2k+1 run from x = -20 to x = 20 at y = -20 + k, so
    // k = 40 gives vertices 80 and 81 at y = 20. From vertex 82 the lines along y follow the same
    // scheme in x.
    expectNear(grid[0], osg::Vec3(-20, -20, 0.001f));
    expectNear(grid[1], osg::Vec3(20, -20, 0.001f));
    expectNear(grid[80], osg::Vec3(-20, 20, 0.001f));
    expectNear(grid[81], osg::Vec3(20, 20, 0.001f));
    expectNear(grid[82], osg::Vec3(-20, -20, 0.001f));
    expectNear(grid[83], osg::Vec3(-20, 20, 0.001f));
    expectNear(grid[163], osg::Vec3(20, 20, 0.001f));
    expectNear(grid[2 * 20 + 82], osg::Vec3(0, -20, 0.001f));

    const osg::Vec3Array& triangle = *vertices(floor->getDrawable(3));
    // The triangle's third vertex is its tip, 0.36 up the y axis.
    expectNear(triangle[2], osg::Vec3(0, 0.36f, 0.001f));
    const osg::Vec4 red = (*colours(floor->getDrawable(3)))[0];
    // The colour components are compared within 1e-6 rather than exactly, while alpha is exactly
    // 1.
    EXPECT_NEAR(red.r(), 0.8352941f, 1e-6f);
    EXPECT_NEAR(red.g(), 0.1098039f, 1e-6f);
    EXPECT_NEAR(red.b(), 0.1019608f, 1e-6f);
    EXPECT_EQ(red.a(), 1.0f);

    // The floor check box hides only the surface.
    toolkit.floorSurface->setNodeMask(0);
    // Node masks belong to each drawable, so zeroing the surface's mask leaves the other three
    // drawables' masks non-zero.
    EXPECT_EQ(floor->getDrawable(0)->getNodeMask(), 0u);
    for (unsigned i = 1; i < 4; ++i)
        EXPECT_NE(floor->getDrawable(i)->getNodeMask(), 0u);

    // A second floor is a new geode; the member follows the latest one.
    osg::ref_ptr<osg::Geode> second = toolkit.createFloor();
    // Each call builds a new geode, and floorSurface is overwritten to point at the surface of the
    // latest one.
    EXPECT_NE(second.get(), floor.get());
    EXPECT_EQ(second->getDrawable(0), toolkit.floorSurface);
}

TEST(ToolkitDrawTest, BoneShapeIsAPyramidTowardsTheChild) {
    struct Case {
        const char* name;
        osg::Matrixd child;
        osg::Vec3 tip;
        float w;
    };
    // Each case gives the child's matrix, the expected tip, which is the child's translation alone
    // (rotation ignored), and w, the tip's length divided by 16: 1.6 gives 0.1, 0.2 gives 0.0125,
    // 0.8 gives 0.05, and |(0.3, 0.4)| = 0.5 gives 0.03125.
    const Case cases[] = {
        {"up", osg::Matrixd::translate(0, 0, 1.6), {0, 0, 1.6f}, 0.1f},
        {"along x", osg::Matrixd::translate(0.2, 0, 0), {0.2f, 0, 0}, 0.0125f},
        {"against x", osg::Matrixd::translate(-0.8, 0, 0), {-0.8f, 0, 0}, 0.05f},
        {"rotated child",
         osg::Matrixd::rotate(1.0, osg::Vec3d(0, 1, 0)) * osg::Matrixd::translate(0.3, 0.4, 0),
         {0.3f, 0.4f, 0},
         0.03125f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        osg::ref_ptr<osg::Geometry> shape = ToolkitDraw::createBoneShape(c.child);
        const osg::DrawArrays* fan = firstPrimitive(shape.get());
        ASSERT_NE(fan, nullptr);
        EXPECT_EQ(fan->getMode(), static_cast<GLenum>(GL_TRIANGLE_FAN));
        // Six fan vertices: the tip, four base corners, and a repeat of the first corner that
        // closes the fan, checked as v[5] equal to v[1].
        EXPECT_EQ(fan->getCount(), 6);
        const osg::Vec3Array& v = *vertices(shape.get());
        ASSERT_EQ(v.size(), 6u);
        expectNear(v[0], c.tip, 1e-5f);
        expectNear(v[5], v[1]);
        // The base centre lies along the tip direction, w from the origin. Each corner lies in the
        // plane perpendicular to that axis and w from the centre, so w is the base square's
        // half-diagonal.
        const osg::Vec3 axis = c.tip / c.tip.length();
        const osg::Vec3 baseCentre = axis * c.w;
        for (int i = 1; i <= 4; ++i) {
            SCOPED_TRACE(i);
            const osg::Vec3 offset = v[i] - baseCentre;
            EXPECT_NEAR(offset * axis, 0.0f, 1e-5f);  // in the base plane
            EXPECT_NEAR(offset.length(), c.w, 1e-5f); // half-diagonal w
        }
        // Opposite corners of the square.
        expectNear(v[1] + v[3], baseCentre * 2.0f, 1e-5f);
        expectNear(v[2] + v[4], baseCentre * 2.0f, 1e-5f);
        // Adjacent corners are at right angles seen from the centre; together with the
        // opposite-corner sums above, this makes the four corners a square.
        EXPECT_NEAR((v[1] - baseCentre) * (v[2] - baseCentre), 0.0f, 1e-6f);
        EXPECT_EQ((*colours(shape.get()))[0], osg::Vec4(0.8f, 0.8f, 0.8f, 1.0f));
        // Lighting is switched ON, while no normal array is set on the shape.
        EXPECT_EQ(lighting(shape.get()), osg::StateAttribute::ON);
        EXPECT_EQ(shape->getNormalArray(), nullptr);
    }
}

TEST(ToolkitDrawTest, BoneShapeUpLiesInPlaneAroundZ) {
    // For a bone straight up, the axis is +z, so every corner, including the closing repeat at
    // index 5, lies at z = w = 0.1 and 0.1 from the z axis.
    osg::ref_ptr<osg::Geometry> shape = ToolkitDraw::createBoneShape(osg::Matrixd::translate(0, 0, 1.6));
    const osg::Vec3Array& v = *vertices(shape.get());
    for (int i = 1; i <= 5; ++i) {
        EXPECT_NEAR(v[i].z(), 0.1f, 1e-6f);
        EXPECT_NEAR(osg::Vec2(v[i].x(), v[i].y()).length(), 0.1f, 1e-6f);
    }
}

TEST(ToolkitDrawTest, DefaultBoneShapePointsAlongX) {
    // Matches createBoneShape towards (0.2, 0, 0) with w = 0.0125, wrapped in a geode; the corners
    // go round +z, +y, -z, -y in that order.
    osg::ref_ptr<osg::Geode> geode = ToolkitDraw::createDefaultBoneShape();
    ASSERT_EQ(geode->getNumDrawables(), 1u);
    const osg::Vec3Array& v = *vertices(geode->getDrawable(0));
    expectNear(v[0], osg::Vec3(0.2f, 0, 0));
    expectNear(v[1], osg::Vec3(0.0125f, 0, 0.0125f));
    expectNear(v[2], osg::Vec3(0.0125f, 0.0125f, 0));
    expectNear(v[3], osg::Vec3(0.0125f, 0, -0.0125f));
    expectNear(v[4], osg::Vec3(0.0125f, -0.0125f, 0));
}

TEST(ToolkitDrawTest, AxisTripodHasRedGreenBlueLines) {
    // Three lines of length 0.1 from the origin along x, y and z, coloured per vertex pure red,
    // green and blue, with both ends of a line sharing its colour.
    osg::ref_ptr<osg::Geode> geode = ToolkitDraw::createAxisTripod();
    ASSERT_EQ(geode->getNumDrawables(), 1u);
    const osg::Drawable* lines = geode->getDrawable(0);
    EXPECT_EQ(firstPrimitive(lines)->getMode(), static_cast<GLenum>(GL_LINES));
    EXPECT_EQ(firstPrimitive(lines)->getCount(), 6);
    const osg::Vec3Array& v = *vertices(lines);
    const osg::Vec4Array& c = *colours(lines);
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c.getBinding(), osg::Array::BIND_PER_VERTEX);
    const osg::Vec3 ends[3] = {{0.1f, 0, 0}, {0, 0.1f, 0}, {0, 0, 0.1f}};
    const osg::Vec4 rgb[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    for (int axis = 0; axis < 3; ++axis) {
        expectNear(v[2 * axis], osg::Vec3());
        expectNear(v[2 * axis + 1], ends[axis]);
        EXPECT_EQ(c[2 * axis], rgb[axis]);
        EXPECT_EQ(c[2 * axis + 1], rgb[axis]);
    }
    EXPECT_EQ(lighting(lines), osg::StateAttribute::OFF);
}

// Both geodes, their drawables and their vertex arrays are distinct objects, so changing one
// marker's geometry leaves the other untouched.
TEST(ToolkitDrawTest, MovementMarkersAreNewArrowsEachCall) {
    osg::ref_ptr<osg::Geode> first = ToolkitDraw::createMovementMarker();
    osg::ref_ptr<osg::Geode> second = ToolkitDraw::createMovementMarker();
    ASSERT_EQ(first->getNumDrawables(), 2u);
    ASSERT_EQ(second->getNumDrawables(), 2u);
    EXPECT_NE(first.get(), second.get());
    for (unsigned i = 0; i < 2; ++i) {
        EXPECT_NE(first->getDrawable(i), second->getDrawable(i));
        EXPECT_NE(first->getDrawable(i)->asGeometry()->getVertexArray(),
                  second->getDrawable(i)->asGeometry()->getVertexArray());
    }
    const osg::Drawable* head = first->getDrawable(0);
    EXPECT_EQ(firstPrimitive(head)->getMode(), static_cast<GLenum>(GL_TRIANGLE_FAN));
    EXPECT_EQ(firstPrimitive(head)->getCount(), 6);
    // The head fan points along +x, with its tip at 0.1; the shaft line ends at that same point.
    expectNear((*vertices(head))[0], osg::Vec3(0.1f, 0, 0));
    expectNear((*vertices(head))[4], osg::Vec3(0.079f, -0.007f, 0));
    EXPECT_EQ((*colours(head))[0], osg::Vec4(0.1f, 0.2f, 0.3f, 1));
    EXPECT_EQ(lighting(head), osg::StateAttribute::ON);

    const osg::Drawable* shaft = first->getDrawable(1);
    EXPECT_EQ(firstPrimitive(shaft)->getMode(), static_cast<GLenum>(GL_LINES));
    EXPECT_EQ(firstPrimitive(shaft)->getCount(), 2);
    expectNear((*vertices(shaft))[1], osg::Vec3(0.1f, 0, 0));
    EXPECT_EQ((*colours(shaft))[0], osg::Vec4(0.6f, 0, 0, 1));
    EXPECT_EQ(lighting(shaft), osg::StateAttribute::OFF);
    auto* width = dynamic_cast<const osg::LineWidth*>(
        shaft->getStateSet()->getAttribute(osg::StateAttribute::LINEWIDTH));
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->getWidth(), 2.0f);
}

TEST(ToolkitDrawTest, WarePointDrawsOriginAndPoint) {
    // The second run puts p at the origin, where both points coincide and the geode still holds
    // two vertices.
    for (const osg::Vec3& p : {osg::Vec3(0.1f, -0.2f, 0.3f), osg::Vec3()}) {
        osg::ref_ptr<osg::Geode> geode = ToolkitDraw::createWarePoint(p);
        EXPECT_EQ(geode->getName(), "WarePoint");
        ASSERT_EQ(geode->getNumDrawables(), 1u);
        const osg::Drawable* points = geode->getDrawable(0);
        EXPECT_EQ(firstPrimitive(points)->getMode(), static_cast<GLenum>(GL_POINTS));
        EXPECT_EQ(firstPrimitive(points)->getCount(), 2);
        expectNear((*vertices(points))[0], osg::Vec3());
        expectNear((*vertices(points))[1], p);
        EXPECT_EQ((*colours(points))[0], osg::Vec4(0, 0, 1, 1));
        EXPECT_EQ(lighting(points), osg::StateAttribute::OFF);
        auto* point =
            dynamic_cast<const osg::Point*>(points->getStateSet()->getAttribute(osg::StateAttribute::POINT));
        ASSERT_NE(point, nullptr);
        EXPECT_EQ(point->getSize(), 4.0f);
        // The attenuation vector holds the constant, linear and quadratic coefficients in that
        // order, so only the quadratic term is set, 0.05.
        EXPECT_EQ(point->getDistanceAttenuation(), osg::Vec3(0, 0, 0.05f));
    }
}
