/*
 * Serialises a Node tree into binary FBX 7.x. write checks the version and first calls packArrays,
 * which walks the tree to compress larger arrays on several threads and to add up an upper bound
 * for reserving the output. It then writes the magic and version, each top-level record through
 * writeNode, a null record and the footer. writeNode writes a zeroed header, the name, the
 * properties through writeProperty, any children and their null record, then patches the end
 * offset, count and property length back in. writeProperty emits an array's precompressed bytes,
 * found in m_packed by the array's pointer, when a smaller copy exists. The give-up callback is
 * polled during packing and before each record.
 */
#include "FbxBinaryWriter.h"

#include "FbxPropertyAccess.h"
#include "LittleEndian.h"
#include "ThreadCores.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>
#include <zlib.h>

namespace fbx {

namespace {

constexpr char kMagic[23] = {'K', 'a', 'y', 'd', 'a', 'r', 'a', ' ', 'F', 'B',  'X', ' ',
                             'B', 'i', 'n', 'a', 'r', 'y', ' ', ' ', 0,   0x1a, 0};
constexpr unsigned char kFooterId[16] = {0xfa, 0xbc, 0xab, 0x09, 0xd0, 0xc8, 0xd4, 0x66,
                                         0xb1, 0x76, 0xfb, 0x83, 0x1c, 0xf7, 0x26, 0x7e};
constexpr unsigned char kFooterMagic[16] = {0xf8, 0x5a, 0x8c, 0x6a, 0xde, 0xf5, 0xd9, 0x7e,
                                            0xec, 0xe9, 0x0c, 0xe3, 0x75, 0x8f, 0x29, 0x0b};
// This equals the reader's kMaxDepth, so no file written here nests deeper than the reader
// accepts.
constexpr int kMaxDepth = 64;

// Grows out by sizeof(T) and stores v little-endian at the old end.
template <typename T> void put(std::vector<char>& out, T v) {
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    LittleEndian::store<T>(out.data() + at, v);
}

// Overwrites bytes already in out; used to fill in record headers once their sizes are known.
template <typename T> void patch(std::vector<char>& out, size_t at, T v) {
    LittleEndian::store<T>(out.data() + at, v);
}

void putBytes(std::vector<char>& out, const void* p, size_t n) {
    out.insert(out.end(), static_cast<const char*>(p), static_cast<const char*>(p) + n);
}

// The array's bytes deflated; empty when that does not make them smaller.
std::vector<char> compressArray(const ArrayData& a) {
    const size_t bytes = a.byteSize();
    // compressBound is the most deflate can produce, so compress2 has room. The fastest level is
    // used, and a result no smaller than the input, such as 200 bytes to 200, is dropped so the
    // array is written raw.
    uLongf packed = compressBound(uLong(bytes));
    std::vector<char> out(packed);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &packed, reinterpret_cast<const Bytef*>(a.data),
                  uLong(bytes), Z_BEST_SPEED) != Z_OK ||
        packed >= bytes)
        return {};
    out.resize(packed);
    out.shrink_to_fit();
    return out;
}

// Adds the most each record can take: a wide 25-byte header, its name and 25 for a possible null
// record. Each property adds a type byte and up to 8 value bytes, plus length and bytes for text,
// or a 12-byte head and the raw bytes for arrays, which compression only shrinks.
void collectArrays(const Node& node, std::vector<const ArrayData*>& arrays, size_t& bound) {
    bound += 25 + node.name.size() + 25;
    for (const Property& p : node.properties) {
        bound += 1 + 8;
        if (p.type() == PropType::String || p.type() == PropType::Raw)
            bound += 4 + p.toString().size();
        const ArrayData* a = isArrayType(p.type()) ? PropertyAccess::array(p) : nullptr;
        if (!a)
            continue;
        bound += 12 + a->byteSize();
        // Arrays that cannot be written are left to the writing pass, which says why.
        if (a->byteSize() >= FbxBinaryWriter::kCompressFrom &&
            a->byteSize() <= std::numeric_limits<uint32_t>::max() && a->decode(nullptr))
            arrays.push_back(a);
    }
    for (const auto& child : node.children)
        collectArrays(*child, arrays, bound);
}

} // namespace

// Polls the callback once; err is set only when it asks to give up.
bool FbxBinaryWriter::givenUp(WritePass pass, Error& err) const {
    if (!m_giveUp || !m_giveUp(pass))
        return false;
    err.message = "the write was given up";
    return true;
}

size_t FbxBinaryWriter::packArrays(const Node& root, bool& given) {
    std::vector<const ArrayData*> arrays;
    // The starting 1024 covers the magic, version, closing null record and footer, which together
    // take well under that.
    size_t bound = 1024;
    collectArrays(root, arrays, bound);
    // Sorting and then dropping duplicates compresses an array shared by several properties only
    // once.
    std::sort(arrays.begin(), arrays.end());
    arrays.erase(std::unique(arrays.begin(), arrays.end()), arrays.end());
    std::vector<std::vector<char>> packed(arrays.size());
    // next hands each index to one thread at most, so each packed[i] is written by a single thread
    // without a lock.
    std::atomic<size_t> next{0};
    // This thread asks whether to give up before each array it takes; the helpers stop with it.
    std::atomic<bool> stop{false};
    // Only the calling thread (asks true) runs m_giveUp, so the callback stays on that thread;
    // helpers notice stop when they take their next index.
    auto work = [&](bool asks) {
        for (size_t i = next++; i < arrays.size() && !stop.load(); i = next++) {
            if (asks && m_giveUp && m_giveUp(WritePass::Packing)) {
                stop = true;
                break;
            }
            packed[i] = compressArray(*arrays[i]);
        }
    };
    size_t bytes = 0;
    for (const ArrayData* a : arrays)
        bytes += a->byteSize();
    // Threads only where there is enough to share: a small document is written on this thread.
    const size_t threads =
        std::min<size_t>(bw::coreCountOfThisThread(), std::max<size_t>(1, bytes / (size_t(1) << 20))) - 1;
    std::vector<std::thread> helpers;
    try {
        for (size_t t = 0; t < threads; ++t)
            helpers.emplace_back(work, false);
    } catch (const std::system_error&) {
        // Fewer threads than asked for: this one does the rest.
    }
    // This thread works too until the indices run out or it gives up; join then waits for the
    // helpers' last arrays.
    work(true);
    for (std::thread& t : helpers)
        t.join();
    given = stop.load();
    // Cleared so entries from an earlier write, keyed by pointers, cannot be found again.
    m_packed.clear();
    for (size_t i = 0; i < arrays.size(); ++i)
        m_packed[arrays[i]] = std::move(packed[i]);
    return bound;
}

void FbxBinaryWriter::writeNull(std::vector<char>& out) const {
    out.resize(out.size() + (m_wide ? 25 : 13));
}

bool FbxBinaryWriter::write(const Node& root, std::vector<char>& out, Error& err) {
    if (m_version < 7000 || m_version > 7999) {
        err.message = "cannot write FBX version " + std::to_string(m_version) + " (7.x is written)";
        return false;
    }
    out.clear();
    // Room for the whole file at once: growing it would copy it over and over.
    bool given = false;
    const size_t bound = packArrays(root, given);
    if (given) {
        err.message = "the write was given up";
        return false;
    }
    out.reserve(bound);
    putBytes(out, kMagic, sizeof(kMagic));
    put<uint32_t>(out, m_version);
    for (const auto& child : root.children)
        if (!writeNode(*child, out, 0, false, err))
            return false;
    // This null record closes the top-level list.
    writeNull(out);

    // The footer is the id, then four zero bytes, then zeros up to the next 16-byte boundary, a
    // full 16 when already aligned (at 1000 bytes 8 are added, at 1008 16), then the version, 120
    // zero bytes and the footer magic.
    putBytes(out, kFooterId, sizeof(kFooterId));
    out.resize(out.size() + 4);
    size_t pad = ((out.size() + 15) & ~size_t(15)) - out.size();
    if (pad == 0)
        pad = 16;
    out.resize(out.size() + pad);
    put<uint32_t>(out, m_version);
    out.resize(out.size() + 120);
    putBytes(out, kFooterMagic, sizeof(kFooterMagic));
    return true;
}

bool FbxBinaryWriter::writeNode(const Node& node, std::vector<char>& out, int depth, bool inHeader,
                                Error& err) {
    if (depth >= kMaxDepth) {
        err.message = "records nested deeper than " + std::to_string(kMaxDepth) + " levels";
        return false;
    }
    // The name's length is stored in a single byte.
    if (node.name.size() > 255) {
        err.message = "record name longer than 255 bytes: " + node.name.substr(0, 40) + "...";
        return false;
    }
    // Polled once per record, so a give-up takes effect between records.
    if (givenUp(WritePass::Records, err))
        return false;
    const size_t start = out.size();
    const size_t headerSize = m_wide ? 25 : 13;
    // The header stays zeroed until the body is written, when the end offset and property length
    // are known.
    out.resize(start + headerSize);
    putBytes(out, node.name.data(), node.name.size());
    const size_t propStart = out.size();
    // Inside FBXHeaderExtension, the record isHeaderVersion picks has each of its properties
    // written as this writer's version as Int32, whatever the tree holds.
    const Property version = Property::fromInt32(int32_t(m_version));
    const bool isVersion = inHeader && isHeaderVersion(node);
    for (const Property& p : node.properties)
        if (!writeProperty(node, isVersion ? version : p, out, err))
            return false;
    const uint64_t propLen = out.size() - propStart;
    // A nested list, even an empty one, ends with a null record.
    if (node.writesBlock()) {
        // Only a top-level FBXHeaderExtension passes inHeader to its children.
        const bool header = depth == 0 && node.name == "FBXHeaderExtension";
        for (const auto& child : node.children)
            if (!writeNode(*child, out, depth + 1, header, err))
                return false;
        writeNull(out);
    }
    // end is an absolute file offset, as the reader expects, since out starts with the magic.
    const uint64_t end = out.size();
    if (m_wide) {
        patch<uint64_t>(out, start, end);
        patch<uint64_t>(out, start + 8, node.properties.size());
        patch<uint64_t>(out, start + 16, propLen);
    } else {
        // A narrow header's 32-bit end offset cannot hold offsets past 4 GiB.
        if (end > std::numeric_limits<uint32_t>::max()) {
            err.message = "file exceeds 4 GiB, which needs version 7500 or later";
            return false;
        }
        patch<uint32_t>(out, start, uint32_t(end));
        patch<uint32_t>(out, start + 4, uint32_t(node.properties.size()));
        patch<uint32_t>(out, start + 8, uint32_t(propLen));
    }
    // The name length fills the header's last byte.
    out[start + headerSize - 1] = char(uint8_t(node.name.size()));
    return true;
}

bool FbxBinaryWriter::writeProperty(const Node& node, const Property& p, std::vector<char>& out, Error& err) {
    const PropType t = p.type();
    // The PropType value itself is the type code byte.
    out.push_back(char(t));
    switch (t) {
    case PropType::Bool:
        out.push_back(char(uint8_t(PropertyAccess::rawInt(p))));
        return true;
    case PropType::Int16:
        put<int16_t>(out, int16_t(PropertyAccess::rawInt(p)));
        return true;
    case PropType::Int32:
        put<int32_t>(out, int32_t(PropertyAccess::rawInt(p)));
        return true;
    case PropType::Int64:
        put<int64_t>(out, PropertyAccess::rawInt(p));
        return true;
    case PropType::Float:
        // The value is held as a double and narrowed to four bytes here.
        put<float>(out, float(PropertyAccess::rawDouble(p)));
        return true;
    case PropType::Double:
        put<double>(out, PropertyAccess::rawDouble(p));
        return true;
    case PropType::String:
    case PropType::Raw: {
        const std::string& s = p.toString();
        if (s.size() > std::numeric_limits<uint32_t>::max()) {
            err.message = "value of '" + node.name + "' exceeds 4 GiB";
            return false;
        }
        put<uint32_t>(out, uint32_t(s.size()));
        putBytes(out, s.data(), s.size());
        return true;
    }
    default:
        break;
    }
    const ArrayData* a = PropertyAccess::array(p);
    if (!a) {
        err.message = "array property of '" + node.name + "' has no data";
        return false;
    }
    Error decodeErr;
    // Decoding first means byteSize and data give the raw elements even for an array that was read
    // compressed.
    if (!a->decode(&decodeErr)) {
        err.message = "array of '" + node.name + "' cannot be written: " + decodeErr.message;
        err.offset = decodeErr.offset;
        return false;
    }
    const size_t bytes = a->byteSize();
    if (bytes > std::numeric_limits<uint32_t>::max()) {
        err.message = "array of '" + node.name + "' exceeds 4 GiB";
        return false;
    }
    // The head is written as raw (encoding 0, stored bytes equal to the raw size), then patched
    // when a smaller compressed copy exists. For example, 1000 doubles packed to 3000 bytes end as
    // count 1000, encoding 1, stored 3000.
    put<uint32_t>(out, a->count);
    const size_t encodingAt = out.size();
    put<uint32_t>(out, 0);
    put<uint32_t>(out, uint32_t(bytes));
    // Every array worth compressing was compressed ahead; empty when that did not make it smaller.
    if (const auto found = m_packed.find(a); found != m_packed.end() && !found->second.empty()) {
        const std::vector<char>& packed = found->second;
        putBytes(out, packed.data(), packed.size());
        patch<uint32_t>(out, encodingAt, 1);
        patch<uint32_t>(out, encodingAt + 4, uint32_t(packed.size()));
        return true;
    }
    // An empty array writes only its 12-byte head.
    if (bytes)
        putBytes(out, a->data, bytes);
    return true;
}

} // namespace fbx
