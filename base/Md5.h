#pragma once
// MD5 (RFC 1321), written out here because its uses, the check of a downloaded firmware document
// against the digest the update service announced and the simulated dock's check of an upload,
// need only a digest of a file or of bytes in memory.

#include <cstddef>
#include <cstdint>

struct Md5Context {
    uint32_t state[4];  // A, B, C, D
    uint32_t count[2];  // message length in bits, low word first
    uint8_t buffer[64]; // input not yet consumed
};

void md5Init(Md5Context* context);
void md5Update(Md5Context* context, const uint8_t* input, size_t length);
// Writes the 16 digest bytes in the printed order and wipes the context.
void md5Final(uint8_t digest[16], Md5Context* context);

// The digest of the whole file at `path` (a narrow path in the local 8-bit encoding). 0 on
// success; -1 when the file cannot be opened or a read fails, and then `digest` is left as it was.
int fileMd5(const char* path, unsigned char digest[16]);
