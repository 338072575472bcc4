/*
 * Decodes a curve's key records from its document element into m_keys on first use, edits that
 * list for writers, and writes it back as the same records when the scene encodes the curve. Every
 * reader and editor calls decode first, which does nothing once m_decoded is set. Edits set
 * m_dirty so that encode rebuilds the arrays, merging runs of keys with equal attributes into one
 * entry. setKeys bypasses the list: it writes the arrays at once, and timeSpan answers from the
 * range it recorded until a decode reads them back. Curve nodes, layers and stacks find each other
 * through object connections.
 */
#include "FbxAnimCurve.h"

#include "FbxAnimStack.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fbx {

int64_t secondsToTicks(double s) {
    // Rounds to the nearest tick: 1/30 s gives 46186158000 / 30 = 1539538600 ticks exactly.
    return std::llround(s * static_cast<double>(kTicksPerSecond));
}

namespace {
// Weights and velocities are two 16-bit fixed-point values (in 1/9999) packed into the bits of
// one float. ASCII files write that bit pattern as an integer.
uint32_t packedBits(double stored) {
    // A whole number of at least 1 is the bit pattern itself, written as an integer. Any other
    // value is taken as a float, and its bits are used.
    if (stored >= 1.0 && stored == std::floor(stored) && stored <= 4294967295.0)
        return static_cast<uint32_t>(stored);
    const float f = static_cast<float>(stored);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

float bitsAsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Each value is clamped to [0, 1] and rounded to steps of 1/9999, with a in the low 16 bits and b
// in the high 16 bits. For example, 1/3 gives 3333 in each half.
uint32_t packPair(float a, float b) {
    auto fix = [](float w) {
        const double c = std::clamp(static_cast<double>(w), 0.0, 1.0);
        return static_cast<uint32_t>(std::lround(c * 9999.0));
    };
    return fix(a) | (fix(b) << 16);
}
} // namespace

void AnimCurve::decode() const {
    if (m_decoded)
        return;
    // Set before reading, so that an element without keys is not read again on every call.
    m_decoded = true;
    // Once the keys written by setKeys are read back, m_keys holds them again and timeSpan scans
    // it.
    m_setWhole = false;
    m_keys.clear();
    const Node& e = element();
    std::vector<int64_t> times = childInt64s(e, "KeyTime");
    std::vector<double> values = childDoubles(e, "KeyValueFloat");
    // KeyValueDouble is read only where KeyValueFloat is absent or empty.
    if (values.empty())
        values = childDoubles(e, "KeyValueDouble");
    std::vector<int32_t> flags = childInts(e, "KeyAttrFlags");
    std::vector<double> data = childDoubles(e, "KeyAttrDataFloat");
    std::vector<int32_t> refs = childInts(e, "KeyAttrRefCount");

    // Times or values beyond the shorter of the two arrays are dropped.
    const size_t n = std::min(times.size(), values.size());
    m_keys.resize(n);
    size_t attr = 0;
    int32_t usedOfAttr = 0;
    for (size_t i = 0; i < n; ++i) {
        AnimKey& k = m_keys[i];
        k.time = times[i];
        k.value = static_cast<float>(values[i]);
        // Each attribute serves the number of consecutive keys its reference count gives; keys
        // past the last attribute keep the last one.
        while (attr < refs.size() && usedOfAttr >= refs[attr]) {
            ++attr;
            usedOfAttr = 0;
        }
        // Picks this key's attribute: the current one, the last one once the flags run out, or
        // none (SIZE_MAX) when there are no flags, in which case the key keeps AnimKey's defaults.
        // Example: refs {2, 3} give keys 0 and 1 attribute 0, and keys 2 to 4 attribute 1.
        const size_t a = attr < flags.size() ? attr : (flags.empty() ? SIZE_MAX : flags.size() - 1);
        ++usedOfAttr;
        if (a == SIZE_MAX)
            continue;
        k.flags = static_cast<uint32_t>(flags[a]);
        // Slopes, weights and velocities need all four data entries of attribute a. Otherwise the
        // key gets only the flags and keeps its default tangents.
        if (4 * a + 3 < data.size()) {
            k.rightSlope = static_cast<float>(data[4 * a]);
            k.nextLeftSlope = static_cast<float>(data[4 * a + 1]);
            // The low 16 bits hold this key's right weight and the high 16 bits hold the next
            // key's left weight, each in 1/9999, so 3333 reads back as about 0.3333.
            const uint32_t w = packedBits(data[4 * a + 2]);
            k.rightWeight = static_cast<float>(w & 0xffff) / 9999.0f;
            k.nextLeftWeight = static_cast<float>(w >> 16) / 9999.0f;
            const uint32_t v = packedBits(data[4 * a + 3]);
            k.rightVelocity = static_cast<float>(v & 0xffff) / 9999.0f;
            k.nextLeftVelocity = static_cast<float>(v >> 16) / 9999.0f;
        }
    }
}

int AnimCurve::keyCount() const {
    decode();
    return static_cast<int>(m_keys.size());
}

AnimKey AnimCurve::key(int i) const {
    decode();
    if (i < 0 || static_cast<size_t>(i) >= m_keys.size())
        return {};
    return m_keys[static_cast<size_t>(i)];
}

float AnimCurve::keyLeftDerivative(int i) const {
    decode();
    // Key 0 has no previous key. Indices out of range go through key(), whose default key has a
    // right slope of 0.
    if (i <= 0 || static_cast<size_t>(i) >= m_keys.size())
        return key(i).rightSlope;
    return m_keys[static_cast<size_t>(i) - 1].nextLeftSlope;
}

float AnimCurve::defaultValue() const {
    // Read from the element's Default record, 0 when it is absent; unlike the key methods, this
    // needs no decode.
    return static_cast<float>(childNumber(element(), "Default", 0.0));
}

int AnimCurve::keyAdd(int64_t time) {
    decode();
    // Marked dirty even when an existing key is returned, so that encode rewrites the records.
    m_dirty = true;
    // Writers key in time order: a key past the last one needs no search.
    if (m_keys.empty() || m_keys.back().time < time) {
        AnimKey k;
        k.time = time;
        if (!m_keys.empty())
            k.value = m_keys.back().value;
        m_keys.push_back(k);
        return static_cast<int>(m_keys.size() - 1);
    }
    // lower_bound finds the first key at or after the time. An exact match is returned as is;
    // otherwise the new key goes in before it. Example: with keys at 0, 10 and 20, time 15 is
    // inserted at index 2 with the value of the key at 10.
    auto it = std::lower_bound(m_keys.begin(), m_keys.end(), time,
                               [](const AnimKey& k, int64_t t) { return k.time < t; });
    if (it != m_keys.end() && it->time == time)
        return static_cast<int>(it - m_keys.begin());
    AnimKey k;
    k.time = time;
    if (it != m_keys.begin())
        k.value = std::prev(it)->value;
    it = m_keys.insert(it, k);
    return static_cast<int>(it - m_keys.begin());
}

bool AnimCurve::keySet(int i, const AnimKey& k) {
    decode();
    if (i < 0 || static_cast<size_t>(i) >= m_keys.size())
        return false;
    const size_t at = static_cast<size_t>(i);
    m_keys[at] = k;
    // A key moved in time goes back to its place in the order; one that stays between its
    // neighbours (every key a writer sets where it added it) needs no sort, so that keying a long
    // curve key by key stays linear.
    const bool inOrder = (at == 0 || m_keys[at - 1].time <= k.time) &&
                         (at + 1 == m_keys.size() || k.time <= m_keys[at + 1].time);
    // stable_sort keeps keys of equal time in their current order, and afterwards index i may no
    // longer hold k.
    if (!inOrder)
        std::stable_sort(m_keys.begin(), m_keys.end(),
                         [](const AnimKey& a, const AnimKey& b) { return a.time < b.time; });
    m_dirty = true;
    return true;
}

void AnimCurve::clearKeys() {
    decode();
    m_keys.clear();
    m_dirty = true;
}

bool AnimCurve::timeSpan(int64_t& first, int64_t& last) const {
    // While the keys written by setKeys are still undecoded, the span recorded then is used, so a
    // long curve need not be read back. An empty setKeys recorded 1 and 0, so first <= last fails
    // and false is returned.
    if (m_setWhole) {
        first = m_wholeFirst;
        last = m_wholeLast;
        return first <= last;
    }
    decode();
    if (m_keys.empty())
        return false;
    // Both ends are found by scanning, because decode keeps the file's key order and does not
    // sort.
    first = std::min_element(m_keys.begin(), m_keys.end(), [](const AnimKey& a, const AnimKey& b) {
                return a.time < b.time;
            })->time;
    last = std::max_element(m_keys.begin(), m_keys.end(), [](const AnimKey& a, const AnimKey& b) {
               return a.time < b.time;
           })->time;
    return true;
}

void AnimCurve::encode() {
    if (!m_dirty)
        return;
    m_dirty = false;
    // Any edit after setKeys decodes first, which clears m_setWhole, so this early return covers
    // only an untouched setKeys result; rebuilding from the empty m_keys would erase it.
    if (m_setWhole)
        return; // in the document already
    std::vector<int64_t> times;
    std::vector<float> values;
    std::vector<int32_t> flags;
    std::vector<float> data;
    std::vector<int32_t> refs;
    times.reserve(m_keys.size());
    values.reserve(m_keys.size());
    for (const AnimKey& k : m_keys) {
        times.push_back(k.time);
        values.push_back(k.value);
        float d[4];
        attributeData(k, d);
        // Consecutive keys with the same attribute share one entry.
        const bool same = !flags.empty() && flags.back() == static_cast<int32_t>(k.flags) &&
                          std::memcmp(&data[data.size() - 4], d, sizeof d) == 0;
        if (same) {
            ++refs.back();
        } else {
            flags.push_back(static_cast<int32_t>(k.flags));
            data.insert(data.end(), d, d + 4);
            // Example: three linear keys with equal slopes, weights and velocities give flags {4},
            // one four-float data entry and refs {3}.
            refs.push_back(1);
        }
    }
    store(std::move(times), std::move(values), std::move(flags), std::move(data), std::move(refs));
}

void AnimCurve::setKeys(std::vector<int64_t> times, std::vector<float> values, const AnimKey& attributes) {
    const size_t n = std::min(times.size(), values.size());
    // Times or values beyond the shorter of the two are dropped.
    times.resize(n);
    values.resize(n);
    std::vector<int32_t> flags;
    std::vector<float> data(4);
    std::vector<int32_t> refs;
    // All keys share one attribute entry whose reference count is n; an empty curve writes empty
    // attribute arrays.
    if (n > 0) {
        flags.push_back(static_cast<int32_t>(attributes.flags));
        attributeData(attributes, data.data());
        refs.push_back(static_cast<int32_t>(n));
    } else {
        data.clear();
    }
    // Swapping with an empty vector frees m_keys' storage as well as its contents.
    std::vector<AnimKey>().swap(m_keys);
    // Read back from the document when asked.
    m_decoded = false;
    m_dirty = true;
    m_setWhole = true;
    // An empty curve records first as 1 and last as 0, so timeSpan reports no keys.
    m_wholeFirst = n > 0 ? *std::min_element(times.begin(), times.end()) : 1;
    m_wholeLast = n > 0 ? *std::max_element(times.begin(), times.end()) : 0;
    store(std::move(times), std::move(values), std::move(flags), std::move(data), std::move(refs));
}

void AnimCurve::attributeData(const AnimKey& k, float out[4]) {
    out[0] = k.rightSlope;
    out[1] = k.nextLeftSlope;
    // Weights and velocities are written in the packed form that decode reads, as float bit
    // patterns.
    out[2] = bitsAsFloat(packPair(k.rightWeight, k.nextLeftWeight));
    out[3] = bitsAsFloat(packPair(k.rightVelocity, k.nextLeftVelocity));
}

void AnimCurve::store(std::vector<int64_t> times, std::vector<float> values, std::vector<int32_t> flags,
                      std::vector<float> data, std::vector<int32_t> refs) {
    Node& e = element();
    // Reuses an existing child record of that name or adds one, then replaces its properties and
    // children with the single value.
    auto setRecord = [&](const char* name, Property value) {
        Node* rec = e.child(name);
        if (!rec)
            rec = &e.addChild(name);
        rec->properties.clear();
        rec->children.clear();
        rec->properties.push_back(std::move(value));
    };
    // Default and KeyVer are written only when missing, so values already in the document are
    // kept; a new Default takes the first key's value.
    if (!e.child("Default"))
        setRecord("Default", Property::fromDouble(values.empty() ? 0.0 : values.front()));
    if (!e.child("KeyVer"))
        setRecord("KeyVer", Property::fromInt32(4008));
    setRecord("KeyTime", Property::fromInt64Array(std::move(times)));
    setRecord("KeyValueFloat", Property::fromFloatArray(std::move(values)));
    setRecord("KeyAttrFlags", Property::fromInt32Array(std::move(flags)));
    setRecord("KeyAttrDataFloat", Property::fromFloatArray(std::move(data)));
    setRecord("KeyAttrRefCount", Property::fromInt32Array(std::move(refs)));
    // Removing any KeyValueDouble record leaves KeyValueFloat as the only value array, so decode
    // cannot fall back to old values when the new array is empty.
    if (Node* d = e.child("KeyValueDouble"); d) {
        auto& ch = e.children;
        ch.erase(
            std::remove_if(ch.begin(), ch.end(), [](const auto& c) { return c->name == "KeyValueDouble"; }),
            ch.end());
    }
}

AnimCurve* AnimCurveNode::curve(std::string_view channel) const {
    // Returns the first source connection into the property "d|" plus the channel that comes from
    // an AnimCurve; channel "X" matches "d|X".
    const std::string prop = "d|" + std::string(channel);
    for (const Connection* c : sources())
        if (c->dstProperty == prop)
            if (auto* curve = dynamic_cast<AnimCurve*>(c->src))
                return curve;
    return nullptr;
}

double AnimCurveNode::channelDefault(std::string_view channel, double fallback) const {
    // The static channel value is read from the curve node's own "d|" property.
    return properties().number("d|" + std::string(channel), fallback);
}

std::vector<AnimLayer*> AnimCurveNode::layers() const {
    // A curve node connects into its layers, while layers connect into a stack, hence
    // destinationObjects here and sourceObjects for AnimStack.
    return destinationObjects<AnimLayer>();
}

std::vector<AnimLayer*> AnimStack::layers() const {
    return sourceObjects<AnimLayer>();
}
std::vector<AnimCurveNode*> AnimLayer::curveNodes() const {
    return sourceObjects<AnimCurveNode>();
}
std::vector<AnimStack*> AnimLayer::stacks() const {
    return destinationObjects<AnimStack>();
}

} // namespace fbx
