#pragma once
// Inflating the raw deflate data (RFC 1951) of compressed FBX arrays. The inflated size of an
// array is known before it is inflated, so the decoder writes straight into storage of exactly
// that size and needs no window of its own: a table-driven Huffman decode over a 64-bit bit
// buffer, matches copied a word at a time. It reads only the bytes it is given and writes only
// the bytes it is given; any stream that is malformed, or that does not fill the output exactly,
// is an error. zlib's inflate accepts exactly the streams this one does.

#include <cstddef>
#include <cstdint>

namespace fbx {

enum class InflateStatus {
    Ok,        // the last block ended with the output filled exactly
    Truncated, // the input ended inside the stream
    Short,     // the last block ended before the output was filled
    Long,      // the stream holds more than the output takes
    Corrupt,   // not valid deflate data (see reason)
};

struct InflateResult {
    InflateStatus status = InflateStatus::Ok;
    // For Corrupt: what is wrong, in zlib's words ("invalid block type", ...).
    const char* reason = "";
    // For Ok: the bytes of input up to and including the stream's last byte.
    size_t consumed = 0;
};

// Inflates the raw deflate stream at in (inSize bytes) into out, which it must fill exactly.
// On an error out holds an undefined part of the data. With adler, the Adler-32 checksum of the
// output is continued from *adler as the output is made (all of it when the result is Ok).
InflateResult inflateRaw(const unsigned char* in, size_t inSize, unsigned char* out, size_t outSize,
                         uint32_t* adler = nullptr);

} // namespace fbx
