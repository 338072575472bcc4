#pragma once
// Software skinning of an actor's skinned meshes, run by each mesh's update callback in the update
// traversal (GUI thread). It gives what osgAnimation's software skinning gives, to single
// precision: every vertex and normal turned by the weighted sum of the skinning matrices (inverse
// bind matrix times the bone's matrix in skeleton space) of the bones that weigh on it, weights
// normalised per vertex, normals left at the length that gives them. The work is organised for twenty actors at 100 Hz: each bone's matrix is
// formed once per frame rather than once for every set of weights that names it, vertices sharing a
// set of weights share its sum, and vertices are turned in single precision.

#include <osg/CopyOp>
#include <osg/Node>
#include <osg/observer_ptr>
#include <osgAnimation/Bone>
#include <osgAnimation/RigGeometry>
#include <osgAnimation/RigTransform>
#include <utility>
#include <vector>

class RigSkinning : public osgAnimation::RigTransform {
public:
    RigSkinning() = default;
    RigSkinning(const RigSkinning& other, const osg::CopyOp& copyop);
    META_Object(bw, RigSkinning)

        // Puts a RigSkinning on every skinned mesh under node (a fresh actor copy); returns how many.
        static int install(osg::Node* node);

    // Per frame: the skinned vertices and normals from the source mesh and the bones' pose.
    void operator()(osgAnimation::RigGeometry& rig) override;
    // Once the mesh knows its skeleton: the mesh's own vertex and normal arrays (copies of the
    // source's) and the sets of weights. False for a mesh without vertices or with a normal array
    // that does not match them.
    bool prepareData(osgAnimation::RigGeometry& rig) override;

private:
    // Vertices that share one set of bones and weights.
    struct WeightSet {
        std::vector<std::pair<unsigned, float>> weights; // bone slot, weight normalised over the set
        std::vector<unsigned> vertices;
    };
    // The bones by slot; false when the skeleton lacks none of them is found.
    bool bindBones(osgAnimation::RigGeometry& rig);

    bool prepared = false;
    bool bonesBound = false;
    std::vector<std::string> boneNames; // by slot
    std::vector<osg::observer_ptr<osgAnimation::Bone>> bones;
    std::vector<WeightSet> sets;
    std::vector<float> boneMatrices; // per slot and frame: 12 floats, rows 0 to 3 of columns 0 to 2
};
