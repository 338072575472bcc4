#include "ToolkitDraw.h"

#include <osg/CullFace>
#include <osg/LineWidth>
#include <osg/Point>
#include <osg/Quat>

namespace {

osg::Vec4Array* overallColour(const osg::Vec4& colour) {
    auto* colours = new osg::Vec4Array(osg::Array::BIND_OVERALL);
    colours->push_back(colour);
    return colours;
}

void lightingOff(osg::Geometry* geometry) {
    geometry->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
}

void cullBackFaces(osg::Geometry* geometry) {
    osg::StateSet* state = geometry->getOrCreateStateSet();
    state->setAttribute(new osg::CullFace(osg::CullFace::BACK));
    state->setMode(GL_CULL_FACE, osg::StateAttribute::ON);
}

osg::Geometry* makeGeometry(osg::Vec3Array* vertices, GLenum mode, osg::Vec4Array* colours) {
    auto* geometry = new osg::Geometry;
    geometry->setVertexArray(vertices);
    geometry->setColorArray(colours, colours->getBinding());
    geometry->addPrimitiveSet(new osg::DrawArrays(mode, 0, static_cast<GLsizei>(vertices->size())));
    return geometry;
}

} // namespace

ToolkitDraw::ToolkitDraw() : QObject(nullptr) {}

osg::Geode* ToolkitDraw::createFloor() {
    auto* geode = new osg::Geode;
    geode->setName("Floor");

    auto* normals = new osg::Vec3Array(osg::Array::BIND_OVERALL);
    normals->push_back(osg::Vec3(0.0f, 0.0f, 1.0f));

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
    gridVertices->reserve(164);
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
    floorSurface = surface;
    return geode;
}

osg::Geometry* ToolkitDraw::createBoneShape(const osg::Matrixd& childMatrix) {
    const osg::Vec3 tip = childMatrix.getTrans();
    const float length = tip.length();
    const float w = length * 0.0625f;
    osg::Quat rotation;
    rotation.makeRotate(osg::Vec3(1.0f, 0.0f, 0.0f), tip);

    auto* vertices = new osg::Vec3Array;
    vertices->push_back(tip);
    vertices->push_back(rotation * osg::Vec3(w, 0.0f, w));
    vertices->push_back(rotation * osg::Vec3(w, w, 0.0f));
    vertices->push_back(rotation * osg::Vec3(w, 0.0f, -w));
    vertices->push_back(rotation * osg::Vec3(w, -w, 0.0f));
    vertices->push_back(rotation * osg::Vec3(w, 0.0f, w));
    osg::Geometry* geometry =
        makeGeometry(vertices, GL_TRIANGLE_FAN, overallColour(osg::Vec4(0.8f, 0.8f, 0.8f, 1.0f)));
    geometry->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::ON);
    return geometry;
}

osg::Geode* ToolkitDraw::createDefaultBoneShape() {
    auto* geode = new osg::Geode;
    geode->addDrawable(createBoneShape(osg::Matrixd::translate(0.2, 0.0, 0.0)));
    return geode;
}

osg::Geode* ToolkitDraw::createAxisTripod() {
    auto* vertices = new osg::Vec3Array;
    auto* colours = new osg::Vec4Array(osg::Array::BIND_PER_VERTEX);
    const osg::Vec4 axisColour[3] = {osg::Vec4(1, 0, 0, 1), osg::Vec4(0, 1, 0, 1), osg::Vec4(0, 0, 1, 1)};
    for (int axis = 0; axis < 3; ++axis) {
        osg::Vec3 end;
        end[axis] = 0.1f;
        vertices->push_back(osg::Vec3());
        vertices->push_back(end);
        colours->push_back(axisColour[axis]);
        colours->push_back(axisColour[axis]);
    }
    osg::Geometry* geometry = makeGeometry(vertices, GL_LINES, colours);
    lightingOff(geometry);
    auto* geode = new osg::Geode;
    geode->addDrawable(geometry);
    return geode;
}

osg::Geode* ToolkitDraw::createMovementMarker() {
    auto* headVertices = new osg::Vec3Array;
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
    auto* vertices = new osg::Vec3Array;
    vertices->push_back(osg::Vec3(0.0f, 0.0f, 0.0f));
    vertices->push_back(point);
    osg::Geometry* geometry =
        makeGeometry(vertices, GL_POINTS, overallColour(osg::Vec4(0.0f, 0.0f, 1.0f, 1.0f)));
    lightingOff(geometry);
    auto* size = new osg::Point(4.0f);
    size->setDistanceAttenuation(osg::Vec3(0.0f, 0.0f, 0.05f));
    geometry->getOrCreateStateSet()->setAttribute(size);

    auto* geode = new osg::Geode;
    geode->setName("WarePoint");
    geode->addDrawable(geometry);
    return geode;
}
