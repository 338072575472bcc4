/*
 * Defines the Object constructor and the free readers that decode one child record of an object
 * element into text, a number or a numeric array. Every array reader goes through arrayProperty,
 * which finds either one array property (binary files, or an ASCII "a:" holding a single array) or
 * a record whose scalar properties are the values. arrayOf then either hands the array property to
 * a caller-supplied conversion or gathers the scalars one by one, applying the same limit on both
 * paths. The view readers first try to point into the property itself and otherwise fill the
 * caller's storage, so the returned view may refer to that storage.
 */
#include "FbxObject.h"

#include <algorithm>
#include <limits>

namespace fbx {

Object::Object(Scene& scene, Node* element, int64_t id, std::string name, std::string subclass)
    : m_scene(&scene), m_element(element), m_id(id), m_name(std::move(name)),
      m_subclass(std::move(subclass)) {}

Object::~Object() = default;

namespace {
// The array of a record: binary files hold it as the record's first property, ASCII files as
// "a: ..." below it (one array property, or the values one by one). The array property, or null
// when the values are listed one by one (then in *values).
const Property* arrayProperty(const Node& rec, const Node*& values) {
    // A binary record carries the array as its first property; this case is tested first, so no
    // child lookup is made for it.
    const Property* p = rec.property(0);
    if (p && p->isArray())
        return p;
    const Node* a = rec.child("a");
    // Without an "a" child the record's own properties are taken as the listed values.
    values = a ? a : &rec;
    // The ASCII form, where "a" holds one array property instead of separate scalars.
    if (a && a->property(0) && a->property(0)->isArray())
        return a->property(0);
    return nullptr;
}

template <class T, class Conv>
std::vector<T> arrayOf(const Node& element, std::string_view name, Conv conv,
                       size_t limit = std::numeric_limits<size_t>::max()) {
    std::vector<T> out;
    const Node* rec = element.child(name);
    if (!rec)
        return out;
    const Node* src = nullptr;
    // An array property is converted whole by conv; a conversion that fails yields an empty
    // vector, never a partial one.
    if (const Property* p = arrayProperty(*rec, src)) {
        if (!conv(*p, out, limit))
            out.clear();
        return out;
    }
    // Scalars listed one by one: reserves at most limit, e.g. a limit of 3 over 10 values reserves
    // 3 and stops after the third.
    out.reserve(std::min(limit, src->properties.size()));
    for (const Property& v : src->properties) {
        if (out.size() == limit)
            break;
        // One non-numeric value makes the whole list unreadable, which matches the empty result of
        // a failed conversion.
        if (!v.isNumber())
            return {};
        if constexpr (std::is_floating_point_v<T>)
            out.push_back(static_cast<T>(v.toDouble()));
        else
            out.push_back(static_cast<T>(v.toInt()));
    }
    return out;
}
} // namespace

std::vector<double> childDoubles(const Node& element, std::string_view name) {
    return arrayOf<double>(
        element, name, [](const Property& p, std::vector<double>& o, size_t) { return p.toDoubleArray(o); });
}
std::vector<double> childDoublesPrefix(const Node& element, std::string_view name, size_t count) {
    return arrayOf<double>(
        element, name,
        [](const Property& p, std::vector<double>& o, size_t n) { return p.toDoubleArrayPrefix(o, n); },
        count);
}
std::vector<float> childFloats(const Node& element, std::string_view name) {
    return arrayOf<float>(element, name,
                          [](const Property& p, std::vector<float>& o, size_t) { return p.toFloatArray(o); });
}
std::vector<int32_t> childInts(const Node& element, std::string_view name) {
    return arrayOf<int32_t>(
        element, name, [](const Property& p, std::vector<int32_t>& o, size_t) { return p.toInt32Array(o); });
}
std::vector<int64_t> childInt64s(const Node& element, std::string_view name) {
    return arrayOf<int64_t>(
        element, name, [](const Property& p, std::vector<int64_t>& o, size_t) { return p.toInt64Array(o); });
}

// A view into the property's own storage is tried first; only when there is no array property, or
// viewDoubles declines, is the array decoded into storage.
ArrayRef<double> childDoublesView(const Node& element, std::string_view name, std::vector<double>& storage,
                                  size_t count) {
    if (const Node* rec = element.child(name)) {
        const Node* values = nullptr;
        ArrayRef<double> view;
        if (const Property* p = arrayProperty(*rec, values); p && p->viewDoubles(view, count))
            return view;
    }
    // SIZE_MAX means the whole array, any other count only its prefix.
    storage = count == SIZE_MAX ? childDoubles(element, name) : childDoublesPrefix(element, name, count);
    return storage;
}

ArrayRef<int32_t> childIntsView(const Node& element, std::string_view name, std::vector<int32_t>& storage) {
    if (const Node* rec = element.child(name)) {
        const Node* values = nullptr;
        ArrayRef<int32_t> view;
        if (const Property* p = arrayProperty(*rec, values); p && p->viewInt32s(view))
            return view;
    }
    storage = childInts(element, name);
    return storage;
}

// Counts without decoding: an array property reports its stored element count, and listed scalars
// are counted one by one.
size_t childArraySize(const Node& element, std::string_view name) {
    const Node* rec = element.child(name);
    if (!rec)
        return 0;
    const Node* values = nullptr;
    if (const Property* p = arrayProperty(*rec, values))
        return p->arraySize();
    size_t n = 0;
    for (const Property& v : values->properties) {
        if (!v.isNumber())
            return 0; // as arrayOf reads it: not an array
        ++n;
    }
    return n;
}

std::string childString(const Node& element, std::string_view name, std::string fallback) {
    const Node* rec = element.child(name);
    const Property* p = rec ? rec->property(0) : nullptr;
    // Only String and Raw properties count as text; a numeric first property gives the fallback
    // rather than being formatted.
    if (p && (p->type() == PropType::String || p->type() == PropType::Raw))
        return p->toString();
    return fallback;
}

double childNumber(const Node& element, std::string_view name, double fallback) {
    const Node* rec = element.child(name);
    const Property* p = rec ? rec->property(0) : nullptr;
    return p && p->isNumber() ? p->toDouble() : fallback;
}

int childInt(const Node& element, std::string_view name, int fallback) {
    const Node* rec = element.child(name);
    const Property* p = rec ? rec->property(0) : nullptr;
    if (!p || !p->isNumber())
        return fallback;
    // Saturates instead of wrapping: 5000000000 becomes 2147483647, and -5000000000 becomes
    // -2147483648.
    const int64_t v = p->toInt();
    return int(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace fbx
