#pragma once
// Writes one exported take as an FBX file on our FBX library: the standard character is loaded as
// the template, its own animation is thrown away, one animation stack "stack" with one layer
// "layer" is made, every exported bone's local rotation (and the local translation of "Hips") is
// keyed once per exported frame, and the scene is written under the output name: binary FBX 7.4,
// or ASCII FBX when the chosen format asks for ASCII.
//
// The file is written beside its name and takes its place only once whole: a failed or given-up
// write leaves a file of that name as it was, and nothing else behind.
//
// loadTemplateScene, resetAnimStack and bindBone run in the GUI thread at the export start,
// addBoneKeys and the end in the export thread, which also releases the scene of a given-up
// export; never two at a time, so the writer has no lock of its own.

#include "BoneFrame.h"
#include "ExportPhase.h"
#include "FbxDocument.h"
#include "ReplacingFile.h"

#include <QObject>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fbx {
class AnimCurve;
class AnimLayer;
class Model;
class Scene;
} // namespace fbx

class fbxWriter : public QObject {
    Q_OBJECT
public:
    explicit fbxWriter(QObject* parent = nullptr);
    ~fbxWriter() override;

    // Loads the template with one empty stack "stack" / layer "layer". False when the template
    // cannot be read; the scene then stays unset.
    bool loadTemplateScene();
    // Every stack of the scene removed, a new "stack" with its "layer" made.
    void resetAnimStack();
    // Finds the bone's node (depth first, the last match wins), makes its curves and keys its
    // start state at time 0. A bone the template lacks is skipped.
    void bindBone(const BoneFrame& frame);
    // One key per curve of the bone at the frame's time.
    void addBoneKeys(const BoneFrame& frame);
    // Hands the keys gathered so far to the curves.
    void endKeyEdit();
    // Writes the scene; false when there is none, the file cannot be written (lastError() says
    // why) or the write was given up (giveUp), and then a file of that name stays as it was.
    bool exportScene(const std::string& fileName);
    // The system's error number of the last failed write; 0 when there was none.
    int lastError() const { return error; }
    // Drops the scene and everything bound to it.
    void release();

    bool hasScene() const { return scene != nullptr; }
    // Curves of a bound bone (rotation X, Y, Z), for tests; null entries when unbound. Keys reach
    // them at endKeyEdit.
    std::array<fbx::AnimCurve*, 3> rotationCurves(const std::string& bone) const;
    std::array<fbx::AnimCurve*, 3> translationCurves() const { return hipsTranslationCurves; }

    // The angles (degrees, X, Y, Z; matrix Rz * Ry * Rx) that a key gives a rotation.
    static void eulerXYZ(const osg::Quat& q, float out[3]);
    // What our library writes for a format text of the export dialog: ASCII where the text asks
    // for ASCII, binary FBX 7.4 for every other choice.
    static fbx::Format formatFor(const std::string& description);

    // The FBX time mode of a frame rate: the mode of that rate where FBX has one, else the
    // custom mode (14), whose rate the file states beside it.
    static int timeModeFor(double framesPerSecond);
    static constexpr int CustomTimeMode = 14;
    // The key time of a frame time: on the nearest whole frame of the export's rate.
    int64_t keyTime(double seconds) const;

    // The export format text chosen in the export dialog ("FBX binary", "FBX 6.0 ascii", ...).
    std::string formatDescription;
    // The export's frame rate (frames per second): the file's time mode, and the frames the keys
    // stand on. Set before the bones are bound.
    double frameRate = 30.0;
    // The frames the export will key, so that room for their keys is made once. Set before
    // the bones are bound; 0 when unknown.
    int expectedFrames = 0;
    // The template, relative to the working folder.
    std::string templatePath;
    // Asked at every step of the end (in the thread that writes it): per bone's keys and per
    // record or few thousand values while the document is built, per array while it is packed,
    // per piece while it is written, and before the rename. True gives the file up.
    std::function<bool(ExportPhase)> giveUp;
    // The system calls under the file; tests put a disk here that fills up or fails.
    ReplacingFile::Disk disk;

private:
    double wholeRate() const;
    int error = 0;
    std::unique_ptr<fbx::Scene> scene;
    fbx::Model* foundNode = nullptr;
    std::map<std::string, fbx::Model*> bonesByName;
    std::map<std::string, std::array<fbx::AnimCurve*, 3>> curvesByName;
    std::array<fbx::AnimCurve*, 3> hipsTranslationCurves{};

    // A bone's keys gathered in time order, handed to its curves at once: a long export's keys
    // then take a time and a value each instead of a whole key per curve.
    struct BoneKeys {
        std::vector<fbx::AnimCurve*> curves; // rotation X, Y, Z, then for "Hips" translation X, Y, Z
        std::vector<int64_t> times;
        std::vector<std::vector<float>> values; // one list per curve
    };
    void addKeys(BoneKeys& keys, int64_t time, const float* values);
    // Hands the gathered keys to the curves.
    void flushKeys(BoneKeys& keys);
    // False when given up (giveUp) before every bone's keys were handed on.
    bool flushAllKeys();
    bool givenUp(ExportPhase phase) const { return giveUp && giveUp(phase); }
    std::map<std::string, BoneKeys> keysByName;
};
