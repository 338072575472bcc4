#include "FbxObject.h"

namespace fbx {

Object::Object(Scene& scene, Node* element, int64_t id, std::string name, std::string subclass)
    : m_scene(&scene), m_element(element), m_id(id), m_name(std::move(name)),
      m_subclass(std::move(subclass)) {}

Object::~Object() = default;

namespace {
// The array of a record: binary files hold it as the record's first property, ASCII files as
// "a: ..." below it (one array property, or the values one by one).
template <class T, class Conv> std::vector<T> arrayOf(const Node& element, std::string_view name, Conv conv) {
    std::vector<T> out;
    const Node* rec = element.child(name);
    if (!rec)
        return out;
    const Property* p = rec->property(0);
    if (p && p->isArray()) {
        if (!conv(*p, out))
            out.clear();
        return out;
    }
    const Node* a = rec->child("a");
    const Node* src = a ? a : rec;
    if (a && a->property(0) && a->property(0)->isArray()) {
        if (!conv(*a->property(0), out))
            out.clear();
        return out;
    }
    out.reserve(src->properties.size());
    for (const Property& v : src->properties) {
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
    return arrayOf<double>(element, name,
                           [](const Property& p, std::vector<double>& o) { return p.toDoubleArray(o); });
}
std::vector<float> childFloats(const Node& element, std::string_view name) {
    return arrayOf<float>(element, name,
                          [](const Property& p, std::vector<float>& o) { return p.toFloatArray(o); });
}
std::vector<int32_t> childInts(const Node& element, std::string_view name) {
    return arrayOf<int32_t>(element, name,
                            [](const Property& p, std::vector<int32_t>& o) { return p.toInt32Array(o); });
}
std::vector<int64_t> childInt64s(const Node& element, std::string_view name) {
    return arrayOf<int64_t>(element, name,
                            [](const Property& p, std::vector<int64_t>& o) { return p.toInt64Array(o); });
}

std::string childString(const Node& element, std::string_view name, std::string fallback) {
    const Node* rec = element.child(name);
    const Property* p = rec ? rec->property(0) : nullptr;
    if (p && (p->type() == PropType::String || p->type() == PropType::Raw))
        return p->toString();
    return fallback;
}

double childNumber(const Node& element, std::string_view name, double fallback) {
    const Node* rec = element.child(name);
    const Property* p = rec ? rec->property(0) : nullptr;
    return p && p->isNumber() ? p->toDouble() : fallback;
}

} // namespace fbx
