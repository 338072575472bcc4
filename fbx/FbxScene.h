#pragma once
// The scene built on a document tree: objects by id, object-object and object-property
// connections, Properties70 resolved against the Definitions templates, the node hierarchy under
// its root, global settings, and the edits a writer makes (animation removed, stacks, layers and
// curves added) carried back into the tree before it is written.

#include "FbxAnimCurve.h"
#include "FbxAnimStack.h"
#include "FbxDeformer.h"
#include "FbxDocument.h"
#include "FbxGeometry.h"
#include "FbxMaterial.h"
#include "FbxModel.h"
#include "FbxNodeAttribute.h"

#include <deque>
#include <map>
#include <memory>
#include <unordered_map>

namespace fbx {

// The six axis properties of "GlobalSettings".
struct AxisSystem {
    int upAxis = 1;
    int upAxisSign = 1;
    int frontAxis = 2;
    int frontAxisSign = 1;
    int coordAxis = 0;
    int coordAxisSign = 1;
    bool operator==(const AxisSystem& o) const {
        return upAxis == o.upAxis && upAxisSign == o.upAxisSign && frontAxis == o.frontAxis &&
               frontAxisSign == o.frontAxisSign && coordAxis == o.coordAxis &&
               coordAxisSign == o.coordAxisSign;
    }
    bool rightHanded() const;
    static AxisSystem openGL() { return {}; }
};

class Scene {
public:
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Builds the scene on the document (which the scene keeps). False, with err filled, when the
    // tree is not an FBX 7 scene. Objects or connections that name nothing are skipped.
    bool build(Document doc, Error& err);
    // Reads a file and builds the scene on it.
    bool load(const std::string& path, Error& err);

    Document& document() { return m_document; }
    const Document& document() const { return m_document; }

    // The root of the node hierarchy (id 0, named "RootNode"); always present.
    Model* rootNode() const { return m_root; }
    Object* object(int64_t id) const;
    const std::vector<Object*>& objects() const { return m_objectList; }
    template <class T> std::vector<T*> objectsOf() const {
        std::vector<T*> out;
        for (Object* o : m_objectList)
            if (auto* t = dynamic_cast<T*>(o))
                out.push_back(t);
        return out;
    }
    std::vector<AnimStack*> animStacks() const { return objectsOf<AnimStack>(); }
    AnimStack* animStack(std::string_view name) const;

    const PropertyTable& globalSettings() const { return m_globalSettings; }
    PropertyTable& globalSettings() { return m_globalSettings; }
    AxisSystem axisSystem() const;
    double unitScaleFactor() const { return m_globalSettings.number("UnitScaleFactor", 1.0); }

    // The template of a record class for an FBX class ("Model", "FbxNode"); null when the file
    // has none.
    const PropertyTable* propertyTemplate(std::string_view recordClass, std::string_view fbxClass) const;

    // Animation look-ups: the curve node that drives the property of the target in the layer, and
    // the curve of one of its channels ("X", "Y", "Z", ...). With create, missing ones are made
    // (a curve node holding the property's current value as its channel defaults).
    AnimCurveNode* curveNode(Object& target, std::string_view property, AnimLayer& layer,
                             bool create = false);
    AnimCurveNode* findCurveNode(const Object& target, std::string_view property,
                                 const AnimLayer& layer) const;
    AnimCurve* findCurve(const Object& target, std::string_view property, std::string_view channel,
                         const AnimLayer& layer) const;
    AnimCurve* curve(Object& target, std::string_view property, std::string_view channel, AnimLayer& layer,
                     bool create = false);
    // True when some layer of some stack drives the property (any channel) / that channel.
    bool hasCurveNode(const Object& target, std::string_view property) const;
    bool hasChannelCurve(const Object& target, std::string_view property, std::string_view channel) const;

    // Editing.
    AnimStack* createAnimStack(const std::string& name);
    AnimLayer* createAnimLayer(AnimStack& stack, const std::string& name);
    // Removes the stack with its layers and their curve nodes and curves (those not shared with
    // another stack). Removing by name removes every stack of that name; returns how many.
    void removeAnimStack(AnimStack& stack);
    int removeAnimStacks(std::string_view name);
    // Removes an object, its record and every connection it has.
    void destroy(Object& object);
    Connection& connect(Object& src, Object& dst, std::string dstProperty = {});

    // Carries the edits into the tree: key arrays of edited curves, time spans of stacks,
    // connections, definition counts and the takes list.
    void updateDocument();
    // updateDocument, then writes the tree.
    bool write(const std::string& path, Format format, Error& err, uint32_t version = 7400);

private:
    Object* addObject(Node* element, int64_t id, const std::string& name, const std::string& subclass);
    Object* newObject(const std::string& recordClass, const std::string& name, const std::string& subclass);
    void buildTemplates();
    const PropertyTable* templateFor(const Node& element, const std::string& subclass) const;
    int64_t freshId();
    void unlink(Connection& c);
    void updateDefinitions();
    void updateTakes();

    Document m_document;
    Node m_rootElement{"Model"};
    Model* m_root = nullptr;
    std::vector<std::unique_ptr<Object>> m_objects;
    std::vector<Object*> m_objectList; // file order, root excluded
    std::unordered_map<int64_t, Object*> m_byId;
    std::deque<Connection> m_connections;
    // Looked up by views (once per object of a read), without making strings for the keys.
    struct TemplateKeyLess {
        using is_transparent = void;
        using Key = std::pair<std::string_view, std::string_view>;
        template <typename A, typename B> bool operator()(const A& a, const B& b) const {
            return Key(a.first, a.second) < Key(b.first, b.second);
        }
    };
    std::map<std::pair<std::string, std::string>, std::unique_ptr<PropertyTable>, TemplateKeyLess>
        m_templates;
    // Record class -> FBX classes.
    std::map<std::string, std::vector<std::string>, std::less<>> m_templateNames;
    PropertyTable m_globalSettings;
    int64_t m_nextId = 0;
    bool m_connectionsEdited = false;
};

} // namespace fbx
