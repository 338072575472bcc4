#pragma once
// Binary FBX 7.x parser: one bounds-checked pass over a buffer into a document tree. Arrays stay
// views into the buffer (inflated on first use), so the buffer is shared with every array.

#include "FbxDocument.h"

#include <functional>

namespace fbx {

struct ArrayData;

class FbxBinaryReader {
public:
    // Deepest record nesting accepted; real files stay below ten.
    static constexpr int kMaxDepth = 64;
    // Compressed arrays draw from budget when they are inflated.
    FbxBinaryReader(std::shared_ptr<const char> buffer, size_t size, std::shared_ptr<ArrayBudget> budget);

    // True when data starts with the binary FBX magic.
    static bool looksBinary(const char* data, size_t size);

    bool read(Node& root, uint32_t& version, Error& err);
    // What was read although malformed; filled by read().
    const std::vector<Error>& warnings() const { return m_warnings; }
    // Called with each compressed array as soon as its record is parsed, before the rest of the
    // file is (to start inflating it early); the array is complete and never changes but by
    // its own decoding. True when the hook took it (it is then not listed below).
    void onCompressedArray(std::function<bool(const std::shared_ptr<const ArrayData>&)> hook) {
        m_onCompressed = std::move(hook);
    }

    // Every compressed array read that the hook did not take, in file order; filled by read().
    std::vector<std::weak_ptr<const ArrayData>>& compressedArrays() { return m_compressed; }

private:
    // Appends the record at pos to siblings (nothing for a null record, which sets isNull).
    bool parseRecord(size_t& pos, size_t limit, std::vector<std::unique_ptr<Node>>& siblings, bool& isNull,
                     int depth, Error& err);
    // recordName views the record's name in the buffer, for the arrays to name in errors.
    bool parseProperty(size_t& pos, size_t limit, Node& node, std::string_view recordName, Error& err);
    bool fail(Error& err, uint64_t offset, std::string message) const;

    std::shared_ptr<const char> m_buffer;
    std::shared_ptr<ArrayBudget> m_budget;
    const char* m_data;
    size_t m_size;
    bool m_wide = false; // 64-bit record headers (7500 and later)
    std::vector<Error> m_warnings;
    // Per nesting depth (sized once, so that the lists never move), the children of the record
    // being read there; on the heap, since they are reused rather than kept.
    std::vector<std::vector<std::unique_ptr<Node>>> m_scratch;
    std::function<bool(const std::shared_ptr<const ArrayData>&)> m_onCompressed;
    std::vector<std::weak_ptr<const ArrayData>> m_compressed;
    // Nested lists that end at their record's end offset without a null record.
    uint64_t m_unclosedLists = 0;
    uint64_t m_firstUnclosedAt = 0;
    std::string m_firstUnclosedName;
};

} // namespace fbx
