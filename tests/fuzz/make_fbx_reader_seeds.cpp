// Writes the seed corpus of fuzz_fbx_reader into a folder: our standard character and its test
// variant cut down to a few bones (the root, the spine and one side's arm and leg, with what hangs
// on them: skin clusters, bind pose entries, animation) and the mannequin to its first vertices,
// as binary FBX 7.4 and 7.5 and as ASCII, and one with arrays large enough to be inflated on
// other threads. Every part of a character is there, in inputs small enough to be
// read hundreds of times a second. The build runs it; by hand: make_fbx_reader_seeds <folder>
#include "StandardCharacter.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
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

std::string objectName(const Node& object) {
    const std::string& full = object.properties.size() > 1 ? object.properties[1].toString() : std::string();
    return full.substr(0, full.find('\0'));
}

// Keeps the bones named and drops every other bone with what exists only for it: its node
// attribute, its skin cluster, its bind pose entry and its animation curve nodes and curves.
void keepBones(fbx::Document& doc, const std::set<std::string>& bones) {
    Node* objects = doc.root().child("Objects");
    Node* connections = doc.root().child("Connections");
    if (!objects || !connections)
        return;
    std::set<int64_t> dropped;
    for (const auto& object : objects->children)
        if (isObject(*object, "Model", "LimbNode") && !bones.count(objectName(*object)))
            dropped.insert(object->properties[0].toInt());
    std::map<int64_t, const Node*> byId;
    for (const auto& object : objects->children)
        if (!object->properties.empty())
            byId[object->properties[0].toInt()] = object.get();
    auto dependent = [&](int64_t id) {
        auto it = byId.find(id);
        if (it == byId.end())
            return false;
        const Node& n = *it->second;
        return n.name == "NodeAttribute" || n.name == "AnimationCurveNode" || n.name == "AnimationCurve" ||
               isObject(n, "Deformer", "Cluster");
    };
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& c : connections->children) {
            if (c->properties.size() < 3)
                continue;
            const int64_t a = c->properties[1].toInt(), b = c->properties[2].toInt();
            for (auto [gone, other] : {std::pair(a, b), std::pair(b, a)})
                if (dropped.count(gone) && !dropped.count(other) && dependent(other))
                    grew = dropped.insert(other).second || grew;
        }
    }
    auto eraseIf = [](Node::ChildList& list, auto gone) {
        list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& n) { return gone(*n); }),
                   list.end());
    };
    eraseIf(objects->children,
            [&](const Node& n) { return !n.properties.empty() && dropped.count(n.properties[0].toInt()); });
    eraseIf(connections->children, [&](const Node& c) {
        return c.properties.size() >= 3 &&
               (dropped.count(c.properties[1].toInt()) || dropped.count(c.properties[2].toInt()));
    });
    for (const auto& object : objects->children) {
        if (object->name != "Pose")
            continue;
        eraseIf(object->children, [&](const Node& n) {
            const Node* node = n.name == "PoseNode" ? n.child("Node") : nullptr;
            return node && !node->properties.empty() && dropped.count(node->properties[0].toInt());
        });
        if (Node* count = object->child("NbPoseNodes"))
            count->properties[0] = Property::fromInt32(int32_t(object->childrenNamed("PoseNode").size()));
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
    // The bones the variant's take moves, the chains between them and one leg.
    const std::set<std::string> fewBones = {"Hips",           "Spine",     "Spine1",      "Spine2",
                                            "Spine3",         "Spine4",    "Neck",        "Head",
                                            "LeftShoulder",   "LeftArm",   "LeftForeArm", "LeftHand",
                                            "LeftHandIndex1", "LeftUpLeg", "LeftLeg",     "LeftFoot"};
    const std::set<std::string> spineBones = {"Hips", "Spine", "Spine1", "Spine2", "Spine3"};
    struct Seed {
        const char* file;
        const StandardCharacter::Options& options;
        const std::set<std::string>& bones;
        fbx::Format format;
        uint32_t version;
        int32_t vertices;  // of the mannequin kept
        size_t largeArray; // doubles of an array no reader asks for
    };
    const Seed seeds[] = {
        {"few-bones-7400.fbx", standard, fewBones, fbx::Format::Binary, 7400, 24, 0},
        {"few-bones-variant-7400.fbx", variant, fewBones, fbx::Format::Binary, 7400, 24, 0},
        {"few-bones-variant-7500.fbx", variant, fewBones, fbx::Format::Binary, 7500, 24, 0},
        {"few-bones-variant-ascii.fbx", variant, fewBones, fbx::Format::Ascii, 7400, 24, 0},
        {"spine-variant-7400.fbx", variant, spineBones, fbx::Format::Binary, 7400, 24, 0},
        // Arrays large enough to be inflated on other threads while the file is read and while it
        // is converted, one of them waited for by the conversion.
        {"spine-large-arrays-7400.fbx", standard, spineBones, fbx::Format::Binary, 7400, 800, 9000},
    };
    for (const Seed& seed : seeds) {
        fbx::Document doc = StandardCharacter::build(seed.options);
        keepBones(doc, seed.bones);
        cutSkinnedMeshes(doc, seed.vertices);
        if (seed.largeArray) {
            std::vector<double> values(seed.largeArray);
            for (size_t i = 0; i < values.size(); ++i)
                values[i] = double((i * 2654435761u) % 1000) / 7.0;
            doc.root().addChild("Padding").properties.push_back(Property::fromDoubleArray(std::move(values)));
        }
        fbx::Error err;
        if (!doc.writeFile(folder + seed.file, seed.format, err, seed.version)) {
            std::fprintf(stderr, "cannot write %s%s: %s\n", folder.c_str(), seed.file, err.message.c_str());
            return 1;
        }
    }
    return 0;
}
