#pragma once
// FBX files that we did not write, made at test time by Assimp (an outside reader and writer)
// from small scenes, in the test's own working folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace fbxtest {

// A BVH skeleton with three frames: Hips -> Spine -> Head, Hips -> LeftUpLeg.
inline const char* walkBvh() {
    return "HIERARCHY\n"
           "ROOT Hips\n{\n  OFFSET 0 0 0\n  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation "
           "Yrotation\n"
           "  JOINT Spine\n  {\n    OFFSET 0 10 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n"
           "    JOINT Head\n    {\n      OFFSET 0 10 0\n      CHANNELS 3 Zrotation Xrotation Yrotation\n"
           "      End Site\n      {\n        OFFSET 0 5 0\n      }\n    }\n  }\n"
           "  JOINT LeftUpLeg\n  {\n    OFFSET 5 0 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n"
           "    End Site\n    {\n      OFFSET 0 -10 0\n    }\n  }\n}\n"
           "MOTION\nFrames: 3\nFrame Time: 0.033333\n"
           "0 90 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
           "1 90 0 10 0 0 0 5 0 0 0 0 0 0 0\n"
           "2 90 0 20 0 0 0 10 0 0 0 0 0 0 0\n";
}

// A textured quad with a Phong material: OBJ, MTL and a small image beside them.
inline void writeTexturedQuad(const std::string& stem) {
    std::ofstream(stem + ".mtl") << "newmtl Paint\nKd 0.5 0.25 0.125\nKs 0.2 0.2 0.2\nNs 32\nd 1\n"
                                    "map_Kd paint.bmp\n";
    std::ofstream(stem + ".obj") << "mtllib " << stem << ".mtl\no Quad\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                 << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\nusemtl Paint\n"
                                 << "f 1/1/1 2/2/1 3/3/1 4/4/1\n";
}

inline std::string readText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs Assimp; the output file's path, or empty after a test failure.
inline std::string assimpExportAscii(const std::string& input, const std::string& output) {
    const std::string cmd = "assimp export '" + input + "' '" + output + "' -ffbxa > assimp.log 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        ADD_FAILURE() << "assimp export failed: " << readText("assimp.log");
        return {};
    }
    return output;
}

inline std::string walkFixture(const std::string& name = "walk.fbx") {
    std::ofstream("walk.bvh") << walkBvh();
    return assimpExportAscii("walk.bvh", name);
}

// "assimp info" of a file: its report, or empty when Assimp cannot import the file.
inline std::string assimpInfo(const std::string& path) {
    const std::string cmd = "assimp info '" + path + "' > assimp-info.log 2>&1";
    if (std::system(cmd.c_str()) != 0)
        return {};
    return readText("assimp-info.log");
}

// Replaces the six axis properties of an ASCII file's GlobalSettings.
inline void setAsciiAxes(const std::string& path, int up, int upSign, int front, int frontSign, int coord,
                         int coordSign) {
    std::string text = readText(path);
    auto replace = [&](const std::string& name, int v) {
        const std::string key = "P: \"" + name + "\", \"int\", \"Integer\", \"\", ";
        const size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos) << name;
        const size_t end = text.find('\n', at);
        text.replace(at + key.size(), end - at - key.size(), std::to_string(v));
    };
    replace("UpAxis", up);
    replace("UpAxisSign", upSign);
    replace("FrontAxis", front);
    replace("FrontAxisSign", frontSign);
    replace("CoordAxis", coord);
    replace("CoordAxisSign", coordSign);
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace fbxtest
