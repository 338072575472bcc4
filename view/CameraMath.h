#pragma once
// Small helpers shared by the camera manipulators: the library's row-vector rotation, the camera
// matrices, and the guards that keep a camera finite when the view direction lies flat in the
// ground plane.

#include <cmath>
#include <osg/Matrixd>
#include <osg/Quat>
#include <osg/Vec3>

namespace cameramath {

// v rotated by q as the library does it: the row vector v times the rotation matrix of q.
inline osg::Vec3 rotated(const osg::Vec3& v, const osg::Quat& q) {
    return osg::Vec3(osg::Vec3d(v) * osg::Matrixd::rotate(q));
}

// num / v.z, for the scalings that stretch v until its z reaches a height. Refused (false) when v lies
// within about a twentieth of a degree of the ground plane or the stretch would exceed a hundredfold:
// the ground point then lies near the horizon and a camera built on it would be lost.
inline bool groundRatio(float num, const osg::Vec3& v, float& ratio) {
    const float den = v.z();
    if (den == 0.0f || std::fabs(den) <= 1.0e-3f * v.length())
        return false;
    const float r = num / den;
    if (!std::isfinite(r) || std::fabs(r) > 100.0f)
        return false;
    ratio = r;
    return true;
}

// The camera's matrix from its orientation and position, and its inverse, the view matrix.
inline osg::Matrixd cameraMatrix(const osg::Quat& orientation, const osg::Vec3& position) {
    return osg::Matrixd::rotate(orientation) * osg::Matrixd::translate(position);
}

inline osg::Matrixd viewMatrix(const osg::Quat& orientation, const osg::Vec3& position) {
    return osg::Matrixd::translate(-position) * osg::Matrixd::rotate(orientation.inverse());
}

inline bool finite(const osg::Vec3& v) {
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

inline bool finite(const osg::Quat& q) {
    return std::isfinite(q.x()) && std::isfinite(q.y()) && std::isfinite(q.z()) && std::isfinite(q.w());
}

} // namespace cameramath
