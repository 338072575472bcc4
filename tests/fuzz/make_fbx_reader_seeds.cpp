// Writes the seed corpus of fuzz_fbx_reader into a folder: our standard character and its test
// variant as the generator writes them, and small variants of both, the mannequin cut down to its
// first vertices, as binary FBX 7.4 and 7.5 and as ASCII. The build runs it; by hand:
// make_fbx_reader_seeds <folder>
#include "StandardCharacter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using fbx::Node;
using fbx::Property;

bool isObject(const Node& n, const char* record, const char* subclass) {
    return n.name == record && n.properties.size() > 2 && n.properties[2].toString() == subclass;
}

void truncateArray(Node* holder, const char* name, size_t count) {
    Node* n = holder ? holder->child(name) : nullptr;
    if (!n || n->properties.empty())
        return;
    std::vector<double> values;
    n->properties[0].toDoubleArray(values);
    values.resize(std::min(values.size(), count));
    n->properties[0] = Property::fromDoubleArray(std::move(values));
}

// Keeps the first `keep` vertices of every mesh with a skin (the mannequin): the polygons made of
// them only, their normals and UVs, and the clusters' weights on them.
void cutSkinnedMeshes(fbx::Document& doc, int32_t keep) {
    Node* objects = doc.root().child("Objects");
    if (!objects)
        return;
    for (auto& object : objects->children) {
        if (isObject(*object, "Geometry", "Mesh") && object->properties[1].toString().rfind("Body", 0) == 0) {
            truncateArray(object.get(), "Vertices", 3 * size_t(keep));
            truncateArray(object->child("LayerElementNormal"), "Normals", 3 * size_t(keep));
            truncateArray(object->child("LayerElementUV"), "UV", 2 * size_t(keep));
            Node* index = object->child("PolygonVertexIndex");
            std::vector<int32_t> all, kept, polygon;
            index->properties[0].toInt32Array(all);
            bool inside = true;
            for (int32_t v : all) {
                polygon.push_back(v);
                const int32_t vertex = v < 0 ? ~v : v;
                inside = inside && vertex < keep;
                if (v < 0) {
                    if (inside)
                        kept.insert(kept.end(), polygon.begin(), polygon.end());
                    polygon.clear();
                    inside = true;
                }
            }
            index->properties[0] = Property::fromInt32Array(std::move(kept));
        } else if (isObject(*object, "Deformer", "Cluster")) {
            std::vector<int32_t> indexes, keptIndexes;
            std::vector<double> weights, keptWeights;
            object->child("Indexes")->properties[0].toInt32Array(indexes);
            object->child("Weights")->properties[0].toDoubleArray(weights);
            for (size_t i = 0; i < indexes.size() && i < weights.size(); ++i)
                if (indexes[i] < keep) {
                    keptIndexes.push_back(indexes[i]);
                    keptWeights.push_back(weights[i]);
                }
            object->child("Indexes")->properties[0] = Property::fromInt32Array(std::move(keptIndexes));
            object->child("Weights")->properties[0] = Property::fromDoubleArray(std::move(keptWeights));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    StandardCharacter::Options standard, variant;
    variant.testVariant = true;
    struct Seed {
        const char* file;
        const StandardCharacter::Options& options;
        bool cut;
        fbx::Format format;
        uint32_t version;
    };
    const Seed seeds[] = {
        {"standRob_IZ.fbx", standard, false, fbx::Format::Binary, 7400},
        {"standRob_IZ_test.fbx", variant, false, fbx::Format::Binary, 7400},
        {"small-7400.fbx", standard, true, fbx::Format::Binary, 7400},
        {"small-variant-7500.fbx", variant, true, fbx::Format::Binary, 7500},
        {"small-variant-ascii.fbx", variant, true, fbx::Format::Ascii, 7400},
    };
    for (const Seed& seed : seeds) {
        fbx::Document doc = StandardCharacter::build(seed.options);
        if (seed.cut)
            cutSkinnedMeshes(doc, 120);
        fbx::Error err;
        if (!doc.writeFile(folder + seed.file, seed.format, err, seed.version)) {
            std::fprintf(stderr, "cannot write %s%s: %s\n", folder.c_str(), seed.file, err.message.c_str());
            return 1;
        }
    }
    return 0;
}
