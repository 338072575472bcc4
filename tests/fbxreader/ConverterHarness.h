/*
 * Turns a TreeBuilder tree into an fbx::Scene and sets up the material and scene converters around
 * it, so tests can convert nodes or single materials without reading a file. The constructor moves
 * the builder's doc into the scene, then collects skin-linked models and creates the converters;
 * convert runs the scene converter from the root node and keeps the resulting osg node in root.
 */
#pragma once
// A scene built in code, with the conversion context the reader would build for it.

#include "FbxScene.h"
#include "FbxSceneConverter.h"
#include "FbxTestTrees.h"

#include <gtest/gtest.h>

struct ConverterHarness {
    std::unique_ptr<fbx::Scene> scene;
    std::unique_ptr<FbxMaterialConverter> materials;
    std::set<const fbx::Model*> skinLinked;
    std::unique_ptr<FbxSceneConverter> converter;
    osg::ref_ptr<osg::Node> root;

    explicit ConverterHarness(fbxtest::TreeBuilder& t, const char* options = "") {
        scene = std::make_unique<fbx::Scene>();
        fbx::Error err;
        EXPECT_TRUE(scene->build(std::move(t.doc), err)) << err.message;
        materials = std::make_unique<FbxMaterialConverter>("", nullptr, false);
        // Collects every model a skin cluster links to, from the skins of each model whose
        // attribute is a geometry; the scene converter receives this set.
        for (fbx::Model* m : scene->objectsOf<fbx::Model>())
            if (auto* g = dynamic_cast<fbx::Geometry*>(m->attribute()))
                for (auto* skin : g->skins())
                    for (auto* cl : skin->clusters())
                        if (cl->link())
                            skinLinked.insert(cl->link());
        const std::string o = options;
        // Options are plain substring matches, so LightmapTextures TessellatePolygons turns on
        // both flags.
        converter = std::make_unique<FbxSceneConverter>(*scene, *materials, skinLinked, nullptr,
                                                        o.find("LightmapTextures") != std::string::npos,
                                                        o.find("TessellatePolygons") != std::string::npos);
    }

    // Null when the object with that id is not a Model.
    fbx::Model* model(int64_t id) const { return dynamic_cast<fbx::Model*>(scene->object(id)); }

    std::vector<MaterialStateContent> materialList(int64_t id) {
        std::vector<MaterialStateContent> out;
        // model(id) is dereferenced, so id must name a Model.
        for (const fbx::Material* m : model(id)->materials())
            out.push_back(materials->convertMaterial(m));
        return out;
    }

    // Converts the whole tree from the root.
    void convert() {
        bool isBone = false;
        int lights = 0;
        auto r = converter->convertNode(scene->rootNode(), isBone, lights);
        // ASSERT_ returns from convert on failure, leaving root unset.
        ASSERT_EQ(r.status(), osgDB::ReaderWriter::ReadResult::FILE_LOADED);
        root = r.getNode();
        ASSERT_TRUE(root.valid());
    }
};

// A mesh record with control points and polygons (the last corner of each polygon marked).
inline fbx::Node& meshRecord(fbxtest::TreeBuilder& t, int64_t id, const std::vector<double>& points,
                             const std::vector<std::vector<int>>& polygons) {
    fbx::Node& g = t.object("Geometry", id, "", "Mesh");
    fbxtest::childValue(g, "Vertices", fbx::Property::fromDoubleArray(points));
    std::vector<int32_t> pvi;
    for (const auto& poly : polygons)
        for (size_t i = 0; i < poly.size(); ++i)
            pvi.push_back(i + 1 == poly.size() ? ~poly[i] : poly[i]);
    fbxtest::childValue(g, "PolygonVertexIndex", fbx::Property::fromInt32Array(pvi));
    return g;
}

inline fbx::Node& layerElement(fbx::Node& geometry, const std::string& record, const std::string& mapping,
                               const std::string& reference) {
    fbx::Node& e = geometry.addChild(record);
    // Each element gets int32 0 as its property, then mapping and reference strings as child
    // records.
    e.properties.push_back(fbx::Property::fromInt32(0));
    fbxtest::childValue(e, "MappingInformationType", fbx::Property::fromString(mapping));
    fbxtest::childValue(e, "ReferenceInformationType", fbx::Property::fromString(reference));
    return e;
}
