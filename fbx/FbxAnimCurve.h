#pragma once
// Animation curves and the curve nodes that bind them to an object's property.

#include "FbxObject.h"

namespace fbx {

class AnimLayer;

// FBX time: 46186158000 ticks per second.
constexpr int64_t kTicksPerSecond = 46186158000LL;
inline double ticksToSeconds(int64_t t) {
    return static_cast<double>(t) / static_cast<double>(kTicksPerSecond);
}
int64_t secondsToTicks(double s);

// Key attribute flags as FBX stores them.
enum KeyFlags : uint32_t {
    InterpolationConstant = 0x00000002,
    InterpolationLinear = 0x00000004,
    InterpolationCubic = 0x00000008,
    InterpolationMask = 0x0000000e,
    TangentAuto = 0x00000100,
    TangentTCB = 0x00000200,
    TangentUser = 0x00000400,
    TangentGenericBreak = 0x00000800,
    TangentMask = 0x00007f00,
    WeightedNone = 0x00000000,
    WeightedRight = 0x01000000,
    WeightedNextLeft = 0x02000000,
    WeightedMask = 0x03000000,
};

struct AnimKey {
    int64_t time = 0; // ticks
    float value = 0.0f;
    uint32_t flags = InterpolationLinear;
    float rightSlope = 0.0f;    // derivative to the right of this key
    float nextLeftSlope = 0.0f; // derivative to the left of the next key
    float rightWeight = 1.0f / 3.0f;
    float nextLeftWeight = 1.0f / 3.0f;
    float rightVelocity = 0.0f;
    float nextLeftVelocity = 0.0f;
};

class AnimCurve : public Object {
public:
    using Object::Object;

    int keyCount() const;
    // Key i; a default key when i is out of range.
    AnimKey key(int i) const;
    double keyTimeSeconds(int i) const { return ticksToSeconds(key(i).time); }
    float keyValue(int i) const { return key(i).value; }
    // 2 constant, 4 linear, 8 cubic.
    int keyInterpolation(int i) const { return static_cast<int>(key(i).flags & InterpolationMask); }
    // Derivatives around key i: the left one is the previous key's slope towards it (key 0 uses
    // its own right slope).
    float keyLeftDerivative(int i) const;
    float keyRightDerivative(int i) const { return key(i).rightSlope; }
    float defaultValue() const;

    // Editing, for writers: adds a key at the time (or finds the one already there) and returns
    // its index; sets a key wholesale. Edits reach the document on Scene::updateDocument.
    int keyAdd(int64_t time);
    bool keySet(int i, const AnimKey& k);
    // Replaces every key at once with keys that share one set of attributes (flags, slopes,
    // weights, velocities), times ascending: written to the document now, as clearKeys and the same
    // keys set one by one would be on Scene::updateDocument, without room per key for long curves.
    void setKeys(std::vector<int64_t> times, std::vector<float> values, const AnimKey& attributes);
    void clearKeys();

private:
    friend class Scene;
    void decode() const;
    void encode();
    static void attributeData(const AnimKey& k, float out[4]);
    void store(std::vector<int64_t> times, std::vector<float> values, std::vector<int32_t> flags,
               std::vector<float> data, std::vector<int32_t> refs);
    void invalidate() override { m_decoded = false; }
    // The earliest and latest key time; false when there is no key.
    bool timeSpan(int64_t& first, int64_t& last) const;
    mutable bool m_decoded = false;
    mutable std::vector<AnimKey> m_keys;
    bool m_dirty = false;
    // Keys set whole by setKeys and not decoded since: the document holds them, m_keys does not.
    mutable bool m_setWhole = false;
    int64_t m_wholeFirst = 0;
    int64_t m_wholeLast = 0;
};

class AnimCurveNode : public Object {
public:
    using Object::Object;
    // The curve of a channel ("X", "Y", "Z", or the property's own name such as "DeformPercent").
    AnimCurve* curve(std::string_view channel) const;
    // Value of the channel when no curve drives it ("d|X").
    double channelDefault(std::string_view channel, double fallback = 0.0) const;
    std::vector<AnimLayer*> layers() const;
};

} // namespace fbx
