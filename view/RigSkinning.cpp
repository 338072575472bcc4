#include "RigSkinning.h"

#include <algorithm>
#include <map>
#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osgAnimation/BoneMapVisitor>

namespace {

class RigCollector : public osg::NodeVisitor {
public:
    RigCollector() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Geometry& geometry) override {
        if (auto* rig = dynamic_cast<osgAnimation::RigGeometry*>(&geometry))
            rigs.push_back(rig);
    }
    std::vector<osgAnimation::RigGeometry*> rigs;
};

} // namespace

RigSkinning::RigSkinning(const RigSkinning& other, const osg::CopyOp& copyop)
    : osgAnimation::RigTransform(other, copyop) {}

int RigSkinning::install(osg::Node* node) {
    if (!node)
        return 0;
    RigCollector collector;
    node->accept(collector);
    for (osgAnimation::RigGeometry* rig : collector.rigs)
        rig->setRigTransformImplementation(new RigSkinning);
    return int(collector.rigs.size());
}

bool RigSkinning::prepareData(osgAnimation::RigGeometry& rig) {
    prepared = true;
    bonesBound = false;
    sets.clear();
    boneNames.clear();
    osg::Geometry* source = rig.getSourceGeometry();
    if (!source)
        return false;
    rig.copyFrom(*source);
    const auto* positions = dynamic_cast<const osg::Vec3Array*>(source->getVertexArray());
    const auto* normals = dynamic_cast<const osg::Vec3Array*>(source->getNormalArray());
    if (!positions || positions->empty() || (normals && normals->size() != positions->size()))
        return false;
    // The mesh's own arrays, rewritten every frame; the source keeps the bind pose.
    osg::ref_ptr<osg::Vec3Array> ownPositions = new osg::Vec3Array(*positions);
    ownPositions->setDataVariance(osg::Object::DYNAMIC);
    rig.setVertexArray(ownPositions.get());
    if (normals) {
        osg::ref_ptr<osg::Vec3Array> ownNormals = new osg::Vec3Array(*normals);
        ownNormals->setDataVariance(osg::Object::DYNAMIC);
        rig.setNormalArray(ownNormals.get(), osg::Array::BIND_PER_VERTEX);
    }

    // Per vertex its bones and weights, normalised unless they add up to (almost) nothing.
    std::vector<std::vector<std::pair<unsigned, float>>> perVertex(positions->size());
    if (const osgAnimation::VertexInfluenceMap* influences = rig.getInfluenceMap()) {
        for (const auto& [bone, list] : *influences) {
            const unsigned slot = unsigned(boneNames.size());
            boneNames.push_back(bone);
            for (const osgAnimation::VertexIndexWeight& iw : list)
                if (iw.first < perVertex.size())
                    perVertex[iw.first].emplace_back(slot, iw.second);
        }
    }
    std::map<std::vector<std::pair<unsigned, float>>, size_t> setOf;
    for (unsigned v = 0; v < perVertex.size(); ++v) {
        auto& weights = perVertex[v];
        // A vertex no bone weighs on keeps its bind position.
        if (weights.empty())
            continue;
        float sum = 0.0f;
        for (const auto& w : weights)
            sum += w.second;
        if (sum >= 1e-4f) {
            const float mult = float(1.0 / sum);
            for (auto& w : weights)
                w.second *= mult;
        }
        std::sort(weights.begin(), weights.end());
        const auto found = setOf.emplace(weights, sets.size());
        if (found.second)
            sets.push_back(WeightSet{weights, {}});
        sets[found.first->second].vertices.push_back(v);
    }
    return true;
}

bool RigSkinning::bindBones(osgAnimation::RigGeometry& rig) {
    if (!rig.getSkeleton())
        return false;
    osgAnimation::BoneMapVisitor mapVisitor;
    rig.getSkeleton()->accept(mapVisitor);
    const osgAnimation::BoneMap& boneMap = mapVisitor.getBoneMap();
    bones.clear();
    // A bone the skeleton lacks adds nothing to its vertices (the others keep their weights).
    for (const std::string& name : boneNames) {
        const auto it = boneMap.find(name);
        bones.emplace_back(it == boneMap.end() ? nullptr : it->second.get());
    }
    boneMatrices.assign(bones.size() * 12, 0.0f);
    bonesBound = true;
    return true;
}

void RigSkinning::operator()(osgAnimation::RigGeometry& rig) {
    if (!prepared && !prepareData(rig))
        return;
    if (!bonesBound && !bindBones(rig))
        return;
    osg::Geometry* source = rig.getSourceGeometry();
    if (!source || sets.empty())
        return;
    const auto* positionsIn = dynamic_cast<const osg::Vec3Array*>(source->getVertexArray());
    auto* positionsOut = dynamic_cast<osg::Vec3Array*>(rig.getVertexArray());
    const auto* normalsIn = dynamic_cast<const osg::Vec3Array*>(source->getNormalArray());
    auto* normalsOut = dynamic_cast<osg::Vec3Array*>(rig.getNormalArray());
    if (!positionsIn || !positionsOut || positionsOut->size() != positionsIn->size())
        return;
    const bool withNormals = normalsIn && normalsOut && normalsOut->size() == normalsIn->size() &&
                             normalsIn->size() == positionsIn->size();

    // Each bone's skinning matrix in the mesh's frame, once for the frame.
    const osg::Matrix& toMesh = rig.getMatrixFromSkeletonToGeometry();
    const osg::Matrix& fromMesh = rig.getInvMatrixFromSkeletonToGeometry();
    for (size_t slot = 0; slot < bones.size(); ++slot) {
        float* m = &boneMatrices[slot * 12];
        const osgAnimation::Bone* bone = bones[slot].get();
        if (!bone) {
            std::fill(m, m + 12, 0.0f);
            continue;
        }
        const osg::Matrix skin =
            toMesh * (bone->getInvBindMatrixInSkeletonSpace() * bone->getMatrixInSkeletonSpace()) * fromMesh;
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 3; ++column)
                m[row * 3 + column] = float(skin(row, column));
    }

    const osg::Vec3f* pIn = &positionsIn->front();
    osg::Vec3f* pOut = &positionsOut->front();
    const osg::Vec3f* nIn = withNormals ? &normalsIn->front() : nullptr;
    osg::Vec3f* nOut = withNormals ? &normalsOut->front() : nullptr;
    for (const WeightSet& set : sets) {
        float m[12] = {};
        for (const auto& [slot, weight] : set.weights) {
            const float* b = &boneMatrices[size_t(slot) * 12];
            for (int i = 0; i < 12; ++i)
                m[i] += b[i] * weight;
        }
        for (unsigned v : set.vertices) {
            const osg::Vec3f& p = pIn[v];
            pOut[v].set(p.x() * m[0] + p.y() * m[3] + p.z() * m[6] + m[9],
                        p.x() * m[1] + p.y() * m[4] + p.z() * m[7] + m[10],
                        p.x() * m[2] + p.y() * m[5] + p.z() * m[8] + m[11]);
            if (nOut) {
                const osg::Vec3f& n = nIn[v];
                nOut[v].set(n.x() * m[0] + n.y() * m[3] + n.z() * m[6],
                            n.x() * m[1] + n.y() * m[4] + n.z() * m[7],
                            n.x() * m[2] + n.y() * m[5] + n.z() * m[8]);
            }
        }
    }
    positionsOut->dirty();
    if (nOut)
        normalsOut->dirty();
}
