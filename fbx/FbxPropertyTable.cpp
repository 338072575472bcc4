/*
 * Reads and writes the P records of one Properties70 block. Each lookup scans the object's own
 * block first and turns to the template table given at construction only when the name is not
 * found there. Each typed reader takes the value at index 4, after name, type, label and flags,
 * and returns the caller's fallback when the record is missing or that value has the wrong type.
 * Writers touch only the own block: ownRecordFor creates Properties70, or a private detached
 * element when the table belongs to none, and the P record when needed, then cuts an existing
 * record back to its four header fields so that each setter can append the new values.
 */
#include "FbxPropertyTable.h"

#include <cstring>

namespace fbx {

namespace {
// "P", or "Property" as FBX 6 spells it; tested by length first, as this runs for every record
// of every lookup.
bool isPropertyRecord(const std::string& record) {
    return (record.size() == 1 && record[0] == 'P') || record == "Property";
}

// A record matches when its first property, read as text, has exactly the bytes of name; records
// of other names or with no first property are skipped, and the first match in block order wins.
const Node* findIn(const Node* props, std::string_view name) {
    if (!props)
        return nullptr;
    for (const auto& c : props->children) {
        if (!isPropertyRecord(c->name))
            continue;
        const Property* n = c->property(0);
        if (!n)
            continue;
        const std::string& text = n->toString();
        if (text.size() == name.size() && std::memcmp(text.data(), name.data(), name.size()) == 0)
            return c.get();
    }
    return nullptr;
}

// Values start after name, type, label and flags.
constexpr size_t kFirstValue = 4;
} // namespace

// Own records shadow the template's: for a property present in both, the object's value is read.
const Node* PropertyTable::find(std::string_view name) const {
    if (const Node* p = findIn(m_own, name))
        return p;
    return m_template ? m_template->find(name) : nullptr;
}

bool PropertyTable::hasOwn(std::string_view name) const {
    return findIn(m_own, name) != nullptr;
}

double PropertyTable::number(std::string_view name, double fallback) const {
    const Node* p = find(name);
    const Property* v = p ? p->property(kFirstValue) : nullptr;
    return v && v->isNumber() ? v->toDouble() : fallback;
}

int64_t PropertyTable::integer(std::string_view name, int64_t fallback) const {
    const Node* p = find(name);
    const Property* v = p ? p->property(kFirstValue) : nullptr;
    return v && v->isNumber() ? v->toInt() : fallback;
}

// Any nonzero number counts as true, so 0.5 or -1 give true; a text value gives the fallback, not
// false.
bool PropertyTable::boolean(std::string_view name, bool fallback) const {
    const Node* p = find(name);
    const Property* v = p ? p->property(kFirstValue) : nullptr;
    return v && v->isNumber() ? v->toDouble() != 0.0 : fallback;
}

// All three components must be numeric; a record holding only X and Y, for example, gives the
// whole fallback rather than a mix of values.
Vec3 PropertyTable::vec3(std::string_view name, Vec3 fallback) const {
    const Node* p = find(name);
    if (!p)
        return fallback;
    Vec3 out = fallback;
    for (size_t i = 0; i < 3; ++i) {
        const Property* v = p->property(kFirstValue + i);
        if (!v || !v->isNumber())
            return fallback;
        out[i] = v->toDouble();
    }
    return out;
}

std::string PropertyTable::string(std::string_view name, std::string fallback) const {
    const Node* p = find(name);
    const Property* v = p ? p->property(kFirstValue) : nullptr;
    return v && (v->type() == PropType::String || v->type() == PropType::Raw) ? v->toString() : fallback;
}

// Index 1 holds the type word; unlike the value readers, any property type is turned into text
// here.
std::string PropertyTable::type(std::string_view name) const {
    const Node* p = find(name);
    const Property* t = p ? p->property(1) : nullptr;
    return t ? t->toString() : std::string();
}

Node& PropertyTable::ownRecordFor(std::string_view name, std::string_view type, std::string_view label,
                                  std::string_view flags) {
    // The own block is found or created on the first write only; later writes reuse m_own.
    if (!m_own) {
        if (!m_element) {
            // A table that belongs to no element keeps its records itself.
            m_detached = std::make_unique<Node>("Detached");
            m_element = m_detached.get();
        }
        // An existing Properties70 of the element is reused before a new one is added, so that a
        // table built without an own block does not create a second block.
        m_own = m_element->child("Properties70");
        if (!m_own)
            m_own = &m_element->addChild("Properties70");
    }
    for (auto& c : m_own->children) {
        const Property* n = c->property(0);
        if ((c->name == "P" || c->name == "Property") && n && n->toString() == name) {
            // Drops the old values but keeps the record's name, type, label and flags, so the
            // type, label and flags passed by a setter apply only when the record is new.
            c->properties.resize(kFirstValue);
            return *c;
        }
    }
    // A new record goes at the end of the block with its four header fields; the setter then
    // appends the value or values after them.
    Node& p = m_own->addChild("P");
    p.properties.push_back(Property::fromString(std::string(name)));
    p.properties.push_back(Property::fromString(std::string(type)));
    p.properties.push_back(Property::fromString(std::string(label)));
    p.properties.push_back(Property::fromString(std::string(flags)));
    return p;
}

void PropertyTable::setNumber(std::string_view name, double v, std::string_view type, std::string_view label,
                              std::string_view flags) {
    ownRecordFor(name, type, label, flags).properties.push_back(Property::fromDouble(v));
}

void PropertyTable::setInteger(std::string_view name, int64_t v, std::string_view type,
                               std::string_view label, std::string_view flags) {
    // Stored as an Int32 property whatever the width of v.
    ownRecordFor(name, type, label, flags).properties.push_back(Property::fromInt32(static_cast<int32_t>(v)));
}

void PropertyTable::setBoolean(std::string_view name, bool v) {
    // Stored as Int32 0 or 1 under the "bool" type; boolean() reads any nonzero value back as
    // true.
    ownRecordFor(name, "bool", "", "").properties.push_back(Property::fromInt32(v ? 1 : 0));
}

void PropertyTable::setVec3(std::string_view name, const Vec3& v, std::string_view type,
                            std::string_view label, std::string_view flags) {
    Node& p = ownRecordFor(name, type, label, flags);
    for (double x : v)
        p.properties.push_back(Property::fromDouble(x));
}

void PropertyTable::setString(std::string_view name, std::string_view v) {
    ownRecordFor(name, "KString", "", "").properties.push_back(Property::fromString(std::string(v)));
}

void PropertyTable::setTime(std::string_view name, int64_t ticks) {
    // KTime values are kept as Int64, unlike setInteger, which narrows to Int32.
    ownRecordFor(name, "KTime", "Time", "").properties.push_back(Property::fromInt64(ticks));
}

} // namespace fbx
