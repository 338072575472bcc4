/*
 * Parses the text form of FBX into a tree of Node records. read checks the first line and the
 * version; parseNodes reads names and blocks; parseValues reads each record's comma-separated
 * values; and parseArray reads "*count { a: ... }" arrays. All of them share one cursor, m_p, and
 * one line counter, m_line, which only move forward. Errors return through fail, which prefixes
 * the line number. Values are parsed loosely first and then given the property types that the
 * record and parent names call for.
 */
#include "FbxAsciiReader.h"

#include "FbxAsciiTypes.h"
#include "FbxPropertyAccess.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace fbx {

namespace {

// Characters of record names and bare words; '-' and '|' let names such as d|X stand unquoted.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '|';
}

bool isNumberStart(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
}

// Ends a number token; ';' is included because a comment may follow a number directly.
bool isDelimiter(char c) {
    return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '{' || c == '}' || c == ';';
}

// Used in error messages: printable ASCII appears in quotes, anything else as its hex byte, so a
// tab shows as byte 0x09.
std::string describeChar(const char* p, const char* end) {
    if (p >= end)
        return "the end of the file";
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c < 0x7f)
        return std::string("'") + char(c) + "'";
    char buf[16];
    std::snprintf(buf, sizeof(buf), "byte 0x%02x", unsigned(c));
    return buf;
}

bool fitsInt32(int64_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// Text holds '"' as "&quot;" inside strings.
std::string unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t k = 0; k < s.size(); ++k) {
        // compare past the end of s compares fewer characters and fails, so a trailing partial
        // entity is copied unchanged.
        if (s[k] == '&' && s.compare(k, 6, "&quot;") == 0) {
            out.push_back('"');
            k += 5;
        } else {
            out.push_back(s[k]);
        }
    }
    return out;
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Embedded media ("Content") is base64 text in ASCII files.
bool decodeBase64(std::string_view in, std::string& out) {
    out.clear();
    uint32_t acc = 0;
    int bits = 0;
    size_t pad = 0;
    for (char c : in) {
        if (c == '=') {
            ++pad;
            continue;
        }
        if (c == '\n' || c == '\r' || c == ' ' || c == '\t')
            continue;
        const int v = base64Value(c);
        // A character outside the alphabet, or any data after padding, rejects the whole string.
        // Whitespace is ignored anywhere.
        if (v < 0 || pad)
            return false;
        // Six bits are added at a time and each full byte is emitted from the top of the remaining
        // bits, so four characters yield three bytes. Bits shifted out of acc are no longer
        // needed.
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((acc >> bits) & 0xff));
        }
    }
    // Leftover bits fewer than eight are dropped; more than two '=' fail.
    return pad <= 2;
}

} // namespace

// One value as read, before typing: Bare is an unquoted word, and Array already holds the finished
// array property.
struct FbxAsciiReader::Value {
    enum Kind { Int, Real, Str, Bare, Array } kind = Int;
    int64_t i = 0;
    double d = 0;
    std::string s;
    Property array;
};

FbxAsciiReader::FbxAsciiReader(const char* data, size_t size) : m_p(data), m_end(data + size) {}

// err.offset carries the line number here, not a byte offset.
bool FbxAsciiReader::fail(Error& err, std::string message) const {
    err.message = "line " + std::to_string(m_line) + ": " + message;
    err.offset = m_line;
    return false;
}

// With newlines false, it stops at a line end so that a record's values stay on its own line; only
// newline mode counts lines. In both modes, ';' comments are skipped up to the newline.
void FbxAsciiReader::skipSpace(bool newlines) {
    while (m_p < m_end) {
        const char c = *m_p;
        if (c == ' ' || c == '\t' || c == '\r') {
            ++m_p;
        } else if (c == '\n') {
            if (!newlines)
                return;
            ++m_line;
            ++m_p;
        } else if (c == ';') {
            // Stops at the newline rather than past it, so the next round either counts it or
            // stops there.
            const void* nl = std::memchr(m_p, '\n', size_t(m_end - m_p));
            m_p = nl ? static_cast<const char*>(nl) : m_end;
        } else {
            return;
        }
    }
}

bool FbxAsciiReader::atLineEnd() const {
    return m_p == m_end || *m_p == '\n';
}

// Takes everything up to the next delimiter, so a token such as 1.#INF stays whole for
// parseNumberToken to judge.
std::string_view FbxAsciiReader::numberToken() {
    const char* s = m_p;
    while (m_p < m_end && !isDelimiter(*m_p))
        ++m_p;
    return std::string_view(s, size_t(m_p - s));
}

// Tries an integer first, so 42 is Int while 42.0 and 1e3 are Real. An integer too large for 64
// bits falls through to the double parse. A leading '+' is removed because from_chars does not
// accept it.
bool FbxAsciiReader::parseNumberToken(std::string_view tok, bool& isInt, int64_t& i, double& d) const {
    if (tok.empty())
        return false;
    std::string_view body = tok;
    if (body[0] == '+')
        body.remove_prefix(1);
    if (body.empty())
        return false;
    const char* b = body.data();
    const char* e = b + body.size();
    {
        auto r = std::from_chars(b, e, i);
        if (r.ec == std::errc() && r.ptr == e) {
            isInt = true;
            return true;
        }
    }
    isInt = false;
    auto r = std::from_chars(b, e, d);
    if (r.ec == std::errc() && r.ptr == e)
        return true;
    // Example: 1e400 gives +infinity and -1e-400 gives -0.0, chosen by the sign and by a '-' after
    // the exponent letter.
    if (r.ec == std::errc::result_out_of_range && r.ptr == e) {
        // Beyond double range: the value rounds to an infinity or to zero.
        const bool neg = body[0] == '-';
        const size_t ePos = body.find_first_of("eE");
        const bool tiny = ePos != std::string_view::npos && ePos + 1 < body.size() && body[ePos + 1] == '-';
        d = tiny ? (neg ? -0.0 : 0.0)
                 : (neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
        return true;
    }
    // Windows-style special values as some exporters print them.
    const bool neg = body[0] == '-';
    std::string_view mag = neg ? body.substr(1) : body;
    if (mag == "1.#INF" || mag == "1.#INF00") {
        d = neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    if (mag == "1.#IND" || mag == "1.#QNAN" || mag == "1.#IND00" || mag == "1.#QNAN0") {
        d = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    return false;
}

bool FbxAsciiReader::read(Node& root, uint32_t& version, Error& err) {
    NodePool pool; // records carved from shared blocks (see Node::operator new)
    // Skips a UTF-8 byte order mark.
    if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
        m_p += 3;
    // Recognise the file from its first line: the "; FBX x.y.z project file" comment or the
    // header record itself.
    const char* s = m_p;
    while (s < m_end && (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n'))
        ++s;
    uint32_t commentVersion = 0;
    bool recognised = false;
    if (s < m_end && *s == ';') {
        const char* nl = static_cast<const char*>(std::memchr(s, '\n', size_t(m_end - s)));
        std::string_view first(s, size_t((nl ? nl : m_end) - s));
        const size_t at = first.find("FBX ");
        if (at != std::string_view::npos) {
            recognised = true;
            int major = 0, minor = 0, patch = 0;
            std::string text(first.substr(at + 4));
            // The version is major*1000 + minor*100 + patch, so 7.4.0 or 7.4 gives 7400. Parts out
            // of range leave commentVersion at 0.
            if (std::sscanf(text.c_str(), "%d.%d.%d", &major, &minor, &patch) >= 2 && major >= 0 &&
                major < 100 && minor >= 0 && minor < 10 && patch >= 0 && patch < 100)
                commentVersion = uint32_t(major * 1000 + minor * 100 + patch);
        }
    } else {
        // Without the comment, the file must begin with the header record, whose name must not run
        // on into a longer name.
        constexpr std::string_view header = "FBXHeaderExtension";
        recognised = size_t(m_end - s) > header.size() && std::string_view(s, header.size()) == header &&
                     !isNameChar(s[header.size()]);
    }
    if (!recognised) {
        err.message = "not an FBX file";
        err.offset = 0;
        return false;
    }

    if (!parseNodes(root, 0, err))
        return false;

    version = commentVersion;
    // A numeric FBXVersion in the header overrides the comment's version, clamped into the uint32
    // range.
    if (const Node* h = root.child("FBXHeaderExtension"))
        if (const Node* v = h->child("FBXVersion"))
            if (const Property* p = v->property(0); p && p->isNumber())
                version = uint32_t(std::clamp<int64_t>(p->toInt(), 0, std::numeric_limits<uint32_t>::max()));
    // Only 7000 to 7999 are accepted. A file with neither a comment version nor an FBXVersion
    // keeps 0 and gets its own message.
    if (version < 7000 || version > 7999) {
        err.message = version == 0 ? "ASCII FBX file names no version"
                                   : "unsupported FBX version " + std::to_string(version) + " (7.x is read)";
        err.offset = 1;
        return false;
    }
    return true;
}

// Reads records until the '}' that closes parent, or until the end of the file at depth 0. A '}'
// at depth 0, or the end of the file inside a block, is an error.
bool FbxAsciiReader::parseNodes(Node& parent, int depth, Error& err) {
    for (;;) {
        skipSpace(true);
        if (m_p == m_end) {
            if (depth == 0)
                return true;
            return fail(err, "file ends inside '" + parent.name + "' (missing '}')");
        }
        if (*m_p == '}') {
            if (depth == 0)
                return fail(err, "'}' without a matching '{'");
            ++m_p;
            return true;
        }
        const char* s = m_p;
        while (m_p < m_end && isNameChar(*m_p))
            ++m_p;
        if (m_p == s)
            return fail(err, "expected a record name, found " + describeChar(m_p, m_end));
        std::string name(s, size_t(m_p - s));
        skipSpace(false);
        // skipSpace(false) allows spaces between a name and its ':' but no line break.
        if (m_p == m_end || *m_p != ':')
            return fail(err, "expected ':' after '" + name + "', found " + describeChar(m_p, m_end));
        ++m_p;
        Node& node = parent.addChild(std::move(name));
        // The parent's name is passed on so that values can be typed by where the record sits.
        if (!parseValues(node, parent.name, depth, err))
            return false;
    }
}

bool FbxAsciiReader::parseValues(Node& node, const std::string& parentName, int depth, Error& err) {
    std::vector<Value> values;
    skipSpace(false);
    // No values are read when the line ends, or a block opens, right after ':'.
    if (!atLineEnd() && *m_p != '{') {
        bool first = true;
        for (;;) {
            if (m_p == m_end)
                return fail(err, "file ends inside the values of '" + node.name + "'");
            const char c = *m_p;
            if (c == ',' && first) {
                // "Content: , ..." starts with an empty value.
                ++m_p;
                skipSpace(true);
                first = false;
                continue;
            }
            Value v;
            if (c == '"') {
                // A string runs to the next '"' and may span lines, whose newlines still count
                // towards m_line; a quote inside it can appear only as &quot;.
                const char* s = ++m_p;
                const void* q = std::memchr(s, '"', size_t(m_end - s));
                if (!q)
                    return fail(err, "string in '" + node.name + "' has no closing '\"'");
                m_p = static_cast<const char*>(q);
                std::string_view body(s, size_t(m_p - s));
                for (char ch : body)
                    m_line += ch == '\n' ? 1 : 0;
                ++m_p;
                v.kind = Value::Str;
                v.s = unescape(body);
            } else if (c == '*') {
                ++m_p;
                v.kind = Value::Array;
                if (!parseArray(node, v.array, err))
                    return false;
            } else if (isNumberStart(c)) {
                const std::string_view tok = numberToken();
                bool isInt = false;
                if (!parseNumberToken(tok, isInt, v.i, v.d))
                    return fail(err, "malformed number '" + std::string(tok.substr(0, 40)) + "' in '" +
                                         node.name + "'");
                v.kind = isInt ? Value::Int : Value::Real;
            } else if (isNameChar(c)) {
                const char* s = m_p;
                while (m_p < m_end && isNameChar(*m_p))
                    ++m_p;
                v.s.assign(s, size_t(m_p - s));
                v.kind = Value::Bare;
                // The bare words inf, infinity and nan become reals; "-inf" begins like a number
                // and goes through parseNumberToken instead.
                if (v.s == "inf" || v.s == "infinity" || v.s == "nan") {
                    v.kind = Value::Real;
                    v.d = v.s == "nan" ? std::numeric_limits<double>::quiet_NaN()
                                       : std::numeric_limits<double>::infinity();
                }
            } else {
                return fail(err, "unexpected " + describeChar(m_p, m_end) + " in the values of '" +
                                     node.name + "'");
            }
            values.push_back(std::move(v));
            first = false;
            skipSpace(false);
            // A ',' lets the values continue on the next line; anything else ends the list.
            if (m_p < m_end && *m_p == ',') {
                ++m_p;
                skipSpace(true);
                continue;
            }
            break;
        }
    }

    // Give every value the type binary files store in its place.
    std::string_view pType;
    // In a P record, the second value names the property type, which decides how its numbers are
    // stored.
    if (node.name == "P" && values.size() > 1 && values[1].kind == Value::Str)
        pType = values[1].s;
    node.properties.reserve(values.size());
    for (size_t k = 0; k < values.size(); ++k) {
        Value& v = values[k];
        switch (v.kind) {
        case Value::Int:
            // asciiScalarSlot chooses by parent, record, position and P type. Otherwise an integer
            // becomes Int32 when it fits and Int64 beyond that, so 3000000000 is stored as Int64.
            switch (asciiScalarSlot(parentName, node.name, k, pType)) {
            case AsciiSlot::Int64:
                node.properties.push_back(Property::fromInt64(v.i));
                break;
            case AsciiSlot::Double:
                node.properties.push_back(Property::fromDouble(double(v.i)));
                break;
            default:
                node.properties.push_back(fitsInt32(v.i) ? Property::fromInt32(int32_t(v.i))
                                                         : Property::fromInt64(v.i));
                break;
            }
            break;
        case Value::Real:
            node.properties.push_back(Property::fromDouble(v.d));
            break;
        case Value::Str: {
            std::string raw;
            // Only records named by asciiRawSlot are base64-decoded, and a string that fails
            // decoding stays a string.
            if (asciiRawSlot(node.name) && decodeBase64(v.s, raw))
                node.properties.push_back(Property::fromRaw(std::move(raw)));
            else
                node.properties.push_back(Property::fromString(nameFromAscii(v.s)));
            break;
        }
        case Value::Bare:
            // A single letter is a boolean byte: T or Y give 1, F or N give 0, and any other
            // letter keeps its own character code.
            if (v.s.size() == 1) {
                const char b = v.s[0];
                const uint8_t byte = b == 'T' || b == 'Y' ? 1 : b == 'F' || b == 'N' ? 0 : uint8_t(b);
                node.properties.push_back(PropertyAccess::makeBoolByte(byte));
            } else {
                node.properties.push_back(Property::fromString(v.s));
            }
            break;
        case Value::Array:
            node.properties.push_back(std::move(v.array));
            break;
        }
    }

    // Line breaks may stand between the values and the '{' of the record's block.
    skipSpace(true);
    if (m_p < m_end && *m_p == '{') {
        // Depth is checked before descending, so nesting beyond kMaxDepth fails instead of
        // recursing further.
        if (depth + 1 >= kMaxDepth)
            return fail(err, "records nested deeper than " + std::to_string(kMaxDepth) + " levels");
        ++m_p;
        node.hasBlock = true;
        return parseNodes(node, depth + 1, err);
    }
    return true;
}

bool FbxAsciiReader::parseArray(Node& node, Property& out, Error& err) {
    // The count is the token directly after '*'; a space between them leaves the token empty and
    // fails.
    const std::string_view countTok = numberToken();
    uint64_t count = 0;
    auto r = std::from_chars(countTok.data(), countTok.data() + countTok.size(), count);
    if (countTok.empty() || r.ec != std::errc() || r.ptr != countTok.data() + countTok.size())
        return fail(err, "malformed array count '*" + std::string(countTok.substr(0, 40)) + "' in '" +
                             node.name + "'");
    // Each value takes at least two characters of text.
    const uint64_t room = uint64_t(m_end - m_p) / 2 + 1;
    // The count is checked against what the remaining text could hold before anything is reserved,
    // so a large count cannot force a large allocation: 100 bytes left allow at most 51 values.
    if (count > kMaxArrayElements || count > room)
        return fail(err, "array '" + node.name + "' declares " + std::to_string(count) +
                             " values, more than the file can hold");
    skipSpace(true);
    if (m_p == m_end || *m_p != '{')
        return fail(err, "expected '{' after the array count of '" + node.name + "'");
    ++m_p;
    skipSpace(true);

    std::vector<int64_t> ints;
    std::vector<double> reals;
    bool real = false;
    uint64_t n = 0;
    if (m_p < m_end && *m_p != '}') {
        // 'a' must stand alone as a name, so a record called ab is not taken for it.
        if (m_end - m_p < 2 || m_p[0] != 'a' || isNameChar(m_p[1]))
            return fail(err, "expected 'a:' in the array of '" + node.name + "'");
        ++m_p;
        skipSpace(false);
        if (m_p == m_end || *m_p != ':')
            return fail(err, "expected 'a:' in the array of '" + node.name + "'");
        ++m_p;
        ints.reserve(size_t(count));
        for (;;) {
            skipSpace(true);
            if (m_p == m_end || *m_p == '}')
                break;
            const std::string_view tok = numberToken();
            int64_t i = 0;
            double d = 0;
            bool isInt = false;
            if (!parseNumberToken(tok, isInt, i, d))
                return fail(err, "malformed number '" + std::string(tok.substr(0, 40)) +
                                     "' in the array of '" + node.name + "'");
            // Counting while reading stops an array longer than declared before it grows past the
            // reserved room.
            if (++n > count)
                return fail(err, "array '" + node.name + "' holds more than its " + std::to_string(count) +
                                     " values");
            // The first non-integer switches the whole array to doubles and converts the integers
            // read so far; later integers are stored as doubles too.
            if (!isInt && !real) {
                real = true;
                reals.reserve(size_t(count));
                for (int64_t x : ints)
                    reals.push_back(double(x));
                std::vector<int64_t>().swap(ints);
            }
            if (real)
                reals.push_back(isInt ? double(i) : d);
            else
                ints.push_back(i);
            skipSpace(true);
            if (m_p < m_end && *m_p == ',') {
                ++m_p;
                continue;
            }
            // The end of the file here is reported below as a missing '}'.
            if (m_p == m_end || *m_p == '}')
                break;
            return fail(err, "expected ',' or '}' in the array of '" + node.name + "', found " +
                                 describeChar(m_p, m_end));
        }
        skipSpace(true);
    }
    if (m_p == m_end || *m_p != '}')
        return fail(err, "array of '" + node.name + "' has no closing '}'");
    ++m_p;
    // Fewer values than declared are an error as well.
    if (n != count)
        return fail(err, "array '" + node.name + "' declares " + std::to_string(count) +
                             " values but holds " + std::to_string(n));

    PropType type;
    // A known array type for the record name decides the type. Otherwise the array holds doubles
    // if any value was real, Int32 when every value fits in 32 bits, and Int64 beyond that.
    if (!asciiArraySlot(node.name, type)) {
        bool all32 = true;
        for (int64_t x : ints)
            all32 = all32 && fitsInt32(x);
        type = real ? PropType::DoubleArray : all32 ? PropType::Int32Array : PropType::Int64Array;
    }
    if (real && (type == PropType::Int32Array || type == PropType::Int64Array)) {
        // Integers written as "3.0" are still integers; anything else is not.
        ints.reserve(reals.size());
        for (double d : reals) {
            // Example: 3.0 becomes 3, while 3.5, or a value beyond about ±9.2e18, fails, which
            // keeps the int64 conversion in range.
            if (!(d == std::floor(d) && std::fabs(d) < 9.2e18))
                return fail(err, "array '" + node.name + "' must hold integers");
            ints.push_back(int64_t(d));
        }
        std::vector<double>().swap(reals);
        real = false;
    }
    switch (type) {
    case PropType::DoubleArray:
        if (!real)
            for (int64_t x : ints)
                reals.push_back(double(x));
        out = Property::fromDoubleArray(std::move(reals));
        break;
    case PropType::FloatArray: {
        std::vector<float> f;
        f.reserve(size_t(count));
        // Finite values beyond float range become infinities of their sign, rather than taking an
        // out-of-range conversion, which C++ leaves undefined.
        if (real)
            for (double d : reals)
                f.push_back(std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max())
                                ? (d > 0 ? std::numeric_limits<float>::infinity()
                                         : -std::numeric_limits<float>::infinity())
                                : float(d));
        else
            for (int64_t x : ints)
                f.push_back(float(x));
        out = Property::fromFloatArray(std::move(f));
        break;
    }
    case PropType::Int32Array: {
        std::vector<int32_t> v;
        v.reserve(ints.size());
        for (int64_t x : ints) {
            // Reached when the record's slot demands Int32 but the text holds larger integers.
            if (!fitsInt32(x))
                return fail(err, "value " + std::to_string(x) + " in '" + node.name + "' exceeds 32 bits");
            v.push_back(int32_t(x));
        }
        out = Property::fromInt32Array(std::move(v));
        break;
    }
    // Every other type stores the integers as 64-bit values.
    default:
        out = Property::fromInt64Array(std::move(ints));
        break;
    }
    return true;
}

} // namespace fbx
