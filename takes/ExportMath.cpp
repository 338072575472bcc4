/*
 * Computes the rest matrices of a model's bones by replaying each bone's stacked transform without
 * its "MCQuaternion" and "MCTranslate" elements, then chaining those matrices up through the
 * parent bones for skeleton space. It also turns quaternions into 3x3 matrices, samples rotation
 * and translation keys with the end values held, and appends fixed-point number text. The public
 * rest functions look the bone up by name and return identity when the model or the bone is
 * missing. Both sample overloads share one template and differ only in their blend.
 */
#include "ExportMath.h"

#include "ActorModel.h"
#include "SkeletonVisitorSupport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <osgAnimation/Bone>
#include <osgAnimation/UpdateBone>

namespace ExportMath {

namespace {

// A bone without an UpdateBone callback falls back to its own matrix in bone space.
osg::Matrixd restLocalOf(osgAnimation::Bone* bone) {
    osgAnimation::UpdateBone* update = SkeletonVisitorSupport::updateBoneOf(*bone);
    if (!update)
        return bone->getMatrixInBoneSpace();
    osg::Matrixd m;
    for (const osg::ref_ptr<osgAnimation::StackedTransformElement>& element :
         update->getStackedTransforms()) {
        if (!element || element->getName() == "MCQuaternion" || element->getName() == "MCTranslate")
            continue;
        // Elements go onto m in stack order, starting from identity.
        element->applyToMatrix(m);
    }
    return m;
}

osg::Matrixd restInSkeletonOf(osgAnimation::Bone* bone) {
    osg::Matrixd m;
    // Each parent's matrix is multiplied on the right, so in OSG's row-vector convention the
    // bone's own transform applies first, then each parent's in turn, up to the root.
    for (osgAnimation::Bone* b = bone; b; b = b->getBoneParent())
        m = m * restLocalOf(b);
    return m;
}

} // namespace

osg::Matrixd restLocal(ActorModel* model, const std::string& bone) {
    osgAnimation::Bone* b = model ? model->findBone(bone) : nullptr;
    return b ? restLocalOf(b) : osg::Matrixd();
}

osg::Matrixd restInSkeleton(ActorModel* model, const std::string& bone) {
    osgAnimation::Bone* b = model ? model->findBone(bone) : nullptr;
    return b ? restInSkeletonOf(b) : osg::Matrixd();
}

osg::Matrixd restParentInSkeleton(ActorModel* model, const std::string& bone) {
    osgAnimation::Bone* b = model ? model->findBone(bone) : nullptr;
    osgAnimation::Bone* parent = b ? b->getBoneParent() : nullptr;
    return parent ? restInSkeletonOf(parent) : osg::Matrixd();
}

osg::Quat sane(const osg::Quat& q) {
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(q[i]))
            return osg::Quat();
    return q;
}

void rotationMatrix(const osg::Quat& input, double m[3][3]) {
    osg::Quat q = sane(input);
    double n = q.length2();
    // Only over-long quaternions are rescaled; shorter ones are handled by s = 2/n below, e.g. q =
    // (0,0,0,0.5) gives n = 0.25 and s = 8, so the diagonal stays 1.
    if (n > 1.0) {
        const double l = std::sqrt(n);
        q = osg::Quat(q.x() / l, q.y() / l, q.z() / l, q.w() / l);
        n = q.length2();
    }
    // A zero or non-finite squared length gives the identity matrix.
    if (!(n > 0.0) || !std::isfinite(n)) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[r][c] = r == c ? 1.0 : 0.0;
        return;
    }
    const double x = q.x(), y = q.y(), z = q.z(), w = q.w();
    const double s = 2.0 / n;
    m[0][0] = 1 - s * (y * y + z * z);
    m[0][1] = s * (x * y - z * w);
    m[0][2] = s * (x * z + y * w);
    m[1][0] = s * (x * y + z * w);
    m[1][1] = 1 - s * (x * x + z * z);
    m[1][2] = s * (y * z - x * w);
    m[2][0] = s * (x * z - y * w);
    m[2][1] = s * (y * z + x * w);
    m[2][2] = 1 - s * (x * x + y * y);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::fabs(m[r][c]) < 1e-8)
                m[r][c] = 0.0;
}

namespace {

// Index of the last key at or before t, for a t strictly inside the keys' span.
template <class Keys> size_t keyBefore(const Keys& keys, double t) {
    const auto after = std::upper_bound(keys.begin(), keys.end(), t,
                                        [](double time, const auto& key) { return time < key.getTime(); });
    // Because t is past the first key and before the last, upper_bound finds a key after begin, so
    // subtracting one stays in range. For keys at 0, 1 and 2 with t = 1.5, it finds index 2 and
    // returns 1.
    return size_t(after - keys.begin()) - 1;
}

// Value of the keys at t, held at the ends; between two keys `interpolate` blends them.
template <class Keys, class Value, class Interpolate>
bool sampleWith(const Keys& keys, double t, Value& out, Interpolate interpolate) {
    if (keys.empty())
        return false;
    if (t >= keys.back().getTime()) {
        out = keys.back().getValue();
        return true;
    }
    if (t <= keys.front().getTime()) {
        out = keys.front().getValue();
        return true;
    }
    const size_t i = keyBefore(keys, t);
    const auto& a = keys[i];
    const auto& b = keys[i + 1];
    const double span = b.getTime() - a.getTime();
    // For a at 1.0, b at 2.0 and t = 1.25, the fraction is 0.25; a zero span falls back to 0
    // instead of dividing by zero.
    const float fraction = span > 0 ? float((t - a.getTime()) / span) : 0.0f;
    out = interpolate(a.getValue(), b.getValue(), fraction);
    return true;
}

} // namespace

bool sample(const osgAnimation::QuatKeyframeContainer& keys, double t, osg::Quat& out) {
    return sampleWith(keys, t, out, [](const osg::Quat& a, const osg::Quat& b, float fraction) {
        osg::Quat q;
        q.slerp(fraction, a, b);
        return q;
    });
}

bool sample(const osgAnimation::Vec3KeyframeContainer& keys, double t, osg::Vec3f& out) {
    return sampleWith(keys, t, out, [](const osg::Vec3f& a, const osg::Vec3f& b, float fraction) {
        return a * (1.0f - fraction) + b * fraction;
    });
}

void appendFixed(std::string& out, double v) {
    if (!std::isfinite(v))
        v = 0.0;
    char buffer[400];
    // Fixed format with precision 6 matches "%f" without depending on the locale, so 1.5 gives
    // "1.500000". The 400-byte buffer holds even the largest double written in full.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6);
    out.append(buffer, result.ptr);
}

} // namespace ExportMath
