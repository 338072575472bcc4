// Our skinning against osgAnimation's software skinning on the standard character: copies posed
// alike give the same vertices and normals, on the CPU path directly, and on the GPU path through
// what the vertex shader computes from its attributes and bone matrices; a copy's meshes all take ours;
// live actors posed on several threads skin as actors updated inline.
#include "RigSkinning.h"

#include "ActorModelTestAccess.h"
#include "DrivenActor.h"
#include "LiveActorsUpdate.h"
#include "TestCharacter.h"
#include "ViewerWidget.h"

#include <QString>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <osg/FrameStamp>
#include <osgAnimation/BoneMapVisitor>
#include <osgAnimation/RigTransformSoftware>
#include <osgUtil/UpdateVisitor>
#include <set>

namespace {

class RigCollector : public osg::NodeVisitor {
public:
    RigCollector() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Geometry& geometry) override {
        if (auto* rig = dynamic_cast<osgAnimation::RigGeometry*>(&geometry))
            rigs.push_back(rig);
    }
    void apply(osg::Transform& node) override {
        if (auto* skeleton = dynamic_cast<osgAnimation::Skeleton*>(&node))
            this->skeleton = skeleton;
        traverse(node);
    }
    std::vector<osgAnimation::RigGeometry*> rigs;
    osgAnimation::Skeleton* skeleton = nullptr;
};

// A copy of the character, updated once (bones at rest, meshes bound), then every bone turned by
// a rotation of its own and the meshes skinned again.
struct PosedCopy {
    osg::ref_ptr<osg::Node> root;
    RigCollector parts;

    PosedCopy(const osg::Node& character, bool ours, RigSkinning::Path path = RigSkinning::Path::Cpu) {
        RigSkinning::forcePath(path);
        root = static_cast<osg::Node*>(character.clone(osg::CopyOp::DEEP_COPY_ALL));
        if (ours)
            EXPECT_GT(RigSkinning::install(root.get()), 0);
        else
            for (osgAnimation::RigGeometry* rig : all(root.get()))
                rig->setRigTransformImplementation(new osgAnimation::RigTransformSoftware);
        osg::ref_ptr<osg::FrameStamp> stamp = new osg::FrameStamp;
        osgUtil::UpdateVisitor update;
        update.setFrameStamp(stamp.get());
        root->accept(update);
        root->accept(parts);
        osgAnimation::BoneMapVisitor bones;
        if (parts.skeleton)
            parts.skeleton->accept(bones);
        int i = 0;
        for (const auto& [name, bone] : bones.getBoneMap()) {
            osg::Vec3d axis(0.3 + 0.1 * (i % 5), 1.0 - 0.2 * (i % 3), 0.5);
            axis.normalize();
            const osg::Quat q(0.15 + 0.02 * ++i, axis);
            bone->setMatrixInSkeletonSpace(osg::Matrixd::rotate(q) * bone->getMatrixInSkeletonSpace());
        }
        for (osgAnimation::RigGeometry* rig : parts.rigs)
            rig->update();
        RigSkinning::forcePath(RigSkinning::Path::Undecided);
    }
    static std::vector<osgAnimation::RigGeometry*> all(osg::Node* node) {
        RigCollector c;
        node->accept(c);
        return c.rigs;
    }
};

osg::Node* standardCharacter() {
    static osg::ref_ptr<osg::Node> character;
    if (!character) {
        const char* source = std::getenv("BW_SOURCE_DIR");
        if (source)
            character = readFbxModel(QString::fromLocal8Bit(source) +
                                     QStringLiteral("/Resources/Models/standRob_IZ.fbx"));
    }
    return character.get();
}

// What the vertex shader makes of a vertex: the weighted sum of the bone matrices its slotArrays name.
osg::Matrixf shaderSkin(const osgAnimation::RigGeometry& rig, const osg::Uniform& bones, unsigned v) {
    osg::Matrixf skin(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (unsigned g = 0; g < RigSkinning::MaxGpuInfluences / 4; ++g) {
        const auto* slotArrays =
            dynamic_cast<const osg::Vec4Array*>(rig.getVertexAttribArray(RigSkinning::SlotAttribute + g));
        const auto* weights =
            dynamic_cast<const osg::Vec4Array*>(rig.getVertexAttribArray(RigSkinning::WeightAttribute + g));
        if (!slotArrays || !weights)
            break;
        for (int k = 0; k < 4; ++k) {
            osg::Matrixf m;
            EXPECT_TRUE(bones.getElement(unsigned((*slotArrays)[v][k]), m));
            const float w = (*weights)[v][k];
            for (int i = 0; i < 16; ++i)
                skin.ptr()[i] += m.ptr()[i] * w;
        }
    }
    return skin;
}

} // namespace

TEST(RigSkinning, PosesTheStandardCharacterAsOsgAnimationDoes) {
    osg::ref_ptr<osg::Node> character = standardCharacter();
    ASSERT_TRUE(character.valid());

    PosedCopy reference(*character, false);
    PosedCopy ours(*character, true);
    ASSERT_FALSE(reference.parts.rigs.empty());
    ASSERT_EQ(ours.parts.rigs.size(), reference.parts.rigs.size());
    float moved = 0.0f;
    for (size_t r = 0; r < ours.parts.rigs.size(); ++r) {
        SCOPED_TRACE(r);
        osgAnimation::RigGeometry* mine = ours.parts.rigs[r];
        osgAnimation::RigGeometry* theirs = reference.parts.rigs[r];
        EXPECT_NE(dynamic_cast<RigSkinning*>(mine->getRigTransformImplementation()), nullptr);
        const auto* p = dynamic_cast<const osg::Vec3Array*>(mine->getVertexArray());
        const auto* q = dynamic_cast<const osg::Vec3Array*>(theirs->getVertexArray());
        const auto* rest = dynamic_cast<const osg::Vec3Array*>(mine->getSourceGeometry()->getVertexArray());
        ASSERT_TRUE(p && q && rest);
        ASSERT_EQ(p->size(), q->size());
        ASSERT_NE(p, rest) << "the bind pose stays in the source";
        for (size_t v = 0; v < p->size(); ++v) {
            ASSERT_LT(((*p)[v] - (*q)[v]).length(), 1e-4f) << "vertex " << v;
            moved = std::max(moved, ((*p)[v] - (*rest)[v]).length());
        }
        const auto* n = dynamic_cast<const osg::Vec3Array*>(mine->getNormalArray());
        const auto* m = dynamic_cast<const osg::Vec3Array*>(theirs->getNormalArray());
        ASSERT_EQ(n == nullptr, m == nullptr);
        if (n) {
            ASSERT_EQ(n->size(), m->size());
            for (size_t v = 0; v < n->size(); ++v)
                ASSERT_LT(((*n)[v] - (*m)[v]).length(), 1e-4f) << "normal " << v;
        }
    }
    EXPECT_GT(moved, 0.05f) << "the pose moved the skin";
}

TEST(RigSkinning, TheGpuPathsShaderDataPosesTheStandardCharacterAsOsgAnimationDoes) {
    osg::ref_ptr<osg::Node> character = standardCharacter();
    ASSERT_TRUE(character.valid());
    PosedCopy reference(*character, false);
    PosedCopy ours(*character, true, RigSkinning::Path::Gpu);
    ASSERT_EQ(ours.parts.rigs.size(), reference.parts.rigs.size());
    float moved = 0.0f;
    for (size_t r = 0; r < ours.parts.rigs.size(); ++r) {
        SCOPED_TRACE(r);
        osgAnimation::RigGeometry* mine = ours.parts.rigs[r];
        osgAnimation::RigGeometry* theirs = reference.parts.rigs[r];
        auto* skin = dynamic_cast<RigSkinning*>(mine->getRigTransformImplementation());
        ASSERT_NE(skin, nullptr);
        ASSERT_EQ(skin->path(), RigSkinning::Path::Gpu);
        ASSERT_NE(skin->boneUniform(), nullptr);
        ASSERT_NE(mine->getStateSet(), nullptr);
        EXPECT_NE(mine->getStateSet()->getAttribute(osg::StateAttribute::PROGRAM), nullptr);
        const auto* p = dynamic_cast<const osg::Vec3Array*>(mine->getVertexArray());
        const auto* n = dynamic_cast<const osg::Vec3Array*>(mine->getNormalArray());
        const auto* q = dynamic_cast<const osg::Vec3Array*>(theirs->getVertexArray());
        const auto* m = dynamic_cast<const osg::Vec3Array*>(theirs->getNormalArray());
        const auto* rest = dynamic_cast<const osg::Vec3Array*>(mine->getSourceGeometry()->getVertexArray());
        ASSERT_TRUE(p && q && rest);
        ASSERT_EQ(p->size(), q->size());
        ASSERT_EQ(n == nullptr, m == nullptr);
        for (size_t v = 0; v < p->size(); ++v) {
            ASSERT_EQ((*p)[v], (*rest)[v]) << "the mesh keeps the bind pose; vertex " << v;
            const osg::Matrixf s = shaderSkin(*mine, *skin->boneUniform(), unsigned(v));
            const osg::Vec3f posed = (*p)[v] * s;
            ASSERT_LT((posed - (*q)[v]).length(), 1e-4f) << "vertex " << v;
            moved = std::max(moved, (posed - (*rest)[v]).length());
            if (n)
                ASSERT_LT((osg::Matrixf::transform3x3((*n)[v], s) - (*m)[v]).length(), 1e-4f)
                    << "normal " << v;
        }
    }
    EXPECT_GT(moved, 0.05f) << "the pose moved the skin";

    // Back on the CPU path (a context whose shader did not link): the mesh's own arrays skinned again.
    RigSkinning::forcePath(RigSkinning::Path::Cpu);
    for (osgAnimation::RigGeometry* rig : ours.parts.rigs)
        rig->update();
    RigSkinning::forcePath(RigSkinning::Path::Undecided);
    for (size_t r = 0; r < ours.parts.rigs.size(); ++r) {
        SCOPED_TRACE(r);
        osgAnimation::RigGeometry* mine = ours.parts.rigs[r];
        EXPECT_EQ(dynamic_cast<RigSkinning*>(mine->getRigTransformImplementation())->path(),
                  RigSkinning::Path::Cpu);
        EXPECT_EQ(mine->getStateSet()->getAttribute(osg::StateAttribute::PROGRAM), nullptr);
        EXPECT_EQ(mine->getVertexAttribArray(RigSkinning::SlotAttribute), nullptr);
        const auto* p = dynamic_cast<const osg::Vec3Array*>(mine->getVertexArray());
        const auto* q = dynamic_cast<const osg::Vec3Array*>(reference.parts.rigs[r]->getVertexArray());
        for (size_t v = 0; v < p->size(); ++v)
            ASSERT_LT(((*p)[v] - (*q)[v]).length(), 1e-4f) << "vertex " << v;
    }
}

// The bone matrices handed to the shader are, slot by slot, the single-precision image of the
// inverse bind matrix times the bone's matrix in skeleton space, formed as osg::Matrixd forms that
// product: the same bits.
TEST(RigSkinning, BoneMatricesAreTheProductsOsgFormsToTheBit) {
    osg::ref_ptr<osg::Node> character = standardCharacter();
    ASSERT_TRUE(character.valid());
    PosedCopy ours(*character, true, RigSkinning::Path::Gpu);
    ASSERT_NE(ours.parts.skeleton, nullptr);
    osgAnimation::BoneMapVisitor bones;
    ours.parts.skeleton->accept(bones);
    size_t checked = 0;
    for (osgAnimation::RigGeometry* rig : ours.parts.rigs) {
        auto* skin = dynamic_cast<RigSkinning*>(rig->getRigTransformImplementation());
        ASSERT_TRUE(skin && skin->boneUniform() && skin->boneUniform()->getFloatArray());
        ASSERT_TRUE(rig->getMatrixFromSkeletonToGeometry().isIdentity());
        const osg::FloatArray& uniform = *skin->boneUniform()->getFloatArray();
        unsigned slot = 0;
        // Slots follow the influence map's order.
        for (const auto& influence : *rig->getInfluenceMap()) {
            SCOPED_TRACE(influence.first);
            const auto bone = bones.getBoneMap().find(influence.first);
            ASSERT_NE(bone, bones.getBoneMap().end());
            const osg::Matrixd product =
                bone->second->getInvBindMatrixInSkeletonSpace() * bone->second->getMatrixInSkeletonSpace();
            for (int i = 0; i < 16; ++i) {
                const float expected = float(product.ptr()[i]);
                ASSERT_EQ(std::memcmp(&uniform[slot * 16 + unsigned(i)], &expected, sizeof expected), 0) << i;
            }
            ++slot;
            ++checked;
        }
    }
    EXPECT_GT(checked, 20u);
}

namespace {

// Standard characters skinned by ours, driven as live actors under one group, updated by the
// viewer's kind of traversal; with the live update's parallel step on the group or without.
struct ActorCast {
    osg::ref_ptr<osg::Group> scene = new osg::Group;
    osg::ref_ptr<LiveActorsUpdate> step;
    osg::ref_ptr<osg::FrameStamp> stamp = new osg::FrameStamp;
    osgUtil::UpdateVisitor update;
    std::vector<osg::ref_ptr<osg::Node>> roots;
    std::vector<TestCharacter::DrivenActor> actors;

    ActorCast(const osg::Node& character, bool parallel, const std::string& templatePath) {
        if (parallel) {
            step = new LiveActorsUpdate(3, 2);
            scene->setUpdateCallback(step.get());
        }
        update.setFrameStamp(stamp.get());
        for (uint32_t package = 1; package <= 4; ++package) {
            osg::ref_ptr<osg::Node> copy =
                static_cast<osg::Node*>(character.clone(osg::CopyOp::DEEP_COPY_ALL));
            RigSkinning::install(copy.get());
            scene->addChild(copy.get());
            roots.push_back(copy);
            actors.push_back(TestCharacter::driveActor(copy.get(), package, templatePath));
        }
    }
    void frame(int k) {
        for (size_t i = 0; i < actors.size(); ++i) {
            ActorModel& actor = *actors[i].actor;
            for (unsigned type = 1; type <= 17; ++type) {
                const osg::Quat q(0.1 * k + 0.2 * type + 0.5 * double(i),
                                  osg::Vec3d(std::sin(0.7 * type + k), 1.0, std::cos(0.3 * type)));
                actor.pushNodeQuat(type, unsigned(k + 1), &q, 0, 1, {});
            }
            ActorModelTestAccess::advanceClock(actor, 10.0); // sampled after the newest keys
        }
        stamp->setFrameNumber(stamp->getFrameNumber() + 1);
        scene->accept(update);
    }
    // Every mesh's skinned vertices, normals and bone matrices, as bytes.
    std::string skin(size_t i) const {
        std::string bytes;
        auto add = [&bytes](const osg::Array* a) {
            if (a)
                bytes.append(static_cast<const char*>(a->getDataPointer()), a->getTotalDataSize());
        };
        for (osgAnimation::RigGeometry* rig : PosedCopy::all(roots[i].get())) {
            add(rig->getVertexArray());
            add(rig->getNormalArray());
            if (auto* ours = dynamic_cast<RigSkinning*>(rig->getRigTransformImplementation()))
                if (ours->boneUniform())
                    add(ours->boneUniform()->getFloatArray());
        }
        return bytes;
    }
};

} // namespace

// Live actors posed on several threads by the live update's parallel step skin as the same actors
// updated inline, to the bit, on the CPU path and on the GPU path, also in the frame where every
// mesh changes paths at once (each takes or gives back the shared program from its own thread).
// The copies of a character share its source meshes; each skinned mesh has a state set of its own,
// which on the GPU path holds its own bone matrices.
TEST(RigSkinning, ActorsPosedAheadSkinAsActorsUpdatedInline) {
    osg::ref_ptr<osg::Node> character = standardCharacter();
    ASSERT_TRUE(character.valid());
    const std::string templatePath = TestCharacter::installConnectionTemplate();
    ActorCast parallel(*character, true, templatePath);
    ActorCast inline_(*character, false, templatePath);
    size_t posedAhead = 0;
    std::set<const osg::StateSet*> stateSets;
    for (int k = 1; k <= 9; ++k) {
        SCOPED_TRACE(k);
        RigSkinning::forcePath(k <= 3 || k >= 7 ? RigSkinning::Path::Cpu : RigSkinning::Path::Gpu);
        parallel.frame(k);
        inline_.frame(k);
        posedAhead += parallel.step->lastPosedAhead();
        for (size_t i = 0; i < parallel.roots.size(); ++i) {
            SCOPED_TRACE(i);
            const std::string a = parallel.skin(i);
            ASSERT_FALSE(a.empty());
            ASSERT_TRUE(a == inline_.skin(i));
            for (osgAnimation::RigGeometry* rig : PosedCopy::all(parallel.roots[i].get())) {
                auto* skin = dynamic_cast<RigSkinning*>(rig->getRigTransformImplementation());
                ASSERT_EQ(skin->path(), k <= 3 || k >= 7 ? RigSkinning::Path::Cpu : RigSkinning::Path::Gpu);
                // Each mesh draws with its own bone matrices: its state set is its own.
                ASSERT_NE(rig->getStateSet(), nullptr);
                ASSERT_TRUE(stateSets.insert(rig->getStateSet()).second);
                if (skin->path() == RigSkinning::Path::Gpu)
                    ASSERT_EQ(rig->getStateSet()->getUniform("bwBones"), skin->boneUniform());
            }
        }
        stateSets.clear();
    }
    RigSkinning::forcePath(RigSkinning::Path::Undecided);
    EXPECT_EQ(posedAhead, 4u * 8u) << "every actor but in its first frame posed ahead";
}
