#pragma once
// Shared helpers of the FBX document tests: files made by Assimp at test time, a hand-built
// binary record encoder for hostile inputs, and tree comparison.

#include "FbxDocument.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace fbxtest {

// Runs a shell command; returns its exit status and fills output with stdout and stderr.
int run(const std::string& command, std::string* output = nullptr);

std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);

// A small textured quad with normals and UVs as Wavefront OBJ, exported by Assimp to ASCII FBX
// ("-ffbxa") or binary FBX ("-ffbx") at path. Returns false when Assimp failed.
bool exportWithAssimp(const std::string& path, const std::string& format);

// Deep comparison of two trees: names, property types and values, decoded arrays, nested lists.
// Returns an empty string when equal, else where they differ. Floating-point values may differ
// by the relative tolerance (for text files that print few digits).
std::string diffTrees(const fbx::Node& a, const fbx::Node& b, double tolerance = 0.0);

// The FBXVersion record of FBXHeaderExtension, or null.
const fbx::Node* headerVersion(const fbx::Node& root);
fbx::Node* headerVersion(fbx::Node& root);

// Collects what the library reports as warnings while it lives, instead of printing it.
class WarningCapture {
public:
    WarningCapture();
    ~WarningCapture();
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;
    std::vector<fbx::Error> warnings;

private:
    fbx::WarningHandler m_previous;
};

// Binary record encoder for inputs our writer would never produce.
// The little-endian bytes of a value (the machines we build on are little-endian).
template <typename T> std::string le(T v) {
    std::string s(sizeof(T), '\0');
    std::memcpy(&s[0], &v, sizeof(T));
    return s;
}

// The little-endian bytes of a run of doubles.
inline std::string doubles(std::initializer_list<double> v) {
    std::string s;
    for (double d : v)
        s += le<double>(d);
    return s;
}

struct Rec {
    std::string name;
    std::string props; // encoded property bytes
    uint32_t numProps = 0;
    std::vector<Rec> children;
    bool nullAfterChildren = true;
};
std::string encodeProp(char type, const std::string& payload);
std::string encodeArray(char type, uint32_t count, uint32_t encoding, const std::string& data);
std::string binaryFile(const std::vector<Rec>& top, uint32_t version, bool withFooter = true);

// A document using every property type, with arrays on both sides of the compression size.
fbx::Document allTypesDocument();

// A write or read that must succeed; the test fails, with the library's message, when it does not.
inline std::vector<char> writeOrFail(const fbx::Document& doc, fbx::Format f, uint32_t version = 7400) {
    std::vector<char> out;
    fbx::Error err;
    EXPECT_TRUE(doc.writeMemory(out, f, err, version)) << err.message;
    return out;
}

inline fbx::Document readOrFail(const std::vector<char>& bytes) {
    fbx::Document doc;
    fbx::Error err;
    EXPECT_TRUE(doc.readMemory(bytes, err)) << err.message;
    return doc;
}

} // namespace fbxtest
