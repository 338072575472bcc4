#pragma once
// Binary FBX writer: header magic, records with their end offsets, null records closing nested
// lists, zlib-compressed larger arrays, and the closing footer.

#include "FbxDocument.h"

#include <unordered_map>
#include <utility>
#include <vector>

namespace fbx {

class FbxBinaryWriter {
public:
    // Arrays of at least this many bytes are compressed (when that makes them smaller).
    static constexpr size_t kCompressFrom = 128;

    explicit FbxBinaryWriter(uint32_t version, WriteGiveUp giveUp = {})
        : m_version(version), m_wide(version >= 7500), m_giveUp(std::move(giveUp)) {}
    bool write(const Node& root, std::vector<char>& out, Error& err);

private:
    // Compresses the document's larger arrays on the thread's cores, and returns an upper bound
    // of the file's size; false in given when the write was given up meanwhile.
    size_t packArrays(const Node& root, bool& given);
    bool givenUp(WritePass pass, Error& err) const;
    bool writeNode(const Node& node, std::vector<char>& out, int depth, bool inHeader, Error& err);
    bool writeProperty(const Node& node, const Property& p, std::vector<char>& out, Error& err);
    void writeNull(std::vector<char>& out) const;

    uint32_t m_version;
    bool m_wide;
    WriteGiveUp m_giveUp;
    // Arrays compressed ahead of the writing pass; empty where compressing does not make them smaller.
    std::unordered_map<const ArrayData*, std::vector<char>> m_packed;
};

} // namespace fbx
