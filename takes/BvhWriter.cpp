#include "BvhWriter.h"

#include "ActorModel.h"
#include "ExportMath.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <osgAnimation/Bone>

const char* const BvhWriter::RotationChannels = "Zrotation Xrotation Yrotation";

namespace {

// The hierarchy, in file order: the parent in the file (whose rest frame the offset is taken in),
// the nesting level, and for end sites the bone whose own offset they carry and how many braces
// close after them.
struct JointSpec {
    const char* name; // the joint; for end sites the joint they end
    const char* parent;
    int level;
    bool endSite;
    const char* endBone;
    int closeCount;
};

const JointSpec Hierarchy[23] = {
    {"Hips", "", 0, false, "", 0},
    {"Spine", "Hips", 1, false, "", 0},
    {"Spine3", "Spine", 2, false, "", 0},
    {"Head", "Spine3", 3, false, "", 0},
    {"Head", "", 4, true, "HeadNub", 2},
    {"LeftShoulder", "Spine3", 3, false, "", 0},
    {"LeftArm", "LeftShoulder", 4, false, "", 0},
    {"LeftForeArm", "LeftArm", 5, false, "", 0},
    {"LeftHand", "LeftForeArm", 6, false, "", 0},
    {"LeftHand", "", 7, true, "LeftHand", 5},
    {"RightShoulder", "Spine3", 3, false, "", 0},
    {"RightArm", "RightShoulder", 4, false, "", 0},
    {"RightForeArm", "RightArm", 5, false, "", 0},
    {"RightHand", "RightForeArm", 6, false, "", 0},
    {"RightHand", "", 7, true, "RightHand", 6},
    {"LeftUpLeg", "Spine", 2, false, "", 0},
    {"LeftLeg", "LeftUpLeg", 3, false, "", 0},
    {"LeftFoot", "LeftLeg", 4, false, "", 0},
    {"LeftFoot", "", 5, true, "LeftToeBase", 4},
    {"RightUpLeg", "Spine", 2, false, "", 0},
    {"RightLeg", "RightUpLeg", 3, false, "", 0},
    {"RightFoot", "RightLeg", 4, false, "", 0},
    {"RightFoot", "", 5, true, "RightToeBase", 6},
};

constexpr double Scale = 20.0;
constexpr double Pi = 3.141592653589793;

// The model's Z-up frame turned onto the file's Y up: -90 degrees about X, so that (x, y, z)
// becomes (x, z, -y), as the root position is turned.
const osg::Quat YUp(std::sin(-Pi / 4), 0.0, 0.0, std::cos(-Pi / 4));

float toDegrees(double angle) {
    return float(double(float(angle) * 180.0f) / Pi);
}

// The rotation of a rest matrix, without the scale of applied bone lengths.
osg::Quat restRotation(const osg::Matrixd& m) {
    osg::Vec3d translation, scale;
    osg::Quat rotation, scaleOrientation;
    m.decompose(translation, rotation, scale, scaleOrientation);
    return rotation;
}

void setOffset(BvhJoint& joint, const osg::Vec3d& v) {
    for (int i = 0; i < 3; ++i) {
        const double scaled = v[i] * Scale;
        joint.offset[i] = std::isfinite(scaled) ? float(scaled) : 0.0f;
    }
}

} // namespace

BvhWriter::~BvhWriter() {
    discard();
}

bool BvhWriter::open(const std::string& p) {
    discard();
    path = p + ".bvh";
    joints.clear();
    parentTurns.clear();
    betweenBones.clear();
    betweenTurns.clear();
    text.clear();
    header = false;
    writeFailed = false;
    error = 0;
    file = std::make_unique<ReplacingFile>(path, disk);
    file->giveUp = [this] { return giveUp && giveUp(ExportPhase::Renaming); };
    if (!file->open()) {
        error = file->error();
        file.reset();
        errno = error;
        return false;
    }
    return true;
}

void BvhWriter::addJoint(ActorModel* model, const BoneFrame& frame, double step, int frames) {
    if (!file || !model || header)
        return;
    // The entry must be the next one of the hierarchy; a bone out of place or missing leaves the
    // hierarchy short, and then no header is written at all.
    const size_t next = joints.size();
    if (next >= 23 || Hierarchy[next].endSite || frame.name != Hierarchy[next].name)
        return;
    const JointSpec& spec = Hierarchy[next];

    BvhJoint joint;
    joint.name = spec.name;
    joint.level = spec.level;
    joint.isRoot = next == 0;
    joint.channelCount = joint.isRoot ? 6 : 3;
    joint.rotationChannels = RotationChannels;
    const osg::Matrixd rest = ExportMath::restInSkeleton(model, spec.name);
    if (joint.isRoot) {
        setOffset(joint, ExportMath::restLocal(model, spec.name).getTrans());
    } else {
        // The joint's rest position against its parent in the file, in that parent's rest frame;
        // and the turn of the bones between them, which the joint's own rotation leaves out.
        const osg::Matrixd parentRest = ExportMath::restInSkeleton(model, spec.parent);
        const osg::Matrixd relative = rest * osg::Matrixd::inverse(parentRest);
        setOffset(joint, relative.getTrans());
        const osg::Matrixd ownParent = ExportMath::restParentInSkeleton(model, spec.name);
        parentTurns[spec.name] = (ownParent * osg::Matrixd::inverse(parentRest)).getRotate();
        // The bones between the joint and its parent in the file, nearest first: their turns of
        // each frame join the joint's own, so that it stands as turned as the model's bone.
        std::vector<std::string> chain;
        osgAnimation::Bone* bone = model->findBone(spec.name);
        for (osgAnimation::Bone* b = bone ? bone->getBoneParent() : nullptr; b; b = b->getBoneParent()) {
            if (b->getName() == spec.parent) {
                betweenBones[spec.name] = chain;
                break;
            }
            chain.push_back(b->getName());
        }
        for (const std::string& between : chain)
            if (!betweenTurns.count(between))
                betweenTurns[between] = restRotation(ExportMath::restLocal(model, between));
    }
    joints.push_back(joint);

    const JointSpec& after = Hierarchy[joints.size() < 23 ? joints.size() : 0];
    if (joints.size() < 23 && after.endSite) {
        BvhJoint end;
        end.level = after.level;
        end.isEndSite = true;
        end.closeCount = after.closeCount;
        end.channelCount = 0;
        end.rotationChannels = RotationChannels;
        setOffset(end, ExportMath::restLocal(model, after.endBone).getTrans());
        joints.push_back(end);
    }
    if (joints.size() == 23)
        writeHeader(step, frames);
}

void BvhWriter::writeHeader(double step, int frames) {
    text.clear();
    text += "HIERARCHY\n";
    for (const BvhJoint& j : joints) {
        const std::string tabs(size_t(j.level), '\t');
        if (j.isRoot)
            text += "ROOT " + j.name + "\n";
        else if (j.isEndSite)
            text += tabs + "End Site\n";
        else
            text += tabs + "JOINT " + j.name + "\n";
        text += tabs + "{\n";
        text += tabs + "\tOFFSET";
        for (float v : j.offset) {
            text += ' ';
            ExportMath::appendFixed(text, v);
        }
        text += '\n';
        if (j.isEndSite) {
            for (int k = 0; k < j.closeCount; ++k)
                text += std::string(size_t(j.level - k), '\t') + "}\n";
        } else {
            text += tabs + "\tCHANNELS " + std::to_string(j.channelCount);
            if (j.isRoot)
                text += " Xposition Yposition Zposition";
            text += ' ';
            text += j.rotationChannels;
            text += '\n';
        }
    }
    text += "MOTION\nFrames: " + std::to_string(frames) + "\nFrame Time: ";
    ExportMath::appendFixed(text, step);
    if (!file->write(text))
        writeFailed = true;
    joints.clear();
    header = true;
}

void BvhWriter::eulerZXY(const osg::Quat& q, float out[3]) {
    double m[3][3];
    ExportMath::rotationMatrix(q, m);
    const double z = std::atan2(-m[0][1], m[1][1]);
    const double x = std::asin(std::clamp(m[2][1], -1.0, 1.0));
    const double y = std::atan2(-m[2][0], m[2][2]);
    out[0] = toDegrees(z);
    out[1] = toDegrees(x);
    out[2] = toDegrees(y);
}

void BvhWriter::filePosition(const float p[3], double out[3]) {
    const double turned[3] = {p[0], p[2], -double(p[1])};
    for (int i = 0; i < 3; ++i) {
        const double v = turned[i] * Scale;
        out[i] = std::isfinite(v) ? v : 0.0;
    }
}

void BvhWriter::writeFrame(const BoneFrame& frame) {
    if (!file || !header)
        return;
    osg::Quat r;
    const osg::Quat q = ExportMath::sane(frame.rotation);
    if (frame.name == "Hips") {
        r = q * YUp; // the root's turn, then the file's Y up
    } else {
        // A bone between joints is kept for the joints below it; it is not written itself, nor is
        // a bone beyond the file's joints.
        const auto between = betweenTurns.find(frame.name);
        if (between != betweenTurns.end())
            between->second = q;
        const auto chain = betweenBones.find(frame.name);
        const auto turn = parentTurns.find(frame.name);
        if (chain != betweenBones.end()) {
            r = q;
            for (const std::string& bone : chain->second)
                r = r * betweenTurns[bone];
        } else if (turn != parentTurns.end()) {
            r = q * turn->second;
        } else {
            return; // no joint of the file
        }
    }
    float angles[3];
    eulerZXY(r, angles);

    line.clear();
    if (frame.name == "Hips") {
        line += '\n';
        double p[3];
        filePosition(frame.position, p);
        for (double v : p) {
            ExportMath::appendFixed(line, v);
            line += ' ';
        }
    }
    for (float a : angles) {
        ExportMath::appendFixed(line, a);
        line += ' ';
    }
    if (!file->write(line))
        writeFailed = true;
}

bool BvhWriter::close() {
    if (!file)
        return false;
    const bool ok = header && !writeFailed && file->commit();
    error = file->error();
    file->discard();
    file.reset();
    text.clear();
    joints.clear();
    return ok;
}

void BvhWriter::discard() {
    if (file) {
        file->discard();
        file.reset();
    }
    text.clear();
    joints.clear();
}
