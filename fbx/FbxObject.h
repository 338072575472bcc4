#pragma once
// One object of the scene (a record under "Objects"): its id, name, class, resolved properties and
// its connections to other objects. The typed kinds (nodes, geometry, deformers, materials,
// animation) derive from it. Objects belong to their Scene and live as long as it does, or until
// the scene destroys them.

#include "FbxPropertyTable.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fbx {

class Scene;
class Object;

// One connection: src is connected to dst (object-object when both property names are empty,
// object-property when dstProperty names a property of dst).
struct Connection {
    Object* src = nullptr;
    Object* dst = nullptr;
    std::string srcProperty;
    std::string dstProperty;
    bool alive = true;
};

class Object {
public:
    Object(Scene& scene, Node* element, int64_t id, std::string name, std::string subclass);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    int64_t id() const { return m_id; }
    const std::string& name() const { return m_name; }
    // Record name of the object in the file: "Model", "Geometry", "Material", "Deformer", ...
    const std::string& className() const { return m_element->name; }
    // Third field of the record: "Mesh", "LimbNode", "Skin", "Cluster", ...
    const std::string& subclass() const { return m_subclass; }

    Node& element() const { return *m_element; }
    const PropertyTable& properties() const { return m_properties; }
    PropertyTable& properties() { return m_properties; }
    Scene& scene() const { return *m_scene; }

    // Connections in file order. sources(): connections whose dst is this object.
    const std::vector<Connection*>& sources() const { return m_sources; }
    const std::vector<Connection*>& destinations() const { return m_destinations; }

    // Objects of kind T connected to this object itself (object-object), in connection order.
    template <class T> std::vector<T*> sourceObjects() const {
        std::vector<T*> out;
        for (const Connection* c : m_sources)
            if (c->dstProperty.empty())
                if (auto* t = dynamic_cast<T*>(c->src))
                    out.push_back(t);
        return out;
    }
    template <class T> T* firstSourceObject() const {
        for (const Connection* c : m_sources)
            if (c->dstProperty.empty())
                if (auto* t = dynamic_cast<T*>(c->src))
                    return t;
        return nullptr;
    }
    // Objects of kind T connected to the property of this object, in connection order.
    template <class T> std::vector<T*> propertySources(std::string_view property) const {
        std::vector<T*> out;
        for (const Connection* c : m_sources)
            if (c->dstProperty == property)
                if (auto* t = dynamic_cast<T*>(c->src))
                    out.push_back(t);
        return out;
    }
    // Objects of kind T that this object is connected to (object-object), in connection order.
    template <class T> std::vector<T*> destinationObjects() const {
        std::vector<T*> out;
        for (const Connection* c : m_destinations)
            if (c->dstProperty.empty())
                if (auto* t = dynamic_cast<T*>(c->dst))
                    out.push_back(t);
        return out;
    }
    template <class T> T* firstDestinationObject() const {
        for (const Connection* c : m_destinations)
            if (c->dstProperty.empty())
                if (auto* t = dynamic_cast<T*>(c->dst))
                    return t;
        return nullptr;
    }

protected:
    // Typed kinds drop cached decoded data when their record changes.
    virtual void invalidate() {}

private:
    friend class Scene;
    Scene* m_scene;
    Node* m_element;
    int64_t m_id;
    std::string m_name;
    std::string m_subclass;
    PropertyTable m_properties;
    std::vector<Connection*> m_sources;
    std::vector<Connection*> m_destinations;
};

// Reads a numeric array child of an object record ("Vertices: *n { a: ... }"); empty when absent
// or undecodable.
std::vector<double> childDoubles(const Node& element, std::string_view name);
std::vector<float> childFloats(const Node& element, std::string_view name);
std::vector<int32_t> childInts(const Node& element, std::string_view name);
std::vector<int64_t> childInt64s(const Node& element, std::string_view name);
// The first count values of such an array (see Property::toDoubleArrayPrefix).
std::vector<double> childDoublesPrefix(const Node& element, std::string_view name, size_t count);
// The same values viewed in place where the array allows it (see Property::viewDoubles), else
// read into storage and viewed there; the first count values at most.
ArrayRef<double> childDoublesView(const Node& element, std::string_view name, std::vector<double>& storage,
                                  size_t count = SIZE_MAX);
ArrayRef<int32_t> childIntsView(const Node& element, std::string_view name, std::vector<int32_t>& storage);
// Number of values of such an array, without decoding it; 0 when absent or not numeric.
size_t childArraySize(const Node& element, std::string_view name);
// First property of a child record as text or number, or the fallback.
std::string childString(const Node& element, std::string_view name, std::string fallback = {});
double childNumber(const Node& element, std::string_view name, double fallback = 0.0);
// The same as an int, saturated: a file may hold any number where an index belongs.
int childInt(const Node& element, std::string_view name, int fallback = 0);

} // namespace fbx
