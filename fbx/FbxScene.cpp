/*
 * Builds a Scene from a parsed Document and writes its edits back into it. build indexes every
 * record under Objects by id into a typed Object, chosen by record class and subclass, whose
 * property table is resolved against the Definitions templates; it then turns each C record into a
 * Connection that both of its endpoints list. Edits go through newObject, connect, unlink and
 * destroy: these update the object tables and the element tree together, but leave the
 * Connections, Definitions and Takes records and the animation time spans as they were.
 * updateDocument, which write calls, rewrites all of these before the document is written out.
 */
#include "FbxScene.h"

#include <algorithm>
#include <limits>

namespace fbx {

// Trace with the defaults, up 1 and front 2 with all signs +1: d = -1, so s1 = -1 and s2 = -1,
// sign = 1, and the product is 1, which reads as right-handed. With up 2 and front 1, d = 1 gives
// s1 = -1 and s2 = 1, so the product is -1 unless one sign flips.
bool AxisSystem::rightHanded() const {
    const int d = upAxis - frontAxis;
    const int s1 = (d >= -1 && d <= 1) ? -1 : 1;
    const int s2 = d >= 0 ? 1 : -1;
    const int sign = (coordAxisSign < 0 ? -1 : 1) * (frontAxisSign < 0 ? -1 : 1) * (upAxisSign < 0 ? -1 : 1);
    return sign * s1 * s2 == 1;
}

namespace {
// Binary files store "Name\x00\x01Class", ASCII files "Class::Name".
std::string objectName(const std::string& stored) {
    // The binary separator is looked for first, and text holding neither form is kept whole; e.g.
    // "Model::Cube" gives "Cube", and "Cube" followed by the separator and "Model" gives "Cube".
    const size_t sep = stored.find(std::string_view("\x00\x01", 2));
    if (sep != std::string::npos)
        return stored.substr(0, sep);
    const size_t colons = stored.find("::");
    if (colons != std::string::npos)
        return stored.substr(colons + 2);
    return stored;
}

// The short class name written after the separator in the binary names of new objects; other
// record classes pass through unchanged.
std::string shortClass(const std::string& recordClass) {
    if (recordClass == "AnimationStack")
        return "AnimStack";
    if (recordClass == "AnimationLayer")
        return "AnimLayer";
    if (recordClass == "AnimationCurveNode")
        return "AnimCurveNode";
    if (recordClass == "AnimationCurve")
        return "AnimCurve";
    return recordClass;
}

// Text of property i, or null when it is absent or neither String nor Raw; the pointer refers into
// n.
const std::string* stringProp(const Node& n, size_t i) {
    const Property* p = n.property(i);
    if (!p || (p->type() != PropType::String && p->type() != PropType::Raw))
        return nullptr;
    return &p->toString();
}

// Unknown subclasses of NodeAttribute and Geometry get the base typed class, while a Deformer of
// unknown subclass falls through to a plain Object at the end.
std::unique_ptr<Object> makeObject(Scene& scene, Node* element, int64_t id, const std::string& name,
                                   const std::string& subclass) {
    // Compared as views: a text of another length is passed over without comparing it.
    const std::string_view rc = element->name, sub = subclass;
    if (rc == "Model")
        return std::make_unique<Model>(scene, element, id, name, subclass);
    if (rc == "NodeAttribute") {
        if (sub == "Camera")
            return std::make_unique<Camera>(scene, element, id, name, subclass);
        if (sub == "Light")
            return std::make_unique<Light>(scene, element, id, name, subclass);
        return std::make_unique<NodeAttribute>(scene, element, id, name, subclass);
    }
    if (rc == "Geometry") {
        if (sub == "Mesh")
            return std::make_unique<Mesh>(scene, element, id, name, subclass);
        if (sub == "Shape")
            return std::make_unique<Shape>(scene, element, id, name, subclass);
        return std::make_unique<Geometry>(scene, element, id, name, subclass);
    }
    if (rc == "Deformer") {
        if (sub == "Skin")
            return std::make_unique<Skin>(scene, element, id, name, subclass);
        if (sub == "Cluster")
            return std::make_unique<Cluster>(scene, element, id, name, subclass);
        if (sub == "BlendShape")
            return std::make_unique<BlendShape>(scene, element, id, name, subclass);
        if (sub == "BlendShapeChannel")
            return std::make_unique<BlendShapeChannel>(scene, element, id, name, subclass);
    }
    if (rc == "Material")
        return std::make_unique<Material>(scene, element, id, name, subclass);
    if (rc == "Texture")
        return std::make_unique<Texture>(scene, element, id, name, subclass);
    if (rc == "AnimationStack")
        return std::make_unique<AnimStack>(scene, element, id, name, subclass);
    if (rc == "AnimationLayer")
        return std::make_unique<AnimLayer>(scene, element, id, name, subclass);
    if (rc == "AnimationCurveNode")
        return std::make_unique<AnimCurveNode>(scene, element, id, name, subclass);
    if (rc == "AnimationCurve")
        return std::make_unique<AnimCurve>(scene, element, id, name, subclass);
    return std::make_unique<Object>(scene, element, id, name, subclass);
}

// The Lcl properties always count as vectors; any other property counts when its record, found
// through the template too, has at least 7 properties (4 header fields plus 3 values).
bool isVectorProperty(const PropertyTable& props, std::string_view property) {
    if (property == "Lcl Translation" || property == "Lcl Rotation" || property == "Lcl Scaling")
        return true;
    const Node* p = props.find(property);
    return p && p->properties.size() >= 7;
}

// The first curve node connected to `property` of `target` that `accept` takes, in file order.
template <class Accept>
AnimCurveNode* curveNodeOf(const Object& target, std::string_view property, Accept accept) {
    for (const Connection* c : target.sources()) {
        if (c->dstProperty != property)
            continue;
        // A connection to the property from anything but a curve node is passed over.
        auto* node = dynamic_cast<AnimCurveNode*>(c->src);
        if (node && accept(*node))
            return node;
    }
    return nullptr;
}

// A curve node counts as animation only through a layer that belongs to a stack.
bool inStack(const AnimCurveNode& node) {
    for (AnimLayer* layer : node.layers())
        if (!layer->stacks().empty())
            return true;
    return false;
}
} // namespace

Scene::Scene() = default;
Scene::~Scene() = default;

// A failed read returns before build, so the scene keeps its previous contents.
bool Scene::load(const std::string& path, Error& err) {
    Document doc;
    if (!doc.readFile(path, err))
        return false;
    return build(std::move(doc), err);
}

bool Scene::build(Document doc, Error& err) {
    // Previous objects, connections and templates are dropped before the document is checked
    // below.
    m_document = std::move(doc);
    m_objects.clear();
    m_objectList.clear();
    m_byId.clear();
    m_connections.clear();
    m_templates.clear();
    m_templateNames.clear();
    m_connectionsEdited = false;

    Node& top = m_document.root();
    // A document counts as a scene when it has any one of these four top-level records.
    if (!top.child("Objects") && !top.child("GlobalSettings") && !top.child("Connections") &&
        !top.child("FBXHeaderExtension")) {
        err.message = "the document holds no FBX scene";
        err.offset = 0;
        return false;
    }

    // Templates must exist before GlobalSettings and every object resolve their tables against
    // them.
    buildTemplates();

    if (Node* gs = top.child("GlobalSettings")) {
        m_globalSettings = PropertyTable(gs->child("Properties70"), propertyTemplate("GlobalSettings", ""));
        m_globalSettings.setElement(gs);
    }

    // The root has no record in the file; it gets an element of the scene's own and the reserved
    // id 0, which file objects are refused below.
    m_rootElement.properties.clear();
    m_rootElement.children.clear();
    m_root = static_cast<Model*>(addObject(&m_rootElement, 0, "RootNode", ""));
    m_objectList.clear(); // the root is not one of the file's objects

    int64_t maxId = 0;
    if (Node* objects = top.child("Objects")) {
        // At most one object per record (and the root): the tables are sized once.
        m_objects.reserve(objects->children.size() + 1);
        m_objectList.reserve(objects->children.size());
        m_byId.reserve(objects->children.size() + 1);
        for (auto& rec : objects->children) {
            const Property* idp = rec->property(0);
            // Records whose first property is not a numeric scalar are skipped, array ids
            // included.
            if (!idp || !idp->isNumber() || idp->isArray())
                continue;
            const int64_t id = idp->toInt();
            if (id == 0 || m_byId.count(id))
                continue; // the root's id, or an id already taken: the object cannot be addressed
            const std::string* name = stringProp(*rec, 1);
            const std::string* sub = stringProp(*rec, 2);
            // A missing name or subclass becomes empty text; the object is still added.
            addObject(rec.get(), id, name ? objectName(*name) : std::string(), sub ? *sub : std::string());
            maxId = std::max(maxId, id);
        }
    }
    // Ids handed out later start above the largest file id; at the int64 maximum the counter
    // restarts at 1, and freshId steps past ids already taken.
    m_nextId = maxId < std::numeric_limits<int64_t>::max() - 1 ? maxId + 1 : 1;

    if (Node* conns = top.child("Connections")) {
        for (const auto& c : conns->children) {
            const std::string_view record = c->name; // compared as views, as above
            // Only C records, or Connect records, are read; any other child of Connections is
            // ignored.
            if (record != "C" && record != "Connect")
                continue;
            const std::string* kind = stringProp(*c, 0);
            const Property* s = c->property(1);
            const Property* d = c->property(2);
            if (!kind || !s || !d || !s->isNumber() || !d->isNumber())
                continue;
            Object* src = object(s->toInt());
            Object* dst = object(d->toInt());
            // Connections naming an unknown id, or joining an object to itself, are dropped.
            if (!src || !dst || src == dst)
                continue;
            std::string srcProp, dstProp;
            const std::string* p3 = stringProp(*c, 3);
            const std::string* p4 = stringProp(*c, 4);
            const std::string_view how = *kind;
            // OP needs a non-empty destination property, since an empty dstProperty is how
            // object-object connections are told apart; PO takes its property name as given.
            if (how == "OP") {
                if (!p3 || p3->empty())
                    continue;
                dstProp = *p3;
            } else if (how == "PO") {
                if (!p3)
                    continue;
                srcProp = *p3;
            } else if (how == "PP") {
                if (!p3 || !p4)
                    continue;
                srcProp = *p3;
                dstProp = *p4;
            } else if (how != "OO") {
                continue;
            }
            // Both endpoints keep a pointer to this stored connection, so it must keep its address
            // as more connections are added.
            Connection& conn = m_connections.emplace_back();
            conn.src = src;
            conn.dst = dst;
            conn.srcProperty = std::move(srcProp);
            conn.dstProperty = std::move(dstProp);
            src->m_destinations.push_back(&conn);
            dst->m_sources.push_back(&conn);
        }
    }
    return true;
}

// Keys templates by the pair of ObjectType name and PropertyTemplate name; the first template for
// a pair wins and later duplicates are skipped. m_templateNames keeps each class's template names
// in file order for the single-template fallback of templateFor.
void Scene::buildTemplates() {
    Node* defs = m_document.root().child("Definitions");
    if (!defs)
        return;
    for (auto& type : defs->children) {
        if (type->name != "ObjectType")
            continue;
        const std::string* rc = stringProp(*type, 0);
        if (!rc)
            continue;
        for (auto& t : type->children) {
            if (t->name != "PropertyTemplate")
                continue;
            const std::string* fc = stringProp(*t, 0);
            const std::string fbxClass = fc ? *fc : std::string();
            auto key = std::make_pair(*rc, fbxClass);
            if (m_templates.count(key))
                continue;
            // Templates get no template of their own; one without Properties70 gives a table whose
            // lookups all find nothing.
            m_templates[key] = std::make_unique<PropertyTable>(t->child("Properties70"), nullptr);
            m_templateNames[*rc].push_back(fbxClass);
        }
    }
}

const PropertyTable* Scene::propertyTemplate(std::string_view recordClass, std::string_view fbxClass) const {
    auto it = m_templates.find(std::make_pair(recordClass, fbxClass));
    return it == m_templates.end() ? nullptr : it->second.get();
}

// Derives the FBX class name from the record class and, for node attributes, geometry and
// materials, from the subclass or the ShadingModel.
const PropertyTable* Scene::templateFor(const Node& element, const std::string& subclass) const {
    // Compared as views: a text of another length is passed over without comparing it.
    const std::string_view rc = element.name, sub = subclass;
    // Views of literals but for the classes named after the subclass.
    std::string_view fbxClass;
    std::string made;
    if (rc == "Model") {
        fbxClass = "FbxNode";
    } else if (rc == "NodeAttribute") {
        if (sub == "Camera")
            fbxClass = "FbxCamera";
        else if (sub == "Light")
            fbxClass = "FbxLight";
        else if (sub == "LimbNode" || sub == "Limb" || sub == "Root")
            fbxClass = "FbxSkeleton";
        else if (sub == "Null")
            fbxClass = "FbxNull";
        else
            fbxClass = made = "Fbx" + subclass;
    } else if (rc == "Geometry") {
        // fbxClass views made, which lives to the end of the function, so the built name stays
        // valid for both lookups below; e.g. subclass "Mesh" gives "FbxMesh".
        fbxClass = made = "Fbx" + subclass;
    } else if (rc == "Material") {
        // Compared case-insensitively: any ShadingModel other than lambert, including a missing
        // one, selects the Phong template.
        std::string sm = childString(element, "ShadingModel");
        std::transform(sm.begin(), sm.end(), sm.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        fbxClass = sm == "lambert" ? "FbxSurfaceLambert" : "FbxSurfacePhong";
    } else if (rc == "Texture") {
        fbxClass = "FbxFileTexture";
    } else if (rc == "Video") {
        fbxClass = "FbxVideo";
    } else if (rc == "AnimationStack") {
        fbxClass = "FbxAnimStack";
    } else if (rc == "AnimationLayer") {
        fbxClass = "FbxAnimLayer";
    } else if (rc == "AnimationCurveNode") {
        fbxClass = "FbxAnimCurveNode";
    }
    if (const PropertyTable* t = propertyTemplate(rc, fbxClass))
        return t;
    // A record class with a single template uses it whatever its FBX class is called.
    auto names = m_templateNames.find(rc);
    // E.g. Definitions with a single template "FbxFoo" for Geometry serve every Geometry record;
    // with two or more and no exact match the object gets no template.
    if (names != m_templateNames.end() && names->second.size() == 1)
        return propertyTemplate(rc, names->second.front());
    return nullptr;
}

// Resolves the table against the element's own Properties70, which may be null until a setter
// creates it, and registers the object in all three tables; a repeated id replaces the earlier
// entry in m_byId.
Object* Scene::addObject(Node* element, int64_t id, const std::string& name, const std::string& subclass) {
    std::unique_ptr<Object> obj = makeObject(*this, element, id, name, subclass);
    obj->m_properties = PropertyTable(element->child("Properties70"), templateFor(*element, subclass));
    obj->m_properties.setElement(element);
    Object* raw = obj.get();
    m_objects.push_back(std::move(obj));
    m_objectList.push_back(raw);
    m_byId[id] = raw;
    return raw;
}

Object* Scene::object(int64_t id) const {
    auto it = m_byId.find(id);
    return it == m_byId.end() ? nullptr : it->second;
}

AnimStack* Scene::animStack(std::string_view name) const {
    for (AnimStack* s : animStacks())
        if (s->name() == name)
            return s;
    return nullptr;
}

// Each field falls back on its own when neither GlobalSettings nor its template holds it: up 1,
// front 2, coord 0, all signs +1.
AxisSystem Scene::axisSystem() const {
    AxisSystem a;
    a.upAxis = static_cast<int>(m_globalSettings.integer("UpAxis", 1));
    a.upAxisSign = static_cast<int>(m_globalSettings.integer("UpAxisSign", 1));
    a.frontAxis = static_cast<int>(m_globalSettings.integer("FrontAxis", 2));
    a.frontAxisSign = static_cast<int>(m_globalSettings.integer("FrontAxisSign", 1));
    a.coordAxis = static_cast<int>(m_globalSettings.integer("CoordAxis", 0));
    a.coordAxisSign = static_cast<int>(m_globalSettings.integer("CoordAxisSign", 1));
    return a;
}

AnimCurveNode* Scene::findCurveNode(const Object& target, std::string_view property,
                                    const AnimLayer& layer) const {
    // Takes the first node that has an object-object connection into this layer; a node on the
    // same property in another layer is passed over.
    return curveNodeOf(target, property, [&](const AnimCurveNode& node) {
        for (const Connection* l : node.destinations())
            if (l->dst == &layer && l->dstProperty.empty())
                return true;
        return false;
    });
}

AnimCurve* Scene::findCurve(const Object& target, std::string_view property, std::string_view channel,
                            const AnimLayer& layer) const {
    AnimCurveNode* node = findCurveNode(target, property, layer);
    return node ? node->curve(channel) : nullptr;
}

// Returns the existing curve node of the property in this layer; only with create is a new one
// made and wired.
AnimCurveNode* Scene::curveNode(Object& target, std::string_view property, AnimLayer& layer, bool create) {
    if (AnimCurveNode* found = findCurveNode(target, property, layer))
        return found;
    if (!create)
        return nullptr;
    // The Lcl properties give the node names T, R and S; any other property names the node after
    // itself.
    std::string name(property);
    if (property == "Lcl Translation")
        name = "T";
    else if (property == "Lcl Rotation")
        name = "R";
    else if (property == "Lcl Scaling")
        name = "S";
    auto* node = static_cast<AnimCurveNode*>(newObject("AnimationCurveNode", name, ""));
    // The node's d| values start as the target's current value, so channels without a curve keep
    // it; a missing Lcl Scaling falls back to 1,1,1 and any other vector to zeros.
    if (isVectorProperty(target.properties(), property)) {
        const Vec3 fallback = property == "Lcl Scaling" ? Vec3{1, 1, 1} : Vec3{0, 0, 0};
        const Vec3 v = target.properties().vec3(property, fallback);
        node->properties().setNumber("d|X", v[0], "Number", "", "A");
        node->properties().setNumber("d|Y", v[1], "Number", "", "A");
        node->properties().setNumber("d|Z", v[2], "Number", "", "A");
    } else {
        // A scalar property gets one value named after it, e.g. "d|Visibility", read through the
        // target's template too and 0 when absent.
        node->properties().setNumber("d|" + std::string(property), target.properties().number(property),
                                     "Number", "", "A");
    }
    // The node joins the layer object-object and then the target's property, which are the two
    // connections findCurveNode looks for next time.
    connect(*node, layer);
    connect(*node, target, std::string(property));
    return node;
}

AnimCurve* Scene::curve(Object& target, std::string_view property, std::string_view channel, AnimLayer& layer,
                        bool create) {
    AnimCurveNode* node = curveNode(target, property, layer, create);
    if (!node)
        return nullptr;
    if (AnimCurve* c = node->curve(channel))
        return c;
    if (!create)
        return nullptr;
    // A new curve takes its Default from the node's value for the channel; m_dirty also makes
    // updateDocument count its stack as edited.
    auto* c = static_cast<AnimCurve*>(newObject("AnimationCurve", "", ""));
    c->element().addChild("Default").properties.push_back(
        Property::fromDouble(node->channelDefault(channel)));
    c->element().addChild("KeyVer").properties.push_back(Property::fromInt32(4008));
    c->m_dirty = true; // empty key arrays are still written
    // Hangs the curve on the node's channel property, e.g. channel "X" on "d|X", which is where
    // node->curve(channel) finds it.
    connect(*c, *node, "d|" + std::string(channel));
    return c;
}

// Unlike findCurveNode, counts a node in any layer, but only a layer that belongs to a stack.
bool Scene::hasCurveNode(const Object& target, std::string_view property) const {
    return curveNodeOf(target, property, inStack) != nullptr;
}

bool Scene::hasChannelCurve(const Object& target, std::string_view property, std::string_view channel) const {
    return curveNodeOf(target, property, [&](const AnimCurveNode& node) {
               return node.curve(channel) && inStack(node);
           }) != nullptr;
}

// Steps past non-positive values and ids in use, including ids of objects made since loading; e.g.
// with the counter at 10 and ids 10 and 11 taken, it returns 12 and leaves the counter at 13.
int64_t Scene::freshId() {
    while (m_nextId <= 0 || m_byId.count(m_nextId))
        m_nextId = m_nextId <= 0 ? 1 : m_nextId + 1;
    return m_nextId++;
}

Object* Scene::newObject(const std::string& recordClass, const std::string& name,
                         const std::string& subclass) {
    // Objects is created when the document has none, so objects can be added to a scene loaded
    // without it.
    Node* objects = m_document.root().child("Objects");
    if (!objects)
        objects = &m_document.root().addChild("Objects");
    Node& rec = objects->addChild(recordClass);
    const int64_t id = freshId();
    rec.properties.push_back(Property::fromInt64(id));
    // The name is stored in the binary form: name, separator, short class, e.g. "AnimStack" for an
    // AnimationStack record.
    rec.properties.push_back(
        Property::fromString(name + std::string("\x00\x01", 2) + shortClass(recordClass)));
    rec.properties.push_back(Property::fromString(subclass));
    // Object records always open a block, even an empty one; readers expect it.
    rec.addChild("Properties70");
    Object* o = addObject(&rec, id, name, subclass);
    return o;
}

AnimStack* Scene::createAnimStack(const std::string& name) {
    return static_cast<AnimStack*>(newObject("AnimationStack", name, ""));
}

AnimLayer* Scene::createAnimLayer(AnimStack& stack, const std::string& name) {
    auto* layer = static_cast<AnimLayer*>(newObject("AnimationLayer", name, ""));
    connect(*layer, stack);
    return layer;
}

// Appended after every existing connection, so each object lists it last; the edited flag makes
// updateDocument rewrite the Connections block.
Connection& Scene::connect(Object& src, Object& dst, std::string dstProperty) {
    Connection& c = m_connections.emplace_back();
    c.src = &src;
    c.dst = &dst;
    c.dstProperty = std::move(dstProperty);
    src.m_destinations.push_back(&c);
    dst.m_sources.push_back(&c);
    m_connectionsEdited = true;
    return c;
}

// An unlinked connection stays stored but dead, so pointers to it remain valid, and a second
// unlink does nothing; updateDocument skips it when writing.
void Scene::unlink(Connection& c) {
    if (!c.alive)
        return;
    c.alive = false;
    auto drop = [&](std::vector<Connection*>& v) { v.erase(std::remove(v.begin(), v.end(), &c), v.end()); };
    drop(c.src->m_destinations);
    drop(c.dst->m_sources);
    m_connectionsEdited = true;
}

// The root cannot be destroyed. Connections are unlinked from the front until none remain, since
// unlink erases from the very vector being walked.
void Scene::destroy(Object& obj) {
    if (&obj == m_root)
        return;
    while (!obj.m_sources.empty())
        unlink(*obj.m_sources.front());
    while (!obj.m_destinations.empty())
        unlink(*obj.m_destinations.front());
    Node* rec = &obj.element();
    // Erasing the record frees the element the object refers to; the object is freed last, and any
    // pointer to it must be dropped by the caller.
    if (Node* objects = m_document.root().child("Objects")) {
        auto& ch = objects->children;
        ch.erase(std::remove_if(ch.begin(), ch.end(), [&](const auto& c) { return c.get() == rec; }),
                 ch.end());
    }
    m_byId.erase(obj.id());
    m_objectList.erase(std::remove(m_objectList.begin(), m_objectList.end(), &obj), m_objectList.end());
    m_objects.erase(
        std::remove_if(m_objects.begin(), m_objects.end(), [&](const auto& o) { return o.get() == &obj; }),
        m_objects.end());
}

void Scene::removeAnimStack(AnimStack& stack) {
    // Gather first, each object once (a file may repeat a connection), then destroy.
    std::vector<Object*> doomed;
    auto add = [&](Object* o) {
        if (std::find(doomed.begin(), doomed.end(), o) == doomed.end())
            doomed.push_back(o);
    };
    // True when every outgoing connection of o ends at dst, and also when o has none.
    auto onlyFeeds = [](const Object& o, const Object& dst) {
        for (const Connection* d : o.destinations())
            if (d->dst != &dst)
                return false;
        return true;
    };
    // A layer that feeds another stack is kept with all its nodes; a node also in another layer is
    // kept with its curves; a curve feeding anything besides this node is kept.
    for (AnimLayer* layer : stack.layers()) {
        if (!onlyFeeds(*layer, stack))
            continue; // shared with another stack
        for (AnimCurveNode* node : layer->curveNodes()) {
            bool shared = false;
            for (const Connection* d : node->destinations())
                if (d->dstProperty.empty() && d->dst != layer)
                    shared = true; // in another layer too
            if (shared)
                continue;
            for (const Connection* c : node->sources())
                if (auto* curve = dynamic_cast<AnimCurve*>(c->src); curve && onlyFeeds(*curve, *node))
                    add(curve);
            add(node);
        }
        add(layer);
    }
    add(&stack);
    // Destroying only after gathering keeps the connection lists walked above from changing under
    // those loops.
    for (Object* o : doomed)
        destroy(*o);
}

// Removes every stack of that name and returns how many; 0 when none matches.
int Scene::removeAnimStacks(std::string_view name) {
    int n = 0;
    for (AnimStack* s : animStacks())
        if (s->name() == name) {
            removeAnimStack(*s);
            ++n;
        }
    return n;
}

void Scene::updateDocument() {
    // Curves, and the time span of every stack whose curves changed.
    int64_t spanStart = std::numeric_limits<int64_t>::max(), spanStop = std::numeric_limits<int64_t>::min();
    bool anyEdited = false;
    for (AnimStack* stack : animStacks()) {
        bool edited = false;
        // start and stop begin inverted so that the first keyed curve sets them; a stack without
        // keys keeps start > stop.
        int64_t start = std::numeric_limits<int64_t>::max(), stop = std::numeric_limits<int64_t>::min();
        for (AnimLayer* layer : stack->layers())
            for (AnimCurveNode* node : layer->curveNodes())
                for (const Connection* c : node->sources())
                    if (auto* curve = dynamic_cast<AnimCurve*>(c->src)) {
                        // A stack is rewritten only when one of its curves is dirty, but its span
                        // covers all of its curves; e.g. curves over 0..100 and 50..200 give
                        // 0..200.
                        edited = edited || curve->m_dirty;
                        int64_t first = 0, last = 0;
                        if (curve->timeSpan(first, last)) {
                            start = std::min(start, first);
                            stop = std::max(stop, last);
                        }
                    }
        if (!edited)
            continue;
        anyEdited = true;
        // An edited stack without keys gets the span 0..0.
        if (start > stop)
            start = stop = 0;
        stack->properties().setTime("LocalStart", start);
        stack->properties().setTime("LocalStop", stop);
        stack->properties().setTime("ReferenceStart", start);
        stack->properties().setTime("ReferenceStop", stop);
        spanStart = std::min(spanStart, start);
        spanStop = std::max(spanStop, stop);
    }
    // Every curve of the scene is encoded, including curves that belong to no stack.
    for (Object* o : m_objectList)
        if (auto* curve = dynamic_cast<AnimCurve*>(o))
            curve->encode();
    // The global span is written only when GlobalSettings has its own Properties70, and it covers
    // the edited stacks only.
    if (anyEdited && m_globalSettings.ownNode()) {
        m_globalSettings.setTime("TimeSpanStart", spanStart);
        m_globalSettings.setTime("TimeSpanStop", spanStop);
    }

    // The block is rebuilt from the live connections in stored order; the kind follows from which
    // property names are set, e.g. only dstProperty gives OP with that name last.
    if (m_connectionsEdited) {
        Node* conns = m_document.root().child("Connections");
        if (!conns)
            conns = &m_document.root().addChild("Connections");
        conns->children.clear();
        for (const Connection& c : m_connections) {
            if (!c.alive)
                continue;
            Node& rec = conns->addChild("C");
            const bool sp = !c.srcProperty.empty(), dp = !c.dstProperty.empty();
            rec.properties.push_back(Property::fromString(sp ? (dp ? "PP" : "PO") : (dp ? "OP" : "OO")));
            rec.properties.push_back(Property::fromInt64(c.src->id()));
            rec.properties.push_back(Property::fromInt64(c.dst->id()));
            if (sp)
                rec.properties.push_back(Property::fromString(c.srcProperty));
            if (dp)
                rec.properties.push_back(Property::fromString(c.dstProperty));
        }
        m_connectionsEdited = false;
    }
    updateDefinitions();
    updateTakes();
}

// Recounts objects per record class into each ObjectType's Count; GlobalSettings counts as one
// although it is no object here, and classes not listed yet get a new ObjectType without
// templates. The Definitions Count is the sum of all of these.
void Scene::updateDefinitions() {
    std::map<std::string, int64_t> counts;
    for (Object* o : m_objectList)
        ++counts[o->className()];
    Node* defs = m_document.root().child("Definitions");
    if (!defs) {
        defs = &m_document.root().addChild("Definitions");
        defs->addChild("Version").properties.push_back(Property::fromInt32(100));
    }
    std::map<std::string, bool> listed;
    int64_t total = 0;
    for (auto& type : defs->children) {
        if (type->name != "ObjectType")
            continue;
        const std::string* rc = stringProp(*type, 0);
        if (!rc)
            continue;
        listed[*rc] = true;
        if (*rc == "GlobalSettings") {
            total += 1;
            continue;
        }
        Node* count = type->child("Count");
        if (!count) {
            count = &type->addChild("Count");
        }
        count->properties.clear();
        // A listed class with no objects left keeps its ObjectType with Count 0.
        count->properties.push_back(Property::fromInt32(static_cast<int32_t>(counts[*rc])));
        total += counts[*rc];
    }
    for (const auto& [rc, n] : counts) {
        if (listed.count(rc) || n == 0)
            continue;
        Node& type = defs->addChild("ObjectType");
        type.properties.push_back(Property::fromString(rc));
        type.addChild("Count").properties.push_back(Property::fromInt32(static_cast<int32_t>(n)));
        total += n;
    }
    Node* count = defs->child("Count");
    if (!count)
        count = &defs->addChild("Count");
    count->properties.clear();
    count->properties.push_back(Property::fromInt32(static_cast<int32_t>(total)));
}

// Rebuilds Takes from scratch: Current names the first stack, empty text when there is none, and
// each stack gets one Take whose reference times fall back to its local times.
void Scene::updateTakes() {
    const std::vector<AnimStack*> stacks = animStacks();
    Node* takes = m_document.root().child("Takes");
    if (!takes)
        takes = &m_document.root().addChild("Takes");
    takes->children.clear();
    takes->addChild("Current").properties.push_back(
        Property::fromString(stacks.empty() ? "" : stacks.front()->name()));
    for (AnimStack* s : stacks) {
        Node& take = takes->addChild("Take");
        take.properties.push_back(Property::fromString(s->name()));
        take.addChild("FileName").properties.push_back(Property::fromString(s->name() + ".tak"));
        Node& local = take.addChild("LocalTime");
        local.properties.push_back(Property::fromInt64(s->localStart()));
        local.properties.push_back(Property::fromInt64(s->localStop()));
        Node& ref = take.addChild("ReferenceTime");
        ref.properties.push_back(
            Property::fromInt64(s->properties().integer("ReferenceStart", s->localStart())));
        ref.properties.push_back(
            Property::fromInt64(s->properties().integer("ReferenceStop", s->localStop())));
    }
}

// The document is brought up to date first, so every edit made since the last write is included in
// the file.
bool Scene::write(const std::string& path, Format format, Error& err, uint32_t version) {
    updateDocument();
    return m_document.writeFile(path, format, err, version);
}

} // namespace fbx
