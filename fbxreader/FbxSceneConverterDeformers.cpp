// The deformer step of the mesh reader: skinned meshes become rig geometries with influences and
// bind matrices; meshes with blend shapes get morph targets and weight channels per take.
#include "FbxSceneConverter.h"

#include "FbxScene.h"

#include <osg/Geode>
#include <osg/MatrixTransform>
#include <osg/Notify>
#include <osgAnimation/Channel>
#include <osgAnimation/MorphGeometry>

namespace {

// The normals of a target shape as the mesh reader validates layer elements: the shape's own
// normal element of layer 0 when it has one with a usable mode.
const fbx::LayerElement* shapeNormals(const fbx::Shape& s) {
    const auto& layers = s.layers();
    if (layers.empty() || !layers.front().normal)
        return nullptr;
    const fbx::LayerElement* e = layers.front().normal;
    const fbx::MappingMode m = e->mappingMode();
    const bool mappingOk = m == fbx::MappingMode::ByControlPoint || m == fbx::MappingMode::ByPolygonVertex ||
                           m == fbx::MappingMode::ByPolygon;
    const bool referenceOk = e->referenceMode() == fbx::ReferenceMode::Direct ||
                             e->referenceMode() == fbx::ReferenceMode::IndexToDirect;
    return mappingOk && referenceOk ? e : nullptr;
}

// A target array written in place, its type resolved once; writes past its end are dropped.
struct Vec3Target {
    osg::Vec3Array* f = nullptr;
    osg::Vec3dArray* d = nullptr;

    explicit Vec3Target(osg::Array* a) {
        d = dynamic_cast<osg::Vec3dArray*>(a);
        f = d ? nullptr : dynamic_cast<osg::Vec3Array*>(a);
    }
    bool bound() const { return f || d; }
    void set(unsigned i, const fbx::Vec3& v) {
        if (d) {
            if (i < d->size())
                (*d)[i].set(v[0], v[1], v[2]);
        } else if (f) {
            if (i < f->size())
                (*f)[i].set(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
        }
    }
};

// The node's geometric transform, composed as the mesh reader composes it.
osg::Matrixd geometricMatrix(const fbx::Model& node) {
    const fbx::Vec3 t = node.geometricTranslation(), r = node.geometricRotation(),
                    s = node.geometricScaling();
    return osg::Matrixd::scale(s[0], s[1], s[2]) *
           osg::Matrixd::rotate(eulerToQuat(osg::Vec3d(r[0], r[1], r[2]), 0)) *
           osg::Matrixd::translate(t[0], t[1], t[2]);
}

} // namespace

osg::Matrixd FbxSceneConverter::globalMatrix(const fbx::Model* node) const {
    osg::Matrixd m;
    // Bounded by the object count, so a parent cycle in a malformed file cannot loop forever.
    size_t steps = scene.objects().size() + 1;
    for (const fbx::Model* n = node; n && steps > 0; n = n->parent(), --steps) {
        osg::Matrixd local;
        buildLocalMatrix(*n, local);
        m.postMult(local);
    }
    return m;
}

// Skinning, in world terms: a vertex v of the mesh goes through the geometric transform G and the
// mesh node's global transform M to where it stands at rest, then, for each bone, through the
// inverse of the bone's world matrix at bind time L (the cluster's TransformLink) and the bone's
// current world matrix W:  v G M L^-1 W.  The skeleton hangs below its anchor node A (for Blender,
// the armature object with its scale of 100 and its quarter turn), so in skeleton space a bone's
// world matrix is B A, and the rig geometry hangs below the skeleton by a placement P:
//     v P (A L^-1) B  ==  v G M L^-1 (B A) A^-1
// holds for every bone with the inverse bind matrix A L^-1 in skeleton space and P = G M A^-1.
// The cluster's Transform is not used: exporters disagree on what it holds (the FBX SDK's mesh
// world matrix, Blender's and Assimp's mesh relative to the bone), the node tree does not.
void FbxSceneConverter::placeSkinnedMeshes(const fbx::Model& meshNode) {
    for (const auto& [geode, anchor] : m_skinsToPlace) {
        const osg::Matrixd placement =
            geometricMatrix(meshNode) * globalMatrix(&meshNode) * osg::Matrixd::inverse(globalMatrix(anchor));
        // The mesh reader put the geode, or a transform holding only it, directly under the skeleton.
        osg::Group* above = geode->getNumParents() == 1 ? geode->getParent(0) : nullptr;
        if (!above)
            continue;
        if (dynamic_cast<osgAnimation::Skeleton*>(above)) {
            if (!placement.isIdentity()) {
                osg::ref_ptr<osg::MatrixTransform> t = new osg::MatrixTransform(placement);
                t->addChild(geode.get());
                above->replaceChild(geode.get(), t.get());
            }
        } else if (auto* t = dynamic_cast<osg::MatrixTransform*>(above)) {
            if (t->getNumChildren() == 1 && t->getNumParents() == 1 &&
                dynamic_cast<osgAnimation::Skeleton*>(t->getParent(0)))
                t->setMatrix(placement);
        }
    }
    m_skinsToPlace.clear();
}

osgAnimation::VertexInfluence& influenceForBone(osgAnimation::VertexInfluenceMap& map,
                                                const std::string& bone) {
    auto it = map.find(bone);
    if (it == map.end()) {
        it = map.emplace(bone, osgAnimation::VertexInfluence()).first;
        it->second.setName(bone);
    }
    return it->second;
}

void addBindMatrix(BindMatrixMap& bindMatrices, const fbx::Model* bone, const osg::Matrixd& m,
                   osgAnimation::RigGeometry* rig) {
    bindMatrices.emplace(std::make_pair(bone, rig), m);
}

osgAnimation::Animation* FbxSceneConverter::animationForTake(const std::string& take) {
    if (!animationManager)
        animationManager = new osgAnimation::BasicAnimationManager;
    osgAnimation::Animation* found = nullptr;
    for (const auto& a : animationManager->getAnimationList())
        if (a->getName() == take)
            found = a.get(); // the last of that name
    if (found)
        return found;
    osg::ref_ptr<osgAnimation::Animation> anim = new osgAnimation::Animation;
    anim->setName(take);
    animationManager->registerAnimation(anim.get());
    return anim.get();
}

void FbxSceneConverter::addChannelToTake(osgAnimation::Channel* channel, const std::string& take) {
    if (!channel)
        return;
    animationForTake(take)->addChannel(channel);
}

void FbxSceneConverter::readBlendShapeWeights(const std::string& geometryName,
                                              const fbx::BlendShapeChannel& channel, unsigned targetIndex) {
    if (!animated(channel))
        return;
    for (const Take& take : takes()) {
        for (const fbx::AnimLayer* layer : take.layers) {
            const fbx::AnimCurve* curve = scene.findCurve(channel, "DeformPercent", "DeformPercent", *layer);
            if (!curve || curve->keyCount() == 0)
                continue;
            osg::ref_ptr<osgAnimation::FloatLinearChannel> ch = new osgAnimation::FloatLinearChannel;
            auto* keys = ch->getOrCreateSampler()->getOrCreateKeyframeContainer();
            for (int i = 0; i < curve->keyCount(); ++i)
                keys->push_back(osgAnimation::FloatKeyframe(curve->keyTimeSeconds(i),
                                                            static_cast<float>(curve->keyValue(i) * 0.01)));
            ch->setTargetName(geometryName);
            ch->setName(std::to_string(targetIndex));
            addChannelToTake(ch.get(), take.name);
        }
    }
}

void FbxSceneConverter::bindClusters(const std::vector<fbx::Skin*>& skins, MeshTables& t) {
    t.clusterBinds.clear();
    t.firstSkinClusters.clear();
    std::map<const fbx::Model*, osg::Matrixd> anchorWorld;
    for (size_t k = 0; k < skins.size(); ++k) {
        std::vector<fbx::Cluster*> clusters = skins[k]->clusters();
        for (const fbx::Cluster* cluster : clusters) {
            const fbx::Model* bone = cluster->link();
            if (!bone)
                continue; // a cluster bound to nothing deforms nothing
            // The inverse bind matrix in skeleton space (see placeSkinnedMeshes).
            const fbx::Model* anchor = skeletonAnchor(bone);
            auto a = anchorWorld.find(anchor);
            if (a == anchorWorld.end())
                a = anchorWorld.emplace(anchor, globalMatrix(anchor)).first;
            const fbx::Matrix4 link = cluster->transformLink();
            t.clusterBinds.push_back(
                {cluster, bone, a->second * osg::Matrixd::inverse(osg::Matrixd(link.data()))});
        }
        if (k == 0)
            t.firstSkinClusters = std::move(clusters);
    }
}

void FbxSceneConverter::readDeformers(const fbx::Mesh& mesh, osg::Geode& geode, bool rig, MeshTables& t) {
    if (rig) {
        m_skinsToPlace.clear(); // only this mesh's geodes are placed with its node
        std::map<osg::Geometry*, osgAnimation::RigGeometry*> rigByGeometry;
        for (unsigned i = 0; i < geode.getNumDrawables(); ++i) {
            osg::Geometry* source = geode.getDrawable(i)->asGeometry();
            osg::ref_ptr<osgAnimation::RigGeometry> r = new osgAnimation::RigGeometry;
            r->setSourceGeometry(source);
            r->copyFrom(*source);
            rigByGeometry[source] = r.get();
            r->setDataVariance(osg::Object::DYNAMIC);
            r->setUseDisplayList(false);
            r->setInfluenceMap(new osgAnimation::VertexInfluenceMap);
            geode.setDrawable(i, r.get());
        }
        // Rig of each geometry number (drawables were made in geometry order).
        std::vector<osgAnimation::RigGeometry*> rigs(t.geometries.size(), nullptr);
        for (size_t k = 0; k < t.geometries.size(); ++k) {
            auto rit = rigByGeometry.find(t.geometries[k]);
            if (rit != rigByGeometry.end())
                rigs[k] = rit->second;
        }
        // Per cluster, the bone's influence list in each rig, looked up when the cluster first reaches it.
        std::vector<osgAnimation::VertexInfluence*> influences(rigs.size());
        for (const MeshTables::ClusterBind& b : t.clusterBinds) {
            const fbx::Cluster* cluster = b.cluster;
            const fbx::Model* bone = b.bone;
            const osg::Matrixd& bind = b.bind;
            const fbx::ArrayRef<int32_t> indices = cluster->indexView();
            const fbx::ArrayRef<double> weights = cluster->weightView();
            std::fill(influences.begin(), influences.end(), nullptr);
            for (size_t j = 0; j < indices.size(); ++j) {
                const float w = static_cast<float>(weights[j]);
                const auto range = t.verticesOf(indices[j]);
                for (auto it = range.first; it != range.second; ++it) {
                    osgAnimation::RigGeometry* r = rigs[it->geometry];
                    if (!r)
                        continue;
                    osgAnimation::VertexInfluence*& influence = influences[it->geometry];
                    if (!influence) {
                        addBindMatrix(bindMatrices, bone, bind, r);
                        influence = &influenceForBone(*r->getInfluenceMap(), bone->name());
                        // Most points of a cluster have one vertex in the geometry.
                        influence->reserve(influence->size() + indices.size() - j);
                    }
                    // Made in place: a pair built first and copied whole waits on its two halves.
                    influence->emplace_back(it->vertex, w);
                }
            }
        }
        // The mesh reader hangs the geode under the skeleton of the first skin's first cluster;
        // where within it is settled once the node is known.
        if (!t.firstSkinClusters.empty() && t.firstSkinClusters.front()->link())
            m_skinsToPlace.emplace_back(&geode, skeletonAnchor(t.firstSkinClusters.front()->link()));
        return;
    }

    // Blend shapes, first pass: morph targets and their weight channels.
    const std::vector<fbx::BlendShape*> blendShapes = mesh.blendShapes();
    for (unsigned i = 0; i < geode.getNumDrawables(); ++i) {
        auto* morph = dynamic_cast<osgAnimation::MorphGeometry*>(geode.getDrawable(i));
        if (!morph)
            continue;
        geode.addUpdateCallback(new osgAnimation::UpdateMorph(morph->getName()));
        for (const fbx::BlendShape* b : blendShapes) {
            for (const fbx::BlendShapeChannel* ch : b->channels()) {
                const std::vector<fbx::Shape*> shapes = ch->shapes();
                if (shapes.empty())
                    continue;
                if (shapes.size() > 1)
                    osg::notify(osg::WARN)
                        << "Multiple FBX Target Shapes, only the first will be used" << std::endl;
                const fbx::Shape* s = shapes.front();
                osg::ref_ptr<osg::Geometry> target = new osg::Geometry(*morph, osg::CopyOp::SHALLOW_COPY);
                target->setVertexArray(
                    static_cast<osg::Array*>(morph->getVertexArray()->clone(osg::CopyOp::DEEP_COPY_ARRAYS)));
                if (shapeNormals(*s) && morph->getNormalArray())
                    target->setNormalArray(static_cast<osg::Array*>(
                                               morph->getNormalArray()->clone(osg::CopyOp::DEEP_COPY_ARRAYS)),
                                           osg::Array::BIND_PER_VERTEX);
                target->setName(s->name());
                morph->addMorphTarget(target.get(), 0.0f);
                readBlendShapeWeights(morph->getName(), *ch,
                                      static_cast<unsigned>(morph->getMorphTargetList().size() - 1));
            }
        }
    }

    // Second pass: the target shapes' positions and normals.
    std::vector<osgAnimation::MorphGeometry*> morphs(t.geometries.size());
    for (size_t k = 0; k < t.geometries.size(); ++k)
        morphs[k] = dynamic_cast<osgAnimation::MorphGeometry*>(t.geometries[k]);
    unsigned targetIndex = 0;
    for (const fbx::BlendShape* b : blendShapes) {
        for (const fbx::BlendShapeChannel* ch : b->channels()) {
            const std::vector<fbx::Shape*> shapes = ch->shapes();
            if (shapes.empty())
                continue;
            const fbx::Shape* s = shapes.front();
            const fbx::LayerElement* normals = shapeNormals(*s);
            // This channel's target in each geometry, its arrays resolved once.
            struct Target {
                bool present = false;
                Vec3Target vertices{nullptr};
                Vec3Target normals{nullptr};
            };
            std::vector<Target> targets(morphs.size());
            for (size_t k = 0; k < morphs.size(); ++k) {
                osgAnimation::MorphGeometry* g = morphs[k];
                if (!g || targetIndex >= g->getMorphTargetList().size())
                    continue;
                osg::Geometry* target = g->getMorphTarget(targetIndex).getGeometry();
                targets[k].present = true;
                targets[k].vertices = Vec3Target(target->getVertexArray());
                if (normals && target->getNormalArray())
                    targets[k].normals = Vec3Target(target->getNormalArray());
            }
            // Control points that no polygon uses have no vertex to move.
            const std::vector<fbx::Vec3> points = s->fullControlPoints(mesh.usedControlPoints());
            for (size_t q = 0; q < points.size(); ++q) {
                const auto range = t.verticesOf(static_cast<int64_t>(q));
                for (auto it = range.first; it != range.second; ++it) {
                    Target& target = targets[it->geometry];
                    if (!target.present)
                        continue;
                    const unsigned u = it->vertex;
                    target.vertices.set(u, points[q]);
                    if (target.normals.bound()) {
                        // A vertex without a recorded normal index reads entry 0.
                        const std::vector<int>& ni = t.normalIndices[it->geometry];
                        const std::array<double, 4> n = normals->direct(u < ni.size() ? ni[u] : 0);
                        target.normals.set(u, {n[0], n[1], n[2]});
                    }
                }
            }
            ++targetIndex;
        }
    }
}
