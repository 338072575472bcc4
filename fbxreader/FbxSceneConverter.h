#pragma once
// The conversion context of one FBX read: walks the node tree of an fbx::Scene and builds the
// scene graph (bones with their update stacks, skeletons, transforms and groups), sharing the
// tables that the content readers and the post-passes of the reader use. Lives for one readNode
// call, in the caller's thread.

#include "FbxMaterialConverter.h"

#include <osg/Matrixd>
#include <osg/Quat>
#include <osgAnimation/BasicAnimationManager>
#include <osgAnimation/Bone>
#include <osgAnimation/Channel>
#include <osgAnimation/RigGeometry>
#include <osgAnimation/Skeleton>
#include <osgAnimation/UpdateBone>
#include <osgAnimation/UpdateMatrixTransform>
#include <osgDB/ReaderWriter>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace fbx {
class AnimCurve;
class AnimLayer;
class Object;
class BlendShapeChannel;
class Cluster;
class LayerElement;
class Skin;
class Mesh;
class Model;
class Scene;
} // namespace fbx

namespace osg {
class Geode;
class Geometry;
} // namespace osg

// The transform properties of a node, read once for its local matrix and its update stack;
// rotation order, pre- and post-rotation count only while RotationActive is set (else 0).
struct NodeTransform {
    explicit NodeTransform(const fbx::Model& node);
    osg::Vec3d translation, rotation, scaling;
    osg::Vec3d rotationOffset, rotationPivot, scalingOffset, scalingPivot;
    bool rotationActive = false;
    int order = 0;
    osg::Vec3d preRotation, postRotation;

    // eulerToQuat of the rotation, pre- and post-rotation in the node's order, each turned once
    // (an order that eulerToQuat refuses is asked, and warned about, at every use as before).
    osg::Quat rotationQuat() const;
    osg::Quat preRotationQuat() const;
    osg::Quat postRotationQuat() const;

private:
    bool m_turned = false;
    osg::Quat m_rotation, m_preRotation, m_postRotation;
};

using BindMatrixMap = std::map<std::pair<const fbx::Model*, osgAnimation::RigGeometry*>, osg::Matrixd>;
using BoneNodeMap = std::map<const fbx::Model*, osg::ref_ptr<osg::Group>>;

class FbxSceneConverter {
public:
    FbxSceneConverter(fbx::Scene& scene, FbxMaterialConverter& materials,
                      const std::set<const fbx::Model*>& skinLinkedNodes, const osgDB::Options* localOptions,
                      bool lightmapTextures, bool tessellatePolygons);

    // Reads the transform properties of every node that converting root visits, before the walk:
    // they need no array, so the reader settles them while the arrays the meshes need go on
    // inflating. Optional; convertNode reads those of a node not prepared itself.
    void prepareTransforms(const fbx::Model* root);

    // Converts a node and its subtree. isBone reports whether the node became a bone; lightCounter
    // numbers the lights in the order the walk meets them.
    osgDB::ReaderWriter::ReadResult convertNode(const fbx::Model* node, bool& isBone, int& lightCounter);

    // The skeleton that serves every bone chain below the nearest non-bone ancestor of node.
    // A chain whose ancestors never join the node tree is served by the root's skeleton, so that
    // nothing hangs under a skeleton that is never attached.
    osgAnimation::Skeleton* findOrCreateSkeleton(const fbx::Model* node);
    // The node whose skeleton serves node: its nearest non-bone ancestor (the root for a chain
    // outside the node tree).
    const fbx::Model* skeletonAnchor(const fbx::Model* node) const;
    // The node's transform to world at rest, as the node walk places it: its local matrices up the
    // parent chain (row-vector order, the node's own first).
    osg::Matrixd globalMatrix(const fbx::Model* node) const;

    fbx::Scene& scene;
    osg::ref_ptr<osgAnimation::BasicAnimationManager> animationManager;
    FbxMaterialConverter& materialConverter;
    BoneNodeMap boneNodes;
    BindMatrixMap bindMatrices;
    const std::set<const fbx::Model*>& skinLinkedNodes;
    std::map<const fbx::Model*, osg::ref_ptr<osgAnimation::Skeleton>> skeletonRoots;
    osg::ref_ptr<const osgDB::Options> localOptions;
    bool lightmapTextures;
    bool tessellatePolygons;

    // Meshes.
    enum class TextureChannel { Diffuse, Opacity, Emissive, Ambient };
    // The per-corner sources of one mesh that passed validation.
    struct MeshSources {
        const fbx::LayerElement* normals = nullptr;
        const fbx::LayerElement* colors = nullptr;
        const fbx::LayerElement* diffuseUV = nullptr;
        const fbx::LayerElement* opacityUV = nullptr;
        const fbx::LayerElement* emissiveUV = nullptr;
        const fbx::LayerElement* ambientUV = nullptr;
    };
    struct MeshPresence {
        bool normals = false, colors = false, diffuseUV = false, opacityUV = false, emissiveUV = false,
             ambientUV = false;
    };
    // Tables of one mesh read, handed to the deformer step. Geometries are numbered in the order
    // they were made, which is their drawable position in the geode.
    struct MeshTables {
        struct Vertex {
            unsigned geometry;
            unsigned vertex;
        };
        std::map<int, unsigned> geometryByMaterial;
        std::vector<osg::Geometry*> geometries;
        // What the deformer step needs recorded: control points for skins and blend shapes,
        // normal indices for blend shapes.
        bool recordControlPoints = false;
        bool recordNormalIndices = false;
        // Per geometry, per vertex: the control point it was made from (-1 for one that does not
        // exist) and the index into the normal element's direct array.
        std::vector<std::vector<int>> controlPoints;
        std::vector<std::vector<int>> normalIndices;
        // Of a skinned mesh: every cluster bound to a bone, skin by skin, with its inverse bind
        // matrix in skeleton space; and the first skin's clusters.
        struct ClusterBind {
            const fbx::Cluster* cluster;
            const fbx::Model* bone;
            osg::Matrixd bind;
        };
        std::vector<ClusterBind> clusterBinds;
        std::vector<fbx::Cluster*> firstSkinClusters;

        // Groups the recorded vertices by control point.
        void groupByControlPoint();
        // The vertices made from control point cp, by geometry and then in the order made (after
        // grouping). Inline: the deformer step asks once per cluster entry.
        std::pair<const Vertex*, const Vertex*> verticesOf(int64_t cp) const {
            if (m_groupStart.empty() || cp < m_firstControlPoint ||
                cp - m_firstControlPoint >= static_cast<int64_t>(m_groupStart.size()) - 1)
                return {nullptr, nullptr};
            const size_t g = static_cast<size_t>(cp - m_firstControlPoint);
            const Vertex* base = m_grouped.data();
            return {base + m_groupStart[g], base + m_groupStart[g + 1]};
        }

    private:
        int64_t m_firstControlPoint = 0;
        std::vector<uint32_t> m_groupStart; // one more entry than control points in the range
        std::vector<Vertex> m_grouped;
    };

    // FILE_LOADED with the mesh's top node, FILE_LOADED without a node when a skinned mesh went to
    // its skeleton, ERROR_IN_READING_FILE when the node's attribute is not a mesh.
    osgDB::ReaderWriter::ReadResult readFbxMesh(const fbx::Model& node,
                                                const std::vector<MaterialStateContent>& materials);
    static int getVertexIndex(const fbx::LayerElement& e, const fbx::Mesh& mesh, int polygon, int corner,
                              int polygonVertex);
    static std::array<double, 4> layerElementValue(const fbx::LayerElement& e, const fbx::Mesh& mesh,
                                                   int polygon, int corner, int polygonVertex);
    static std::string uvSetNameForChannel(const std::vector<MaterialStateContent>& materials,
                                           const std::string& channel);
    static const fbx::LayerElement* findUVElement(const std::string& uvSetName, TextureChannel channel,
                                                  const fbx::Mesh& mesh);
    static bool splitQuadAlong02(const fbx::Mesh& mesh, int polygon);

    // Cameras and lights; ERROR_IN_READING_FILE when the node's attribute is of another kind.
    osgDB::ReaderWriter::ReadResult readFbxCamera(const fbx::Model& node);
    osgDB::ReaderWriter::ReadResult readFbxLight(const fbx::Model& node, int& lightCounter);

    // Animations: the take's animation in the manager (both made on first use), and a channel
    // added to it.
    osgAnimation::Animation* animationForTake(const std::string& take);
    void addChannelToTake(osgAnimation::Channel* channel, const std::string& take);
    // The target name when some take's layer gave the node a channel, else empty.
    std::string convertNodeAnimation(const fbx::Model& node, const std::string& target);
    osgAnimation::Animation* readNodeLayerAnimation(const fbx::Model& node, const fbx::AnimLayer& layer,
                                                    const std::string& take, const std::string& target);
    void readRotationChannels(const fbx::Model& node, const fbx::AnimLayer& layer, const std::string& target,
                              osg::ref_ptr<osgAnimation::Channel> out[3]);
    osgAnimation::Animation* addTakeChannels(osgAnimation::Channel* translation,
                                             osg::ref_ptr<osgAnimation::Channel> rotation[3],
                                             osgAnimation::Channel* scale, const std::string& take);

    // The takes of the file: stacks with a name, in file order, with their layers.
    struct Take {
        std::string name;
        std::vector<fbx::AnimLayer*> layers;
    };
    const std::vector<Take>& takes();
    // False when no curve node of any take drives a property of target, so that it has no channel.
    bool animated(const fbx::Object& target);

private:
    // Indexes the takes and what their curve nodes drive, once per read.
    void indexTakes();
    bool m_takesIndexed = false;
    std::vector<Take> m_takes;
    std::unordered_set<const fbx::Object*> m_animatedTargets;

    // The number of the geometry for the material index, made (and added to the geode) on first use.
    unsigned geometryForMaterial(MeshTables& t, osg::Geode& geode,
                                 const std::vector<MaterialStateContent>& materials, int kind,
                                 int materialIndex, const MeshPresence& has);
    // The bones and bind matrices of the skins' clusters, into t.
    void bindClusters(const std::vector<fbx::Skin*>& skins, MeshTables& t);
    // Skins and blend shapes of a mesh (rig: skinning only).
    void readDeformers(const fbx::Mesh& mesh, osg::Geode& geode, bool rig, MeshTables& t);
    void readBlendShapeWeights(const std::string& geometryName, const fbx::BlendShapeChannel& channel,
                               unsigned targetIndex);
    // Places the skinned geodes that the last mesh read hung under a skeleton where the node stands
    // at rest, relative to that skeleton (see FbxSceneConverterDeformers.cpp).
    void placeSkinnedMeshes(const fbx::Model& meshNode);
    // Skinned geodes of the mesh being read, with the anchor of the skeleton they go to.
    std::vector<std::pair<osg::ref_ptr<osg::Node>, const fbx::Model*>> m_skinsToPlace;

    osg::ref_ptr<osg::Group> buildGroupNode(const fbx::Model* node, const std::string& animName,
                                            const osg::Matrixd& localMatrix, const NodeTransform& transform,
                                            bool isBone);
    bool isBoneNode(const fbx::Model* node) const;
    // The node's transform properties, prepared or read now.
    const NodeTransform& transformOf(const fbx::Model* node);
    std::unordered_map<const fbx::Model*, NodeTransform> m_transforms;
    bool inNodeTree(const fbx::Model* node) const;
    // skeletonAnchor's answers, asked once per cluster of every skin; the node tree does not
    // change while it is converted.
    mutable std::unordered_map<const fbx::Model*, const fbx::Model*> m_anchors;
    static constexpr int kMaxDepth = 1000;
    int m_depth = 0;
};

osgAnimation::VertexInfluence& influenceForBone(osgAnimation::VertexInfluenceMap& map,
                                                const std::string& bone);
// Records the bind matrix of a bone for a rig geometry; the first one recorded stays.
void addBindMatrix(BindMatrixMap& bindMatrices, const fbx::Model* bone, const osg::Matrixd& m,
                   osgAnimation::RigGeometry* rig);

// Animation keys and channels from FBX curves (X, Y, Z; any may be null).
void readVec3Keys(const fbx::AnimCurve* x, const fbx::AnimCurve* y, const fbx::AnimCurve* z,
                  const osg::Vec3d& def, osgAnimation::Vec3KeyframeContainer& out, float scalar);
void readVec3BezierKeys(const fbx::AnimCurve* x, const fbx::AnimCurve* y, const fbx::AnimCurve* z,
                        const osg::Vec3d& def, osgAnimation::Vec3CubicBezierKeyframeContainer& out,
                        float scalar);
void shiftControlPoints(osgAnimation::FloatCubicBezierKeyframeContainer& keys);
void shiftControlPoints(osgAnimation::Vec3CubicBezierKeyframeContainer& keys);
osg::ref_ptr<osgAnimation::Channel> readVec3Channel(const fbx::AnimCurve* x, const fbx::AnimCurve* y,
                                                    const fbx::AnimCurve* z, const osg::Vec3d& def,
                                                    const std::string& target, const std::string& name);
osg::ref_ptr<osgAnimation::Channel> readQuatChannel(const fbx::AnimCurve* x, const fbx::AnimCurve* y,
                                                    const fbx::AnimCurve* z, const osg::Vec3d& def,
                                                    const std::string& target, int order);

// Rotation from three angles in degrees in the given "RotationOrder" (first axis applied first);
// order 6 turns (1, 0, 0) onto the raw values; any other order warns and gives the identity.
osg::Quat eulerToQuat(const osg::Vec3d& degrees, int order);
// The three axes of a rotation order, first applied first.
std::array<int, 3> axisOrderOf(int order);
// The node's local matrix from its transform properties.
void buildLocalMatrix(const fbx::Model& node, osg::Matrixd& m);
void buildLocalMatrix(const NodeTransform& transform, osg::Matrixd& m);
// Fills the stacked transform of an update callback: animated parts become named elements that
// animation channels drive, the static parts between them matrix elements.
void buildUpdateStack(osgAnimation::StackedTransform& stack, const fbx::Model& node, const fbx::Scene& scene);
void buildUpdateStack(osgAnimation::StackedTransform& stack, const NodeTransform& transform,
                      const fbx::Model& node, const fbx::Scene& scene);
