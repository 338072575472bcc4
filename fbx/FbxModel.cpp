/*
 * Follows a model's connections to find its parent, children, attribute and materials, and maps an
 * attribute's subclass name to an AttributeType. Children are found by asking each source model
 * for its parent, so a node connected under two parents is listed under only one of them.
 */
#include "FbxModel.h"

#include "FbxGeometry.h"
#include "FbxMaterial.h"
#include "FbxNodeAttribute.h"

namespace fbx {

Model* Model::parent() const {
    // The root, id 0, has no parent whatever its connections say.
    if (isRoot())
        return nullptr;
    return firstDestinationObject<Model>();
}

std::vector<Model*> Model::children() const {
    std::vector<Model*> out;
    for (Model* m : sourceObjects<Model>())
        if (m->parent() == this) // a node connected to two parents belongs to the first
            out.push_back(m);
    return out;
}

Object* Model::attribute() const {
    // Only object-to-object connections (empty destination property) count, and the first matching
    // source wins; a property connection to a NodeAttribute is passed over.
    for (const Connection* c : sources())
        if (c->dstProperty.empty() &&
            (dynamic_cast<NodeAttribute*>(c->src) || dynamic_cast<Geometry*>(c->src)))
            return c->src;
    return nullptr;
}

namespace {
AttributeType typeOfSubclass(std::string_view s) {
    // Views, so that a name of another length is passed over without comparing its text.
    static constexpr std::pair<std::string_view, AttributeType> table[] = {
        {"Null", AttributeType::Null},
        {"Marker", AttributeType::Marker},
        {"LimbNode", AttributeType::Skeleton},
        {"Limb", AttributeType::Skeleton},
        {"Root", AttributeType::Skeleton},
        {"Skeleton", AttributeType::Skeleton},
        {"Mesh", AttributeType::Mesh},
        {"Nurbs", AttributeType::Nurbs},
        {"Patch", AttributeType::Patch},
        {"Camera", AttributeType::Camera},
        {"CameraStereo", AttributeType::CameraStereo},
        {"CameraSwitcher", AttributeType::CameraSwitcher},
        {"Light", AttributeType::Light},
        {"OpticalReference", AttributeType::OpticalReference},
        {"OpticalMarker", AttributeType::OpticalMarker},
        {"NurbsCurve", AttributeType::NurbsCurve},
        {"TrimNurbsSurface", AttributeType::TrimNurbsSurface},
        {"Boundary", AttributeType::Boundary},
        {"NurbsSurface", AttributeType::NurbsSurface},
        {"Shape", AttributeType::Shape},
        {"LodGroup", AttributeType::LODGroup},
        {"LODGroup", AttributeType::LODGroup},
        {"SubDiv", AttributeType::SubDiv},
        {"CachedEffect", AttributeType::CachedEffect},
        {"Line", AttributeType::Line},
    };
    // Exact, case-sensitive compare: "Limb", "LimbNode", "Root" and "Skeleton" all give Skeleton,
    // "LodGroup" and "LODGroup" both give LODGroup, and any unlisted name gives Unknown.
    for (const auto& [name, type] : table)
        if (s == name)
            return type;
    return AttributeType::Unknown;
}
} // namespace

AttributeType Model::attributeType() const {
    // A connected attribute decides the type even when its name maps to Unknown. Without one, a
    // model whose own subclass is "Mesh" still gives Unknown.
    if (Object* a = attribute())
        return typeOfSubclass(a->subclass());
    // Bones written without an attribute record.
    AttributeType own = typeOfSubclass(subclass());
    return own == AttributeType::Skeleton ? own : AttributeType::Unknown;
}

Mesh* Model::mesh() const {
    // Null when there is no attribute or it is not a Mesh.
    return dynamic_cast<Mesh*>(attribute());
}

std::vector<Material*> Model::materials() const {
    return sourceObjects<Material>();
}

} // namespace fbx
