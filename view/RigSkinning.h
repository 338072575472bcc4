#pragma once
// Skinning of an actor's skinned meshes for twenty actors at 100 Hz, run by each mesh's update
// callback in the update traversal (GUI thread). Two paths give what osgAnimation's software
// skinning gives, to single precision: every vertex and normal turned by the weighted sum of the
// skinning matrices (inverse bind matrix times the bone's matrix in skeleton space) of the bones
// that weigh on it, weights normalised per vertex.
// - On the GPU where the GL context runs GLSL (decided at the mesh's first draw): the update only
//   forms the bone matrices into a uniform array; a vertex shader skins the bind pose with per-vertex
//   bone slots and weights given as vertex attributes, and lights it as the fixed pipeline would.
// - On the CPU otherwise (and until the first draw): each bone's matrix is formed once per frame,
//   vertices sharing a set of weights share its sum, and vertices are turned in single precision.

#include <atomic>
#include <cstdint>
#include <osg/CopyOp>
#include <osg/Node>
#include <osg/Uniform>
#include <osg/observer_ptr>
#include <osgAnimation/Bone>
#include <osgAnimation/RigGeometry>
#include <osgAnimation/RigTransform>
#include <utility>
#include <vector>

class RigSkinning : public osgAnimation::RigTransform {
public:
    enum class Path { Undecided, Cpu, Gpu };

    RigSkinning() = default;
    RigSkinning(const RigSkinning& other, const osg::CopyOp& copyop);
    META_Object(bw, RigSkinning)

        // Puts a RigSkinning on every skinned mesh under node (a fresh actor copy); returns how many.
        static int install(osg::Node* node);
    // Undecided (the default) lets each mesh's first draw choose from its GL context; Cpu or Gpu
    // take that path from the next update on, whatever the context says (tests, benchmarks).
    static void forcePath(Path path);
    static Path forcedPath();

    // Per frame: the bone matrices, and on the CPU path the skinned vertices and normals.
    void operator()(osgAnimation::RigGeometry& rig) override;
    // Once the mesh knows its skeleton: the mesh's own vertex and normal arrays (copies of the
    // source's) and the sets of weights. False for a mesh without vertices or with a normal array
    // that does not match them.
    bool prepareData(osgAnimation::RigGeometry& rig) override;

    // The path this mesh takes now (Undecided before its first update or draw decided it).
    Path path() const { return current; }
    // Attribute locations of the GPU path: slots and weights of up to four bones each.
    static constexpr unsigned SlotAttribute = 10;
    static constexpr unsigned WeightAttribute = 12;
    static constexpr unsigned MaxGpuInfluences = 8;
    // The GPU path's bone matrices (one per slot, then an identity for vertices no bone weighs on).
    const osg::Uniform* boneUniform() const { return gpuBones.get(); }

private:
    class FirstDraw;
    // Vertices that share one set of bones and weights.
    struct WeightSet {
        std::vector<std::pair<unsigned, float>> weights; // bone slot, weight normalised over the set
        std::vector<unsigned> vertices;
    };
    // The bones by slot; false when the skeleton lacks none of them is found.
    bool bindBones(osgAnimation::RigGeometry& rig);
    void formBoneMatrices(osgAnimation::RigGeometry& rig);
    void skinOnCpu(osgAnimation::RigGeometry& rig);
    // Hands the mesh to the vertex shader; false (and the CPU path kept) when it cannot.
    bool switchToGpu(osgAnimation::RigGeometry& rig);
    void leaveGpu(osgAnimation::RigGeometry& rig);

    bool prepared = false;
    bool bonesBound = false;
    Path current = Path::Undecided;
    // What the first draw found in its GL context (a Path), read by the next update.
    std::atomic<int> drawDecision{int(Path::Undecided)};
    bool gpuLinkChecked = false;
    bool gpuRefused = false;            // this mesh's data does not fit the shader
    std::vector<std::string> boneNames; // by slot
    // The bones by slot, read every frame through plain pointers (an observer's extra indirection
    // per bone and frame cost more than the matrices). Each is held by the mesh, except a bone above
    // the mesh in the graph, which holds the mesh itself and so lives as long as it is reached.
    std::vector<osgAnimation::Bone*> bones;
    std::vector<osg::ref_ptr<osgAnimation::Bone>> heldBones;
    // The lines of the slots' bone matrices, in slot order (slotLinesEnd[slot]: the end of its
    // lines), prefetched a fixed number of lines ahead of the slot being formed: the bones lie apart
    // in memory, and twenty actors' bones do not stay in the caches between frames.
    std::vector<uintptr_t> slotLines;
    std::vector<uint32_t> slotLinesEnd;
    std::vector<WeightSet> sets;
    size_t vertexCount = 0;
    std::vector<float> boneMatrices; // per slot and frame: 12 floats, rows 0 to 3 of columns 0 to 2
    osg::ref_ptr<osg::Uniform> gpuBones;
};
