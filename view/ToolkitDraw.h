#pragma once
// Builders of the small pieces of scene geometry the 3D view and the motion core insert: the floor,
// bone shapes, axis tripods, movement marks and foot-position points. Every builder returns new,
// unattached geometry; the caller's parent node takes the reference. GUI thread only.

#include <QObject>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Matrixd>
#include <osg/Vec3>

class ToolkitDraw : public QObject {
    Q_OBJECT
public:
    ToolkitDraw();

    // The floor geode "Floor": surface, axis lines, grid, origin triangle. Sets floorSurface.
    osg::Geode* createFloor();

    // Thin pyramid from the bone's origin to the child's origin (childMatrix is relative to the bone).
    static osg::Geometry* createBoneShape(const osg::Matrixd& childMatrix);
    // A bone shape of length 0.2 along +x, for bones without children.
    static osg::Geode* createDefaultBoneShape();
    // Red, green and blue lines of length 0.1 along x, y and z.
    static osg::Geode* createAxisTripod();
    // Arrow head and shaft along +x.
    static osg::Geode* createMovementMarker();
    // Two points, the origin and the given point.
    static osg::Geode* createWarePoint(osg::Vec3 point);

    // The floor's surface quad; the floor check box hides it while the grid stays.
    osg::Geometry* floorSurface = nullptr;
};
