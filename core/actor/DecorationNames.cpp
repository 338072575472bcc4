/*
 * Builds the per-actor scene labels by writing a skeleton's address in hexadecimal followed by a
 * suffix.
 */
#include "DecorationNames.h"

#include <cstdint>
#include <cstdio>

namespace {
std::string addressName(const osg::Node* skeleton, const char* suffix) {
    // This holds every hex digit of a pointer, plus the longest suffix ("gravity") and the
    // terminator.
    char text[2 * sizeof(uintptr_t) + 16];
    std::snprintf(text, sizeof text, "%-jx%s", static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(skeleton)),
                  suffix);
    return text;
}
} // namespace

namespace DecorationNames {
std::string track(const osg::Node* skeleton) {
    return addressName(skeleton, "track");
}
std::string gravity(const osg::Node* skeleton) {
    return addressName(skeleton, "gravity");
}
} // namespace DecorationNames
