// Animation: the translation, rotation and scaling curves of each node in every layer of every
// take become channels aimed at the stacked elements of the node's update callback.
#include "FbxSceneConverter.h"

#include "FbxScene.h"

#include <osgAnimation/Channel>

#include <map>
#include <set>

namespace {

// Pi in float and in double: rotation key positions are converted to radians in float, while the
// Bezier rotation control points are converted in double and cast afterwards.
constexpr float kPiF = 3.1415927f;
constexpr double kPi = 3.141592653589793;
// Component names used both to look up the X, Y and Z curves of a property and to suffix the Euler
// channel names, for example "rotateY".
const char* const kAxes[3] = {"X", "Y", "Z"};

using Curve = const fbx::AnimCurve*;

// The incoming and outgoing tangents of one key, already multiplied by the time to the
// neighbouring key on that side.
struct Derivatives {
    float left, right;
};

// The tangents of key j scaled by the time steps to its neighbours.
Derivatives scaledDerivatives(const fbx::AnimCurve& c, int j) {
    // The first key keeps its left tangent unscaled and the last key keeps its right one, because
    // there is no neighbour to measure from.
    float l = c.keyLeftDerivative(j);
    float r = c.keyRightDerivative(j);
    const int n = c.keyCount();
    if (j > 0)
        l = static_cast<float>((c.keyTimeSeconds(j) - c.keyTimeSeconds(j - 1)) * l);
    if (j + 1 < n)
        r = static_cast<float>((c.keyTimeSeconds(j + 1) - c.keyTimeSeconds(j)) * r);
    return {l, r};
}

// A null curve and a curve with no keys are treated alike: the component is not animated.
bool hasKeys(Curve c) {
    return c && c->keyCount() > 0;
}

// Per component, time -> value; a component without keys holds its default at time 0.
template <class V, class Make>
void mergeKeys(const Curve curves[3], Make make, std::set<double>& times, std::map<double, V> values[3]) {
    // Every distinct key time of the three curves goes into one sorted set; a key repeated at the
    // same time in one curve overwrites the earlier one in that component's map.
    for (int n = 0; n < 3; ++n) {
        if (!hasKeys(curves[n])) {
            times.insert(0.0);
            // make is called with j = -1 to ask for the default value instead of a key.
            values[n][0.0] = make(n, -1);
            continue;
        }
        for (int j = 0; j < curves[n]->keyCount(); ++j) {
            const double t = curves[n]->keyTimeSeconds(j);
            times.insert(t);
            values[n][t] = make(n, j);
        }
    }
}

// The value of a component at t: its first entry at or after t, else its last.
template <class V> const V& valueAt(const std::map<double, V>& m, double t) {
    // No interpolation is done: a component without a key at t takes its next key. Example: X keys
    // at 0 s (1) and 2 s (5), with a Y key at 1 s, give X = 5 at 1 s. After its last key, a
    // component holds its last value.
    auto it = m.lower_bound(t);
    return it != m.end() ? it->second : std::prev(m.end())->second;
}

// After the shift, key i holds both inner control points of the segment from key i to key i+1: its
// own outgoing point and then the next key's incoming point. The last key gets its own outgoing
// point and then the first key's original incoming point. A single key only swaps its two points.
template <class Keys> void shiftControlPointsOf(Keys& keys) {
    const size_t n = keys.size();
    if (n == 0)
        return;
    if (n == 1) {
        auto v = keys[0].getValue();
        const auto in = v.getControlPointIn();
        v.setControlPointIn(v.getControlPointOut());
        v.setControlPointOut(in);
        keys[0].setValue(v);
        return;
    }
    // Saved before the loop, because the first pass overwrites key 0's incoming point.
    const auto first = keys[0].getValue().getControlPointIn();
    for (size_t i = 0; i + 1 < n; ++i) {
        auto v = keys[i].getValue();
        v.setControlPointIn(v.getControlPointOut());
        v.setControlPointOut(keys[i + 1].getValue().getControlPointIn());
        keys[i].setValue(v);
    }
    auto last = keys[n - 1].getValue();
    last.setControlPointIn(last.getControlPointOut());
    last.setControlPointOut(first);
    keys[n - 1].setValue(last);
}

} // namespace

void shiftControlPoints(osgAnimation::FloatCubicBezierKeyframeContainer& keys) {
    shiftControlPointsOf(keys);
}
void shiftControlPoints(osgAnimation::Vec3CubicBezierKeyframeContainer& keys) {
    shiftControlPointsOf(keys);
}

// Builds one Vec3 key for each time in the union of the three curves' key times, in ascending
// order. Each value is multiplied by s, and a component without keys uses def[n] * s.
void readVec3Keys(const fbx::AnimCurve* x, const fbx::AnimCurve* y, const fbx::AnimCurve* z,
                  const osg::Vec3d& def, osgAnimation::Vec3KeyframeContainer& out, float s) {
    const Curve curves[3] = {x, y, z};
    std::set<double> times;
    std::map<double, float> values[3];
    mergeKeys<float>(
        curves,
        [&](int n, int j) { return j < 0 ? static_cast<float>(def[n]) * s : curves[n]->keyValue(j) * s; },
        times, values);
    for (double t : times) {
        osg::Vec3 v;
        for (int n = 0; n < 3; ++n)
            if (!values[n].empty())
                v[n] = valueAt(values[n], t);
        out.push_back(osgAnimation::Vec3Keyframe(t, v));
    }
}

void readVec3BezierKeys(const fbx::AnimCurve* x, const fbx::AnimCurve* y, const fbx::AnimCurve* z,
                        const osg::Vec3d& def, osgAnimation::Vec3CubicBezierKeyframeContainer& out, float s) {
    const Curve curves[3] = {x, y, z};
    std::set<double> times;
    // The x, y and z of each stored Vec3 are the position, incoming control point and outgoing
    // control point of one component, not one point in space.
    std::map<double, osg::Vec3> values[3]; // position, in, out of one component
    mergeKeys<osg::Vec3>(
        curves,
        [&](int n, int j) {
            if (j < 0) {
                const float d = static_cast<float>(def[n]) * s;
                // A default component is flat: its position and both control points are equal.
                return osg::Vec3(d, d, d);
            }
            const float v = curves[n]->keyValue(j);
            const Derivatives d = scaledDerivatives(*curves[n], j);
            // The control points lie a third of the scaled tangent from the value. Example: v =
            // 10, left = 3 and right = 6 give in = 9 and out = 12, each then multiplied by s.
            return osg::Vec3(v * s, (v - d.left / 3.0f) * s, (v + d.right / 3.0f) * s);
        },
        times, values);
    for (double t : times) {
        osg::Vec3 p, in, o;
        for (int n = 0; n < 3; ++n) {
            if (values[n].empty())
                continue;
            const osg::Vec3& tri = valueAt(values[n], t);
            p[n] = tri[0];
            in[n] = tri[1];
            o[n] = tri[2];
        }
        out.push_back(osgAnimation::Vec3CubicBezierKeyframe(t, osgAnimation::Vec3CubicBezier(p, in, o)));
    }
}

osg::ref_ptr<osgAnimation::Channel> readVec3Channel(const fbx::AnimCurve* x, const fbx::AnimCurve* y,
                                                    const fbx::AnimCurve* z, const osg::Vec3d& def,
                                                    const std::string& target, const std::string& name) {
    const Curve curves[3] = {x, y, z};
    // The interpolation of the first key of the first keyed curve chooses the channel type for all
    // three components. If no curve has keys, no channel is made.
    int interpolation = -1;
    for (Curve c : curves)
        if (hasKeys(c)) {
            interpolation = c->keyInterpolation(0);
            break;
        }
    if (interpolation < 0)
        return nullptr;
    osg::ref_ptr<osgAnimation::Channel> channel;
    if (interpolation == fbx::InterpolationCubic) {
        osg::ref_ptr<osgAnimation::Vec3CubicBezierChannel> c = new osgAnimation::Vec3CubicBezierChannel;
        auto* keys = c->getOrCreateSampler()->getOrCreateKeyframeContainer();
        readVec3BezierKeys(x, y, z, def, *keys, 1.0f);
        // Done only after every key has been pushed, because each key takes a control point from
        // its successor.
        shiftControlPoints(*keys);
        channel = c;
    } else if (interpolation == fbx::InterpolationConstant) {
        osg::ref_ptr<osgAnimation::Vec3StepChannel> c = new osgAnimation::Vec3StepChannel;
        readVec3Keys(x, y, z, def, *c->getOrCreateSampler()->getOrCreateKeyframeContainer(), 1.0f);
        channel = c;
    } else {
        osg::ref_ptr<osgAnimation::Vec3LinearChannel> c = new osgAnimation::Vec3LinearChannel;
        readVec3Keys(x, y, z, def, *c->getOrCreateSampler()->getOrCreateKeyframeContainer(), 1.0f);
        channel = c;
    }
    channel->setTargetName(target);
    channel->setName(name);
    return channel;
}

osg::ref_ptr<osgAnimation::Channel> readQuatChannel(const fbx::AnimCurve* x, const fbx::AnimCurve* y,
                                                    const fbx::AnimCurve* z, const osg::Vec3d& def,
                                                    const std::string& target, int order) {
    // The quaternion channel is always spherical linear, whatever interpolation the curves use.
    if (!hasKeys(x) && !hasKeys(y) && !hasKeys(z))
        return nullptr;
    osg::ref_ptr<osgAnimation::QuatSphericalLinearChannel> c = new osgAnimation::QuatSphericalLinearChannel;
    c->setTargetName(target);
    c->setName("quaternion");
    osg::ref_ptr<osgAnimation::Vec3KeyframeContainer> euler = new osgAnimation::Vec3KeyframeContainer;
    readVec3Keys(x, y, z, def, *euler, 0.017453292f);
    auto* keys = c->getOrCreateSampler()->getOrCreateKeyframeContainer();
    for (const auto& k : *euler) {
        osg::Vec3d deg;
        for (int n = 0; n < 3; ++n)
            deg[n] = k.getValue()[n] * 180.0f / kPiF;
        keys->push_back(osgAnimation::QuatKeyframe(k.getTime(), eulerToQuat(deg, order)));
    }
    return c;
}

void FbxSceneConverter::readRotationChannels(const fbx::Model& node, const fbx::AnimLayer& layer,
                                             const std::string& target,
                                             osg::ref_ptr<osgAnimation::Channel> out[3]) {
    // Cleared so that the caller sees null for each axis that produces no channel. In quaternion
    // mode, only slot 0 is filled.
    out[0] = out[1] = out[2] = nullptr;
    Curve c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = scene.findCurve(node, "Lcl Rotation", kAxes[i], layer);
    const fbx::Vec3 r = node.lclRotation();
    const bool quaternion =
        node.properties().has("QuaternionInterpolate") && node.quaternionInterpolate() != 0;
    if (quaternion) {
        // A node without a RotationOrder property uses order 0.
        const int order = node.properties().has("RotationOrder") ? node.rotationOrder() : 0;
        out[0] = readQuatChannel(c[0], c[1], c[2], osg::Vec3d(r[0], r[1], r[2]), target, order);
        return;
    }
    for (int i = 0; i < 3; ++i) {
        // A curve without keys drives nothing.
        if (!hasKeys(c[i]))
            continue;
        const fbx::AnimCurve& curve = *c[i];
        const int interpolation = curve.keyInterpolation(0);
        osg::ref_ptr<osgAnimation::Channel> channel;
        if (interpolation == fbx::InterpolationCubic) {
            osg::ref_ptr<osgAnimation::FloatCubicBezierChannel> ch =
                new osgAnimation::FloatCubicBezierChannel;
            auto* keys = ch->getOrCreateSampler()->getOrCreateKeyframeContainer();
            for (int j = 0; j < curve.keyCount(); ++j) {
                const float v = curve.keyValue(j);
                const Derivatives d = scaledDerivatives(curve, j);
                // Positions and both control points are converted from degrees to radians. The
                // control points use the same third-of-tangent rule as the Vec3 Bezier keys.
                const float pos = v * kPiF / 180.0f;
                const float in = static_cast<float>((v - d.left / 3.0) * kPi / 180.0);
                const float o = static_cast<float>((v + d.right / 3.0) * kPi / 180.0);
                keys->push_back(osgAnimation::FloatCubicBezierKeyframe(
                    curve.keyTimeSeconds(j), osgAnimation::FloatCubicBezier(pos, in, o)));
            }
            // Each axis is shifted on its own, because its keys are independent of the other axes.
            shiftControlPoints(*keys);
            channel = ch;
        } else {
            // Step and linear channels get the same key container; only the channel type differs.
            osg::ref_ptr<osgAnimation::FloatKeyframeContainer> keys =
                new osgAnimation::FloatKeyframeContainer;
            for (int j = 0; j < curve.keyCount(); ++j)
                keys->push_back(
                    osgAnimation::FloatKeyframe(curve.keyTimeSeconds(j), curve.keyValue(j) * kPiF / 180.0f));
            if (interpolation == fbx::InterpolationConstant) {
                osg::ref_ptr<osgAnimation::FloatStepChannel> ch = new osgAnimation::FloatStepChannel;
                ch->getOrCreateSampler()->setKeyframeContainer(keys.get());
                channel = ch;
            } else {
                osg::ref_ptr<osgAnimation::FloatLinearChannel> ch = new osgAnimation::FloatLinearChannel;
                ch->getOrCreateSampler()->setKeyframeContainer(keys.get());
                channel = ch;
            }
        }
        channel->setTargetName(target);
        channel->setName(std::string("rotate") + kAxes[i]);
        out[i] = channel;
    }
}

osgAnimation::Animation* FbxSceneConverter::addTakeChannels(osgAnimation::Channel* translation,
                                                            osg::ref_ptr<osgAnimation::Channel> rotation[3],
                                                            osgAnimation::Channel* scale,
                                                            const std::string& take) {
    // Returns null when the node has nothing to animate in this layer, so that no empty animation
    // is registered for the take.
    if (!translation && !rotation[0] && !rotation[1] && !rotation[2] && !scale)
        return nullptr;
    // animationForTake returns the last registered animation with this name, or registers a new
    // one. Every node and layer of a take therefore adds its channels to one animation.
    osgAnimation::Animation* anim = animationForTake(take);
    if (translation)
        anim->addChannel(translation);
    for (int i = 0; i < 3; ++i)
        if (rotation[i])
            anim->addChannel(rotation[i].get());
    if (scale)
        anim->addChannel(scale);
    return anim;
}

osgAnimation::Animation* FbxSceneConverter::readNodeLayerAnimation(const fbx::Model& node,
                                                                   const fbx::AnimLayer& layer,
                                                                   const std::string& take,
                                                                   const std::string& target) {
    osg::ref_ptr<osgAnimation::Channel> rotation[3];
    // The rotation is read first, but its channels are added to the animation after the
    // translation channel, between translation and scale.
    readRotationChannels(node, layer, target, rotation);
    auto vec3Channel = [&](const char* property, const fbx::Vec3& value, const char* name) {
        return readVec3Channel(scene.findCurve(node, property, "X", layer),
                               scene.findCurve(node, property, "Y", layer),
                               scene.findCurve(node, property, "Z", layer),
                               osg::Vec3d(value[0], value[1], value[2]), target, name);
    };
    osg::ref_ptr<osgAnimation::Channel> translation =
        vec3Channel("Lcl Translation", node.lclTranslation(), "translate");
    osg::ref_ptr<osgAnimation::Channel> scale = vec3Channel("Lcl Scaling", node.lclScaling(), "scale");
    return addTakeChannels(translation.get(), rotation, scale.get(), take);
}

void FbxSceneConverter::indexTakes() {
    // The scan runs once; takes and animated both call it before using the tables it fills.
    if (m_takesIndexed)
        return;
    m_takesIndexed = true;
    for (const fbx::AnimStack* stack : scene.animStacks()) {
        // Animation stacks with an empty name are not listed as takes.
        if (stack->name().empty())
            continue;
        m_takes.push_back({stack->name(), stack->layers()});
        // Iterates the layers from the stored take, which was just appended.
        for (const fbx::AnimLayer* layer : m_takes.back().layers)
            for (const fbx::AnimCurveNode* curveNode : layer->curveNodes())
                for (const fbx::Connection* c : curveNode->destinations())
                    if (!c->dstProperty.empty())
                        m_animatedTargets.insert(c->dst);
    }
}

const std::vector<FbxSceneConverter::Take>& FbxSceneConverter::takes() {
    indexTakes();
    return m_takes;
}

bool FbxSceneConverter::animated(const fbx::Object& target) {
    indexTakes();
    // Compares by address, so the object passed in must be the scene's own instance.
    return m_animatedTargets.count(&target) != 0;
}

std::string FbxSceneConverter::convertNodeAnimation(const fbx::Model& node, const std::string& target) {
    std::string result;
    // Nodes that no curve drives skip the per-take, per-layer search entirely.
    if (!animated(node))
        return result;
    for (const Take& take : takes())
        for (const fbx::AnimLayer* layer : take.layers)
            if (readNodeLayerAnimation(node, *layer, take.name, target))
                result = target;
    return result;
}
