#pragma once
// ASCII FBX writer. Values are printed so that FbxAsciiReader gives each one back the type it has
// in the tree wherever ASCII FBX can tell types apart (see FbxAsciiTypes.h).

#include "FbxDocument.h"

#include <utility>

namespace fbx {

class FbxAsciiWriter {
public:
    explicit FbxAsciiWriter(uint32_t version, WriteGiveUp giveUp = {})
        : m_version(version), m_giveUp(std::move(giveUp)) {}
    bool write(const Node& root, std::vector<char>& out, Error& err);

private:
    bool writeNode(const Node& node, const std::string& parentName, int depth, bool inHeader, Error& err);
    bool writeValue(const Node& node, const Property& p, const std::string& parentName, size_t index,
                    int depth, Error& err);
    void append(std::string_view s) { m_out->insert(m_out->end(), s.begin(), s.end()); }
    void indent(int depth) { m_out->insert(m_out->end(), size_t(depth), '\t'); }

    bool givenUp(Error& err) const;

    uint32_t m_version;
    WriteGiveUp m_giveUp;
    std::vector<char>* m_out = nullptr;
};

} // namespace fbx
