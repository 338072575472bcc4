/*
 * Loads a template FBX scene and puts one fresh animation stack and layer in place of the
 * template's own. It then records, for each bound bone, Euler rotation keys in degrees and, for
 * the bone named "Hips", translation keys, all at tick times snapped to the export's frame rate.
 * Keys that arrive in rising time are gathered in per-bone BoneKeys buffers and handed to the
 * curves in bulk; a key earlier than the last one flushes the buffer and goes to its curve
 * directly. exportScene flushes every buffer, sets the time mode, builds the whole document in
 * memory and writes it in pieces, asking givenUp between steps. Calls must come in order:
 * loadTemplateScene, then bindBone for a bone, then addBoneKeys for it.
 */
#include "fbxWriter.h"

#include "FbxScene.h"
#include "SharedDefs.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

constexpr double Pi = 3.141592653589793;

// The angle is narrowed to float and multiplied in float before the division in double, so results
// carry float rounding: Pi / 2 gives about 90.
float toDegrees(double angle) {
    return float(double(float(angle) * 180.0f) / Pi);
}

// Every key the writer sets has these attributes.
fbx::AnimKey keyAt(int64_t time, float value) {
    fbx::AnimKey key;
    key.time = time;
    key.value = value;
    key.flags = fbx::InterpolationLinear | fbx::TangentAuto | fbx::WeightedNone;
    key.rightSlope = 0.0f;
    key.nextLeftSlope = 0.0f;
    key.rightWeight = 1.0f / 3.0f;
    key.nextLeftWeight = 1.0f / 3.0f;
    key.rightVelocity = 0.0f;
    key.nextLeftVelocity = 0.0f;
    return key;
}

// A null curve is skipped without a key.
void keyCurve(fbx::AnimCurve* curve, int64_t time, float value) {
    if (!curve)
        return;
    curve->keySet(curve->keyAdd(time), keyAt(time, value));
}

// Keys go to the first layer of the first stack, which resetAnimStack creates; null when the scene
// has neither.
fbx::AnimLayer* firstLayer(fbx::Scene& scene) {
    const std::vector<fbx::AnimStack*> stacks = scene.animStacks();
    if (stacks.empty())
        return nullptr;
    const std::vector<fbx::AnimLayer*> layers = stacks.front()->layers();
    return layers.empty() ? nullptr : layers.front();
}

} // namespace

fbxWriter::fbxWriter(QObject* parent) : QObject(parent), templatePath(StandardModelFile) {}

fbxWriter::~fbxWriter() {
    release();
}

// The old scene and every binding go first, so after a failed load there is no scene: bindBone and
// addBoneKeys do nothing and exportScene returns false.
bool fbxWriter::loadTemplateScene() {
    release();
    auto loaded = std::make_unique<fbx::Scene>();
    fbx::Error err;
    if (!loaded->load(templatePath, err)) {
        std::printf("FBX template %s cannot be read: %s\n", templatePath.c_str(), err.message.c_str());
        std::fflush(stdout);
        return false;
    }
    scene = std::move(loaded);
    resetAnimStack();
    return true;
}

void fbxWriter::resetAnimStack() {
    if (!scene)
        return;
    // Every template stack is removed by name and replaced by one stack with one layer, so
    // firstLayer finds only the export's layer.
    std::vector<std::string> names;
    for (fbx::AnimStack* stack : scene->animStacks())
        names.push_back(stack->name());
    for (const std::string& name : names)
        scene->removeAnimStacks(name);
    fbx::AnimStack* stack = scene->createAnimStack("stack");
    scene->createAnimLayer(*stack, "layer");
}

void fbxWriter::bindBone(const BoneFrame& frame) {
    if (!scene)
        return;
    foundNode = nullptr;
    // The whole tree is searched with no early stop, so when several nodes share the name, the
    // last one visited depth-first is bound.
    std::function<void(fbx::Model*)> search = [&](fbx::Model* node) {
        if (node->name() == frame.name)
            foundNode = node;
        for (fbx::Model* child : node->children())
            search(child);
    };
    search(scene->rootNode());
    if (!foundNode)
        return;
    fbx::Model* node = foundNode;
    bonesByName[frame.name] = node;
    node->setRotationActive(false);
    fbx::AnimLayer* layer = firstLayer(*scene);
    if (!layer)
        return;
    std::array<fbx::AnimCurve*, 3> curves{};
    const char* const axes[3] = {"X", "Y", "Z"};
    // Keys gathered for the bone before go to its curves first, in the order they came.
    if (const auto bound = keysByName.find(frame.name); bound != keysByName.end())
        flushKeys(bound->second);
    for (int i = 0; i < 3; ++i)
        curves[i] = scene->curve(*node, "Lcl Rotation", axes[i], *layer, true);
    curvesByName[frame.name] = curves;
    if (frame.name == "Hips")
        for (int i = 0; i < 3; ++i)
            hipsTranslationCurves[i] = scene->curve(*node, "Lcl Translation", axes[i], *layer, true);
    // The buffer is reset only after the earlier keys were flushed above, so rebinding a bone
    // keeps those keys on its old curves.
    BoneKeys& keys = keysByName[frame.name];
    keys = BoneKeys();
    keys.curves.assign(curves.begin(), curves.end());
    // The "Hips" buffer holds six curves (rotation X, Y, Z, then translation X, Y, Z), matching
    // the six values addBoneKeys builds; other bones use only the first three.
    if (frame.name == "Hips")
        keys.curves.insert(keys.curves.end(), hipsTranslationCurves.begin(), hipsTranslationCurves.end());
    keys.values.resize(keys.curves.size());
    // Reserving one slot per expected frame keeps the buffers from growing step by step during the
    // export.
    if (expectedFrames > 0) {
        keys.times.reserve(size_t(expectedFrames));
        for (std::vector<float>& values : keys.values)
            values.reserve(size_t(expectedFrames));
    }
    // The frame that binds the bone is also its first key.
    addBoneKeys(frame);
}

// Any non-finite component turns the whole quaternion into the identity, and one longer than 1 is
// normalised. A shorter one is left as it is, with the asin argument clamped to [-1, 1]. Example:
// 90° about X, q = (0.7071, 0, 0, 0.7071), gives ax = atan2(1, 0) = 90°, ay = 0, az = atan2(0, 1)
// = 0.
void fbxWriter::eulerXYZ(const osg::Quat& input, float out[3]) {
    osg::Quat q = input;
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(q[i]))
            q = osg::Quat();
    const double n = q.length2();
    if (n > 1.0) {
        const double l = std::sqrt(n);
        q = osg::Quat(q.x() / l, q.y() / l, q.z() / l, q.w() / l);
    }
    const double x = q.x(), y = q.y(), z = q.z(), w = q.w();
    const double ax = std::atan2(2 * (y * z + w * x), w * w - x * x - y * y + z * z);
    const double t = std::clamp(2 * (x * z - w * y), -1.0, 1.0);
    const double ay = -std::asin(t);
    const double az = std::atan2(2 * (x * y + w * z), w * w + x * x - y * y - z * z);
    out[0] = toDegrees(ax);
    out[1] = toDegrees(ay);
    out[2] = toDegrees(az);
}

void fbxWriter::addBoneKeys(const BoneFrame& frame) {
    if (!scene)
        return;
    const auto found = keysByName.find(frame.name);
    if (found == keysByName.end())
        return;
    float values[6];
    eulerXYZ(frame.rotation, values);
    // Non-finite position components are keyed as 0.
    for (int i = 0; i < 3; ++i)
        values[3 + i] = std::isfinite(frame.position[i]) ? frame.position[i] : 0.0f;
    addKeys(found->second, keyTime(frame.time), values);
}

// With buffered times [0, 100], a key at 100 replaces the last values. A key at 50 flushes the
// buffer and is set on the curves one by one. The next key, at 150, starts a new buffer.
void fbxWriter::addKeys(BoneKeys& keys, int64_t time, const float* values) {
    const size_t n = keys.curves.size();
    if (keys.times.empty() || time > keys.times.back()) {
        keys.times.push_back(time);
        for (size_t c = 0; c < n; ++c)
            keys.values[c].push_back(values[c]);
    } else if (time == keys.times.back()) {
        // A key at a time already keyed replaces it.
        for (size_t c = 0; c < n; ++c)
            keys.values[c].back() = values[c];
    } else {
        flushKeys(keys);
        for (size_t c = 0; c < n; ++c)
            keyCurve(keys.curves[c], time, values[c]);
    }
}

void fbxWriter::flushKeys(BoneKeys& keys) {
    if (keys.times.empty())
        return;
    for (size_t c = 0; c < keys.curves.size(); ++c) {
        fbx::AnimCurve* curve = keys.curves[c];
        if (!curve)
            continue;
        // An empty curve takes the buffer in one setKeys call. A curve that already has keys, from
        // a flush or an out-of-order key, gets them one by one through keyCurve.
        if (curve->keyCount() == 0) {
            curve->setKeys(keys.times, std::move(keys.values[c]), keyAt(0, 0.0f));
        } else {
            for (size_t i = 0; i < keys.times.size(); ++i)
                keyCurve(curve, keys.times[i], keys.values[c][i]);
        }
        // The moved-from vector is cleared so that it is empty again for the next frames.
        keys.values[c].clear();
    }
    keys.times.clear();
}

// The give-up hook is asked before each bone. On a yes the function returns false, leaving the
// later bones' keys buffered.
bool fbxWriter::flushAllKeys() {
    for (auto& [name, keys] : keysByName) {
        if (givenUp(ExportPhase::Building))
            return false;
        flushKeys(keys);
    }
    return true;
}

void fbxWriter::endKeyEdit() {
    flushAllKeys();
}

// Rates must match exactly: 29.97, for example, gets CustomTimeMode.
int fbxWriter::timeModeFor(double framesPerSecond) {
    static const struct {
        double rate;
        int mode;
    } modes[] = {{120, 1}, {100, 2}, {60, 3},    {50, 4},  {48, 5}, {30, 6},
                 {25, 10}, {24, 11}, {1000, 12}, {96, 15}, {72, 16}};
    for (const auto& m : modes)
        if (framesPerSecond == m.rate)
            return m.mode;
    return CustomTimeMode;
}

// Example: a rate of 1 / (1 / 30.0) that comes out as 29.999999999999996 is taken as 30. Anything
// further than 1e-6 from a whole number is kept as it is.
double fbxWriter::wholeRate() const {
    // A rate given as the inverse of its step comes back a hair off a whole number.
    const double nearest = std::round(frameRate);
    return std::fabs(frameRate - nearest) < 1e-6 ? nearest : frameRate;
}

// Seconds are snapped to the nearest frame at the rate, and that frame is converted to ticks, so
// keys of one frame share a time. Without a usable rate the seconds convert directly, and
// non-finite seconds give time 0.
int64_t fbxWriter::keyTime(double seconds) const {
    const double rate = wholeRate();
    if (!(rate > 0) || !std::isfinite(rate) || !std::isfinite(seconds))
        return fbx::secondsToTicks(std::isfinite(seconds) ? seconds : 0.0);
    const double frame = std::round(seconds * rate);
    return int64_t(std::llround(frame * double(fbx::kTicksPerSecond) / rate));
}

// Case-insensitive: "ascii" anywhere in the description chooses ASCII, and anything else chooses
// binary.
fbx::Format fbxWriter::formatFor(const std::string& description) {
    std::string lower = description;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower.find("ascii") != std::string::npos ? fbx::Format::Ascii : fbx::Format::Binary;
}

bool fbxWriter::exportScene(const std::string& fileName) {
    // Reset so that lastError carries only this call's system error. Give-ups and document errors
    // leave it 0, and the driver then reports no cause.
    error = 0;
    if (!scene)
        return false;
    auto failed = [](const std::string& why) {
        std::printf("\n**  FBX export failed: %s  ****\n", why.c_str());
        std::fflush(stdout);
        return false;
    };
    if (!flushAllKeys())
        return failed("given up");
    const fbx::Format format = formatFor(formatDescription);
    // The file plays at the export's rate: its time mode, and for a rate FBX has no mode for, the
    // custom mode with the rate itself.
    const double rate = wholeRate();
    if (rate > 0 && std::isfinite(rate)) {
        const int mode = timeModeFor(rate);
        scene->globalSettings().setInteger("TimeMode", mode, "enum", "", "");
        // CustomFrameRate carries the rate only under CustomTimeMode; otherwise it is set to -1.
        scene->globalSettings().setNumber("CustomFrameRate", mode == CustomTimeMode ? rate : -1.0, "double",
                                          "Number", "");
    }
    std::printf("  FBX export as %s: %s\n", format == fbx::Format::Ascii ? "ASCII FBX 7.4" : "binary FBX 7.4",
                fileName.c_str());
    if (givenUp(ExportPhase::Building))
        return failed("given up");
    // The whole document is built in memory before anything touches the disk, so a failure or
    // give-up while building leaves the disk untouched.
    scene->updateDocument();
    std::vector<char> bytes;
    fbx::Error err;
    const fbx::WriteGiveUp documentGiveUp = [this](fbx::WritePass pass) {
        return givenUp(pass == fbx::WritePass::Packing ? ExportPhase::Packing : ExportPhase::Building);
    };
    if (!scene->document().writeMemory(bytes, format, err, 7400, documentGiveUp))
        return failed(err.message);
    ReplacingFile file(fileName, disk);
    file.giveUp = [this] { return givenUp(ExportPhase::Renaming); };
    // Every failure path returns before commit.
    if (!file.open()) {
        error = file.error();
        return failed(std::strerror(error));
    }
    // In pieces small enough that a cancel is heard within a few milliseconds even on a slow disk.
    constexpr size_t Piece = 256 << 10;
    // A failed write ends the loop; the outcome is then left to commit's result and error.
    for (size_t done = 0; done < bytes.size(); done += Piece) {
        if (givenUp(ExportPhase::Writing))
            return failed("given up");
        if (!file.write(bytes.data() + done, std::min(Piece, bytes.size() - done)))
            break;
    }
    if (!file.commit()) {
        // ECANCELED is reported as a give-up and leaves error 0, so no system cause is given.
        if (file.error() == ECANCELED)
            return failed("given up");
        error = file.error();
        return failed(std::strerror(error));
    }
    std::printf("\n**  FBX export done  ****\n");
    std::fflush(stdout);
    return true;
}

// The maps hold pointers into the scene, so they are cleared along with it.
void fbxWriter::release() {
    keysByName.clear();
    curvesByName.clear();
    bonesByName.clear();
    hipsTranslationCurves = {};
    foundNode = nullptr;
    scene.reset();
}

// An unbound bone gets three null pointers.
std::array<fbx::AnimCurve*, 3> fbxWriter::rotationCurves(const std::string& bone) const {
    const auto found = curvesByName.find(bone);
    return found == curvesByName.end() ? std::array<fbx::AnimCurve*, 3>{} : found->second;
}
