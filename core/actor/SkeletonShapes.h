#pragma once
// The small pieces of geometry the motion core hangs under an actor's bones (bone shapes, axis
// tripods, foot-position points), and the geometry helpers the 3D view's toolkit builds on. Every
// builder returns new, unattached geometry; the caller's parent node takes the reference. GUI
// thread only.

#include <osg/Array>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Matrixd>
#include <osg/Vec3>
#include <osg/Vec4>

namespace SkeletonShapes {

// Thin pyramid from the bone's origin to the child's origin (childMatrix is relative to the bone).
osg::Geometry* createBoneShape(const osg::Matrixd& childMatrix);
// A bone shape of length 0.2 along +x, for bones without children.
osg::Geode* createDefaultBoneShape();
// Red, green and blue lines of length 0.1 along x, y and z.
osg::Geode* createAxisTripod();
// Two points, the origin and the given point.
osg::Geode* createWarePoint(osg::Vec3 point);

osg::Vec4Array* overallColour(const osg::Vec4& colour);
void lightingOff(osg::Geometry* geometry);
// One primitive set over all vertices.
osg::Geometry* makeGeometry(osg::Vec3Array* vertices, GLenum mode, osg::Vec4Array* colours);

} // namespace SkeletonShapes
