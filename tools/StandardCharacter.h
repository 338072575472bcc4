#pragma once
// Our standard character, built as an FBX document: the skeleton the motion core drives (bone
// names, parents and rest positions), a stylised mannequin skinned to it and one material.
// Z up, metres, facing -Y with its left side at +X, standing with the arms hanging at its sides,
// every joint with identity orientation and no pre- or post-rotation. Each hand carries the thumb,
// index, middle, ring and little finger chains the motion core names ("LeftHandThumb1" to
// "LeftHandThumb3" and the tip "LeftHandThumbNub", and so on), each finger skinned to its bones.
//
// The test variant adds a take that moves a few bones, a texture file referenced by its relative
// name, and a visor on the head whose blend shape opens it (animated in the take).

#include "FbxDocument.h"

#include <array>
#include <string>
#include <vector>

class StandardCharacter {
public:
    struct Joint {
        std::string name;
        std::string parent;             // empty for the root bone
        std::array<double, 3> position; // rest position in the character's space
    };

    struct Options {
        bool testVariant = false;
        std::string textureFile = "standRob_IZ_test.png"; // relative name stored in the variant
        // Tessellation multiplier: 1 for the committed character; larger values make a heavier mesh
        // with the same skeleton and skin (triangles grow with its square).
        int detail = 1;
    };

    // Parents before children.
    static const std::vector<Joint>& joints();
    static const Joint* joint(const std::string& name);

    // The document of the character, ready to be written as binary FBX 7.4.
    static fbx::Document build(const Options& options);
    // The variant's texture: a small PNG.
    static std::vector<char> texturePng();

    // Writes the character (and, for the variant, its texture beside it under its relative name).
    static bool write(const std::string& path, const Options& options, std::string& error);

    // Counts of the mannequin mesh for a detail level (the bench sizes its large mesh with it).
    static size_t triangleCount(int detail);
};
