#pragma once
// Writes one exported take as a BVH motion file: a fixed hierarchy of the 18 bones of the shared
// bone table with five end sites, whose offsets come from the replay model's skeleton at rest,
// then one motion line per exported frame.
//
// The file is Y up, the model Z up: the root's position and rotation are turned onto Y up, every
// joint below the root keeps the model's own frames, and each offset is the joint's rest position
// against its parent in the file, so that the file's joints stand where the model's bones stand
// (scaled by 20). The model's bones between two joints of the file (the spine between Spine and
// Spine3, Spine4 and the neck below the head and shoulders, Spine1 above the legs) have no joint:
// their turns join the joint below them, so that every joint is turned as its bone is, while its
// offset stays the rest one. Numbers are written in the C locale whatever the program's locale,
// and never as NaN.
//
// The file is written beside its name and takes its place only when close finds it whole: until
// then a file of that name stays as it was, and a failed or given-up file leaves nothing behind.
//
// open and addJoint run in the GUI thread at the export start, writeFrame, close and the discard
// of a given-up export in the export thread; the export driver keeps these phases apart, so the
// writer has no lock of its own.

#include "BoneFrame.h"
#include "ExportPhase.h"
#include "ReplacingFile.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ActorModel;

struct BvhJoint {
    std::string name;   // not written for end sites
    int closeCount = 0; // end sites: how many braces close after it
    int level = 0;      // nesting depth, 0 for the root
    bool isRoot = false;
    bool isEndSite = false;
    int channelCount = 3;
    float offset[3] = {0.0f, 0.0f, 0.0f};
    std::string rotationChannels;
};

class BvhWriter {
public:
    BvhWriter() = default;
    // A file still open is given up: it was never finished.
    ~BvhWriter();
    BvhWriter(const BvhWriter&) = delete;
    BvhWriter& operator=(const BvhWriter&) = delete;

    // Begins path + ".bvh", which replaces an existing file once closed whole. False, with
    // lastError(), when it cannot be made.
    bool open(const std::string& path);
    // One bone of the shared bone table, in table order, with the model it comes from. The header
    // is written once all 23 entries are there. Nothing while no file is open.
    void addJoint(ActorModel* model, const BoneFrame& frame, double step, int frames);
    // Whether the header has been written: every joint of the hierarchy was found in the model.
    bool headerWritten() const { return header; }
    // One bone of one frame; the caller gives "Hips" first and then the other bones in table order.
    // A bone of the model between two joints of the file, given before them, writes nothing: its
    // turn joins theirs.
    void writeFrame(const BoneFrame& frame);
    // Puts the file in its name's place; false, with lastError() when the system refused, when it
    // was never complete (no header) or a write failed: then it is given up.
    bool close();
    // Gives the file up: a file of its name stays as it was.
    void discard();
    bool isOpen() const { return file != nullptr; }
    // The system's error number of the last failure; 0 when there was none or the file was
    // incomplete.
    int lastError() const { return error; }
    // The output file name, ".bvh" included.
    const std::string& filePath() const { return path; }

    // The text of rotation order 4, for every joint and every angle triple.
    static const char* const RotationChannels;

    // The three angles (degrees, order Z, X, Y) that the file gives a rotation, and the position
    // the file gives a model position (Y up, scaled by 20); for tests and the writer alike.
    static void eulerZXY(const osg::Quat& q, float out[3]);
    static void filePosition(const float p[3], double out[3]);

    // The system calls under the file; tests put a disk here that fills up or fails.
    ReplacingFile::Disk disk;
    // Asked by close (in the thread that closes) before the file takes its name's place: true
    // gives the file up. The frames are asked about by the loop that writes them.
    std::function<bool(ExportPhase)> giveUp;

private:
    void writeHeader(double step, int frames);
    std::vector<BvhJoint> joints;
    std::string text;
    std::string path;
    std::unique_ptr<ReplacingFile> file;
    bool header = false;
    bool writeFailed = false;
    int error = 0;
    // The turn from each joint's model parent onto its parent in the file at rest, for a joint
    // whose parent in the file is no ancestor in the model.
    std::map<std::string, osg::Quat> parentTurns;
    // The model's bones between each joint and its parent in the file, nearest first, and the
    // latest turn of each against its own parent (its rest turn until a frame gives one).
    std::map<std::string, std::vector<std::string>> betweenBones;
    std::map<std::string, osg::Quat> betweenTurns;
    std::string line; // the frame line being assembled
};
