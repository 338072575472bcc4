#pragma once
// A small osgAnimation character built in code, laid out like the standard character: a matrix
// transform root, a skeleton, and the bones of the shared bone-name table plus the spine, neck,
// head, hand and toe bones between and beyond them, each with an UpdateBone callback and a
// stacked transform ("translate", "rotate"), and one skinned box per bone. Metres, z up, y forward,
// the character's left at +x.

#include <osg/MatrixTransform>
#include <osg/Vec3>
#include <osg/ref_ptr>
#include <string>
#include <vector>

namespace TestCharacter {

struct BoneDesc {
    std::string name;
    std::string parent; // empty: child of the skeleton
    osg::Vec3 offset;   // from the parent bone at rest
};

// The bones in parent-before-child order.
const std::vector<BoneDesc>& bones();

// The rest position of a bone in skeleton space (sum of offsets up the chain).
osg::Vec3 restPosition(const std::string& bone);

struct Options {
    bool skin = true; // one skinned box per bone under the skeleton
};

// A new character: root (osg::MatrixTransform) -> skeleton -> bones.
osg::ref_ptr<osg::MatrixTransform> build(const Options& options = Options());

// Writes the standard connection template (from the source tree) to the working folder as
// "Resources/Templates/stdBipedModel.mcc"; returns its path.
std::string installConnectionTemplate();

} // namespace TestCharacter
