// Fuzzes the FBX document reader (binary and ASCII). The input is read from an exact-size copy so
// that any over-read shows; after a successful read every array is decoded, and a binary file
// whose arrays are sound must write and read back to the same bytes.

#include "FbxDocument.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

bool decodeAll(const fbx::Node& n) {
    bool ok = true;
    for (const fbx::Property& p : n.properties) {
        if (!p.isArray())
            continue;
        std::vector<double> v;
        fbx::Error err;
        if (p.toDoubleArray(v, &err)) {
            if (v.size() != p.arraySize())
                std::abort();
        } else {
            if (err.message.empty())
                std::abort();
            ok = false;
        }
    }
    for (const auto& c : n.children)
        ok = decodeAll(*c) && ok;
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fbx::Document doc;
    fbx::Error err;
    if (!doc.readMemory(reinterpret_cast<const char*>(data), size, err)) {
        if (err.message.empty())
            std::abort();
        return 0;
    }
    const bool sound = decodeAll(doc.root());
    std::vector<char> text;
    (void)doc.writeMemory(text, fbx::Format::Ascii, err);
    if (doc.sourceFormat() != fbx::Format::Binary)
        return 0;
    std::vector<char> once;
    if (doc.writeMemory(once, fbx::Format::Binary, err, doc.version()) != sound)
        std::abort();
    if (!sound)
        return 0;
    fbx::Document back;
    std::vector<char> twice;
    if (!back.readMemory(once, err) || !back.writeMemory(twice, fbx::Format::Binary, err, back.version()) ||
        once != twice)
        std::abort();
    return 0;
}
