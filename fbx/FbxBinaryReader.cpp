/*
 * Parses a binary FBX 7.x buffer into a Node tree in one recursive, bounds-checked pass. read
 * checks the magic and version, picks narrow or wide record headers, and calls parseRecord on
 * top-level records until the closing null record. parseRecord validates each record's end offset
 * against its parent's limit, calls parseProperty once per declared property, and recurses into
 * any nested list using a per-depth scratch list. parseProperty decodes one type code and appends
 * a scalar, text or array property. Arrays stay views into the shared buffer, and compressed ones
 * go to the hook or a weak list. Every error goes through fail with a byte offset, while unclosed
 * nested lists become one warning.
 */
#include "FbxBinaryReader.h"

#include "FbxPropertyAccess.h"
#include "LittleEndian.h"

#include <cstdio>
#include <cstring>

namespace fbx {

namespace {

// looksBinary compares only the first 20 bytes; read checks the three bytes after them separately,
// so a file with the text but damaged bytes gets its own message.
constexpr char kMagic[] = "Kaydara FBX Binary  "; // followed by 0x00 0x1A 0x00
constexpr size_t kMagicSize = 23;
// The 23 magic bytes are followed by a four-byte version at byte 23, so the first record starts at
// byte 27.
constexpr size_t kHeaderSize = 27; // magic + uint32 version
// Deflate cannot expand data by more than about 1032 to 1; anything claiming more is a lie
// about the element count and is refused before anything is allocated.
constexpr uint64_t kMaxInflateRatio = 1040;

template <typename T> T load(const char* p) {
    return LittleEndian::load<T>(p);
}

// Names a type code for messages: printable codes are quoted, as 'Z', and others are shown in hex,
// as 0x01. The 8-byte buffer fits those four characters and the terminator.
std::string typeText(char c) {
    if (c >= 0x20 && c < 0x7f)
        return std::string("'") + c + "'";
    char buf[8];
    std::snprintf(buf, sizeof(buf), "0x%02x", unsigned(static_cast<unsigned char>(c)));
    return buf;
}

} // namespace

// m_scratch gets one list per allowed depth up front; parseRecord indexes it by a depth it has
// already checked to be below kMaxDepth.
FbxBinaryReader::FbxBinaryReader(std::shared_ptr<const char> buffer, size_t size,
                                 std::shared_ptr<ArrayBudget> budget)
    : m_buffer(std::move(buffer)), m_budget(std::move(budget)), m_data(m_buffer.get()), m_size(size),
      m_scratch(kMaxDepth) {}

// Needs only 20 bytes, so a file cut short in the rest of the header still counts as binary, and
// read then reports the truncation.
bool FbxBinaryReader::looksBinary(const char* data, size_t size) {
    return size >= 20 && std::memcmp(data, kMagic, 20) == 0;
}

bool FbxBinaryReader::fail(Error& err, uint64_t offset, std::string message) const {
    err.message = std::move(message);
    err.offset = offset;
    return false;
}

bool FbxBinaryReader::read(Node& root, uint32_t& version, Error& err) {
    if (!looksBinary(m_data, m_size))
        return fail(err, 0, "not a binary FBX file");
    if (m_size < kHeaderSize)
        return fail(err, m_size, "binary FBX header is truncated");
    if (m_data[20] != 0 || m_data[21] != 0x1a || m_data[22] != 0)
        return fail(err, 20, "binary FBX magic is damaged");
    version = load<uint32_t>(m_data + kMagicSize);
    // Only versions 7000 through 7999 are read; from 7500 on, the three record header fields are
    // 64-bit.
    if (version < 7000 || version > 7999)
        return fail(err, kMagicSize, "unsupported FBX version " + std::to_string(version) + " (7.x is read)");
    m_wide = version >= 7500;

    // Thousands of records: carved from shared blocks rather than allocated one by one.
    NodePool pool;
    // pos only moves forward and stays at or below m_size, since each record sets it to an end
    // offset that was checked against the limit.
    size_t pos = kHeaderSize;
    std::vector<std::unique_ptr<Node>> top;
    for (;;) {
        bool isNull = false;
        if (!parseRecord(pos, m_size, top, isNull, 0, err))
            return false;
        if (isNull)
            break;
    }
    // Children move into root only after every top-level record parsed, so a failed read leaves
    // root unchanged.
    root.children.reserve(top.size());
    for (std::unique_ptr<Node>& n : top)
        root.children.push_back(std::move(n));
    // What follows the closing null record is the footer; nothing in it is needed.
    if (m_unclosedLists) {
        // Other readers refuse such files; ours reads them, since every end offset still bounds
        // its record, but says so.
        m_warnings.push_back({"malformed binary FBX, read anyway: nested record lists without their "
                              "closing null record: " +
                                  std::to_string(m_unclosedLists) + ", the first in '" + m_firstUnclosedName +
                                  "' at byte " + std::to_string(m_firstUnclosedAt),
                              m_firstUnclosedAt});
    }
    return true;
}

bool FbxBinaryReader::parseRecord(size_t& pos, size_t limit, std::vector<std::unique_ptr<Node>>& siblings,
                                  bool& isNull, int depth, Error& err) {
    // Three 4-byte fields plus the name-length byte make 13; with 8-byte fields, 25.
    const size_t headerSize = m_wide ? 25 : 13;
    const size_t start = pos;
    // limit is the file size at top level and the parent's end offset below; that picks which
    // message is given.
    if (limit - pos < headerSize) {
        if (limit == m_size)
            return fail(err, start, "file ends inside a record header (truncated file?)");
        return fail(err, start, "record header runs past the end of its parent record");
    }
    uint64_t endOffset, numProps, propLen;
    if (m_wide) {
        endOffset = load<uint64_t>(m_data + pos);
        numProps = load<uint64_t>(m_data + pos + 8);
        propLen = load<uint64_t>(m_data + pos + 16);
    } else {
        endOffset = load<uint32_t>(m_data + pos);
        numProps = load<uint32_t>(m_data + pos + 4);
        propLen = load<uint32_t>(m_data + pos + 8);
    }
    const uint8_t nameLen = uint8_t(m_data[pos + headerSize - 1]);
    // An all-zero header is the null record that closes a list; a zero end offset with any other
    // field set is refused rather than taken as a close.
    if (endOffset == 0) {
        if (numProps != 0 || propLen != 0 || nameLen != 0)
            return fail(err, start, "malformed null record");
        isNull = true;
        pos += headerSize;
        return true;
    }
    if (depth >= kMaxDepth)
        return fail(err, start, "records nested deeper than " + std::to_string(kMaxDepth) + " levels");
    const uint64_t bodyStart = start + headerSize;
    // Each subtraction follows a check that its result is not negative, so none wraps. For
    // example, a 13-byte header at 100 with a 5-byte name and 20 property bytes needs an end
    // offset from 138 up to limit.
    if (endOffset > limit || endOffset < bodyStart || endOffset - bodyStart < nameLen ||
        endOffset - bodyStart - nameLen < propLen) {
        return fail(err, start,
                    "record end offset " + std::to_string(endOffset) + " is out of range (" +
                        std::to_string(bodyStart) + ".." + std::to_string(limit) + ")");
    }
    // Every property takes at least two bytes.
    if (numProps > propLen / 2)
        return fail(err, start,
                    "record declares " + std::to_string(numProps) + " properties in " +
                        std::to_string(propLen) + " bytes");

    // The node joins siblings before its contents are parsed, so whatever was read stays in the
    // tree even when parsing stops partway.
    siblings.push_back(std::make_unique<Node>(std::string(m_data + bodyStart, nameLen)));
    Node& node = *siblings.back();
    size_t p = bodyStart + nameLen;
    const size_t propEnd = p + propLen;
    // This is bounded by the count check above: 7 property bytes allow at most 3 properties, so a
    // false count cannot make this reserve huge.
    node.properties.reserve(size_t(numProps));
    // propEnd limits each property, so none can read into the nested list or the next record.
    for (uint64_t k = 0; k < numProps; ++k)
        if (!parseProperty(p, propEnd, node, std::string_view(m_data + bodyStart, nameLen), err))
            return false;
    // The properties must fill exactly propLen bytes; any left over would otherwise be misread as
    // nested records.
    if (p != propEnd)
        return fail(err, p,
                    "properties of '" + node.name + "' end at " + std::to_string(p) + ", not at " +
                        std::to_string(propEnd));

    // Room after the properties holds a nested list, which may be no more than its null record.
    node.hasBlock = p < endOffset;
    // A record with no bytes after its properties has no list and counts as closed.
    bool closed = !node.hasBlock;
    if (node.hasBlock) {
        // The children gather in this depth's scratch list and move into one exactly sized list,
        // rather than growing the node's own list a step at a time.
        std::vector<std::unique_ptr<Node>>& children = m_scratch[size_t(depth)];
        // Every record at this depth shares this list, so it is cleared first; deeper records use
        // the next depth's list, so recursion never touches it.
        children.clear();
        bool ok = true;
        // Children are read until a null record or the end offset. A list that reaches its end
        // offset without a null record is still kept and counted below.
        while (p < endOffset) {
            bool childNull = false;
            if (!parseRecord(p, endOffset, children, childNull, depth + 1, err)) {
                ok = false;
                break;
            }
            if (childNull) {
                closed = true;
                break;
            }
        }
        // Children are moved out even when a child failed, so the scratch list is empty for the
        // next record at this depth.
        node.children.reserve(children.size());
        for (std::unique_ptr<Node>& c : children)
            node.children.push_back(std::move(c));
        children.clear();
        if (!ok)
            return false;
    }
    // Only the first unclosed list's offset and name are kept for the warning; later ones only
    // raise the count.
    if (!closed && m_unclosedLists++ == 0) {
        m_firstUnclosedAt = start;
        m_firstUnclosedName = node.name;
    }
    // A null record that comes before the end offset leaves p short of it, and that is refused.
    if (p != endOffset)
        return fail(err, p,
                    "nested records of '" + node.name + "' end at " + std::to_string(p) +
                        ", not at its end offset " + std::to_string(endOffset));
    // The caller continues right after this record's declared end.
    pos = endOffset;
    return true;
}

bool FbxBinaryReader::parseProperty(size_t& pos, size_t limit, Node& node, std::string_view recordName,
                                    Error& err) {
    const size_t start = pos;
    // A declared count larger than the properties present runs into the limit here.
    if (pos >= limit)
        return fail(err, start, "property list of '" + node.name + "' is shorter than its count");
    // left counts the bytes after the type code; need compares against it, so no fixed-size read
    // passes limit.
    const char type = m_data[pos++];
    const size_t left = limit - pos;
    auto need = [&](size_t n) {
        if (left >= n)
            return true;
        fail(err, start, "property " + typeText(type) + " of '" + node.name + "' runs past its record");
        return false;
    };
    switch (type) {
    case 'Y':
        if (!need(2))
            return false;
        PropertyAccess::appendInteger(node.properties, PropType::Int16, load<int16_t>(m_data + pos));
        pos += 2;
        return true;
    case 'C':
        if (!need(1))
            return false;
        // The byte is kept as read, so values other than 0 and 1 survive.
        PropertyAccess::appendInteger(node.properties, PropType::Bool, uint8_t(m_data[pos]));
        pos += 1;
        return true;
    case 'I':
        if (!need(4))
            return false;
        PropertyAccess::appendInteger(node.properties, PropType::Int32, load<int32_t>(m_data + pos));
        pos += 4;
        return true;
    case 'F':
        if (!need(4))
            return false;
        PropertyAccess::appendReal(node.properties, PropType::Float, load<float>(m_data + pos));
        pos += 4;
        return true;
    case 'D':
        if (!need(8))
            return false;
        PropertyAccess::appendReal(node.properties, PropType::Double, load<double>(m_data + pos));
        pos += 8;
        return true;
    case 'L':
        if (!need(8))
            return false;
        PropertyAccess::appendInteger(node.properties, PropType::Int64, load<int64_t>(m_data + pos));
        pos += 8;
        return true;
    case 'S':
    case 'R': {
        // The layout is four length bytes, then len bytes. left - 4 cannot wrap once need(4)
        // passed, and comparing there avoids adding len to pos.
        if (!need(4))
            return false;
        const uint32_t len = load<uint32_t>(m_data + pos);
        if (left - 4 < len)
            return fail(err, start,
                        std::string(type == 'S' ? "string" : "raw data") + " of " + std::to_string(len) +
                            " bytes in '" + node.name + "' runs past its record");
        PropertyAccess::appendText(node.properties, type == 'S' ? PropType::String : PropType::Raw,
                                   m_data + pos + 4, len);
        pos += 4 + size_t(len);
        return true;
    }
    case 'f':
    case 'd':
    case 'l':
    case 'i':
    case 'b': {
        // The array head is three four-byte fields: element count, encoding (0 raw, 1 compressed)
        // and stored byte length.
        if (!need(12))
            return false;
        // The cast takes the type code itself as the PropType value, as the writer's char(t) also
        // does.
        const PropType at = PropType(type);
        const uint32_t count = load<uint32_t>(m_data + pos);
        const uint32_t encoding = load<uint32_t>(m_data + pos + 4);
        const uint32_t stored = load<uint32_t>(m_data + pos + 8);
        // This is checked first, so the stored bytes are known to lie inside the record.
        if (left - 12 < stored)
            return fail(err, start,
                        "array of " + std::to_string(stored) + " bytes in '" + node.name +
                            "' runs past its record");
        // The product is 64-bit, so it cannot wrap. Raw arrays must match exactly: 3 doubles need
        // 24 stored bytes. For compressed arrays, 10 stored bytes allow at most 10 × 1040 + 64 =
        // 10464, so 2000 doubles (16000 bytes) are refused.
        const uint64_t bytes = uint64_t(count) * arrayElementSize(at);
        if (encoding == 0) {
            if (bytes != stored)
                return fail(err, start,
                            "array of " + std::to_string(count) + " elements in '" + node.name + "' stores " +
                                std::to_string(stored) + " bytes");
        } else if (encoding == 1) {
            // The size itself is the budget's to refuse, when the array is read.
            if (bytes > uint64_t(stored) * kMaxInflateRatio + 64)
                return fail(err, start,
                            "compressed array in '" + node.name + "' claims " + std::to_string(count) +
                                " elements from " + std::to_string(stored) + " bytes");
        } else {
            // Only encodings 0 and 1 are read.
            return fail(err, start,
                        "array in '" + node.name + "' has unknown encoding " + std::to_string(encoding));
        }
        // The property views the stored bytes in the buffer, which its copy of m_buffer keeps
        // alive. start and recordName are kept for its later errors, and m_budget is drawn on when
        // it inflates.
        node.properties.push_back(PropertyAccess::makeBufferArray(
            at, count, encoding, m_buffer, m_data + pos + 12, stored, start, recordName, m_budget));
        if (encoding == 1) {
            // The array is offered to the hook first. When there is no hook or it declines, only a
            // weak reference is listed, so the list does not keep the array alive.
            std::shared_ptr<const ArrayData> a = PropertyAccess::sharedArray(node.properties.back());
            if (!m_onCompressed || !m_onCompressed(a))
                m_compressed.emplace_back(std::move(a));
        }
        pos += 12 + size_t(stored);
        return true;
    }
    default:
        return fail(err, start, "unknown property type " + typeText(type) + " in '" + node.name + "'");
    }
}

} // namespace fbx
