// Our standard character as the program loads it: through the reader registered for "fbx" with
// "UseFbxRoot ZUp", into a skeleton the motion core can drive, with a skin bound where the bones
// are. Its test variant brings a take, a texture and a blend shape; and the variant written out by
// Assimp (another program's FBX) still loads with its skin and animation.
#include "StandardCharacter.h"
#include "ActorModel.h"
#include "FbxFixtures.h"
#include "ReaderWriterFBX.h"
#include "SharedDefs.h"

#include <gtest/gtest.h>
#include <osg/FrameStamp>
#include <osg/Geode>
#include <osg/MatrixTransform>
#include <osg/Texture2D>
#include <osgAnimation/BasicAnimationManager>
#include <osgAnimation/MorphGeometry>
#include <osgAnimation/RigGeometry>
#include <osgAnimation/UpdateBone>
#include <osgDB/ReadFile>
#include <osgUtil/UpdateVisitor>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

namespace {

std::string committedCharacter() {
    return std::string(std::getenv("BW_SOURCE_DIR")) + "/Resources/Models/standRob_IZ.fbx";
}

osg::ref_ptr<osg::Node> load(const std::string& path) {
    // As the program's registry finds it; constructing the reader here keeps it linked in.
    ReaderWriterFBX linked;
    (void)linked;
    // The registry keeps no reference to the options: the caller owns them.
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options("UseFbxRoot ZUp");
    return osgDB::readRefNodeFile(path, options.get());
}

template <class T> void collect(osg::Node* n, std::vector<T*>& out) {
    if (auto* t = dynamic_cast<T*>(n))
        out.push_back(t);
    // Drawables are children of their geode.
    if (osg::Group* g = n->asGroup())
        for (unsigned i = 0; i < g->getNumChildren(); ++i)
            collect(g->getChild(i), out);
}
template <class T> std::vector<T*> all(osg::Node* root) {
    std::vector<T*> out;
    collect(root, out);
    return out;
}

std::map<std::string, osgAnimation::Bone*> bonesByName(osg::Node* root) {
    std::map<std::string, osgAnimation::Bone*> out;
    for (auto* b : all<osgAnimation::Bone>(root))
        out[b->getName()] = b;
    return out;
}

osg::Vec3d position(const std::string& joint) {
    const auto& p = StandardCharacter::joint(joint)->position;
    return {p[0], p[1], p[2]};
}

const char* const Fingers[] = {"Thumb", "Index", "Middle", "Ring", "Pinky"};

// Every finger bone of both hands, parents first: "LeftHandThumb1" to "LeftHandThumb3", then the
// tip "LeftHandThumbNub" when asked for.
std::vector<std::string> fingerBones(bool tips) {
    std::vector<std::string> out;
    for (const char* side : {"Left", "Right"})
        for (const char* finger : Fingers) {
            const std::string chain = std::string(side) + "Hand" + finger;
            for (int k = 1; k <= 3; ++k)
                out.push_back(chain + std::to_string(k));
            if (tips)
                out.push_back(chain + "Nub");
        }
    return out;
}

void updateOnce(osg::Node* root, int frame) {
    osgUtil::UpdateVisitor update;
    osg::ref_ptr<osg::FrameStamp> stamp = new osg::FrameStamp;
    stamp->setFrameNumber(frame);
    stamp->setSimulationTime(frame / 30.0);
    update.setFrameStamp(stamp.get());
    root->accept(update);
}

float measured(const ActorModel& actor, const char* key, int component) {
    const auto& table = actor.boneLengthTable();
    const auto it = table.find(QString::fromLatin1(key));
    if (it == table.end()) {
        ADD_FAILURE() << "no bone-length entry " << key;
        return 0.0f;
    }
    return it->second[component];
}

} // namespace

TEST(StandardCharacter, LoadsAsASkeletonWithEveryBoneTheProgramNames) {
    osg::ref_ptr<osg::Node> root = load(committedCharacter());
    ASSERT_TRUE(root.valid());
    // A right-handed Z-up file: half a turn about X, which the 3D view's own half turn cancels.
    auto* axis = dynamic_cast<osg::MatrixTransform*>(root.get());
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->getMatrix(), osg::Matrixd::scale(1, -1, -1));

    ASSERT_EQ(all<osgAnimation::Skeleton>(root.get()).size(), 1u);
    const auto bones = bonesByName(root.get());
    for (const std::string& name : BoneNames)
        EXPECT_EQ(bones.count(name), 1u) << name;
    // BVH joints are bones; each end site is written from the bone that ends its chain.
    const std::map<std::string, std::string> endSites = {{"HeadEndSite", "HeadNub"},
                                                         {"LeftHandEndSite", "LeftHand"},
                                                         {"RightHandEndSite", "RightHand"},
                                                         {"LeftFootEndSite", "LeftToeBase"},
                                                         {"RightFootEndSite", "RightToeBase"}};
    for (const std::string& name : BvhJointNames) {
        const auto site = endSites.find(name);
        EXPECT_EQ(bones.count(site == endSites.end() ? name : site->second), 1u) << name;
    }
    // The bones the motion core holds, sends or measures besides the table's, and every finger.
    for (const char* name : {"Spine1", "Spine2", "Spine4", "Neck", "HeadNub", "LeftToeBase", "RightToeBase",
                             "LeftToeBaseNub", "RightToeBaseNub"})
        EXPECT_EQ(bones.count(name), 1u) << name;
    for (const std::string& name : fingerBones(true))
        EXPECT_EQ(bones.count(name), 1u) << name;

    // The hierarchy the bone-length keys are made of, and no joint orientation anywhere: every
    // bone's rest transform is a pure translation from its parent.
    for (const auto& joint : StandardCharacter::joints()) {
        SCOPED_TRACE(joint.name);
        osgAnimation::Bone* bone = bones.at(joint.name);
        auto* parent = dynamic_cast<osgAnimation::Bone*>(bone->getParent(0));
        if (joint.parent.empty()) {
            EXPECT_NE(dynamic_cast<osgAnimation::Skeleton*>(bone->getParent(0)), nullptr);
        } else {
            ASSERT_NE(parent, nullptr);
            EXPECT_EQ(parent->getName(), joint.parent);
        }
        auto* update = dynamic_cast<osgAnimation::UpdateBone*>(bone->getUpdateCallback());
        ASSERT_NE(update, nullptr);
        osg::Matrix local;
        for (const auto& element : update->getStackedTransforms())
            local = element->getAsMatrix() * local;
        EXPECT_TRUE(local.getRotate().zeroRotation());
        const osg::Vec3d offset =
            position(joint.name) - (joint.parent.empty() ? osg::Vec3d() : position(joint.parent));
        EXPECT_LT((local.getTrans() - offset).length(), 1e-6);
    }
}

// Another program's reader sees the hands too: "assimp info" draws the node tree with box
// characters, two columns per level.
TEST(StandardCharacter, AssimpListsEveryFingerBoneUnderItsParent) {
    if (std::system("command -v assimp > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "assimp is not on PATH";
    const std::string report = fbxtest::assimpInfo(committedCharacter());
    ASSERT_FALSE(report.empty());
    const std::string tree = report.substr(std::min(report.find("Node hierarchy:"), report.size()));
    std::map<std::string, std::string> parents;
    std::vector<std::string> path;
    std::istringstream lines(tree);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && !line.empty()) {
        const std::string branch = "\xE2\x95\xB4"; // "╴" (UTF-8) ends the drawing before a name
        const size_t at = line.find(branch);
        const std::string name = at == std::string::npos ? line : line.substr(at + branch.size());
        // Characters of the drawing, not bytes: the connector ("├" or "└") closes the last pair.
        size_t columns = 0;
        for (size_t i = 0; at != std::string::npos && i < at; ++i)
            columns += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
        const size_t depth = (columns + 1) / 2;
        ASSERT_LE(depth, path.size()) << line;
        path.resize(depth);
        parents[name] = depth > 0 ? path.back() : std::string();
        path.push_back(name);
    }
    for (const std::string& name : fingerBones(true)) {
        SCOPED_TRACE(name);
        ASSERT_EQ(parents.count(name), 1u);
        EXPECT_EQ(parents.at(name), StandardCharacter::joint(name)->parent);
    }
}

TEST(StandardCharacter, MotionCoreMeasuresAHumanOf175Centimetres) {
    osg::ref_ptr<osg::Node> root = load(committedCharacter());
    ASSERT_TRUE(root.valid());
    osg::ref_ptr<ActorModel> actor = new ActorModel(root.get());
    ASSERT_TRUE(actor->rootTransform().valid());
    actor->initSkeletonSpace();
    actor->measureBoneLengths();

    // Body dimensions (centimetres): standing with the arms hanging, so arm segments measure along Z.
    const double expected[11] = {175.0, 40.0, 30.88, 22.34, 18.81, 18.0, 75.92, 45.42, 37.64, 20.0, 8.52};
    for (int i = 0; i < 11; ++i)
        EXPECT_NEAR(actor->bodyDimension(i), expected[i], 0.05) << i;

    // The bone-length editor's measurements of the table: the 175 cm body splits.
    const double foot =
        (std::fabs(measured(*actor, "LeftFoot", 1)) + std::fabs(measured(*actor, "LeftToeBase", 1))) * 100;
    const double ankle = std::fabs(measured(*actor, "LeftFoot", 2)) * 100;
    const double shank = measured(*actor, "LeftLeg", 3) * 100, thigh = measured(*actor, "LeftUpLeg", 3) * 100;
    const double trunk =
        (std::fabs(measured(*actor, "Spine1LeftUpLeg", 2)) + measured(*actor, "Spine1Spine2", 3) +
         measured(*actor, "Spine2", 3) + measured(*actor, "Spine3", 3) + measured(*actor, "Spine4", 3)) *
        100;
    const double neck = measured(*actor, "NeckHead", 3) * 100, head = measured(*actor, "Head", 3) * 100;
    const double hand =
        (measured(*actor, "LeftHandLeftHandMiddle1", 3) + measured(*actor, "LeftHandMiddle1", 3) +
         measured(*actor, "LeftHandMiddle2", 3) + measured(*actor, "LeftHandMiddle3", 3)) *
        100;
    const double shoulder =
        (measured(*actor, "LeftShoulder", 3) + std::fabs(measured(*actor, "NeckLeftShoulder", 0))) * 100;
    EXPECT_NEAR(ankle + shank + thigh + trunk + neck + head, 175.0, 0.05);
    EXPECT_NEAR(ankle + shank + thigh, 0.5233 * 175, 0.05);
    EXPECT_NEAR(trunk, 0.30994 * 175, 0.05);
    EXPECT_NEAR(neck, 0.0546 * 175, 0.05);
    EXPECT_NEAR(2 * std::fabs(measured(*actor, "Spine1LeftUpLeg", 0)) * 100, 18.0, 0.05);
    EXPECT_NEAR(foot, 20.0, 0.05);
    EXPECT_NEAR(hand, 0.215 * 87.5, 0.05);
    EXPECT_NEAR(measured(*actor, "LeftForeArm", 3) * 100, 0.2553 * 87.5, 0.05);
    EXPECT_NEAR(measured(*actor, "LeftArm", 3) * 100, 0.3529 * 87.5, 0.05);
    EXPECT_NEAR(shoulder, 20.0, 0.05);
    // Right side mirrors the left.
    for (const char* key : {"Shoulder", "Arm", "ForeArm", "UpLeg", "Leg", "Foot", "ToeBase"})
        EXPECT_NEAR(measured(*actor, ("Left" + std::string(key)).c_str(), 3),
                    measured(*actor, ("Right" + std::string(key)).c_str(), 3), 1e-6)
            << key;

    // Every finger key the table's rescale covers: the hand to each finger and each finger bone,
    // a few centimetres each, the right hand mirroring the left, and no finger longer than the
    // middle one (the thumb's chain starts at the wrist, so it is left out of that).
    double longest = 0.0, middle = 0.0;
    for (const char* finger : Fingers) {
        SCOPED_TRACE(finger);
        double fingerLength = 0.0;
        for (const std::string& side : {std::string("Left"), std::string("Right")}) {
            const std::string hand = side + "Hand";
            const std::string base = hand + hand + finger + "1";
            EXPECT_GT(measured(*actor, base.c_str(), 3), 0.015f) << base;
            EXPECT_LT(measured(*actor, base.c_str(), 3), 0.1f) << base;
            double length = 0.0;
            for (int k = 1; k <= 3; ++k) {
                const std::string key = hand + finger + std::to_string(k);
                EXPECT_GT(measured(*actor, key.c_str(), 3), 0.012f) << key;
                EXPECT_LT(measured(*actor, key.c_str(), 3), 0.05f) << key;
                length += measured(*actor, key.c_str(), 3);
            }
            if (side == "Left")
                fingerLength = length;
            else
                EXPECT_NEAR(length, fingerLength, 1e-6);
        }
        if (std::string(finger) != "Thumb")
            longest = std::max(longest, fingerLength);
        if (std::string(finger) == "Middle")
            middle = fingerLength;
    }
    EXPECT_EQ(longest, middle);
}

TEST(StandardCharacter, SkinIsBoundWhereTheBonesAre) {
    osg::ref_ptr<osg::Node> root = load(committedCharacter());
    ASSERT_TRUE(root.valid());
    const auto bones = bonesByName(root.get());
    const auto rigs = all<osgAnimation::RigGeometry>(root.get());
    ASSERT_EQ(rigs.size(), 1u);
    osgAnimation::RigGeometry* rig = rigs.front();
    const auto* source = dynamic_cast<const osg::Vec3Array*>(rig->getSourceGeometry()->getVertexArray());
    ASSERT_NE(source, nullptr);
    ASSERT_GT(source->size(), 1000u);
    ASSERT_NE(rig->getSourceGeometry()->getNormalArray(), nullptr);
    EXPECT_EQ(rig->getSourceGeometry()->getNormalArray()->getNumElements(), source->size());

    // The mesh spans the skeleton: from the floor under the toes to the top of the head, and out
    // past the hanging hands.
    osg::BoundingBox box;
    for (const osg::Vec3& v : *source)
        box.expandBy(v);
    EXPECT_NEAR(box.zMin(), position("LeftToeBaseNub").z(), 0.005);
    EXPECT_NEAR(box.zMax(), position("HeadNub").z(), 0.005);
    EXPECT_GT(box.xMax(), position("LeftHand").x());
    EXPECT_LT(box.xMin(), position("RightHand").x());
    EXPECT_LT(box.yMin(), position("LeftToeBaseNub").y());

    // Influences name existing bones, each vertex's weights sum to one, and a bone's own vertices
    // lie around it: within a limb's thickness of the segment to its child.
    std::vector<float> sums(source->size(), 0.0f);
    std::set<std::string> influencing;
    const std::vector<std::string> fingers = fingerBones(false);
    for (const auto& [name, influence] : *rig->getInfluenceMap()) {
        SCOPED_TRACE(name);
        ASSERT_EQ(bones.count(name), 1u);
        influencing.insert(name);
        // A finger's own vertices hug its bone; elsewhere a limb's thickness is allowed.
        const bool finger = std::find(fingers.begin(), fingers.end(), name) != fingers.end();
        const double reach = finger ? 0.015 : 0.2;
        osg::Vec3d from = position(name), to = from;
        for (const auto& joint : StandardCharacter::joints())
            if (joint.parent == name && joint.name.find("UpLeg") == std::string::npos &&
                joint.name.find("Shoulder") == std::string::npos)
                to = position(joint.name);
        for (const auto& [vertex, weight] : influence) {
            ASSERT_LT(vertex, source->size());
            sums[vertex] += weight;
            if (weight < 0.99f)
                continue;
            const osg::Vec3d p = (*source)[vertex];
            const osg::Vec3d d = to - from;
            const double t = d.length2() > 0 ? std::clamp((p - from) * d / d.length2(), 0.0, 1.0) : 0.0;
            EXPECT_LT((p - (from + d * t)).length(), reach) << "vertex " << vertex;
        }
    }
    for (size_t v = 0; v < sums.size(); ++v)
        ASSERT_NEAR(sums[v], 1.0f, 1e-4f) << v;
    for (const char* name : {"Spine", "Spine3", "Head", "LeftArm", "RightForeArm", "LeftHand", "RightUpLeg",
                             "LeftLeg", "RightFoot", "LeftToeBase"})
        EXPECT_EQ(influencing.count(name), 1u) << name;
    // Every finger bone moves skin; the tips are end points only.
    for (const std::string& name : fingers)
        EXPECT_EQ(influencing.count(name), 1u) << name;
    for (const std::string& name : fingerBones(true))
        if (name.size() > 3 && name.compare(name.size() - 3, 3, "Nub") == 0)
            EXPECT_EQ(influencing.count(name), 0u) << name;

    // Bind matrices undo each bone's rest placement, so at rest the deformed mesh is the mesh.
    osg::ref_ptr<ActorModel> actor = new ActorModel(root.get());
    actor->initSkeletonSpace();
    for (const std::string& name : influencing) {
        osgAnimation::Bone* bone = bones.at(name);
        const osg::Matrix rest = bone->getInvBindMatrixInSkeletonSpace() * bone->getMatrixInSkeletonSpace();
        EXPECT_TRUE(rest.getRotate().zeroRotation()) << name;
        EXPECT_LT(rest.getTrans().length(), 1e-5) << name;
    }
    for (int frame = 1; frame <= 2; ++frame)
        updateOnce(root.get(), frame);
    const auto* deformed = dynamic_cast<const osg::Vec3Array*>(rig->getVertexArray());
    ASSERT_NE(deformed, nullptr);
    ASSERT_EQ(deformed->size(), source->size());
    float worst = 0.0f;
    for (size_t v = 0; v < source->size(); ++v)
        worst = std::max(worst, ((*deformed)[v] - (*source)[v]).length());
    EXPECT_LT(worst, 1e-4f);
}

TEST(StandardCharacter, TestVariantHasItsTakeTextureAndBlendShape) {
    // Generated here, into the working folder, with its texture beside it.
    StandardCharacter::Options options;
    options.testVariant = true;
    std::string error;
    ASSERT_TRUE(StandardCharacter::write("standRob_IZ_test.fbx", options, error)) << error;
    osg::ref_ptr<osg::Node> root = load("standRob_IZ_test.fbx");
    ASSERT_TRUE(root.valid());
    const auto bones = bonesByName(root.get());

    // The take, with channels on existing bones and on the visor's morph.
    osgAnimation::BasicAnimationManager* manager = nullptr;
    for (osg::Node* n : all<osg::Node>(root.get()))
        if (auto* m = dynamic_cast<osgAnimation::BasicAnimationManager*>(n->getUpdateCallback()))
            manager = m;
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->getAnimationList().size(), 1u);
    osgAnimation::Animation* take = manager->getAnimationList().front().get();
    EXPECT_EQ(take->getName(), "Wave");
    const auto morphs = all<osgAnimation::MorphGeometry>(root.get());
    ASSERT_EQ(morphs.size(), 1u);
    std::set<std::string> targets;
    for (const auto& channel : take->getChannels()) {
        targets.insert(channel->getTargetName());
        EXPECT_TRUE(bones.count(channel->getTargetName()) || channel->getTargetName() == morphs[0]->getName())
            << channel->getTargetName();
        EXPECT_GE(channel->getSampler()->getKeyframeContainer()->size(), 3u);
    }
    EXPECT_EQ(targets, (std::set<std::string>{"Hips", "Spine3", "Head", "LeftArm", morphs[0]->getName()}));
    EXPECT_NEAR(take->getDuration(), 2.0, 1e-6);

    // The blend shape: one target that moves the visor up.
    ASSERT_EQ(morphs[0]->getMorphTargetList().size(), 1u);
    const osg::Geometry* target = morphs[0]->getMorphTargetList()[0].getGeometry();
    EXPECT_EQ(target->getName(), "VisorOpen");
    const auto* base = dynamic_cast<const osg::Vec3Array*>(morphs[0]->getVertexArray());
    const auto* moved = dynamic_cast<const osg::Vec3Array*>(target->getVertexArray());
    ASSERT_TRUE(base && moved);
    ASSERT_EQ(base->size(), moved->size());
    for (size_t i = 0; i < base->size(); ++i)
        EXPECT_GT((*moved)[i].z(), (*base)[i].z() + 0.05f) << i;

    // The texture, found by its relative name beside the file.
    bool textured = false;
    for (osg::Node* n : all<osg::Node>(root.get()))
        if (auto* geode = dynamic_cast<osg::Geode*>(n))
            for (unsigned i = 0; i < geode->getNumDrawables(); ++i)
                if (const osg::StateSet* ss = geode->getDrawable(i)->getStateSet())
                    if (auto* t = dynamic_cast<const osg::Texture2D*>(
                            ss->getTextureAttribute(0, osg::StateAttribute::TEXTURE)))
                        textured = textured || (t->getImage() && t->getImage()->s() == 64);
    EXPECT_TRUE(textured);

    // The take moves the bones it names: half-way through, the left arm is raised.
    osg::ref_ptr<ActorModel> actor = new ActorModel(root.get());
    actor->initSkeletonSpace();
    manager->playAnimation(take);
    for (int frame = 1; frame <= 16; ++frame)
        updateOnce(root.get(), frame);
    const osg::Matrix hand = bones.at("LeftHand")->getMatrixInSkeletonSpace();
    EXPECT_GT(hand.getTrans().z(), position("LeftArm").z());
}

TEST(StandardCharacter, VariantExportedByAssimpLoadsWithSkinAndAnimation) {
    StandardCharacter::Options options;
    options.testVariant = true;
    std::string error;
    ASSERT_TRUE(StandardCharacter::write("variant.fbx", options, error)) << error;
    const std::string file = fbxtest::assimpExportAscii("variant.fbx", "variant-assimp.fbx");
    ASSERT_FALSE(file.empty());
    osg::ref_ptr<osg::Node> root = load(file);
    ASSERT_TRUE(root.valid());
    // Assimp keeps as bones only the joints that deform the skin ("Hips" and the end bones become
    // plain nodes); the rest of the table are bones.
    const auto bones = bonesByName(root.get());
    for (const std::string& name : BoneNames) {
        if (name != "Hips") {
            EXPECT_EQ(bones.count(name), 1u) << name;
        }
    }

    const auto rigs = all<osgAnimation::RigGeometry>(root.get());
    ASSERT_FALSE(rigs.empty());
    size_t influences = 0;
    for (auto* rig : rigs)
        for (const auto& [name, influence] : *rig->getInfluenceMap()) {
            EXPECT_EQ(bones.count(name), 1u) << name;
            influences += influence.size();
        }
    EXPECT_GT(influences, 1000u);

    // The take drives the nodes it names, bones or not.
    std::set<std::string> updated;
    for (osg::Node* n : all<osg::Node>(root.get()))
        if (auto* u = dynamic_cast<osgAnimation::UpdateMatrixTransform*>(n->getUpdateCallback()))
            updated.insert(u->getName());
    osgAnimation::BasicAnimationManager* manager = nullptr;
    for (osg::Node* n : all<osg::Node>(root.get()))
        if (auto* m = dynamic_cast<osgAnimation::BasicAnimationManager*>(n->getUpdateCallback()))
            manager = m;
    ASSERT_NE(manager, nullptr);
    ASSERT_FALSE(manager->getAnimationList().empty());
    std::set<std::string> animated;
    for (const auto& animation : manager->getAnimationList())
        for (const auto& channel : animation->getChannels())
            if (updated.count(channel->getTargetName()))
                animated.insert(channel->getTargetName());
    for (const char* name : {"Hips", "Spine3", "Head", "LeftArm"})
        EXPECT_EQ(animated.count(name), 1u) << name;
    for (const char* name : {"Spine3", "Head", "LeftArm"})
        EXPECT_EQ(bones.count(name), 1u) << name;
}
