// Meshes: one geometry per material index, triangles with per-corner arrays, the geometric
// transform, and the attachment of skinned meshes to their skeleton.
#include "FbxSceneConverter.h"

#include "FbxScene.h"

#include <osg/BlendFunc>
#include <osg/Geode>
#include <osg/MatrixTransform>
#include <osg/Notify>
#include <osg/TexEnvCombine>
#include <osg/TexGen>
#include <osg/TexMat>
#include <osgAnimation/MorphGeometry>
#include <osgUtil/Tessellator>

namespace {

using fbx::LayerElement;
using fbx::MappingMode;
using fbx::ReferenceMode;

constexpr int kKindStatic = 0;
constexpr int kKindRig = 1;
constexpr int kKindMorph = 2;

// Only these mapping and reference modes can be turned into per-corner values.
const LayerElement* validated(const LayerElement* e) {
    if (!e)
        return nullptr;
    const MappingMode m = e->mappingMode();
    const bool mappingOk =
        m == MappingMode::ByControlPoint || m == MappingMode::ByPolygonVertex || m == MappingMode::ByPolygon;
    const bool referenceOk =
        e->referenceMode() == ReferenceMode::Direct || e->referenceMode() == ReferenceMode::IndexToDirect;
    return mappingOk && referenceOk ? e : nullptr;
}

osg::Array* createVec3Array(bool dbl) {
    return dbl ? static_cast<osg::Array*>(new osg::Vec3dArray) : new osg::Vec3Array;
}
osg::Array* createVec2Array(bool dbl) {
    return dbl ? static_cast<osg::Array*>(new osg::Vec2dArray) : new osg::Vec2Array;
}
osg::Array* createVec4Array(bool dbl) {
    return dbl ? static_cast<osg::Array*>(new osg::Vec4dArray) : new osg::Vec4Array;
}

void appendVec3Element(osg::Array* a, double x, double y, double z) {
    if (auto* d = dynamic_cast<osg::Vec3dArray*>(a))
        d->push_back(osg::Vec3d(x, y, z));
    else if (auto* f = dynamic_cast<osg::Vec3Array*>(a))
        f->push_back(osg::Vec3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)));
}
void appendVec2Element(osg::Array* a, double x, double y) {
    if (auto* d = dynamic_cast<osg::Vec2dArray*>(a))
        d->push_back(osg::Vec2d(x, y));
    else if (auto* f = dynamic_cast<osg::Vec2Array*>(a))
        f->push_back(osg::Vec2(static_cast<float>(x), static_cast<float>(y)));
}
void appendVec4Element(osg::Array* a, double x, double y, double z, double w) {
    if (auto* d = dynamic_cast<osg::Vec4dArray*>(a))
        d->push_back(osg::Vec4d(x, y, z, w));
    else if (auto* f = dynamic_cast<osg::Vec4Array*>(a))
        f->push_back(osg::Vec4(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z),
                               static_cast<float>(w)));
}

} // namespace

int FbxSceneConverter::getVertexIndex(const fbx::LayerElement& e, const fbx::Mesh& mesh, int polygon,
                                      int corner, int polygonVertex) {
    int index = 0;
    switch (e.mappingMode()) {
    case MappingMode::ByControlPoint:
        index = mesh.polygonVertex(polygon, corner);
        break;
    case MappingMode::ByPolygonVertex:
        index = polygonVertex;
        break;
    case MappingMode::ByPolygon:
        index = polygon;
        break;
    default:
        osg::notify(osg::WARN) << "getVertexIndex: unsupported FBX mapping mode" << std::endl;
        index = 0;
        break;
    }
    if (e.referenceMode() != ReferenceMode::Direct)
        index = e.indexAt(index);
    return index;
}

std::array<double, 4> FbxSceneConverter::layerElementValue(const fbx::LayerElement& e, const fbx::Mesh& mesh,
                                                           int polygon, int corner, int polygonVertex) {
    return e.direct(getVertexIndex(e, mesh, polygon, corner, polygonVertex));
}

std::string FbxSceneConverter::uvSetNameForChannel(const std::vector<MaterialStateContent>& materials,
                                                   const std::string& channel) {
    if (materials.empty())
        return {};
    const MaterialStateContent& m = materials.front();
    if (channel == "DiffuseColor")
        return m.diffuseUVSet;
    if (channel == "TransparentColor")
        return m.opacityUVSet;
    if (channel == "EmissiveColor")
        return m.emissiveUVSet;
    if (channel == "AmbientColor")
        return m.ambientUVSet;
    return {};
}

const fbx::LayerElement* FbxSceneConverter::findUVElement(const std::string& uvSetName,
                                                          TextureChannel channel, const fbx::Mesh& mesh) {
    // FBX 7 files keep their UV sets in the diffuse channel; the name test uses those.
    for (const fbx::Layer& l : mesh.layers())
        if (l.uv && l.uv->name() == uvSetName)
            return l.uv;
    if (channel == TextureChannel::Diffuse)
        for (const fbx::Layer& l : mesh.layers())
            if (l.uv)
                return l.uv;
    return nullptr;
}

bool FbxSceneConverter::splitQuadAlong02(const fbx::Mesh& mesh, int polygon) {
    const std::vector<fbx::Vec3>& cps = mesh.controlPoints();
    osg::Vec3d p[4];
    for (int c = 0; c < 4; ++c) {
        const int cp = mesh.polygonVertex(polygon, c);
        if (cp >= 0 && static_cast<size_t>(cp) < cps.size())
            p[c].set(cps[static_cast<size_t>(cp)][0], cps[static_cast<size_t>(cp)][1],
                     cps[static_cast<size_t>(cp)][2]);
    }
    const osg::Vec3d n = (p[1] - p[0]) ^ (p[2] - p[1]);
    if ((((p[2] - p[0]) ^ (p[3] - p[2])) * n) >= 0)
        return true;
    if ((((p[1] - p[0]) ^ (p[3] - p[1])) * n) >= 0)
        return true;
    return (((p[2] - p[1]) ^ (p[3] - p[2])) * n) >= 0;
}

osg::Geometry* FbxSceneConverter::geometryForMaterial(MeshTables& t, osg::Geode& geode,
                                                      const std::vector<MaterialStateContent>& materials,
                                                      int kind, int materialIndex, const MeshPresence& has) {
    auto found = t.geometryByMaterial.find(materialIndex);
    if (found != t.geometryByMaterial.end())
        return found->second;

    const unsigned hint = localOptions ? static_cast<unsigned>(localOptions->getPrecisionHint()) : 0u;
    osg::ref_ptr<osg::Geometry> g = kind == kKindMorph ? new osgAnimation::MorphGeometry : new osg::Geometry;
    g->setVertexArray(createVec3Array(hint & osgDB::Options::DOUBLE_PRECISION_VERTEX));
    if (has.normals)
        g->setNormalArray(createVec3Array(hint & osgDB::Options::DOUBLE_PRECISION_NORMAL),
                          osg::Array::BIND_PER_VERTEX);
    const bool dblTex = hint & osgDB::Options::DOUBLE_PRECISION_TEX_COORD;
    if (has.diffuseUV)
        g->setTexCoordArray(0, createVec2Array(dblTex), osg::Array::BIND_PER_VERTEX);
    if (has.opacityUV)
        g->setTexCoordArray(1, createVec2Array(dblTex), osg::Array::BIND_PER_VERTEX);
    if (has.emissiveUV)
        g->setTexCoordArray(3, createVec2Array(dblTex), osg::Array::BIND_PER_VERTEX);
    if (has.ambientUV)
        g->setTexCoordArray(4, createVec2Array(dblTex), osg::Array::BIND_PER_VERTEX);
    if (has.colors)
        g->setColorArray(createVec4Array(hint & osgDB::Options::DOUBLE_PRECISION_COLOR),
                         osg::Array::BIND_PER_VERTEX);

    if (materialIndex >= 0 && static_cast<size_t>(materialIndex) < materials.size()) {
        const MaterialStateContent& m = materials[static_cast<size_t>(materialIndex)];
        osg::StateSet* ss = g->getOrCreateStateSet();
        bool transparent = false;
        if (m.material) {
            ss->setAttributeAndModes(m.material.get(), osg::StateAttribute::ON);
            transparent = m.material->getDiffuse(osg::Material::FRONT).a() < 1.0f;
        }
        auto scale = [&](unsigned unit, double u, double v) {
            if (u != 1.0 || v != 1.0)
                ss->setTextureAttributeAndModes(unit, new osg::TexMat(osg::Matrix::scale(u, v, 1.0)));
        };
        auto translucent = [](const osg::Texture2D* tex) {
            return tex->getImage() && tex->getImage()->isImageTranslucent();
        };
        if (m.diffuseTexture) {
            ss->setTextureAttributeAndModes(0, m.diffuseTexture.get(), osg::StateAttribute::ON);
            scale(0, m.diffuseScaleU, m.diffuseScaleV);
            if (lightmapTextures) {
                osg::ref_ptr<osg::TexEnvCombine> c = new osg::TexEnvCombine;
                c->setCombine_RGB(osg::TexEnvCombine::INTERPOLATE);
                c->setSource0_RGB(osg::TexEnvCombine::TEXTURE);
                c->setSource1_RGB(osg::TexEnvCombine::PREVIOUS);
                c->setSource2_RGB(osg::TexEnvCombine::CONSTANT);
                const float f = static_cast<float>(m.diffuseFactor);
                c->setConstantColor(osg::Vec4(f, f, f, f));
                ss->setTextureAttributeAndModes(0, c.get(), osg::StateAttribute::ON);
            }
            if (!transparent)
                transparent = translucent(m.diffuseTexture.get());
        }
        if (m.opacityTexture) {
            ss->setTextureAttributeAndModes(1, m.opacityTexture.get(), osg::StateAttribute::ON);
            scale(1, m.opacityScaleU, m.opacityScaleV);
            osg::ref_ptr<osg::TexEnvCombine> c = new osg::TexEnvCombine;
            c->setCombine_RGB(osg::TexEnvCombine::REPLACE);
            c->setSource0_RGB(osg::TexEnvCombine::PREVIOUS);
            ss->setTextureAttributeAndModes(1, c.get(), osg::StateAttribute::ON);
            if (!transparent)
                transparent = translucent(m.opacityTexture.get());
        }
        if (m.reflectionTexture) {
            ss->setTextureAttributeAndModes(2, m.reflectionTexture.get(), osg::StateAttribute::ON);
            osg::ref_ptr<osg::TexGen> gen = new osg::TexGen;
            gen->setMode(osg::TexGen::SPHERE_MAP);
            ss->setTextureAttributeAndModes(2, gen.get(), osg::StateAttribute::ON);
            osg::ref_ptr<osg::TexEnvCombine> c = new osg::TexEnvCombine;
            c->setCombine_RGB(osg::TexEnvCombine::INTERPOLATE);
            c->setSource0_RGB(osg::TexEnvCombine::TEXTURE);
            c->setSource1_RGB(osg::TexEnvCombine::PREVIOUS);
            c->setSource2_RGB(osg::TexEnvCombine::CONSTANT);
            const float r = static_cast<float>(m.reflectionFactor);
            c->setConstantColor(osg::Vec4(r, r, r, r));
            ss->setTextureAttributeAndModes(2, c.get(), osg::StateAttribute::ON);
        }
        if (m.emissiveTexture) {
            scale(3, m.emissiveScaleU, m.emissiveScaleV);
            ss->setTextureAttributeAndModes(3, m.emissiveTexture.get(), osg::StateAttribute::ON);
        }
        if (m.ambientTexture) {
            scale(4, m.ambientScaleU, m.ambientScaleV);
            ss->setTextureAttributeAndModes(4, m.ambientTexture.get(), osg::StateAttribute::ON);
        }
        if (transparent) {
            ss->setRenderingHint(osg::StateSet::TRANSPARENT_BIN);
            ss->setAttributeAndModes(new osg::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA),
                                     osg::StateAttribute::ON);
        }
    }

    t.geometryByMaterial[materialIndex] = g.get();
    geode.addDrawable(g.get());
    return g.get();
}

void FbxSceneConverter::addMeshCorner(MeshTables& t, const fbx::Mesh& mesh, int polygon, int corner,
                                      int polygonVertex, const MeshSources& src, osg::Geometry& g,
                                      unsigned vertexIndex) {
    const int cp = mesh.polygonVertex(polygon, corner);
    (void)vertexIndex;
    const std::vector<fbx::Vec3>& cps = mesh.controlPoints();
    fbx::Vec3 pos{0, 0, 0};
    if (cp >= 0 && static_cast<size_t>(cp) < cps.size())
        pos = cps[static_cast<size_t>(cp)];
    appendVec3Element(g.getVertexArray(), pos[0], pos[1], pos[2]);

    if (osg::Array* normals = g.getNormalArray(); normals && src.normals) {
        const int ni = getVertexIndex(*src.normals, mesh, polygon, corner, polygonVertex);
        t.vertexNormalIndices.emplace(std::make_pair(&g, normals->getNumElements()), ni);
        const std::array<double, 4> n = src.normals->direct(ni);
        appendVec3Element(normals, n[0], n[1], n[2]);
    }
    const fbx::LayerElement* uvs[5] = {src.diffuseUV, src.opacityUV, nullptr, src.emissiveUV, src.ambientUV};
    std::vector<const osg::Array*> filled;
    for (unsigned unit = 0; unit < 5; ++unit) {
        osg::Array* a = g.getTexCoordArray(unit);
        if (!a || !uvs[unit] || std::find(filled.begin(), filled.end(), a) != filled.end())
            continue;
        filled.push_back(a);
        const std::array<double, 4> uv = layerElementValue(*uvs[unit], mesh, polygon, corner, polygonVertex);
        appendVec2Element(a, uv[0], uv[1]);
    }
    if (osg::Array* colors = g.getColorArray(); colors && src.colors) {
        const std::array<double, 4> c = layerElementValue(*src.colors, mesh, polygon, corner, polygonVertex);
        appendVec4Element(colors, c[0], c[1], c[2], c[3]);
    }
}

void FbxSceneConverter::addMeshTriangle(MeshTables& t, const fbx::Mesh& mesh, int polygon,
                                        const int corners[3], const int polygonVertices[3],
                                        const MeshSources& src, osg::Geometry& g) {
    const unsigned base = g.getVertexArray()->getNumElements();
    // Every corner is recorded against its control point before any array grows.
    for (int k = 0; k < 3; ++k)
        t.controlPointVertices.emplace(mesh.polygonVertex(polygon, corners[k]),
                                       std::make_pair(&g, base + static_cast<unsigned>(k)));
    for (int k = 0; k < 3; ++k)
        addMeshCorner(t, mesh, polygon, corners[k], polygonVertices[k], src, g,
                      base + static_cast<unsigned>(k));
}

osgDB::ReaderWriter::ReadResult
FbxSceneConverter::readFbxMesh(const fbx::Model& node, const std::vector<MaterialStateContent>& materials) {
    using RR = osgDB::ReaderWriter::ReadResult;
    const fbx::Mesh* mesh = dynamic_cast<const fbx::Mesh*>(node.attribute());
    if (!mesh)
        return RR::ERROR_IN_READING_FILE;

    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->setName(node.name());

    // Gathering: the first normal, colour and material elements of any layer.
    MeshSources src;
    const fbx::LayerElement* materialElement = nullptr;
    for (const fbx::Layer& l : mesh->layers()) {
        if (!src.normals && l.normal)
            src.normals = l.normal;
        if (!src.colors && l.color)
            src.colors = l.color;
        if (!materialElement && l.material)
            materialElement = l.material;
    }
    src.diffuseUV =
        findUVElement(uvSetNameForChannel(materials, "DiffuseColor"), TextureChannel::Diffuse, *mesh);
    src.opacityUV =
        findUVElement(uvSetNameForChannel(materials, "TransparentColor"), TextureChannel::Opacity, *mesh);
    src.emissiveUV =
        findUVElement(uvSetNameForChannel(materials, "EmissiveColor"), TextureChannel::Emissive, *mesh);
    src.ambientUV =
        findUVElement(uvSetNameForChannel(materials, "AmbientColor"), TextureChannel::Ambient, *mesh);
    src.normals = validated(src.normals);
    src.colors = validated(src.colors);
    src.diffuseUV = validated(src.diffuseUV);
    src.opacityUV = validated(src.opacityUV);
    src.emissiveUV = validated(src.emissiveUV);
    src.ambientUV = validated(src.ambientUV);
    MeshPresence has;
    has.normals = src.normals != nullptr;
    has.colors = src.colors != nullptr;
    has.diffuseUV = src.diffuseUV != nullptr;
    has.opacityUV = src.opacityUV != nullptr;
    has.emissiveUV = src.emissiveUV != nullptr;
    has.ambientUV = src.ambientUV != nullptr;

    const std::vector<fbx::Skin*> skins = mesh->skins();
    const std::vector<fbx::BlendShape*> blendShapes = mesh->blendShapes();
    const int kind = !skins.empty() ? kKindRig : (!blendShapes.empty() ? kKindMorph : kKindStatic);

    MeshTables tables;
    struct Kept {
        osg::Geometry* geometry;
        int polygon;
        int firstVertex;
    };
    std::vector<Kept> toTessellate;

    const int polygons = mesh->polygonCount();
    int v = 0;
    for (int p = 0; p < polygons; ++p) {
        int materialIndex = 0;
        if (materialElement && materialElement->mappingMode() == MappingMode::ByPolygon) {
            if (materialElement->referenceMode() == ReferenceMode::Direct)
                materialIndex = p;
            else if (materialElement->referenceMode() == ReferenceMode::IndexToDirect)
                materialIndex = materialElement->indexAt(p);
        }
        osg::Geometry* g = geometryForMaterial(tables, *geode, materials, kind, materialIndex, has);
        const int n = mesh->polygonSize(p);
        if (n == 3) {
            const int c[3] = {0, 1, 2}, pv[3] = {v, v + 1, v + 2};
            addMeshTriangle(tables, *mesh, p, c, pv, src, *g);
        } else if (n == 4) {
            if (splitQuadAlong02(*mesh, p)) {
                const int c1[3] = {0, 1, 2}, c2[3] = {0, 2, 3};
                const int pv1[3] = {v, v + 1, v + 2}, pv2[3] = {v, v + 2, v + 3};
                addMeshTriangle(tables, *mesh, p, c1, pv1, src, *g);
                addMeshTriangle(tables, *mesh, p, c2, pv2, src, *g);
            } else {
                const int c1[3] = {0, 1, 3}, c2[3] = {1, 2, 3};
                const int pv1[3] = {v, v + 1, v + 3}, pv2[3] = {v + 1, v + 2, v + 3};
                addMeshTriangle(tables, *mesh, p, c1, pv1, src, *g);
                addMeshTriangle(tables, *mesh, p, c2, pv2, src, *g);
            }
        } else if (tessellatePolygons && n > 4) {
            toTessellate.push_back({g, p, v});
        } else {
            for (int j = 2; j < n; ++j) {
                const int c[3] = {0, j - 1, j}, pv[3] = {v, v + j - 1, v + j};
                addMeshTriangle(tables, *mesh, p, c, pv, src, *g);
            }
        }
        v += n;
    }

    for (unsigned i = 0; i < geode->getNumDrawables(); ++i) {
        osg::Geometry* g = geode->getDrawable(i)->asGeometry();
        g->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0,
                                               static_cast<GLsizei>(g->getVertexArray()->getNumElements())));
    }
    for (const Kept& k : toTessellate) {
        const unsigned m = k.geometry->getVertexArray()->getNumElements();
        const int n = mesh->polygonSize(k.polygon);
        for (int c = 0; c < n; ++c) {
            tables.controlPointVertices.emplace(mesh->polygonVertex(k.polygon, c),
                                                std::make_pair(k.geometry, m + static_cast<unsigned>(c)));
            addMeshCorner(tables, *mesh, k.polygon, c, k.firstVertex + c, src, *k.geometry,
                          m + static_cast<unsigned>(c));
        }
        k.geometry->addPrimitiveSet(new osg::DrawArrays(GL_POLYGON, static_cast<GLint>(m), n));
    }
    const unsigned drawables = geode->getNumDrawables();
    for (unsigned i = 0; i < drawables; ++i) {
        osg::Geometry* g = geode->getDrawable(i)->asGeometry();
        osgUtil::Tessellator tessellator;
        tessellator.retessellatePolygons(*g);
        g->setName(drawables == 1 ? node.name() : node.name() + " " + std::to_string(i + 1));
    }

    if (kind != kKindStatic)
        readDeformers(*mesh, *geode, kind == kKindRig, tables);

    // The geometric transform, and for a skinned mesh the bind-time transform of its first cluster.
    osg::Matrixd g =
        osg::Matrixd::scale(
            osg::Vec3d(node.geometricScaling()[0], node.geometricScaling()[1], node.geometricScaling()[2])) *
        osg::Matrixd::rotate(eulerToQuat(
            osg::Vec3d(node.geometricRotation()[0], node.geometricRotation()[1], node.geometricRotation()[2]),
            0)) *
        osg::Matrixd::translate(osg::Vec3d(node.geometricTranslation()[0], node.geometricTranslation()[1],
                                           node.geometricTranslation()[2]));
    const fbx::Cluster* firstCluster = nullptr;
    if (kind == kKindRig) {
        auto clusters = skins.front()->clusters();
        if (!clusters.empty())
            firstCluster = clusters.front();
    }
    if (firstCluster) {
        const fbx::Matrix4 c = firstCluster->transform();
        g.postMult(osg::Matrixd(c.data()));
    }
    osg::ref_ptr<osg::Node> top = geode.get();
    if (!g.isIdentity()) {
        osg::ref_ptr<osg::MatrixTransform> mt = new osg::MatrixTransform(g);
        mt->addChild(geode.get());
        top = mt;
    }
    if (firstCluster && firstCluster->link()) {
        findOrCreateSkeleton(firstCluster->link())->addChild(top.get());
        return RR(RR::FILE_LOADED);
    }
    return RR(top.get());
}
