#pragma once
// Small pieces shared by the export stepping and the motion writers: the rest frames of a
// model's bones, key sampling, rotation matrices and locale-free number text.

#include <osg/Matrixd>
#include <osg/Quat>
#include <osg/Vec3f>
#include <osgAnimation/Keyframe>
#include <string>

class ActorModel;

namespace ExportMath {

// A bone's rest matrix against its parent: its stacked transform without the elements that the
// live driving and the replay add ("MCQuaternion", "MCTranslate"). Identity when the model lacks
// the bone. GUI thread.
osg::Matrixd restLocal(ActorModel* model, const std::string& bone);
// The bone's rest matrix in skeleton space, and that of its parent bone (identity for the root).
osg::Matrixd restInSkeleton(ActorModel* model, const std::string& bone);
osg::Matrixd restParentInSkeleton(ActorModel* model, const std::string& bone);

// A quaternion fit to turn into angles: non-finite components give the identity.
osg::Quat sane(const osg::Quat& q);
// Rotation matrix of q (normalised first when longer than 1; a zero quaternion gives the
// identity), m[row][column], elements of magnitude below 1e-8 set to 0.
void rotationMatrix(const osg::Quat& q, double m[3][3]);

// Key sampling as the export does it: the first key's value at or before the first key, the
// last's at or after the last, otherwise the pair around t, slerped (quaternions) or linearly
// interpolated (vectors) with the fraction held in single precision. False without keys.
bool sample(const osgAnimation::QuatKeyframeContainer& keys, double t, osg::Quat& out);
bool sample(const osgAnimation::Vec3KeyframeContainer& keys, double t, osg::Vec3f& out);

// Appends v as "%f" in the C locale (six decimals, a point), whatever the program's locale; a
// value that is not finite is written as 0.
void appendFixed(std::string& out, double v);

} // namespace ExportMath
