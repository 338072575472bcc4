// The deformer step of the mesh reader: skinned meshes become rig geometries with influences and
// bind matrices; meshes with blend shapes get morph targets and weight channels per take.
#include "FbxSceneConverter.h"

#include "FbxScene.h"

#include <osg/Geode>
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

} // namespace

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

void FbxSceneConverter::readDeformers(const fbx::Mesh& mesh, osg::Geode& geode, bool rig, MeshTables& t) {
    if (rig) {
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
        for (const fbx::Skin* skin : mesh.skins()) {
            for (const fbx::Cluster* cluster : skin->clusters()) {
                const fbx::Model* bone = cluster->link();
                if (!bone)
                    continue; // a cluster bound to nothing deforms nothing
                const fbx::Matrix4 link = cluster->transformLink();
                const osg::Matrixd bind = osg::Matrixd::inverse(osg::Matrixd(link.data()));
                const std::vector<int32_t>& indices = cluster->indices();
                const std::vector<double>& weights = cluster->weights();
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
                        }
                        influence->push_back(osgAnimation::VertexIndexWeight(it->vertex, w));
                    }
                }
            }
        }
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
