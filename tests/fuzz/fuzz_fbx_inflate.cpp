// Fuzzes our deflate decoder of compressed FBX arrays, differentially against zlib's inflate.
// The input is a raw deflate stream, decoded from an exact-size copy into exact-size storage so
// that any over-read or over-write shows. zlib inflates it first, as far as it goes; where zlib
// accepts it, ours must give the same bytes from the same input bytes and refuse any other
// output size; where zlib refuses it, ours must refuse it too.

#include "FbxInflate.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr size_t kMostOutput = size_t(1) << 20;

bool ours(const std::unique_ptr<unsigned char[]>& in, size_t size, size_t want,
          std::vector<unsigned char>* bytes, size_t* consumed) {
    std::unique_ptr<unsigned char[]> out(new unsigned char[want]);
    uint32_t adler = 1;
    const fbx::InflateResult r = fbx::inflateRaw(in.get(), size, out.get(), want, &adler);
    if (r.status != fbx::InflateStatus::Ok)
        return false;
    if (adler != uint32_t(::adler32(1, out.get(), uInt(want))))
        std::abort(); // the checksum made along the way is the output's
    if (bytes)
        bytes->assign(out.get(), out.get() + want);
    if (consumed)
        *consumed = r.consumed;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<unsigned char[]> in(new unsigned char[size]);
    if (size)
        std::memcpy(in.get(), data, size);

    // One reference buffer for the run: a fresh megabyte per input cost most of the target's time.
    static std::vector<unsigned char> reference(kMostOutput + 1);
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK)
        return 0;
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = uInt(size);
    zs.next_out = reference.data();
    zs.avail_out = uInt(reference.size());
    const int rc = inflate(&zs, Z_FINISH);
    const size_t made = zs.total_out, used = zs.total_in;
    inflateEnd(&zs);
    if (made > kMostOutput)
        return 0; // more than this target looks at

    if (rc == Z_STREAM_END) {
        std::vector<unsigned char> bytes;
        size_t consumed = 0;
        if (!ours(in, size, made, &bytes, &consumed) || consumed != used ||
            (made > 0 && std::memcmp(bytes.data(), reference.data(), made) != 0))
            std::abort();
        if (made > 0 && ours(in, size, made - 1, nullptr, nullptr))
            std::abort();
        if (ours(in, size, made + 1, nullptr, nullptr))
            std::abort();
    } else {
        // Refused whatever it was to fill: as much as zlib made, and a little more.
        if (ours(in, size, made, nullptr, nullptr) || ours(in, size, made + 1, nullptr, nullptr) ||
            ours(in, size, made + 300, nullptr, nullptr))
            std::abort();
    }
    return 0;
}
