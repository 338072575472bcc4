/*
 * Builds the small OpenSceneGraph shapes drawn under an actor's bones: a grey pyramid fan for a
 * bone, red, green and blue axis lines, and a pair of blue points. The three shared helpers set up
 * the colour array, the vertex array and one draw call, and can switch lighting off. Each builder
 * returns new geometry or a new geode that nothing is attached to yet.
 */
#include "SkeletonShapes.h"

#include <osg/Point>
#include <osg/Quat>

namespace SkeletonShapes {

// One colour bound overall, so a single entry serves every vertex, however many there are.
osg::Vec4Array* overallColour(const osg::Vec4& colour) {
    auto* colours = new osg::Vec4Array(osg::Array::BIND_OVERALL);
    colours->push_back(colour);
    return colours;
}

void lightingOff(osg::Geometry* geometry) {
    geometry->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
}

// The colour binding comes from the colour array itself, so overall and per-vertex arrays both
// work; one draw call covers vertices 0 to size.
osg::Geometry* makeGeometry(osg::Vec3Array* vertices, GLenum mode, osg::Vec4Array* colours) {
    auto* geometry = new osg::Geometry;
    geometry->setVertexArray(vertices);
    geometry->setColorArray(colours, colours->getBinding());
    geometry->addPrimitiveSet(new osg::DrawArrays(mode, 0, static_cast<GLsizei>(vertices->size())));
    return geometry;
}

// Rotates a pyramid built along +x onto the direction of the child; w is a sixteenth of the bone's
// length, so the default tip (0.2, 0, 0) gives w = 0.0125.
osg::Geometry* createBoneShape(const osg::Matrixd& childMatrix) {
    const osg::Vec3 tip = childMatrix.getTrans();
    const float length = tip.length();
    const float w = length * 0.0625f;
    osg::Quat rotation;
    rotation.makeRotate(osg::Vec3(1.0f, 0.0f, 0.0f), tip);

    auto* vertices = new osg::Vec3Array;
    // A fan from the tip over four base corners; the first corner is repeated to close the fan
    // into four triangles, with no base cap.
    vertices->push_back(tip);
    vertices->push_back(rotation * osg::Vec3(w, 0.0f, w));
    vertices->push_back(rotation * osg::Vec3(w, w, 0.0f));
    vertices->push_back(rotation * osg::Vec3(w, 0.0f, -w));
    vertices->push_back(rotation * osg::Vec3(w, -w, 0.0f));
    vertices->push_back(rotation * osg::Vec3(w, 0.0f, w));
    osg::Geometry* geometry =
        makeGeometry(vertices, GL_TRIANGLE_FAN, overallColour(osg::Vec4(0.8f, 0.8f, 0.8f, 1.0f)));
    // Lighting is set on in the bone's own state set, where the other builders set it off.
    geometry->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::ON);
    return geometry;
}

osg::Geode* createDefaultBoneShape() {
    auto* geode = new osg::Geode;
    geode->addDrawable(createBoneShape(osg::Matrixd::translate(0.2, 0.0, 0.0)));
    return geode;
}

osg::Geode* createAxisTripod() {
    auto* vertices = new osg::Vec3Array;
    auto* colours = new osg::Vec4Array(osg::Array::BIND_PER_VERTEX);
    const osg::Vec4 axisColour[3] = {osg::Vec4(1, 0, 0, 1), osg::Vec4(0, 1, 0, 1), osg::Vec4(0, 0, 1, 1)};
    // Each axis adds a line from the origin to 0.1 along it and two equal colours, so the
    // per-vertex colours stay as many as the vertices.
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

osg::Geode* createWarePoint(osg::Vec3 point) {
    auto* vertices = new osg::Vec3Array;
    vertices->push_back(osg::Vec3(0.0f, 0.0f, 0.0f));
    vertices->push_back(point);
    osg::Geometry* geometry =
        makeGeometry(vertices, GL_POINTS, overallColour(osg::Vec4(0.0f, 0.0f, 1.0f, 1.0f)));
    lightingOff(geometry);
    // Points of size 4 whose distance attenuation has only a squared-distance term, 0.05.
    auto* size = new osg::Point(4.0f);
    size->setDistanceAttenuation(osg::Vec3(0.0f, 0.0f, 0.05f));
    geometry->getOrCreateStateSet()->setAttribute(size);

    auto* geode = new osg::Geode;
    geode->setName("WarePoint");
    geode->addDrawable(geometry);
    return geode;
}

} // namespace SkeletonShapes
