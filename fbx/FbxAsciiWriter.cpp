/*
 * Writes a node tree as ASCII FBX 7.x text into a byte vector. write checks the version, reserves
 * the size textBound estimates, prints the two comment lines and passes each top-level record to
 * writeNode. writeNode prints a name and its values, then its children one level deeper when the
 * node writes a block. writeValue prints one value and uses the FbxAsciiTypes rules to decide
 * whether a real number needs a decimal point to read back as real. If a give-up callback is set,
 * it is polled at each record and once per 4096 array values.
 */
#include "FbxAsciiWriter.h"

#include "FbxAsciiTypes.h"
#include "FbxPropertyAccess.h"
#include "LittleEndian.h"

#include <charconv>
#include <cstring>

namespace fbx {

namespace {

// writeNode fails once a record reaches this depth, which bounds the recursion; top-level records
// are depth 0.
constexpr int kMaxDepth = 64;
// Values of an array printed between two questions whether to give up: tens of kilobytes of text.
constexpr uint32_t kValuesPerAsk = 4096;

// Letters, digits, '_', '-' and '|' only, which keeps ':', spaces, quotes and braces of the
// grammar out of a record name.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '|';
}

// Shortest text that reads back as the same value; with forceReal, an integral value gets ".0"
// so that the reader sees a floating-point number.
template <typename T> size_t formatReal(char* buf, size_t size, T v, bool forceReal) {
    // to_chars without a precision gives the shortest text that reads back as the same value; the
    // n + 2 <= size guard keeps the suffix inside buf.
    auto r = std::to_chars(buf, buf + size, v);
    size_t n = size_t(r.ptr - buf);
    if (forceReal && n + 2 <= size) {
        // Only text made of digits and '-' gets the suffix: "2" becomes "2.0", while "0.5",
        // "1e+20" or "inf" are left as they are.
        bool plain = true;
        for (size_t k = 0; k < n; ++k)
            plain = plain && ((buf[k] >= '0' && buf[k] <= '9') || buf[k] == '-');
        if (plain) {
            buf[n++] = '.';
            buf[n++] = '0';
        }
    }
    return n;
}

std::string base64(const std::string& in) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t k = 0;
    for (; k + 2 < in.size(); k += 3) {
        const uint32_t v =
            uint32_t(uint8_t(in[k])) << 16 | uint32_t(uint8_t(in[k + 1])) << 8 | uint8_t(in[k + 2]);
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        out.push_back(alphabet[v & 63]);
    }
    // A one-byte tail gives two characters and "==", a two-byte tail three characters and "=",
    // e.g. "ab" becomes "YWI=".
    if (k < in.size()) {
        uint32_t v = uint32_t(uint8_t(in[k])) << 16;
        if (k + 1 < in.size())
            v |= uint32_t(uint8_t(in[k + 1])) << 8;
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(k + 1 < in.size() ? alphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::string quote(std::string_view s) {
    std::string out = "\"";
    // Only '"' is escaped; every other byte is copied as it is.
    for (char c : s) {
        if (c == '"')
            out += "&quot;";
        else
            out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// Room enough for the text of a record and everything below it: the longest text of each value.
// Made once, so that a long file is not copied over and over as it grows (one such copy of a large
// file would also keep a give-up waiting).
size_t textBound(const Node& node, size_t depth) {
    // Two spaces of indent per level, the name, and a few bytes for ": ", " {", "}" and newlines.
    size_t bound = 2 * depth + node.name.size() + 8;
    for (const Property& p : node.properties) {
        bound += 2;
        switch (p.type()) {
        case PropType::String:
            bound += 6 * p.toString().size() + 8; // every quote as "&quot;", a class name turned
            continue;
        case PropType::Raw:
            // Four base64 characters per three bytes; the extra 8 covers a padded tail and the
            // quotes.
            bound += p.toString().size() / 3 * 4 + 8;
            continue;
        default:
            break;
        }
        const ArrayData* a = isArrayType(p.type()) ? PropertyAccess::array(p) : nullptr;
        if (!a) {
            // A scalar of any other type gets 32 bytes, room for the longest integer or shortest
            // real text.
            bound += 32;
            continue;
        }
        size_t value = 2;
        switch (p.type()) {
        case PropType::DoubleArray:
            // Widest text of one value plus its comma: an Int32 is at most "-2147483648", 11
            // characters, and an Int64 at most 20. The default of 2 fits a BoolArray's single
            // digit and comma, and depth + 32 covers the "*N {", "a: " and closing lines.
            value = 27;
            break;
        case PropType::FloatArray:
            value = 18;
            break;
        case PropType::Int32Array:
            value = 12;
            break;
        case PropType::Int64Array:
            value = 21;
            break;
        default:
            break;
        }
        bound += depth + 32 + size_t(a->count) * value;
    }
    for (const auto& child : node.children)
        bound += textBound(*child, depth + 1);
    return bound;
}

} // namespace

// Returns true, with a message, only when a callback is set and asks to stop during the Records
// pass; every caller returns false at once.
bool FbxAsciiWriter::givenUp(Error& err) const {
    if (!m_giveUp || !m_giveUp(WritePass::Records))
        return false;
    err.message = "the write was given up";
    return true;
}

bool FbxAsciiWriter::write(const Node& root, std::vector<char>& out, Error& err) {
    // The header line splits the version into digits: 7400 prints as "; FBX 7.4.0 project file".
    if (m_version < 7000 || m_version > 7999) {
        err.message = "cannot write FBX version " + std::to_string(m_version) + " (7.x is written)";
        return false;
    }
    out.clear();
    // Reserved once from the estimate, so appends rarely reallocate the growing output.
    out.reserve(textBound(root, 0));
    m_out = &out;
    append("; FBX " + std::to_string(m_version / 1000) + "." + std::to_string(m_version / 100 % 10) + "." +
           std::to_string(m_version % 100) + " project file\n");
    append("; ----------------------------------------------------\n\n");
    // The root's own name and values are not written; its name only serves as the parent name of
    // the top-level records.
    for (const auto& child : root.children)
        if (!writeNode(*child, root.name, 0, false, err))
            return false;
    m_out = nullptr;
    return true;
}

bool FbxAsciiWriter::writeNode(const Node& node, const std::string& parentName, int depth, bool inHeader,
                               Error& err) {
    if (depth >= kMaxDepth) {
        err.message = "records nested deeper than " + std::to_string(kMaxDepth) + " levels";
        return false;
    }
    bool nameOk = !node.name.empty();
    for (char c : node.name)
        nameOk = nameOk && isNameChar(c);
    if (!nameOk) {
        err.message = "record name '" + node.name + "' cannot be written as ASCII FBX";
        return false;
    }
    // Polled once per record, before any of its text is appended.
    if (givenUp(err))
        return false;
    indent(depth);
    append(node.name);
    append(": ");
    // For a record that isHeaderVersion accepts inside the header block, every value is replaced
    // by the writer's own version as an Int32. The header therefore names the same version as the
    // first comment line.
    const Property version = Property::fromInt32(int32_t(m_version));
    const bool isVersion = inHeader && isHeaderVersion(node);
    for (size_t k = 0; k < node.properties.size(); ++k) {
        if (k)
            append(", ");
        if (!writeValue(node, isVersion ? version : node.properties[k], parentName, k, depth, err))
            return false;
    }
    if (node.writesBlock()) {
        // Only the direct children of a top-level FBXHeaderExtension count as header records;
        // their own children are passed false.
        const bool header = depth == 0 && node.name == "FBXHeaderExtension";
        append(" {\n");
        for (const auto& child : node.children)
            if (!writeNode(*child, node.name, depth + 1, header, err))
                return false;
        indent(depth);
        append("}");
    }
    // An array value ends in "} ", and the record line is closed here like any other.
    append("\n");
    return true;
}

bool FbxAsciiWriter::writeValue(const Node& node, const Property& p, const std::string& parentName,
                                size_t index, int depth, Error& err) {
    std::string_view pType;
    // For a P line the type name is its second value, and only when that value is a string;
    // elsewhere pType stays empty.
    if (node.name == "P" && node.properties.size() > 1 && node.properties[1].type() == PropType::String)
        pType = node.properties[1].toString();
    // Where the rules already make this slot Double, an integral real is written bare, e.g. 1;
    // elsewhere it becomes 1.0 so that the reader does not take it as an integer.
    const bool realSlot = asciiScalarSlot(parentName, node.name, index, pType) == AsciiSlot::Double;
    char buf[64];
    switch (p.type()) {
    // 0 and 1 print as F and T, and any other ASCII letter except T, F, Y and N prints as itself;
    // every other value prints as T.
    case PropType::Bool: {
        const int64_t v = PropertyAccess::rawInt(p);
        const char c = char(v);
        if (v == 0)
            append("F");
        else if (v == 1)
            append("T");
        else if (v < 128 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && c != 'T' && c != 'F' &&
                 c != 'Y' && c != 'N')
            append(std::string_view(&c, 1));
        else
            append("T");
        return true;
    }
    case PropType::Int16:
    // All three widths print as plain decimal text, so the text itself does not record the width.
    case PropType::Int32:
    case PropType::Int64:
        append(std::to_string(PropertyAccess::rawInt(p)));
        return true;
    case PropType::Float:
        // Formatted as a float, so the shortest text has float precision: 0.1f prints as 0.1
        // rather than 0.10000000149011612.
        append(std::string_view(
            buf, formatReal(buf, sizeof(buf), float(PropertyAccess::rawDouble(p)), !realSlot)));
        return true;
    case PropType::Double:
        append(std::string_view(buf, formatReal(buf, sizeof(buf), PropertyAccess::rawDouble(p), !realSlot)));
        return true;
    case PropType::String:
        append(quote(nameToAscii(p.toString())));
        return true;
    case PropType::Raw:
        append(quote(base64(p.toString())));
        return true;
    default:
        break;
    }
    // A missing array also fails here, then with an empty reason; the offset of the decode error
    // is passed on.
    const ArrayData* a = PropertyAccess::array(p);
    Error decodeErr;
    if (!a || !a->decode(&decodeErr)) {
        err.message = "array of '" + node.name + "' cannot be written: " + decodeErr.message;
        err.offset = decodeErr.offset;
        return false;
    }
    PropType known;
    // Arrays typed by name need no decimal point on their first value.
    const bool realByName = asciiArraySlot(node.name, known);
    // Layout of an array value with three values: "*3 {", then the indented line "a: 1,2,3", then
    // "} " at the record's indent.
    append("*" + std::to_string(a->count) + " {\n");
    indent(depth + 1);
    append("a: ");
    const char* d = a->data;
    for (uint32_t k = 0; k < a->count; ++k) {
        // A long array is text of megabytes: a give-up is heard within it.
        if (k % kValuesPerAsk == kValuesPerAsk - 1 && givenUp(err))
            return false;
        if (k)
            append(",");
        // One value with a decimal point is enough for the reader to take the array as real.
        const bool force = k == 0 && !realByName;
        size_t n = 0;
        switch (p.type()) {
        case PropType::DoubleArray: {
            // Values are stored little-endian and packed, 8 bytes each for Double and Int64 arrays
            // and 4 for Float and Int32.
            const double v = LittleEndian::load<double>(d + size_t(k) * 8);
            n = formatReal(buf, sizeof(buf), v, force);
            break;
        }
        case PropType::FloatArray: {
            const float v = LittleEndian::load<float>(d + size_t(k) * 4);
            n = formatReal(buf, sizeof(buf), v, force);
            break;
        }
        case PropType::Int32Array: {
            const int32_t v = LittleEndian::load<int32_t>(d + size_t(k) * 4);
            n = size_t(std::to_chars(buf, buf + sizeof(buf), v).ptr - buf);
            break;
        }
        case PropType::Int64Array: {
            const int64_t v = LittleEndian::load<int64_t>(d + size_t(k) * 8);
            n = size_t(std::to_chars(buf, buf + sizeof(buf), v).ptr - buf);
            break;
        }
        default: // BoolArray
            // One byte per value, and any nonzero byte prints as 1.
            buf[0] = d[k] ? '1' : '0';
            n = 1;
            break;
        }
        append(std::string_view(buf, n));
    }
    append("\n");
    indent(depth);
    // The trailing space is followed by ", " when another value comes, or by the record's newline.
    append("} ");
    return true;
}

} // namespace fbx
