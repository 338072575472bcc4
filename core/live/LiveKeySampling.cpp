#include "LiveKeySampling.h"

#include <osgAnimation/Interpolator>

namespace LiveKeySampling {

namespace {

// osgAnimation's own key search, so sampling brackets a time exactly as its interpolators do.
struct KeySearch : osgAnimation::TemplateInterpolatorBase<osg::Quat, osg::Quat> {
    using osgAnimation::TemplateInterpolatorBase<osg::Quat, osg::Quat>::getKeyIndexFromTime;
};

// The last key before t, for keys whose first is before t and whose last is after it.
size_t keyBefore(const Keys& table, double t) {
    const KeyVector& keys = keyVector(table);
    // Live keys arrive in time order and t lies among the newest few: walking back from the end
    // finds the same key as the search (the last one before t) without touching the whole table.
    constexpr size_t NearEnd = 64;
    size_t k = keys.size() - 1;
    const size_t stop = k > NearEnd ? k - NearEnd : 0;
    while (k > stop && !(keys[k].getTime() < t))
        --k;
    return keys[k].getTime() < t ? k : size_t(KeySearch().getKeyIndexFromTime(table, t));
}

osg::Quat between(const KeyVector& keys, size_t i, double t) {
    const auto& a = keys[i];
    const auto& b = keys[i + 1];
    const float fraction = float((t - a.getTime()) / (b.getTime() - a.getTime()));
    osg::Quat q;
    q.slerp(double(fraction), a.getValue(), b.getValue());
    return q;
}

} // namespace

osg::Quat sample(const Keys& table, double t) {
    const KeyVector& keys = keyVector(table);
    if (keys.empty())
        return osg::Quat();
    if (t >= keys.back().getTime())
        return keys.back().getValue();
    if (keys.front().getTime() >= t)
        return keys.front().getValue();
    return between(keys, keyBefore(table, t), t);
}

osg::Quat sampleFrom(const Keys& table, double t, size_t& hint) {
    const KeyVector& keys = keyVector(table);
    // Keys are in ascending time. With a key before t at the hint and a key after t further on,
    // t lies between the first and the last key, and the last key before t is the one the forward
    // walk ends on. A time equal to a key's takes sample's way, as do the rarer cases.
    constexpr size_t MaxSteps = 64;
    const size_t n = keys.size();
    if (hint + 1 < n && keys[hint].getTime() < t) {
        size_t k = hint;
        const size_t last = hint + MaxSteps < n - 1 ? hint + MaxSteps : n - 1;
        while (k < last && keys[k + 1].getTime() < t)
            ++k;
        if (k + 1 < n && keys[k + 1].getTime() > t) {
            hint = k;
            return between(keys, k, t);
        }
    }
    if (n > 1 && keys.front().getTime() < t && t < keys.back().getTime()) {
        hint = keyBefore(table, t);
        return between(keys, hint, t);
    }
    hint = 0;
    return sample(table, t);
}

} // namespace LiveKeySampling
