#pragma once
// ASCII FBX 7.x parser: the text grammar (";" comments, "Name: values { children }", "*N { a: ... }"
// arrays, quoted strings, numbers, bare tokens such as T/Y/W) read in one pass into the same tree
// a binary file gives. Errors carry the line number.

#include "FbxDocument.h"

namespace fbx {

class FbxAsciiReader {
public:
    static constexpr int kMaxDepth = 64;
    static constexpr uint64_t kMaxArrayElements = uint64_t(1) << 28;

    FbxAsciiReader(const char* data, size_t size);
    bool read(Node& root, uint32_t& version, Error& err);

private:
    struct Value;
    bool parseNodes(Node& parent, int depth, Error& err);
    bool parseValues(Node& node, const std::string& parentName, int depth, Error& err);
    bool parseArray(Node& node, Property& out, Error& err);
    bool parseNumberToken(std::string_view tok, bool& isInt, int64_t& i, double& d) const;
    std::string_view numberToken();
    void skipSpace(bool newlines);
    bool atLineEnd() const;
    bool fail(Error& err, std::string message) const;

    const char* m_p;
    const char* m_end;
    uint64_t m_line = 1;
};

} // namespace fbx
