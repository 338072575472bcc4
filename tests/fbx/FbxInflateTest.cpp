// Our deflate decoder against zlib's inflate: every stream that zlib's deflate writes (each level
// and strategy, over data of every kind) decodes to the same bytes, and every stream decodes to
// the same result in both, whether sound or damaged. Hand-made blocks reach what zlib's deflate
// never writes: every match distance and length, and code sets that are over-subscribed,
// incomplete or otherwise refused.
#include "FbxInflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using fbx::InflateStatus;
using Bytes = std::vector<unsigned char>;

// A raw deflate stream of data, as zlib's deflate writes it; with a preset dictionary of the
// first `dictionary` bytes of data when that is not 0.
Bytes deflateRaw(const Bytes& data, int level, int strategy, size_t dictionary = 0) {
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, -15, 9, strategy), Z_OK);
    if (dictionary > 0) {
        EXPECT_EQ(deflateSetDictionary(&zs, data.data(), uInt(dictionary)), Z_OK);
    }
    Bytes out(deflateBound(&zs, uLong(data.size())) + 16);
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = uInt(data.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

struct Outcome {
    bool ok = false;
    Bytes bytes;
    size_t consumed = 0;
    InflateStatus status = InflateStatus::Ok;
    std::string reason; // what is wrong, when it is corrupt
};

// zlib's inflate of a raw stream that must give exactly want bytes.
Outcome zlibInflate(const Bytes& stream, size_t want) {
    Outcome o;
    z_stream zs{};
    inflateInit2(&zs, -15);
    o.bytes.resize(want + 1);
    zs.next_in = const_cast<Bytef*>(stream.data());
    zs.avail_in = uInt(stream.size());
    zs.next_out = o.bytes.data();
    zs.avail_out = uInt(o.bytes.size());
    const int rc = inflate(&zs, Z_FINISH);
    o.ok = rc == Z_STREAM_END && zs.total_out == want;
    if (rc == Z_DATA_ERROR && zs.msg)
        o.reason = zs.msg;
    o.consumed = zs.total_in;
    o.bytes.resize(zs.total_out);
    inflateEnd(&zs);
    return o;
}

// Ours, from an exact-size copy of the stream into exact-size storage, so that the sanitizers
// see any access past either.
Outcome oursInflate(const Bytes& stream, size_t want) {
    Outcome o;
    std::unique_ptr<unsigned char[]> in(new unsigned char[stream.size()]);
    if (!stream.empty())
        std::memcpy(in.get(), stream.data(), stream.size());
    std::unique_ptr<unsigned char[]> out(new unsigned char[want]);
    uint32_t adler = 7; // continued from a checksum of something before
    const fbx::InflateResult r = fbx::inflateRaw(in.get(), stream.size(), out.get(), want, &adler);
    o.ok = r.status == InflateStatus::Ok;
    o.status = r.status;
    o.consumed = r.consumed;
    if (o.ok) {
        o.bytes.assign(out.get(), out.get() + want);
        EXPECT_EQ(adler, uint32_t(adler32(7, out.get(), uInt(want)))) << "checksum of the output";
    }
    if (r.status == InflateStatus::Corrupt) {
        EXPECT_STRNE(r.reason, "");
        o.reason = r.reason;
    }
    return o;
}

// Both agree on whether the stream holds exactly want bytes, and on those bytes; ours is returned.
Outcome expectAgreement(const Bytes& stream, size_t want) {
    const Outcome z = zlibInflate(stream, want);
    const Outcome o = oursInflate(stream, want);
    EXPECT_EQ(o.ok, z.ok) << "ours: status " << int(o.status);
    if (o.ok && z.ok) {
        EXPECT_TRUE(o.bytes == z.bytes);
        EXPECT_EQ(o.consumed, z.consumed);
    }
    return o;
}

// --- Data of every kind ---------------------------------------------------------------------

Bytes doublesData(size_t n) {
    Bytes b(n * 8);
    for (size_t k = 0; k < n; ++k) {
        const double v = std::round(std::sin(double(k) * 0.01) * 1000.0) / 100.0;
        std::memcpy(&b[k * 8], &v, 8);
    }
    return b;
}
Bytes smallIntsData(size_t n) {
    Bytes b(n * 4);
    std::mt19937 random(3);
    for (size_t k = 0; k < n; ++k) {
        const int32_t v = (k % 4 == 3) ? ~int32_t(random() % 5000) : int32_t(random() % 5000);
        std::memcpy(&b[k * 4], &v, 4);
    }
    return b;
}
Bytes textData(size_t n) {
    static const char* words[] = {"Model",          "Geometry", "Vertices", "the ",
                                  "LeftHandThumb1", "\n",       "  ",       "::"};
    std::mt19937 random(4);
    Bytes b;
    while (b.size() < n) {
        const char* w = words[random() % 8];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    b.resize(n);
    return b;
}
Bytes randomData(size_t n, unsigned seed = 5) {
    std::mt19937 random(seed);
    Bytes b(n);
    for (unsigned char& c : b)
        c = static_cast<unsigned char>(random());
    return b;
}
Bytes runsData(size_t n) {
    Bytes b;
    std::mt19937 random(6);
    while (b.size() < n)
        b.insert(b.end(), random() % 3000 + 1, static_cast<unsigned char>(random() % 3));
    b.resize(n);
    return b;
}
// Random blocks repeated at distances near the window's size, so that matches reach across 32 KiB.
Bytes farRepeatsData(size_t n) {
    Bytes b = randomData(40000, 7);
    std::mt19937 random(8);
    while (b.size() < n) {
        const size_t back = 32768 - random() % 64, length = random() % 300 + 3;
        for (size_t k = 0; k < length; ++k)
            b.push_back(b[b.size() - back]);
        b.push_back(static_cast<unsigned char>(random()));
    }
    b.resize(n);
    return b;
}

TEST(FbxInflateTest, DecodesWhatZlibWritesAtEveryLevelAndStrategy) {
    const struct {
        const char* name;
        Bytes data;
    } inputs[] = {
        {"empty", {}},
        {"one byte", {42}},
        {"doubles", doublesData(40000)},
        {"small ints", smallIntsData(30000)},
        {"text", textData(70000)},
        {"random", randomData(100000)},
        {"long runs", runsData(200000)},
        {"zeros", Bytes(300000, 0)},
        {"across 32 KiB windows", farRepeatsData(150000)},
    };
    const int levels[] = {0, 1, 6, 9};
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    for (const auto& input : inputs)
        for (const int level : levels)
            for (const int strategy : strategies) {
                SCOPED_TRACE(std::string(input.name) + ", level " + std::to_string(level) + ", strategy " +
                             std::to_string(strategy));
                const Bytes stream = deflateRaw(input.data, level, strategy);
                const Outcome o = expectAgreement(stream, input.data.size());
                ASSERT_TRUE(o.ok) << int(o.status);
                EXPECT_TRUE(o.bytes == input.data);
                EXPECT_EQ(o.consumed, stream.size());
                // Bytes after the stream (its zlib trailer, in a file) are not read into it.
                Bytes followed = stream;
                followed.insert(followed.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9});
                EXPECT_EQ(oursInflate(followed, input.data.size()).consumed, stream.size());
            }
}

TEST(FbxInflateTest, OutputMustBeFilledExactly) {
    const Bytes data = doublesData(5000);
    for (const int level : {0, 6}) {
        SCOPED_TRACE(level);
        const Bytes stream = deflateRaw(data, level, Z_DEFAULT_STRATEGY);
        EXPECT_EQ(expectAgreement(stream, data.size() - 1).status, InflateStatus::Long);
        EXPECT_EQ(expectAgreement(stream, data.size() / 2).status, InflateStatus::Long);
        EXPECT_EQ(expectAgreement(stream, 0).status, InflateStatus::Long);
        EXPECT_EQ(expectAgreement(stream, data.size() + 1).status, InflateStatus::Short);
        EXPECT_EQ(expectAgreement(stream, data.size() * 2).status, InflateStatus::Short);
    }
    EXPECT_EQ(expectAgreement(deflateRaw({}, 6, Z_DEFAULT_STRATEGY), 1).status, InflateStatus::Short);
}

TEST(FbxInflateTest, EveryTruncationIsAnError) {
    Bytes mixed = textData(3000);
    const Bytes more = doublesData(200);
    mixed.insert(mixed.end(), more.begin(), more.end());
    for (const int level : {0, 1, 9})
        for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
            SCOPED_TRACE(std::to_string(level) + "/" + std::to_string(strategy));
            const Bytes stream = deflateRaw(mixed, level, strategy);
            for (size_t cut = 0; cut < stream.size(); ++cut) {
                const Bytes part(stream.begin(), stream.begin() + ptrdiff_t(cut));
                const Outcome o = expectAgreement(part, mixed.size());
                ASSERT_EQ(o.status, InflateStatus::Truncated) << "cut at " << cut;
            }
        }
}

TEST(FbxInflateTest, FlippedBitsGiveZlibsResult) {
    Bytes data = textData(1500);
    const Bytes more = smallIntsData(300);
    data.insert(data.end(), more.begin(), more.end());
    for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
        const Bytes stream = deflateRaw(data, 6, strategy);
        for (size_t bit = 0; bit < stream.size() * 8; ++bit) {
            Bytes damaged = stream;
            damaged[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
            SCOPED_TRACE("bit " + std::to_string(bit));
            expectAgreement(damaged, data.size());
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

// Blocks with many kilobytes still to make decode whole matches (length and distance) from one
// table entry: damage and truncation there too, a sample of each, end as zlib's do.
TEST(FbxInflateTest, DamageInLargeBlocksGivesZlibsResult) {
    Bytes data = doublesData(2500);
    const Bytes more = textData(6000);
    data.insert(data.end(), more.begin(), more.end());
    const Bytes stream = deflateRaw(data, 6, Z_DEFAULT_STRATEGY);
    int tooFar = 0; // damage that makes a match reach before the output's start
    for (size_t bit = 0; bit < stream.size() * 8; bit += 7) {
        Bytes damaged = stream;
        damaged[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
        SCOPED_TRACE("bit " + std::to_string(bit));
        const Outcome z = zlibInflate(damaged, data.size());
        const Outcome o = oursInflate(damaged, data.size());
        EXPECT_EQ(o.ok, z.ok) << "ours: status " << int(o.status);
        if (z.reason == "invalid distance too far back") {
            ++tooFar;
            EXPECT_EQ(o.reason, z.reason);
        }
        if (::testing::Test::HasFailure())
            return;
    }
    EXPECT_GT(tooFar, 0);
    // Streams that begin with a match into a preset dictionary, which this decoder never has: a
    // match reaching before the start, decoded whatever way its codes are.
    for (size_t dictionary = 3; dictionary <= 40; ++dictionary) {
        SCOPED_TRACE("dictionary of " + std::to_string(dictionary));
        const Bytes packed = deflateRaw(data, 6, Z_DEFAULT_STRATEGY, dictionary);
        const Outcome z = zlibInflate(packed, data.size());
        const Outcome o = oursInflate(packed, data.size());
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.reason, z.reason);
    }
    for (size_t cut = 0; cut < stream.size(); cut += 5) {
        const Bytes part(stream.begin(), stream.begin() + ptrdiff_t(cut));
        ASSERT_EQ(expectAgreement(part, data.size()).status, InflateStatus::Truncated) << "cut at " << cut;
    }
}

// --- Hand-made blocks ------------------------------------------------------------------------

// Deflate's bit order: fields from their lowest bit, Huffman codes from their highest.
class BitWriter {
public:
    void bits(uint32_t value, unsigned n) {
        for (unsigned k = 0; k < n; ++k)
            put((value >> k) & 1);
    }
    void code(uint32_t codeword, unsigned n) {
        for (unsigned k = n; k-- > 0;)
            put((codeword >> k) & 1);
    }
    Bytes finish() { return m_bytes; }

private:
    void put(uint32_t bit) {
        if (m_used % 8 == 0)
            m_bytes.push_back(0);
        m_bytes.back() |= static_cast<unsigned char>(bit << (m_used % 8));
        ++m_used;
    }
    Bytes m_bytes;
    size_t m_used = 0;
};

// Canonical codewords of a set of code lengths.
std::vector<uint32_t> canonical(const std::vector<uint8_t>& lengths) {
    std::vector<uint32_t> count(16, 0), next(16, 0), codes(lengths.size(), 0);
    for (uint8_t l : lengths)
        if (l)
            ++count[l];
    uint32_t c = 0;
    for (unsigned len = 1; len < 16; ++len) {
        c = (c + count[len - 1]) << 1;
        next[len] = c;
    }
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s])
            codes[s] = next[lengths[s]]++;
    return codes;
}

struct Symbol {
    unsigned length = 0; // 0: a literal
    unsigned distance = 0;
    unsigned char literal = 0;
};

void lengthCode(unsigned length, unsigned& symbol, unsigned& extraBits, unsigned& extra) {
    static const unsigned base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const unsigned bitsOf[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    unsigned k = 28;
    while (base[k] > length)
        --k;
    symbol = 257 + k;
    extraBits = bitsOf[k];
    extra = length - base[k];
}

void distanceCode(unsigned distance, unsigned& symbol, unsigned& extraBits, unsigned& extra) {
    unsigned k = 0, base = 1;
    for (;; ++k) {
        const unsigned bits = k < 2 ? 0 : k / 2 - 1;
        if (distance < base + (1u << bits)) {
            symbol = k;
            extraBits = bits;
            extra = distance - base;
            return;
        }
        base += 1u << bits;
    }
}

// A block of the fixed code holding the symbols and its end.
void fixedBlock(BitWriter& w, const std::vector<Symbol>& symbols, bool last) {
    w.bits(last, 1);
    w.bits(1, 2);
    auto litLen = [&](unsigned s) {
        if (s < 144)
            w.code(0x30 + s, 8);
        else if (s < 256)
            w.code(0x190 + s - 144, 9);
        else if (s < 280)
            w.code(s - 256, 7);
        else
            w.code(0xc0 + s - 280, 8);
    };
    for (const Symbol& s : symbols) {
        if (s.length == 0) {
            litLen(s.literal);
            continue;
        }
        unsigned symbol, extraBits, extra;
        lengthCode(s.length, symbol, extraBits, extra);
        litLen(symbol);
        w.bits(extra, extraBits);
        distanceCode(s.distance, symbol, extraBits, extra);
        w.code(symbol, 5);
        w.bits(extra, extraBits);
    }
    litLen(256);
}

TEST(FbxInflateTest, EveryDistanceAndLength) {
    // Literals, then a match of every length, then matches at every distance up to the window.
    std::vector<Symbol> symbols;
    Bytes expected;
    std::mt19937 random(9);
    auto literal = [&](unsigned char c) {
        Symbol s;
        s.literal = c;
        symbols.push_back(s);
        expected.push_back(c);
    };
    auto match = [&](unsigned length, unsigned distance) {
        Symbol s;
        s.length = length;
        s.distance = distance;
        symbols.push_back(s);
        for (unsigned k = 0; k < length; ++k)
            expected.push_back(expected[expected.size() - distance]);
    };
    for (int k = 0; k < 33000; ++k)
        literal(static_cast<unsigned char>(random()));
    for (unsigned length = 3; length <= 258; ++length)
        match(length, 1 + random() % 40);
    for (unsigned distance = 1; distance <= 32768; distance += distance < 300 ? 1 : 97)
        match(3 + random() % 256, distance);
    match(258, 32768);
    for (unsigned distance = 1; distance <= 16; ++distance)
        for (unsigned length : {3u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 258u})
            match(length, distance);
    BitWriter w;
    fixedBlock(w, symbols, true);
    const Outcome o = expectAgreement(w.finish(), expected.size());
    ASSERT_TRUE(o.ok);
    EXPECT_TRUE(o.bytes == expected);
    // Matches ending right at the end of the output, where no word may be written past it.
    for (unsigned distance : {1u, 2u, 3u, 5u, 8u, 13u}) {
        for (unsigned length : {3u, 10u, 20u, 258u}) {
            std::vector<Symbol> tail;
            Bytes want;
            for (int k = 0; k < 20; ++k) {
                Symbol s;
                s.literal = static_cast<unsigned char>('a' + k);
                tail.push_back(s);
                want.push_back(s.literal);
            }
            Symbol m;
            m.length = length;
            m.distance = distance;
            tail.push_back(m);
            for (unsigned k = 0; k < length; ++k)
                want.push_back(want[want.size() - distance]);
            BitWriter t;
            fixedBlock(t, tail, true);
            const Outcome r = expectAgreement(t.finish(), want.size());
            ASSERT_TRUE(r.ok);
            EXPECT_TRUE(r.bytes == want);
        }
    }
}

TEST(FbxInflateTest, DamagedFixedAndStoredBlocks) {
    Symbol a;
    a.literal = 'a';
    Symbol far;
    far.length = 3;
    far.distance = 2;
    struct Case {
        const char* name;
        Bytes stream;
        size_t want;
        InflateStatus status;
    };
    std::vector<Case> cases;
    {
        BitWriter w;
        w.bits(1, 1);
        w.bits(3, 2); // block type 3
        w.bits(0, 16);
        cases.push_back({"block type 3", w.finish(), 0, InflateStatus::Corrupt});
    }
    {
        BitWriter w;
        fixedBlock(w, {a, far}, true); // a distance of 2 after one byte
        cases.push_back({"distance beyond the output's start", w.finish(), 4, InflateStatus::Corrupt});
    }
    {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.code(0xc0 + 286 - 280, 8); // literal/length symbol 286
        w.bits(0, 16);
        cases.push_back({"length symbol 286", w.finish(), 3, InflateStatus::Corrupt});
    }
    {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.code(0x30 + 'a', 8);
        w.code(1, 7);  // length 3
        w.code(30, 5); // distance symbol 30
        w.code(0, 7);
        w.bits(0, 16);
        cases.push_back({"distance symbol 30", w.finish(), 4, InflateStatus::Corrupt});
    }
    {
        BitWriter w;
        w.bits(1, 1);
        w.bits(0, 2);
        w.bits(0, 5);
        w.bits(3, 16);
        w.bits(0xfffc ^ 1, 16); // NLEN not the complement of LEN
        w.bits(0x636261, 24);
        cases.push_back({"stored lengths that disagree", w.finish(), 3, InflateStatus::Corrupt});
    }
    {
        BitWriter w;
        w.bits(1, 1);
        w.bits(0, 2);
        w.bits(0, 5);
        w.bits(3, 16);
        w.bits(0xfffc, 16);
        w.bits(0x6261, 16); // two of its three bytes
        cases.push_back({"stored block cut short", w.finish(), 3, InflateStatus::Truncated});
    }
    {
        BitWriter w;
        w.bits(1, 1);
        w.bits(0, 2);
        w.bits(0, 5);
        w.bits(3, 16);
        w.bits(0xfffc, 16);
        w.bits(0x636261, 24);
        cases.push_back({"stored block longer than the output", w.finish(), 2, InflateStatus::Long});
    }
    {
        BitWriter w;
        fixedBlock(w, {a}, false); // no last block
        cases.push_back({"no last block", w.finish(), 1, InflateStatus::Truncated});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(expectAgreement(c.stream, c.want).status, c.status);
    }
}

// A dynamic block: the code length code, the literal/length and distance code lengths sent
// with it as (symbol, extra) items, then the data symbols.
struct Dynamic {
    std::vector<uint8_t> codeLengthLengths = std::vector<uint8_t>(19, 0);
    unsigned nLitLen = 257, nDist = 1;
    std::vector<std::pair<unsigned, unsigned>> items; // code length symbols and their extra bits
    std::vector<uint8_t> litLenLengths, distLengths;  // the code the data is written with
    std::vector<Symbol> data;
};

Bytes dynamicBlock(const Dynamic& d) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(d.nLitLen - 257, 5);
    w.bits(d.nDist - 1, 5);
    static const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    w.bits(19 - 4, 4);
    for (unsigned k = 0; k < 19; ++k)
        w.bits(d.codeLengthLengths[order[k]], 3);
    const std::vector<uint32_t> clCodes = canonical(d.codeLengthLengths);
    for (const auto& [symbol, extra] : d.items) {
        w.code(clCodes[symbol], d.codeLengthLengths[symbol]);
        if (symbol >= 16)
            w.bits(extra, symbol == 16 ? 2 : symbol == 17 ? 3 : 7);
    }
    const std::vector<uint32_t> litCodes = canonical(d.litLenLengths), distCodes = canonical(d.distLengths);
    for (const Symbol& s : d.data) {
        if (s.length == 0) {
            w.code(litCodes[s.literal], d.litLenLengths[s.literal]);
            continue;
        }
        unsigned symbol, extraBits, extra;
        lengthCode(s.length, symbol, extraBits, extra);
        w.code(litCodes[symbol], d.litLenLengths[symbol]);
        w.bits(extra, extraBits);
        distanceCode(s.distance, symbol, extraBits, extra);
        w.code(distCodes[symbol], d.distLengths[symbol]);
        w.bits(extra, extraBits);
    }
    if (d.litLenLengths.size() > 256 && d.litLenLengths[256])
        w.code(litCodes[256], d.litLenLengths[256]);
    w.bits(0, 16); // room, so that what fails is the code, not the input's end
    return w.finish();
}

// Code lengths sent one item each through a code length code that gives 0..15 four bits each.
Dynamic plainDynamic(std::vector<uint8_t> litLen, std::vector<uint8_t> dist) {
    Dynamic d;
    for (unsigned s = 0; s < 16; ++s)
        d.codeLengthLengths[s] = 4;
    d.nLitLen = unsigned(litLen.size());
    d.nDist = unsigned(dist.size());
    for (uint8_t l : litLen)
        d.items.push_back({l, 0});
    for (uint8_t l : dist)
        d.items.push_back({l, 0});
    d.litLenLengths = std::move(litLen);
    d.distLengths = std::move(dist);
    return d;
}

TEST(FbxInflateTest, DynamicCodeSets) {
    Symbol x;
    x.literal = 'x';
    Symbol y;
    y.literal = 'y';
    Symbol again;
    again.length = 3;
    again.distance = 1;
    // A literal/length code of 'x', 'y', end of block and the length 3 symbol, two bits each.
    std::vector<uint8_t> four(258, 0);
    four['x'] = four['y'] = four[256] = four[257] = 2;
    struct Case {
        const char* name;
        Dynamic block;
        size_t want;
        InflateStatus status;
    };
    std::vector<Case> cases;
    {
        Dynamic d = plainDynamic(four, {1, 1});
        d.data = {x, y, again};
        cases.push_back({"sound", d, 5, InflateStatus::Ok});
    }
    {
        Dynamic d = plainDynamic(four, {1});
        d.data = {x, again};
        cases.push_back({"a single distance code of one bit", d, 4, InflateStatus::Ok});
    }
    {
        Dynamic d = plainDynamic(four, {0});
        d.data = {x, y};
        cases.push_back({"no distance code, and none used", d, 2, InflateStatus::Ok});
    }
    {
        Dynamic d = plainDynamic(four, {0});
        d.data = {x, again};
        d.distLengths = {1}; // written with a code the block does not have
        cases.push_back({"a distance without a distance code", d, 4, InflateStatus::Corrupt});
    }
    {
        std::vector<uint8_t> only(257, 0);
        only[256] = 1;
        cases.push_back({"only an end of block, one bit", plainDynamic(only, {1}), 0, InflateStatus::Ok});
    }
    {
        std::vector<uint8_t> over = four;
        over['z'] = 2;
        over['w'] = 1;
        cases.push_back(
            {"over-subscribed literal/length code", plainDynamic(over, {1}), 0, InflateStatus::Corrupt});
    }
    {
        std::vector<uint8_t> incomplete = four;
        incomplete['y'] = 3;
        Dynamic d = plainDynamic(incomplete, {1});
        d.data = {x};
        cases.push_back({"incomplete literal/length code", d, 1, InflateStatus::Corrupt});
    }
    {
        cases.push_back(
            {"over-subscribed distance code", plainDynamic(four, {1, 1, 1}), 0, InflateStatus::Corrupt});
        cases.push_back({"incomplete distance code", plainDynamic(four, {1, 2}), 0, InflateStatus::Corrupt});
    }
    {
        std::vector<uint8_t> noEnd = four;
        noEnd[256] = 0;
        noEnd['z'] = 2;
        cases.push_back({"no end of block code", plainDynamic(noEnd, {1}), 0, InflateStatus::Corrupt});
    }
    {
        Dynamic d = plainDynamic(four, {1});
        d.codeLengthLengths[15] = 3; // 15 codes of 4 bits and one of 3
        cases.push_back({"over-subscribed code length code", d, 0, InflateStatus::Corrupt});
        d.codeLengthLengths[15] = 5;
        cases.push_back({"incomplete code length code", d, 0, InflateStatus::Corrupt});
    }
    {
        Dynamic d = plainDynamic(four, {1});
        d.codeLengthLengths[15] = 0;
        d.codeLengthLengths[16] = 4; // a repeat before any length
        d.items.insert(d.items.begin(), {16, 0});
        cases.push_back({"repeat of no length", d, 0, InflateStatus::Corrupt});
    }
    {
        Dynamic d = plainDynamic(four, {1});
        d.codeLengthLengths[15] = 0;
        d.codeLengthLengths[18] = 4;
        d.items.pop_back();
        d.items.push_back({18, 127}); // 138 zeros past the last length
        cases.push_back({"repeat past the lengths", d, 0, InflateStatus::Corrupt});
    }
    {
        Dynamic d = plainDynamic(four, {1});
        d.nLitLen = 287;
        cases.push_back({"too many literal/length codes", d, 0, InflateStatus::Corrupt});
    }
    {
        Dynamic d = plainDynamic(four, {1});
        d.nDist = 31;
        cases.push_back({"too many distance codes", d, 0, InflateStatus::Corrupt});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(expectAgreement(dynamicBlock(c.block), c.want).status, c.status);
    }
}

// A block with kilobytes to make decodes a match whose codes and extra bits all fit one table
// entry (a 2-bit length code, a 1-bit distance code, 7 extra bits) at once; when it reaches
// before the output's start, that is the error, far from the input's end or near it.
TEST(FbxInflateTest, WholeMatchEntriesReachingBeforeTheStart) {
    std::vector<uint8_t> litLen(258, 0), dist(17, 0);
    litLen['x'] = litLen[256] = litLen[257] = 2; // 257: length 3
    for (unsigned k = 0; k < 8; ++k)             // a quarter of the code space in codes of 3..10 bits,
        litLen['a' + k] = uint8_t(3 + k);        // so that the table is indexed by 10 bits
    litLen['i'] = 10;
    dist[0] = dist[16] = 1; // 16: distances 257..384
    for (const size_t after : {size_t(0), size_t(400)}) {
        SCOPED_TRACE(after);
        Dynamic d = plainDynamic(litLen, dist);
        Symbol x;
        x.literal = 'x';
        Symbol far;
        far.length = 3;
        far.distance = 300; // 200 bytes made so far
        d.data.assign(200, x);
        d.data.push_back(far);
        d.data.insert(d.data.end(), after, x); // input the decoder may read ahead
        const Outcome o = expectAgreement(dynamicBlock(d), 9000);
        EXPECT_EQ(o.status, InflateStatus::Corrupt);
        EXPECT_EQ(o.reason, "invalid distance too far back");
        EXPECT_EQ(zlibInflate(dynamicBlock(d), 9000).reason, o.reason);
    }
}

TEST(FbxInflateTest, LongCodesUseSubtables) {
    // A literal/length code with codes of up to 15 bits: many symbols, lengths of a skewed
    // (Fibonacci-like) frequency, as zlib's Huffman-only strategy writes them.
    Bytes data;
    std::mt19937 random(11);
    for (int k = 0; k < 400000; ++k) {
        unsigned s = 0;
        while (s < 255 && random() % 3 != 0)
            ++s;
        data.push_back(static_cast<unsigned char>(s));
    }
    for (const int strategy : {Z_HUFFMAN_ONLY, Z_DEFAULT_STRATEGY}) {
        const Outcome o = expectAgreement(deflateRaw(data, 9, strategy), data.size());
        ASSERT_TRUE(o.ok);
        EXPECT_TRUE(o.bytes == data);
    }
}

} // namespace
