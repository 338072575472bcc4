#include "FbxInflate.h"

#include "FbxAdler32.h"
#include "LittleEndian.h"

#include <algorithm>
#include <cstring>

namespace fbx {

namespace {

// A decode table entry: the bits it consumes (its codeword in this table level and the extra
// bits after it), what it is, the codeword's bits alone, and its value (literal byte, length or
// distance base, code length symbol). A subtable entry consumes the primary index bits and holds
// the subtable's index bits and start instead. End of block and invalid codes share a kind and
// differ in value, as they are rare and both end the block's decoding. A match entry of the
// literal/length table holds a whole match (length code, its extra bits, distance code and its
// extra bits) whose bits all fit the primary index.
enum Kind : uint32_t { Literal = 0, Base = 1, Subtable = 2, Other = 3, Match = 4 };
constexpr uint32_t kEndOfBlockValue = 0, kInvalidValue = 1;

// Layout: bits 0-5 the bits consumed, 6-8 the kind, 9-14 the codeword's bits (or the subtable's
// index bits), 16-31 the value. The two bit counts each fill the low six bits of what holds
// them, which is all a 64-bit shift uses, so neither needs more than a shift to be read. A match
// entry holds the length less 3 in bits 9-16 and the distance less 1 in bits 17-31 instead.
constexpr uint32_t makeEntry(uint32_t codeBits, Kind kind, uint32_t extra, uint32_t value) {
    return (codeBits + extra) | uint32_t(kind) << 6 | codeBits << 9 | value << 16;
}
constexpr uint32_t makeSubtableEntry(uint32_t tableBits, uint32_t subBits, uint32_t start) {
    return tableBits | uint32_t(Subtable) << 6 | subBits << 9 | start << 16;
}
constexpr uint32_t makeMatchEntry(uint32_t bits, uint32_t length, uint32_t distance) {
    return bits | uint32_t(Match) << 6 | (length - 3) << 9 | (distance - 1) << 17;
}
constexpr uint32_t kInvalidEntry = makeEntry(0, Other, 0, kInvalidValue);
inline uint32_t entryBits(uint32_t e) {
    return e & 63;
}
inline uint32_t entryKind(uint32_t e) {
    return (e >> 6) & 7;
}
inline bool isLiteral(uint32_t e) {
    return (e & (7u << 6)) == 0;
}
inline bool isEndOfBlock(uint32_t e) {
    return entryKind(e) == Other && (e >> 16) == kEndOfBlockValue;
}
inline uint32_t entryCodeBits(uint32_t e) {
    return (e >> 9) & 63;
}
inline uint32_t entryValue(uint32_t e) {
    return e >> 16;
}
inline size_t matchLength(uint32_t e) {
    return ((e >> 9) & 255) + 3;
}
inline size_t matchDistance(uint32_t e) {
    return (e >> 17) + 1;
}
inline uint64_t lowBits(uint64_t bits, uint32_t n) {
    return bits & ~(~uint64_t(0) << n);
}
// The value plus its extra bits, given the bits as they stood before the entry was consumed.
inline uint32_t valueWithExtra(uint32_t e, uint64_t bits) {
    return entryValue(e) + uint32_t(lowBits(bits, entryBits(e)) >> entryCodeBits(e));
}
// The entry of a subtable entry's subtable for the bits after the primary index.
inline uint32_t subtableEntry(const uint32_t* table, uint32_t e, uint64_t bits) {
    return table[entryValue(e) + uint32_t(lowBits(bits, entryCodeBits(e)))];
}

// Primary index bits: most literal/length codes of real data are at most 10 bits long, and most
// distance codes at most 8, so a second lookup is rare; a wider table costs more to fill and to
// keep in cache than its fewer second lookups save.
constexpr unsigned kLitLenBits = 10;
constexpr unsigned kDistBits = 8;
constexpr unsigned kCodeLenBits = 7; // code length codes are at most 7 bits: never a subtable
constexpr unsigned kMaxBits = 15;
// The primary table and at most one subtable of 2^(15 - primary bits) entries per symbol.
constexpr size_t kLitLenTableSize =
    (size_t(1) << kLitLenBits) + 288 * (size_t(1) << (kMaxBits - kLitLenBits));
constexpr size_t kDistTableSize = (size_t(1) << kDistBits) + 32 * (size_t(1) << (kMaxBits - kDistBits));

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

enum class Code { CodeLengths, LitLen, Dist };

// The entry of each symbol of each code, but for its codeword's bits: a table entry is one of
// these plus the bits (which makeEntry puts in two places).
struct SymbolEntries {
    uint32_t codeLengths[19];
    uint32_t litLen[288];
    uint32_t dist[32];
    constexpr SymbolEntries() : codeLengths(), litLen(), dist() {
        for (unsigned s = 0; s < 19; ++s)
            codeLengths[s] = makeEntry(0, Literal, 0, s);
        for (unsigned s = 0; s < 288; ++s)
            litLen[s] = s < 256    ? makeEntry(0, Literal, 0, s)
                        : s == 256 ? makeEntry(0, Other, 0, kEndOfBlockValue)
                        : s < 286  ? makeEntry(0, Base, kLengthExtra[s - 257], kLengthBase[s - 257])
                                   : makeEntry(0, Other, 0, kInvalidValue); // 286 and 287 of the fixed code
        for (unsigned s = 0; s < 32; ++s)
            dist[s] = s < 30 ? makeEntry(0, Base, kDistExtra[s], kDistBase[s])
                             : makeEntry(0, Other, 0, kInvalidValue); // 30 and 31 of the fixed code
    }
};
constexpr SymbolEntries kSymbolEntries;
static_assert(makeEntry(9, Base, 5, 131) == kSymbolEntries.litLen[281] + 9 + (9u << 9),
              "an entry is its symbol's entry plus its codeword's bits");

inline uint32_t withCodeBits(uint32_t symbolEntry, unsigned bits) {
    return symbolEntry + bits + (bits << 9);
}

// Bits reversed in each byte.
struct ByteReversal {
    uint8_t of[256];
    constexpr ByteReversal() : of() {
        for (unsigned b = 0; b < 256; ++b) {
            unsigned r = 0;
            for (unsigned k = 0; k < 8; ++k)
                r |= ((b >> k) & 1) << (7 - k);
            of[b] = uint8_t(r);
        }
    }
};
constexpr ByteReversal kByteReversal;

inline uint32_t reverseBits(uint32_t code, unsigned bits) {
    const uint32_t r = uint32_t(kByteReversal.of[code & 0xff]) << 8 | kByteReversal.of[(code >> 8) & 0xff];
    return r >> (16 - bits);
}

// Builds the decode table of a canonical Huffman code from its code lengths (0: unused). False
// for the sets zlib refuses: an over-subscribed code, and an incomplete one unless it is a single
// code of one bit (of a literal/length or distance code). A code without any symbol decodes
// nothing. Entries no code reaches are Invalid. The primary table is indexed by *indexBits bits:
// maxBits, or fewer when no code is that long, so that a code of short words (a small array's,
// a fixed block's) fills a table of its own size rather than one of 2^maxBits entries.
bool buildTable(uint32_t* table, size_t capacity, unsigned maxBits, const uint8_t* lengths, unsigned n,
                Code code, unsigned* indexBits) {
    const uint32_t* const entries = code == Code::CodeLengths ? kSymbolEntries.codeLengths
                                    : code == Code::LitLen    ? kSymbolEntries.litLen
                                                              : kSymbolEntries.dist;
    // The symbols in four quarters (the last with the rest), counted and later sorted side by
    // side: in one pass, runs of equal lengths would make each step wait for the one before it
    // in memory.
    const unsigned quarter = n / 4;
    uint16_t tally[4][kMaxBits + 1] = {};
    const uint8_t* const q1 = lengths + quarter;
    const uint8_t* const q2 = q1 + quarter;
    const uint8_t* const q3 = q2 + quarter;
    for (unsigned i = 0; i < quarter; ++i) {
        ++tally[0][lengths[i]];
        ++tally[1][q1[i]];
        ++tally[2][q2[i]];
        ++tally[3][q3[i]];
    }
    for (unsigned i = 4 * quarter; i < n; ++i)
        ++tally[3][lengths[i]];
    uint16_t count[kMaxBits + 1];
    for (unsigned len = 0; len <= kMaxBits; ++len)
        count[len] = uint16_t(tally[0][len] + tally[1][len] + tally[2][len] + tally[3][len]);
    count[0] = 0;
    unsigned maxLen = kMaxBits;
    while (maxLen > 0 && count[maxLen] == 0)
        --maxLen;
    const unsigned tableBits = std::min(maxBits, maxLen);
    *indexBits = tableBits;
    const size_t primary = size_t(1) << tableBits;
    const uint32_t invalid = kInvalidEntry;
    if (maxLen == 0) {
        if (code == Code::CodeLengths)
            return false; // every length would be zero: no end-of-block code
        for (size_t i = 0; i < primary; ++i)
            table[i] = invalid;
        return true;
    }
    int left = 1;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
        left = left * 2 - count[len];
        if (left < 0)
            return false; // over-subscribed
    }
    if (left > 0) {
        if (code == Code::CodeLengths || maxLen != 1)
            return false; // incomplete
        for (size_t i = 1; i < primary; i += 2)
            table[i] = invalid;
    }

    // Symbols sorted by code length, then by value: the canonical order of their codes.
    uint16_t offset[kMaxBits + 2] = {};
    for (unsigned len = 1; len <= kMaxBits; ++len)
        offset[len + 1] = uint16_t(offset[len] + count[len]);
    const unsigned total = offset[kMaxBits + 1];
    uint16_t place[4][kMaxBits + 1]; // where each quarter's next symbol of each length goes
    for (unsigned len = 1; len <= kMaxBits; ++len) {
        place[0][len] = offset[len];
        for (unsigned t = 1; t < 4; ++t)
            place[t][len] = uint16_t(place[t - 1][len] + tally[t - 1][len]);
    }
    // Unused symbols (length 0) go past the sorted ones, each quarter's to a part of its own,
    // where nothing reads them: no branch on the length.
    uint16_t sorted[2 * 288];
    for (unsigned t = 0; t < 4; ++t)
        place[t][0] = uint16_t(288 + t * quarter);
    for (unsigned i = 0; i < quarter; ++i) {
        sorted[place[0][lengths[i]]++] = uint16_t(i);
        sorted[place[1][q1[i]]++] = uint16_t(quarter + i);
        sorted[place[2][q2[i]]++] = uint16_t(2 * quarter + i);
        sorted[place[3][q3[i]]++] = uint16_t(3 * quarter + i);
    }
    for (unsigned s = 4 * quarter; s < n; ++s)
        if (lengths[s])
            sorted[place[3][lengths[s]]++] = uint16_t(s);

    // Codes of each length not placed yet; only the longer codes' subtables ask, so the codes that
    // fit the primary table are not counted off (a step that waited on the one before it).
    uint16_t remaining[kMaxBits + 1];
    std::memcpy(remaining, count, sizeof(count));
    uint32_t codeword = 0;
    unsigned len = lengths[sorted[0]];
    unsigned k = 0;
    if (left > 0) {
        // The lone one-bit code: the other half stays Invalid.
        const uint32_t e = withCodeBits(entries[sorted[0]], 1);
        for (size_t i = 0; i < primary; i += 2)
            table[i] = e;
        return true;
    }
    // Codes that fit the primary table: each written once into a table of 2^len entries, which
    // doubles (copying itself) as the lengths grow, so that every code ends up in each entry
    // whose low bits are its reversed codeword.
    size_t filled = size_t(1) << std::min(len, tableBits);
    for (; k < total && lengths[sorted[k]] <= tableBits; ++k) {
        const unsigned s = sorted[k];
        if (lengths[s] != len) {
            codeword <<= lengths[s] - len;
            len = lengths[s];
            for (; filled < (size_t(1) << len); filled *= 2)
                std::memcpy(table + filled, table, filled * sizeof(uint32_t));
        }
        // Deflate sends codes from their top bit; the bit buffer gives the first bit lowest.
        table[reverseBits(codeword, len)] = withCodeBits(entries[s], len);
        ++codeword;
    }
    for (; filled < primary; filled *= 2)
        std::memcpy(table + filled, table, filled * sizeof(uint32_t));

    // Longer codes: a subtable per primary entry they start with.
    uint32_t next = uint32_t(primary); // where the next subtable goes
    uint32_t subPrefix = UINT32_MAX, subBits = 0, subStart = 0;
    for (; k < total; ++k) {
        const unsigned s = sorted[k];
        if (lengths[s] != len) {
            codeword <<= lengths[s] - len;
            len = lengths[s];
        }
        const uint32_t reversed = reverseBits(codeword, len);
        const uint32_t prefix = reversed & uint32_t(primary - 1);
        if (prefix != subPrefix) {
            // As few index bits as the codes left under this prefix need.
            unsigned bits = len - tableBits;
            int room = 1 << bits;
            while (bits + tableBits < maxLen) {
                room -= remaining[bits + tableBits];
                if (room <= 0)
                    break;
                ++bits;
                room <<= 1;
            }
            if (next + (size_t(1) << bits) > capacity)
                return false; // cannot happen for a code that passed the checks above
            subPrefix = prefix;
            subBits = bits;
            subStart = next;
            next += uint32_t(1) << bits;
            table[prefix] = makeSubtableEntry(tableBits, bits, subStart);
        }
        const uint32_t e = withCodeBits(entries[s], len - tableBits);
        for (size_t i = reversed >> tableBits; i < (size_t(1) << subBits);
             i += size_t(1) << (len - tableBits))
            table[subStart + i] = e;
        --remaining[len];
        ++codeword;
    }
    return true;
}

// Output left from which a block's whole-match entries are worth their making: a pass over the
// primary table, paid back by the second lookup each saves.
constexpr size_t kWholeMatchOutput = 8192;

// Turns each length entry of a literal/length primary table whose bits leave room in the index
// for the distance code and its extra bits into a match entry of both.
void addWholeMatches(uint32_t* litLen, unsigned litLenBits, const uint32_t* dist, unsigned distBits) {
    const uint64_t distMask = (uint64_t(1) << distBits) - 1;
    const size_t primary = size_t(1) << litLenBits;
    for (size_t i = 0; i < primary; ++i) {
        const uint32_t e = litLen[i];
        if (entryKind(e) != Base || entryBits(e) >= litLenBits)
            continue;
        const uint64_t rest = i >> entryBits(e); // its bits known, zeros above
        const uint32_t d = dist[rest & distMask];
        if (entryKind(d) != Base || entryBits(d) > litLenBits - entryBits(e))
            continue;
        litLen[i] =
            makeMatchEntry(entryBits(e) + entryBits(d), valueWithExtra(e, i), valueWithExtra(d, rest));
    }
}

struct FixedTables {
    uint32_t litLen[kLitLenTableSize];
    uint32_t dist[kDistTableSize];
    FixedTables() {
        uint8_t lengths[288];
        for (unsigned s = 0; s < 288; ++s)
            lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        buildTable(litLen, kLitLenTableSize, kLitLenBits, lengths, 288, Code::LitLen, &litLenBits);
        std::memset(lengths, 5, 32);
        buildTable(dist, kDistTableSize, kDistBits, lengths, 32, Code::Dist, &distBits);
    }
    unsigned litLenBits = 0;
    unsigned distBits = 0;
};

const FixedTables& fixedTables() {
    static const FixedTables tables;
    return tables;
}

inline uint64_t load64(const unsigned char* p) {
    return LittleEndian::load64(p);
}
inline void store64(unsigned char* p, uint64_t v) {
    std::memcpy(p, &v, 8);
}

// Copies a match of length bytes from distance back (1 <= distance <= bytes before dst) in whole
// words; it writes up to 15 bytes past the match, which must be room of the output. Inlined into
// the decode loop, where a call would cost as much as a short match's copy.
__attribute__((always_inline)) inline void copyMatch(unsigned char* dst, size_t distance, size_t length) {
    const unsigned char* src = dst - distance;
    unsigned char* const stop = dst + length;
    if (distance >= 8) {
        // Each word read lies wholly before the one written (distance >= 8).
        do {
            store64(dst, load64(src));
            store64(dst + 8, load64(src + 8));
            dst += 16;
            src += 16;
        } while (dst < stop);
        return;
    }
    // A word of the repeating pattern, stored at steps of whole periods.
    uint64_t word;
    if (distance == 1) {
        word = src[0] * uint64_t(0x0101010101010101);
    } else if (distance == 2) {
        uint16_t half;
        std::memcpy(&half, src, 2);
        word = half * uint64_t(0x0001000100010001);
    } else if (distance == 4) {
        uint32_t half;
        std::memcpy(&half, src, 4);
        word = half * uint64_t(0x0000000100000001);
    } else {
        // Each byte of the word repeats the one a period before it (distance is 3, 5, 6 or 7).
        unsigned char pattern[8];
        for (size_t k = 0; k < 8; ++k)
            pattern[k] = k < distance ? src[k] : pattern[k - distance];
        word = load64(pattern);
    }
    static constexpr uint8_t kStep[8] = {0, 8, 8, 6, 8, 5, 6, 7}; // 8 - 8 % distance
    const size_t step = kStep[distance];
    do {
        store64(dst, word);
        dst += step;
    } while (dst < stop);
}

// The decoder's position: the next input byte, the next output byte and the bits buffered.
struct Cursor {
    const unsigned char* ip;
    unsigned char* op;
    uint64_t bitBuf;
    uint32_t bitsLeft;
};

enum class FastEnd { NearEnd, EndOfBlock, BadLitLen, BadDist, TooFar };

// Decodes a block's symbols while the input is at least 32 bytes and the output at least 290
// bytes from their ends: refills without checks, literals and matches written without checks on
// the room left. Between those checks, at most two refills of at most 7 bytes, each reading a
// word; at most three literals (the bits of one refill hold them), or two literals and a match of
// 258 bytes whose word copies overshoot by at most 15. Its own locals, not the caller's, so that
// they stay in registers. Stops at the end of block, at an error (the cursor after the symbol at
// fault, as the careful loop leaves it) or near the ends. A subtable exists only under a table of
// the full primary width, so its entries consume kLitLenBits (kDistBits) to reach it.
FastEnd decodeFast(Cursor& cursor, const unsigned char* out, const unsigned char* inStop,
                   const unsigned char* outStop, const uint32_t* litLen, uint64_t litLenMask,
                   const uint32_t* dist, uint64_t distMask) {
    const unsigned char* ip = cursor.ip;
    unsigned char* op = cursor.op;
    uint64_t bitBuf = cursor.bitBuf;
    uint32_t bitsLeft = cursor.bitsLeft;
    auto refill = [&] {
        // Bits above bitsLeft already hold the same input, so or-ing them in again is harmless.
        bitBuf |= load64(ip) << bitsLeft;
        ip += (63 - bitsLeft) >> 3;
        bitsLeft |= 56;
    };
    auto consume = [&](uint32_t e) {
        bitBuf >>= entryBits(e);
        bitsLeft -= entryBits(e);
    };
    FastEnd end = FastEnd::NearEnd;
    while (ip < inStop && op < outStop) {
        refill(); // at least 56 bits: all a match needs
        uint32_t e = litLen[bitBuf & litLenMask];
        if (isLiteral(e)) {
            consume(e);
            *op++ = static_cast<unsigned char>(entryValue(e));
            e = litLen[bitBuf & litLenMask]; // at most 10 bits were used: 46 are there
            if (isLiteral(e)) {
                consume(e);
                *op++ = static_cast<unsigned char>(entryValue(e));
                e = litLen[bitBuf & litLenMask]; // at most 20 bits were used: 36 are there
                if (isLiteral(e)) {
                    consume(e);
                    *op++ = static_cast<unsigned char>(entryValue(e));
                    continue;
                }
            }
            refill();
        }
        size_t length, distance;
        if (entryKind(e) == Match) {
            consume(e);
            length = matchLength(e);
            distance = matchDistance(e);
        } else {
            if (entryKind(e) == Subtable) {
                bitBuf >>= kLitLenBits;
                bitsLeft -= kLitLenBits;
                e = subtableEntry(litLen, e, bitBuf);
                if (isLiteral(e)) {
                    consume(e);
                    *op++ = static_cast<unsigned char>(entryValue(e));
                    continue;
                }
            }
            uint64_t saved = bitBuf;
            consume(e);
            if (entryKind(e) != Base) {
                end = isEndOfBlock(e) ? FastEnd::EndOfBlock : FastEnd::BadLitLen;
                break;
            }
            length = valueWithExtra(e, saved);
            uint32_t d = dist[bitBuf & distMask];
            if (entryKind(d) == Subtable) {
                bitBuf >>= kDistBits;
                bitsLeft -= kDistBits;
                d = subtableEntry(dist, d, bitBuf);
            }
            saved = bitBuf;
            consume(d);
            if (entryKind(d) != Base) {
                end = FastEnd::BadDist;
                break;
            }
            distance = valueWithExtra(d, saved);
        }
        if (distance > size_t(op - out)) {
            end = FastEnd::TooFar;
            break;
        }
        copyMatch(op, distance, length);
        op += length;
    }
    cursor = {ip, op, bitBuf, bitsLeft};
    return end;
}

} // namespace

InflateResult inflateRaw(const unsigned char* in, size_t inSize, unsigned char* out, size_t outSize,
                         uint32_t* adler) {
    const unsigned char* ip = in;
    const unsigned char* const inEnd = in + inSize;
    unsigned char* op = out;
    unsigned char* const outEnd = out + outSize;
    // The fast loop runs while ip < inFastStop and op < outFastStop: at least 32 bytes of input
    // and 290 of output left. Neither holds from the start when there are fewer.
    const unsigned char* const inFastStop = inSize >= 32 ? inEnd - 31 : in;
    const unsigned char* const outFastStop = outSize >= 290 ? outEnd - 289 : out;

    // Bits not consumed yet, the first lowest; at least 56 after a refill. Near the end of the
    // input, bytes are taken one at a time and zero bytes stand in for those past its end
    // ("phantom"): a stream that consumes any of their bits is truncated, which is checked
    // whenever it matters. Eight phantom bytes without the stream ending is truncation for sure.
    uint64_t bitBuf = 0;
    uint32_t bitsLeft = 0;
    uint32_t phantom = 0;
    auto refill = [&]() -> bool {
        if (inEnd - ip >= 8) {
            // Bits above bitsLeft already hold the same input, so or-ing them in again is harmless.
            bitBuf |= load64(ip) << bitsLeft;
            ip += (63 - bitsLeft) >> 3;
            bitsLeft |= 56;
            return true;
        }
        while (bitsLeft < 56) {
            if (ip < inEnd) {
                bitBuf |= uint64_t(*ip++) << bitsLeft;
            } else {
                if (phantom == 8)
                    return false;
                ++phantom;
            }
            bitsLeft += 8;
        }
        return true;
    };
    auto peek = [&](unsigned n) { return uint32_t(bitBuf & ((uint64_t(1) << n) - 1)); };
    auto consume = [&](unsigned n) {
        bitBuf >>= n;
        bitsLeft -= n;
    };
    auto overrun = [&] { return uint64_t(phantom) * 8 > bitsLeft; };
    auto fail = [&](InflateStatus status, const char* reason = "") {
        InflateResult r;
        r.status = overrun() ? InflateStatus::Truncated : status;
        r.reason = r.status == InflateStatus::Corrupt ? reason : "";
        return r;
    };
    const InflateResult truncated{InflateStatus::Truncated, "", 0};

    // Checksummed a block at a time, while its output is still in cache.
    const unsigned char* checked = out; // output not checksummed yet
    auto checksum = [&] {
        if (adler) {
            *adler = adler32Update(*adler, checked, size_t(op - checked));
            checked = op;
        }
    };
    uint32_t litLenTable[kLitLenTableSize];
    uint32_t distTable[kDistTableSize];
    bool last = false;
    do {
        if (!refill())
            return truncated;
        last = peek(1) != 0;
        const uint32_t type = peek(3) >> 1;
        consume(3);

        if (type == 0) { // stored: to the byte boundary, LEN, NLEN, LEN bytes
            consume(bitsLeft & 7);
            const uint32_t length = peek(16);
            const uint32_t check = peek(32) >> 16;
            consume(32);
            if (overrun())
                return truncated;
            if (length != (~check & 0xffff))
                return fail(InflateStatus::Corrupt, "invalid stored block lengths");
            // Give back the whole bytes still buffered and copy from the input itself.
            ip -= (bitsLeft >> 3) - phantom;
            bitBuf = 0;
            bitsLeft = 0;
            phantom = 0;
            if (length > size_t(outEnd - op))
                return fail(InflateStatus::Long);
            if (length > size_t(inEnd - ip))
                return truncated;
            if (length) // may be a null output of zero bytes
                std::memcpy(op, ip, length);
            op += length;
            ip += length;
            checksum();
            continue;
        }
        if (type == 3)
            return fail(InflateStatus::Corrupt, "invalid block type");

        const uint32_t* litLen = fixedTables().litLen;
        const uint32_t* dist = fixedTables().dist;
        unsigned litLenBits = fixedTables().litLenBits;
        unsigned distBits = fixedTables().distBits;
        if (type == 2) {
            const unsigned nLitLen = peek(5) + 257;
            const unsigned nDist = peek(10) >> 5;
            const unsigned nCodeLen = (peek(14) >> 10) + 4;
            consume(14);
            if (nLitLen > 286 || nDist + 1 > 30)
                return fail(InflateStatus::Corrupt, "too many length or distance symbols");
            static const uint8_t order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                              11, 4,  12, 3, 13, 2, 14, 1, 15};
            uint8_t codeLengths[19] = {};
            for (unsigned k = 0; k < nCodeLen; ++k) {
                if (!refill())
                    return truncated;
                codeLengths[order[k]] = uint8_t(peek(3));
                consume(3);
            }
            uint32_t codeLenTable[1u << kCodeLenBits];
            unsigned codeLenBits = 0;
            if (!buildTable(codeLenTable, sizeof codeLenTable / sizeof codeLenTable[0], kCodeLenBits,
                            codeLengths, 19, Code::CodeLengths, &codeLenBits))
                return fail(InflateStatus::Corrupt, "invalid code lengths set");
            const uint64_t codeLenMask = (uint64_t(1) << codeLenBits) - 1;
            uint8_t lengths[286 + 30];
            const unsigned total = nLitLen + nDist + 1;
            for (unsigned have = 0; have < total;) {
                if (!refill())
                    return truncated;
                const uint32_t e = codeLenTable[bitBuf & codeLenMask]; // complete: every entry a symbol
                consume(entryBits(e));
                const uint32_t symbol = entryValue(e);
                if (symbol < 16) {
                    lengths[have++] = uint8_t(symbol);
                    continue;
                }
                uint8_t value = 0;
                unsigned repeat;
                if (symbol == 16) {
                    if (have == 0)
                        return fail(InflateStatus::Corrupt, "invalid bit length repeat");
                    value = lengths[have - 1];
                    repeat = 3 + peek(2);
                    consume(2);
                } else if (symbol == 17) {
                    repeat = 3 + peek(3);
                    consume(3);
                } else {
                    repeat = 11 + peek(7);
                    consume(7);
                }
                if (repeat > total - have)
                    return fail(InflateStatus::Corrupt, "invalid bit length repeat");
                std::memset(lengths + have, value, repeat);
                have += repeat;
            }
            if (lengths[256] == 0)
                return fail(InflateStatus::Corrupt, "invalid code -- missing end-of-block");
            if (!buildTable(litLenTable, kLitLenTableSize, kLitLenBits, lengths, nLitLen, Code::LitLen,
                            &litLenBits))
                return fail(InflateStatus::Corrupt, "invalid literal/lengths set");
            if (!buildTable(distTable, kDistTableSize, kDistBits, lengths + nLitLen, nDist + 1, Code::Dist,
                            &distBits))
                return fail(InflateStatus::Corrupt, "invalid distances set");
            if (size_t(outEnd - op) >= kWholeMatchOutput)
                addWholeMatches(litLenTable, litLenBits, distTable, distBits);
            litLen = litLenTable;
            dist = distTable;
        }

        // Far from the ends of input and output, the fast loop; near them, the careful one.
        const uint64_t litLenMask = (uint64_t(1) << litLenBits) - 1, distMask = (uint64_t(1) << distBits) - 1;
        bool blockDone = false;
        {
            Cursor cursor{ip, op, bitBuf, bitsLeft};
            const FastEnd end =
                decodeFast(cursor, out, inFastStop, outFastStop, litLen, litLenMask, dist, distMask);
            ip = cursor.ip;
            op = cursor.op;
            bitBuf = cursor.bitBuf;
            bitsLeft = cursor.bitsLeft;
            switch (end) {
            case FastEnd::NearEnd:
                break;
            case FastEnd::EndOfBlock:
                blockDone = true;
                break;
            case FastEnd::BadLitLen:
                return fail(InflateStatus::Corrupt, "invalid literal/length code");
            case FastEnd::BadDist:
                return fail(InflateStatus::Corrupt, "invalid distance code");
            case FastEnd::TooFar:
                return fail(InflateStatus::Corrupt, "invalid distance too far back");
            }
        }

        // One symbol at a time near the ends. One refill gives the bits of the longest symbol:
        // a 15-bit length code with 5 extra bits and a 15-bit distance code with 13.
        while (!blockDone) {
            if (!refill())
                return truncated;
            uint32_t e = litLen[bitBuf & litLenMask];
            if (entryKind(e) == Subtable) {
                consume(kLitLenBits);
                e = subtableEntry(litLen, e, bitBuf);
            }
            if (isLiteral(e)) {
                consume(entryBits(e));
                if (op == outEnd)
                    return fail(InflateStatus::Long);
                *op++ = static_cast<unsigned char>(entryValue(e));
                continue;
            }
            uint64_t saved = bitBuf;
            consume(entryBits(e));
            size_t length, distance;
            if (entryKind(e) == Match) {
                length = matchLength(e);
                distance = matchDistance(e);
            } else {
                if (entryKind(e) != Base) {
                    if (isEndOfBlock(e))
                        break;
                    return fail(InflateStatus::Corrupt, "invalid literal/length code");
                }
                length = valueWithExtra(e, saved);
                uint32_t d = dist[bitBuf & distMask];
                if (entryKind(d) == Subtable) {
                    consume(kDistBits);
                    d = subtableEntry(dist, d, bitBuf);
                }
                saved = bitBuf;
                consume(entryBits(d));
                if (entryKind(d) != Base)
                    return fail(InflateStatus::Corrupt, "invalid distance code");
                distance = valueWithExtra(d, saved);
            }
            if (distance > size_t(op - out))
                return fail(InflateStatus::Corrupt, "invalid distance too far back");
            if (length > size_t(outEnd - op))
                return fail(InflateStatus::Long);
            if (size_t(outEnd - op) - length >= 16) {
                copyMatch(op, distance, length);
            } else {
                const unsigned char* src = op - distance;
                for (size_t k = 0; k < length; ++k)
                    op[k] = src[k];
            }
            op += length;
        }
        checksum();
    } while (!last);

    if (overrun())
        return truncated;
    if (op != outEnd)
        return {InflateStatus::Short, "", 0};
    InflateResult done;
    done.consumed = size_t(ip - in) - ((bitsLeft >> 3) - phantom);
    return done;
}

} // namespace fbx
