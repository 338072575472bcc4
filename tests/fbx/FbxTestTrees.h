/*
 * Builds FBX 7 scene trees in memory for reader tests. The free functions add Properties70 P
 * records and single-value child records to a given node. TreeBuilder creates the header and the
 * GlobalSettings, Definitions, Objects and Connections sections once and keeps pointers to them;
 * its methods add object records, property templates, OO and OP connection records and whole
 * animation curves into those sections. Tests fill the builder and then take its doc.
 */
#pragma once
// Builds small FBX 7 trees in code for tests: objects, Properties70 records, templates and
// connections, as binary files store them.

#include "FbxDocument.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace fbxtest {

using fbx::Node;
using fbx::Property;

// Reuses the first Properties70 child, so repeated P records on one owner gather in a single
// block.
inline Node& p70(Node& owner) {
    Node* p = owner.child("Properties70");
    return p ? *p : owner.addChild("Properties70");
}

// A P record starts with four strings: name, type, label and flags; the callers below append the
// value properties after them.
inline Node& pRecord(Node& owner, const std::string& name, const std::string& type, const std::string& label,
                     const std::string& flags) {
    Node& p = p70(owner).addChild("P");
    p.properties.push_back(Property::fromString(name));
    p.properties.push_back(Property::fromString(type));
    p.properties.push_back(Property::fromString(label));
    p.properties.push_back(Property::fromString(flags));
    return p;
}

inline void pDouble(Node& owner, const std::string& name, double v, const std::string& type = "double") {
    // Doubles carry label Number and flag A, while pInt leaves both empty.
    pRecord(owner, name, type, "Number", "A").properties.push_back(Property::fromDouble(v));
}
inline void pInt(Node& owner, const std::string& name, int v, const std::string& type = "int") {
    pRecord(owner, name, type, "", "").properties.push_back(Property::fromInt32(v));
}
inline void pVec3(Node& owner, const std::string& name, double x, double y, double z,
                  const std::string& type = "Vector3D") {
    Node& p = pRecord(owner, name, type, "", "A");
    for (double v : {x, y, z})
        p.properties.push_back(Property::fromDouble(v));
}
inline void pString(Node& owner, const std::string& name, const std::string& v) {
    pRecord(owner, name, "KString", "", "").properties.push_back(Property::fromString(v));
}

inline void childValue(Node& owner, const std::string& name, Property v) {
    owner.addChild(name).properties.push_back(std::move(v));
}

// A scene document: header, global settings, definitions, objects and connections records.
class TreeBuilder {
public:
    // Children are held through pointers (c.get() below), so the section pointers stay valid as
    // more nodes are added.
    TreeBuilder() {
        Node& top = doc.root();
        top.addChild("FBXHeaderExtension")
            .addChild("FBXVersion")
            .properties.push_back(Property::fromInt32(7400));
        globalSettings = &top.addChild("GlobalSettings");
        definitions = &top.addChild("Definitions");
        objects = &top.addChild("Objects");
        connections = &top.addChild("Connections");
    }

    Node& object(const std::string& recordClass, int64_t id, const std::string& name, const std::string& sub,
                 const std::string& shortClass = {}) {
        Node& n = objects->addChild(recordClass);
        n.properties.push_back(Property::fromInt64(id));
        // The name and class are joined by the two bytes 0x00 0x01, so Cube and Model give Cube,
        // those bytes, then Model; shortClass replaces the class part when given.
        n.properties.push_back(Property::fromString(name + std::string("\x00\x01", 2) +
                                                    (shortClass.empty() ? recordClass : shortClass)));
        n.properties.push_back(Property::fromString(sub));
        return n;
    }
    Node& model(int64_t id, const std::string& name, const std::string& sub = "Null") {
        return object("Model", id, name, sub);
    }
    // Appends a PropertyTemplate under the ObjectType whose first property equals recordClass,
    // creating that ObjectType only when none exists.
    Node& templ(const std::string& recordClass, const std::string& fbxClass) {
        Node* type = nullptr;
        for (auto& c : definitions->children)
            if (c->name == "ObjectType" && c->property(0)->toString() == recordClass)
                type = c.get();
        if (!type) {
            type = &definitions->addChild("ObjectType");
            type->properties.push_back(Property::fromString(recordClass));
        }
        Node& t = type->addChild("PropertyTemplate");
        t.properties.push_back(Property::fromString(fbxClass));
        return t;
    }
    void oo(int64_t src, int64_t dst) {
        Node& c = connections->addChild("C");
        c.properties.push_back(Property::fromString("OO"));
        c.properties.push_back(Property::fromInt64(src));
        c.properties.push_back(Property::fromInt64(dst));
    }
    // Like oo, with the target property name as a fourth property.
    void op(int64_t src, int64_t dst, const std::string& prop) {
        Node& c = connections->addChild("C");
        c.properties.push_back(Property::fromString("OP"));
        c.properties.push_back(Property::fromInt64(src));
        c.properties.push_back(Property::fromInt64(dst));
        c.properties.push_back(Property::fromString(prop));
    }
    void axes(int up, int upSign, int front, int frontSign, int coord, int coordSign) {
        pInt(*globalSettings, "UpAxis", up);
        pInt(*globalSettings, "UpAxisSign", upSign);
        pInt(*globalSettings, "FrontAxis", front);
        pInt(*globalSettings, "FrontAxisSign", frontSign);
        pInt(*globalSettings, "CoordAxis", coord);
        pInt(*globalSettings, "CoordAxisSign", coordSign);
    }
    // An animation curve with linear keys (times in seconds), connected to the property channel of
    // target through a curve node in the layer.
    void curve(int64_t curveId, int64_t nodeId, int64_t layerId, int64_t target, const std::string& prop,
               const std::string& channel, std::vector<double> seconds, std::vector<float> values,
               int flags = 4) {
        // The curve node is created and connected only on first use, so the X, Y and Z curves of
        // one property share it.
        if (!findObject(nodeId)) {
            // Named R for Lcl Rotation and T for any other property.
            object("AnimationCurveNode", nodeId, prop == "Lcl Rotation" ? "R" : "T", "", "AnimCurveNode");
            oo(nodeId, layerId);
            op(nodeId, target, prop);
        }
        Node& c = object("AnimationCurve", curveId, "", "", "AnimCurve");
        std::vector<int64_t> ticks;
        for (double s : seconds)
            ticks.push_back(static_cast<int64_t>(s * 46186158000.0));
        childValue(c, "KeyTime", Property::fromInt64Array(ticks));
        childValue(c, "KeyValueFloat", Property::fromFloatArray(values));
        // One flag, one zeroed attribute block and a reference count equal to the key count form a
        // single attribute set covering every key.
        childValue(c, "KeyAttrFlags", Property::fromInt32Array({flags}));
        childValue(c, "KeyAttrDataFloat", Property::fromFloatArray({0, 0, 0, 0}));
        childValue(c, "KeyAttrRefCount", Property::fromInt32Array({static_cast<int32_t>(seconds.size())}));
        // Attaches the curve to the node's channel, e.g. channel X gives d|X.
        op(curveId, nodeId, "d|" + channel);
    }
    // Linear search by the first property, the id; records without properties are skipped, and
    // null comes back when nothing matches.
    Node* findObject(int64_t id) {
        for (auto& c : objects->children)
            if (c->property(0) && c->property(0)->toInt() == id)
                return c.get();
        return nullptr;
    }

    fbx::Document doc;
    Node* globalSettings;
    Node* definitions;
    Node* objects;
    Node* connections;
};

} // namespace fbxtest
