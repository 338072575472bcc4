#pragma once
// Sampling of a live channel's key frames at the actor's time, in the per-frame update (GUI thread,
// under the actor's lock while the reader threads append keys). The value is the one osgAnimation's
// spherical-linear sampler gives: the last key's at or after the last key, the first key's at or
// before the first key, else the slerp between the last key before t and the one after it.

#include "Prefetch.h"

#include <cstddef>
#include <osg/Quat>
#include <osgAnimation/Keyframe>
#include <vector>

namespace LiveKeySampling {

using Keys = osgAnimation::TemplateKeyframeContainer<osg::Quat>;
using KeyVector = std::vector<osgAnimation::TemplateKeyframe<osg::Quat>>;

osg::Quat sample(const Keys& keys, double t);

// The same value, the search starting at `hint`, the key sample found last frame (0 at first), which
// it then moves to the key it finds. While t keeps moving on among keys that lie in the past of the
// newest ones, it reads only the few keys around t: not the newest key, which a reader thread has
// just written on another core, nor the first.
osg::Quat sampleFrom(const Keys& keys, double t, size_t& hint);

// The keys as the plain vector the table holds: its size is read there, not through the table's
// virtual size(), so a sampling reads the vector's own bytes and not the rest of the table.
inline const KeyVector& keyVector(const Keys& keys) {
    return keys.asVector();
}

// Asks the memory for what sampleFrom will read first, so that the reads of all channels overlap:
// the table's vector (any time), then the keys at the hint (under the actor's lock).
inline void prefetchTable(const Keys* keys) {
    if (keys)
        Prefetch::bytes<sizeof(KeyVector)>(&keyVector(*keys));
}
inline void prefetchKeys(const Keys& keys, size_t hint) {
    const KeyVector& vector = keyVector(keys);
    if (hint + 1 < vector.size())
        Prefetch::bytes<2 * sizeof(Keys::value_type) + 63>(&vector[hint]);
}

} // namespace LiveKeySampling
