#pragma once
// Binary FBX 7.x parser: one bounds-checked pass over a buffer into a document tree. Arrays stay
// views into the buffer (inflated on first use), so the buffer is shared with every array.

#include "FbxDocument.h"

namespace fbx {

class FbxBinaryReader {
public:
    // Deepest record nesting accepted; real files stay below ten.
    static constexpr int kMaxDepth = 64;
    // Compressed arrays draw from budget when they are inflated.
    FbxBinaryReader(std::shared_ptr<const std::vector<char>> buffer, std::shared_ptr<ArrayBudget> budget);

    // True when data starts with the binary FBX magic.
    static bool looksBinary(const char* data, size_t size);

    bool read(Node& root, uint32_t& version, Error& err);

private:
    bool parseRecord(size_t& pos, size_t limit, Node& parent, bool& isNull, int depth, Error& err);
    bool parseProperty(size_t& pos, size_t limit, Node& node, Error& err);
    bool fail(Error& err, uint64_t offset, std::string message) const;

    std::shared_ptr<const std::vector<char>> m_buffer;
    std::shared_ptr<ArrayBudget> m_budget;
    const char* m_data;
    size_t m_size;
    bool m_wide = false; // 64-bit record headers (7500 and later)
};

} // namespace fbx
