// Feeds arbitrary bytes through the whole FBX read path after the byte-level parser: the scene
// layer (every typed accessor of every object), the export edits, and the scene-graph
// conversion. Whatever the input, nothing may read out of bounds or loop.
#include "FbxScene.h"
#include "FbxSceneConverter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Each sum is stored here so that the accessor calls feeding it count as used and cannot be
// dropped; the variable is volatile, so the store itself must happen.
volatile double g_sink;

// Calls every accessor of the mesh on each index it reports, so array lengths in the file that
// disagree with one another surface inside the accessors.
void touchMesh(const fbx::Mesh& m) {
    double s = 0;
    const int polys = m.polygonCount();
    for (int p = 0; p < polys; ++p)
        for (int c = 0; c < m.polygonSize(p); ++c)
            s += m.polygonVertex(p, c);
    for (const fbx::Layer& l : m.layers())
        for (const fbx::LayerElement* e : {l.normal, l.uv, l.color, l.material})
            if (e)
                for (int64_t i = -1; i <= static_cast<int64_t>(e->directCount()); ++i)
                    s += e->direct(i)[0] + e->indexAt(i);
    for (const fbx::Skin* skin : m.skins())
        for (const fbx::Cluster* c : skin->clusters())
            s += static_cast<double>(c->indices().size()) + c->transformLink()[0] + (c->link() ? 1 : 0);
    for (const fbx::BlendShape* b : m.blendShapes())
        for (const fbx::BlendShapeChannel* ch : b->channels())
            for (const fbx::Shape* sh : ch->shapes())
                s += static_cast<double>(sh->fullControlPoints(m).size());
    g_sink = s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fbx::Document doc;
    fbx::Error err;
    // Inputs the byte-level parser refuses end the run here, before the scene layer.
    if (!doc.readMemory(reinterpret_cast<const char*>(data), size, err))
        return 0;
    fbx::Scene scene;
    // The document is moved into the scene and is not used after this line.
    if (!scene.build(std::move(doc), err))
        return 0;

    double s = 0;
    // Each object is matched to the first of the four types it is, tried in this order; objects of
    // any other type are passed over.
    for (fbx::Object* o : scene.objects()) {
        if (auto* m = dynamic_cast<fbx::Model*>(o)) {
            s += m->lclTranslation()[0] + m->rotationOrder() + static_cast<int>(m->attributeType());
            s += static_cast<double>(m->children().size() + m->materials().size());
        } else if (auto* mesh = dynamic_cast<fbx::Mesh*>(o)) {
            touchMesh(*mesh);
        } else if (auto* mat = dynamic_cast<fbx::Material*>(o)) {
            s += mat->diffuseColor()[0] + static_cast<double>(mat->textures("DiffuseColor").size());
        } else if (auto* c = dynamic_cast<fbx::AnimCurve*>(o)) {
            for (int i = 0; i < c->keyCount(); ++i)
                s += c->keyValue(i) + c->keyLeftDerivative(i) + c->keyInterpolation(i);
        }
    }
    g_sink = s;

    // The scene-graph conversion of the node tree.
    {
        FbxMaterialConverter materials("", nullptr, false);
        std::set<const fbx::Model*> linked;
        FbxSceneConverter converter(scene, materials, linked, nullptr, false, false);
        bool isBone = false;
        int lights = 0;
        // The call reports through isBone and lights; the result is discarded, since only the
        // traversal is exercised.
        osgDB::ReaderWriter::ReadResult r = converter.convertNode(scene.rootNode(), isBone, lights);
        // Runs after the conversion, over whatever the material converter gathered during it.
        materials.fixInvertedTransparency();
        (void)r;
    }

    // The export edits: animation replaced, keys added, tree updated.
    for (fbx::AnimStack* st : scene.animStacks())
        scene.removeAnimStack(*st);
    // Created after every existing stack has been removed.
    fbx::AnimStack* stack = scene.createAnimStack("stack");
    fbx::AnimLayer* layer = scene.createAnimLayer(*stack, "layer");
    for (fbx::Model* m : scene.objectsOf<fbx::Model>()) {
        // The last argument is true here; keyAdd(0) gives the slot that keySet then fills with a
        // default-constructed key.
        fbx::AnimCurve* c = scene.curve(*m, "Lcl Rotation", "X", *layer, true);
        fbx::AnimKey k;
        c->keySet(c->keyAdd(0), k);
    }
    // Runs the document update once, after the stacks were replaced and one key was set per model.
    scene.updateDocument();
    return 0;
}
