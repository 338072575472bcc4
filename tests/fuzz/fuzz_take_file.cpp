// The take file reader on arbitrary bytes: an exact-size copy, so any read past the data shows,
// and the reader's promises checked after every parse.
#include "TakeFileBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> exact(data, data + size);
    TakeFileBuffer buffer;
    buffer.loadBytes(exact.data(), exact.size());
    const TakeFileContents take = parseTakeFile(buffer);
    // Every record is a whole 49 bytes or more after the 88-byte header.
    if (take.records.size() * 49 + (take.records.empty() ? 0 : 88) > size)
        std::abort();
    for (const KeyFrameData& record : take.records)
        if (record.name.size() > 48)
            std::abort();
    if (take.status == TakeFileContents::Complete && (take.header.empty() || size < 96))
        std::abort();
    if (take.status != TakeFileContents::Complete && take.sound())
        std::abort();
    return 0;
}
