/*
 * Builds the floor and the movement marker from raw vertex arrays, and hands the bone shapes, the
 * axis tripod and the foot-position points on to SkeletonShapes unchanged. Each builder returns
 * new geometry with no parent, and the caller's node takes the reference. createFloor also records
 * the surface quad in floorSurface, the one piece of state, so that the surface can be hidden
 * without the grid.
 */
#include "ToolkitDraw.h"

#include "SkeletonShapes.h"

#include <osg/CullFace>
#include <osg/LineWidth>

namespace {

using SkeletonShapes::lightingOff;
using SkeletonShapes::makeGeometry;
using SkeletonShapes::overallColour;

// The surface quad and the origin triangle are wound counter-clockwise seen from +z. With back
// faces culled they show from above and vanish when the camera looks up from under the floor.
void cullBackFaces(osg::Geometry* geometry) {
    osg::StateSet* state = geometry->getOrCreateStateSet();
    state->setAttribute(new osg::CullFace(osg::CullFace::BACK));
    state->setMode(GL_CULL_FACE, osg::StateAttribute::ON);
}

} // namespace

ToolkitDraw::ToolkitDraw() : QObject(nullptr) {}

osg::Geode* ToolkitDraw::createFloor() {
    auto* geode = new osg::Geode;
    geode->setName("Floor");

    auto* normals = new osg::Vec3Array(osg::Array::BIND_OVERALL);
    normals->push_back(osg::Vec3(0.0f, 0.0f, 1.0f));

    // The lines and the triangle sit this far above the surface at z = 0, so the depth test does
    // not let the surface flicker through them.
    const float z = 0.001f;

    auto* surfaceVertices = new osg::Vec3Array;
    surfaceVertices->push_back(osg::Vec3(-20.0f, -20.0f, 0.0f));
    surfaceVertices->push_back(osg::Vec3(20.0f, -20.0f, 0.0f));
    surfaceVertices->push_back(osg::Vec3(20.0f, 20.0f, 0.0f));
    surfaceVertices->push_back(osg::Vec3(-20.0f, 20.0f, 0.0f));
    osg::Geometry* surface =
        makeGeometry(surfaceVertices, GL_QUADS, overallColour(osg::Vec4(0.2f, 0.21f, 0.21f, 0.3f)));
    surface->setNormalArray(normals, osg::Array::BIND_OVERALL);
    lightingOff(surface);
    cullBackFaces(surface);

    auto* axisVertices = new osg::Vec3Array;
    axisVertices->push_back(osg::Vec3(-20.0f, 0.0f, z));
    axisVertices->push_back(osg::Vec3(20.0f, 0.0f, z));
    axisVertices->push_back(osg::Vec3(0.0f, -20.0f, z));
    axisVertices->push_back(osg::Vec3(0.0f, 20.0f, z));
    // Colours are per vertex, two for each line: the first pair tints the x axis red and the
    // second tints the y axis green.
    auto* axisColours = new osg::Vec4Array(osg::Array::BIND_PER_VERTEX);
    axisColours->push_back(osg::Vec4(0.6f, 0.3f, 0.3f, 0.9f));
    axisColours->push_back(osg::Vec4(0.6f, 0.3f, 0.3f, 0.9f));
    axisColours->push_back(osg::Vec4(0.2f, 0.4f, 0.2f, 0.9f));
    axisColours->push_back(osg::Vec4(0.2f, 0.4f, 0.2f, 0.9f));
    osg::Geometry* axes = makeGeometry(axisVertices, GL_LINES, axisColours);
    axes->setNormalArray(normals, osg::Array::BIND_OVERALL);
    lightingOff(axes);
    axes->getOrCreateStateSet()->setAttribute(new osg::LineWidth(1.0f));

    auto* gridVertices = new osg::Vec3Array;
    // There are 41 lines in each direction with two vertices each: 2 × 41 × 2 = 164.
    gridVertices->reserve(164);
    // i = 0..40 puts a line at every whole unit from -20 to 20, covering the 40 by 40 surface
    // exactly.
    for (int i = 0; i <= 40; ++i) {
        gridVertices->push_back(osg::Vec3(-20.0f, -20.0f + i, z));
        gridVertices->push_back(osg::Vec3(20.0f, -20.0f + i, z));
    }
    for (int i = 0; i <= 40; ++i) {
        gridVertices->push_back(osg::Vec3(-20.0f + i, -20.0f, z));
        gridVertices->push_back(osg::Vec3(-20.0f + i, 20.0f, z));
    }
    osg::Geometry* grid =
        makeGeometry(gridVertices, GL_LINES, overallColour(osg::Vec4(0.35f, 0.35f, 0.35f, 0.9f)));
    grid->setNormalArray(normals, osg::Array::BIND_OVERALL);
    lightingOff(grid);

    auto* triangleVertices = new osg::Vec3Array;
    triangleVertices->push_back(osg::Vec3(-0.2f, 0.0f, z));
    triangleVertices->push_back(osg::Vec3(0.2f, 0.0f, z));
    triangleVertices->push_back(osg::Vec3(0.0f, 0.36f, z));
    // Three vertices as a strip make a single triangle, 0.4 wide and 0.36 long, pointing along +y
    // from the origin.
    osg::Geometry* triangle =
        makeGeometry(triangleVertices, GL_TRIANGLE_STRIP,
                     overallColour(osg::Vec4(213.0f / 255.0f, 28.0f / 255.0f, 26.0f / 255.0f, 1.0f)));
    triangle->setNormalArray(normals, osg::Array::BIND_OVERALL);
    lightingOff(triangle);
    cullBackFaces(triangle);

    geode->addDrawable(surface);
    geode->addDrawable(axes);
    geode->addDrawable(grid);
    geode->addDrawable(triangle);
    // This is a plain pointer: the geode holds the reference, so floorSurface stays valid only
    // while the floor geode lives.
    floorSurface = surface;
    return geode;
}

osg::Geometry* ToolkitDraw::createBoneShape(const osg::Matrixd& childMatrix) {
    return SkeletonShapes::createBoneShape(childMatrix);
}

osg::Geode* ToolkitDraw::createDefaultBoneShape() {
    return SkeletonShapes::createDefaultBoneShape();
}

osg::Geode* ToolkitDraw::createAxisTripod() {
    return SkeletonShapes::createAxisTripod();
}

osg::Geode* ToolkitDraw::createMovementMarker() {
    auto* headVertices = new osg::Vec3Array;
    // The fan runs from the tip at x = 0.1 around four points on a ring of radius 0.007 at x =
    // 0.079. The first ring point is repeated to close the fan, which gives four side faces.
    headVertices->push_back(osg::Vec3(0.1f, 0.0f, 0.0f));
    headVertices->push_back(osg::Vec3(0.079f, 0.0f, 0.007f));
    headVertices->push_back(osg::Vec3(0.079f, 0.007f, 0.0f));
    headVertices->push_back(osg::Vec3(0.079f, 0.0f, -0.007f));
    headVertices->push_back(osg::Vec3(0.079f, -0.007f, 0.0f));
    headVertices->push_back(osg::Vec3(0.079f, 0.0f, 0.007f));
    osg::Geometry* head =
        makeGeometry(headVertices, GL_TRIANGLE_FAN, overallColour(osg::Vec4(0.1f, 0.2f, 0.3f, 1.0f)));
    head->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::ON);

    auto* shaftVertices = new osg::Vec3Array;
    shaftVertices->push_back(osg::Vec3(0.0f, 0.0f, 0.0f));
    // The shaft ends at the head's tip, so head and shaft form one arrow 0.1 long.
    shaftVertices->push_back(osg::Vec3(0.1f, 0.0f, 0.0f));
    osg::Geometry* shaft =
        makeGeometry(shaftVertices, GL_LINES, overallColour(osg::Vec4(0.6f, 0.0f, 0.0f, 1.0f)));
    lightingOff(shaft);
    shaft->getOrCreateStateSet()->setAttribute(new osg::LineWidth(2.0f));

    auto* geode = new osg::Geode;
    geode->addDrawable(head);
    geode->addDrawable(shaft);
    return geode;
}

osg::Geode* ToolkitDraw::createWarePoint(osg::Vec3 point) {
    return SkeletonShapes::createWarePoint(point);
}
