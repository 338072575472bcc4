#pragma once
// Properties70 of one object, resolved the way FBX resolves them: the object's own record first,
// then the property template that the file's Definitions give for the object's class. Values
// that neither holds come from the caller's built-in default (each typed accessor of the scene
// classes passes the default of its property).

#include "FbxDocument.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace fbx {

using Vec3 = std::array<double, 3>;
using Matrix4 = std::array<double, 16>; // FBX storage order: four rows, translation in the last

class PropertyTable {
public:
    PropertyTable() = default;
    PropertyTable(Node* own, const PropertyTable* templ) : m_own(own), m_template(templ) {}

    // The P record of the property, from the object or from its template; null when the file
    // defines it in neither place ("not valid").
    const Node* find(std::string_view name) const;
    bool has(std::string_view name) const { return find(name) != nullptr; }
    // True when the object itself (not its template) holds the record.
    bool hasOwn(std::string_view name) const;

    double number(std::string_view name, double fallback = 0.0) const;
    int64_t integer(std::string_view name, int64_t fallback = 0) const;
    bool boolean(std::string_view name, bool fallback = false) const;
    Vec3 vec3(std::string_view name, Vec3 fallback = {0, 0, 0}) const;
    std::string string(std::string_view name, std::string fallback = {}) const;
    // The type word of the record ("Lcl Translation", "Color", "double", "enum", ...); empty when absent.
    std::string type(std::string_view name) const;

    // Writes the object's own record, creating Properties70 and the record when needed.
    // Values are stored with the FBX type words given.
    void setNumber(std::string_view name, double v, std::string_view type = "double",
                   std::string_view label = "Number", std::string_view flags = "A");
    void setInteger(std::string_view name, int64_t v, std::string_view type = "int",
                    std::string_view label = "Integer", std::string_view flags = "");
    void setBoolean(std::string_view name, bool v);
    void setVec3(std::string_view name, const Vec3& v, std::string_view type = "Vector3D",
                 std::string_view label = "Vector", std::string_view flags = "A");
    void setString(std::string_view name, std::string_view v);
    void setTime(std::string_view name, int64_t ticks);

    Node* ownNode() const { return m_own; }
    // The object element whose Properties70 this table writes into (set by the scene).
    void setElement(Node* element) { m_element = element; }

private:
    Node& ownRecordFor(std::string_view name, std::string_view type, std::string_view label,
                       std::string_view flags);
    Node* m_own = nullptr;
    Node* m_element = nullptr;
    const PropertyTable* m_template = nullptr;
    std::unique_ptr<Node> m_detached;
};

} // namespace fbx
