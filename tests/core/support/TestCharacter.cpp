/*
 * Builds a small test character in code from one fixed bone table. bones() lists each bone's name,
 * parent and rest offset, with every parent ahead of its children. restPosition sums offsets up
 * the parent chain. build turns the table into a matrix transform holding a skeleton, optionally
 * with one skinned box per bone. installConnectionTemplate copies a template from the source tree
 * named by BW_SOURCE_DIR into the working folder.
 */
#include "TestCharacter.h"

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <map>
#include <osg/Geode>
#include <osg/Geometry>
#include <osgAnimation/Bone>
#include <osgAnimation/RigGeometry>
#include <osgAnimation/Skeleton>
#include <osgAnimation/StackedQuaternionElement>
#include <osgAnimation/StackedTranslateElement>
#include <osgAnimation/UpdateBone>
#include <osgAnimation/VertexInfluence>
#include <stdexcept>

namespace TestCharacter {

const std::vector<BoneDesc>& bones() {
    // The lambda builds the table once, on the first call; C++11 makes that initialisation
    // thread-safe, and the returned reference stays valid for the rest of the program.
    static const std::vector<BoneDesc> table = [] {
        std::vector<BoneDesc> b = {
            {"Hips", "", {0.0f, 0.0f, 1.0f}},         {"Spine", "Hips", {0.0f, 0.0f, 0.1f}},
            {"Spine1", "Spine", {0.0f, 0.0f, 0.1f}},  {"Spine2", "Spine1", {0.0f, 0.0f, 0.1f}},
            {"Spine3", "Spine2", {0.0f, 0.0f, 0.1f}}, {"Spine4", "Spine3", {0.0f, 0.0f, 0.1f}},
            {"Neck", "Spine4", {0.0f, 0.0f, 0.1f}},   {"Head", "Neck", {0.0f, 0.0f, 0.1f}},
            {"HeadNub", "Head", {0.0f, 0.0f, 0.18f}},
        };
        // Left limbs are appended before right ones, each limb parent before child, and every limb
        // hangs from Neck or Spine1, which come earlier, so parent-before-child order holds. s
        // mirrors the x offsets, putting the left side at +x and the right at -x.
        for (const char* side : {"Left", "Right"}) {
            const float s = std::string(side) == "Left" ? 1.0f : -1.0f;
            const std::string p(side);
            const std::vector<BoneDesc> limb = {
                {p + "Shoulder", "Neck", {s * 0.03f, 0.0f, -0.02f}},
                {p + "Arm", p + "Shoulder", {s * 0.15f, 0.0f, 0.0f}},
                {p + "ForeArm", p + "Arm", {s * 0.28f, 0.0f, 0.0f}},
                {p + "Hand", p + "ForeArm", {s * 0.25f, 0.0f, 0.0f}},
                {p + "HandMiddle1", p + "Hand", {s * 0.08f, 0.0f, 0.0f}},
                {p + "HandMiddle2", p + "HandMiddle1", {s * 0.04f, 0.0f, 0.0f}},
                {p + "HandMiddle3", p + "HandMiddle2", {s * 0.03f, 0.0f, 0.0f}},
                {p + "HandMiddleNub", p + "HandMiddle3", {s * 0.02f, 0.0f, 0.0f}},
                {p + "UpLeg", "Spine1", {s * 0.1f, 0.0f, -0.22f}},
                {p + "Leg", p + "UpLeg", {0.0f, 0.0f, -0.45f}},
                {p + "Foot", p + "Leg", {0.0f, 0.0f, -0.42f}},
                {p + "ToeBase", p + "Foot", {0.0f, 0.13f, -0.07f}},
                {p + "ToeBaseNub", p + "ToeBase", {0.0f, 0.06f, 0.0f}},
            };
            b.insert(b.end(), limb.begin(), limb.end());
        }
        return b;
    }();
    return table;
}

osg::Vec3 restPosition(const std::string& bone) {
    osg::Vec3 position;
    std::string name = bone;
    // Walks from the bone to the root, adding each offset until it reaches a bone with no parent.
    // For example, Spine is Hips (0,0,1) plus (0,0,0.1), giving (0,0,1.1). An unknown name
    // anywhere up the chain throws, while an empty name returns the zero vector. The search keeps
    // the last match.
    while (!name.empty()) {
        const BoneDesc* spec = nullptr;
        for (const BoneDesc& b : bones())
            if (b.name == name)
                spec = &b;
        if (!spec)
            throw std::invalid_argument("no bone " + bone);
        position += spec->offset;
        name = spec->parent;
    }
    return position;
}

namespace {

// A 5 cm box around the bone's rest position, every vertex bound to the bone with weight 1.
osgAnimation::RigGeometry* skinnedBox(const std::string& bone) {
    const osg::Vec3 c = restPosition(bone);
    const float h = 0.025f;
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    // Each corner takes its signs from the bits of i: bit 0 for x, bit 1 for y and bit 2 for z, so
    // i = 5 gives (+h, -h, +h). The 36 indices below form twelve triangles over these eight
    // corners.
    for (int i = 0; i < 8; ++i)
        vertices->push_back(c + osg::Vec3(i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h));
    osg::ref_ptr<osg::Geometry> box = new osg::Geometry;
    box->setVertexArray(vertices.get());
    const unsigned short faces[] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                    2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    box->addPrimitiveSet(new osg::DrawElementsUShort(GL_TRIANGLES, 36, faces));
    osg::ref_ptr<osgAnimation::VertexInfluenceMap> influences = new osgAnimation::VertexInfluenceMap;
    // One influence, named after the bone, holds all eight vertices at weight 1, so the box moves
    // rigidly with that bone alone.
    osgAnimation::VertexInfluence& influence = (*influences)[bone];
    influence.setName(bone);
    for (unsigned int i = 0; i < 8; ++i)
        influence.push_back(osgAnimation::VertexIndexWeight(i, 1.0f));
    auto* rig = new osgAnimation::RigGeometry;
    rig->setName(bone + "Skin");
    rig->setSourceGeometry(box.get());
    rig->setInfluenceMap(influences.get());
    // The skinned vertices change as the bones move, so the geometry is marked dynamic and is
    // drawn without a display list.
    rig->setDataVariance(osg::Object::DYNAMIC);
    rig->setUseDisplayList(false);
    return rig;
}

} // namespace

osg::ref_ptr<osg::MatrixTransform> build(const Options& options) {
    osg::ref_ptr<osg::MatrixTransform> root = new osg::MatrixTransform;
    root->setName("RootNode");
    osg::ref_ptr<osgAnimation::Skeleton> skeleton = new osgAnimation::Skeleton;
    skeleton->setName("Skeleton");
    skeleton->setDefaultUpdateCallback();
    root->addChild(skeleton.get());

    // Holds the bones made so far, by name. made.at throws std::out_of_range for a parent that has
    // not been made yet, which the table order rules out.
    std::map<std::string, osgAnimation::Bone*> made;
    for (const BoneDesc& spec : bones()) {
        osg::ref_ptr<osgAnimation::Bone> bone = new osgAnimation::Bone(spec.name);
        // The translate element starts at the rest offset and the rotate element at identity, so
        // before any animation each bone holds the rest pose that setMatrix gives it.
        auto* update = new osgAnimation::UpdateBone(spec.name);
        update->getStackedTransforms().push_back(
            new osgAnimation::StackedTranslateElement("translate", spec.offset));
        update->getStackedTransforms().push_back(new osgAnimation::StackedQuaternionElement("rotate"));
        bone->setUpdateCallback(update);
        bone->setMatrix(osg::Matrix::translate(spec.offset));
        // At rest, each bone's skeleton-space matrix times this inverse is the identity, so the
        // boxes stay where skinnedBox put them. For example, Head rests at (0,0,1.7) and gets
        // translate(0,0,-1.7).
        bone->setInvBindMatrixInSkeletonSpace(osg::Matrix::translate(-restPosition(spec.name)));
        if (spec.parent.empty())
            skeleton->addChild(bone.get());
        else
            made.at(spec.parent)->addChild(bone.get());
        made[spec.name] = bone.get();
    }
    if (options.skin) {
        osg::ref_ptr<osg::Geode> skin = new osg::Geode;
        skin->setName("Skin");
        for (const BoneDesc& spec : bones())
            skin->addDrawable(skinnedBox(spec.name));
        skeleton->addChild(skin.get());
    }
    return root;
}

std::string installConnectionTemplate() {
    const char* source = std::getenv("BW_SOURCE_DIR");
    if (!source)
        throw std::runtime_error("BW_SOURCE_DIR is not set");
    // The target path is relative to the current directory. The old file is removed first because
    // QFile::copy does not overwrite an existing file.
    QDir().mkpath(QStringLiteral("Resources/Templates"));
    const QString target = QStringLiteral("Resources/Templates/stdBipedModel.mcc");
    QFile::remove(target);
    if (!QFile::copy(QString::fromLocal8Bit(source) +
                         QStringLiteral("/Resources/Templates/stdBipedModel.mcc"),
                     target))
        throw std::runtime_error("cannot copy the connection template");
    return target.toStdString();
}

} // namespace TestCharacter
