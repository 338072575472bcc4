// The inflation of compressed FBX arrays alone: our decoder beside zlib's inflate on every
// compressed array of the standard character (0) and of the heavy variant (1), one thread, into
// storage allocated beforehand, each with the Adler-32 check of a file's read (ours checksums
// each block as it inflates it). zlib twice: at its best (one stream reset between arrays, each
// inflated in one call) and as our reader used it. Bytes per second count inflated bytes.
#include "FbxAdler32.h"
#include "FbxDocument.h"
#include "FbxInflate.h"
#include "FbxPropertyAccess.h"
#include "StandardCharacter.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Packed {
    const unsigned char* stream; // zlib header and trailer included
    size_t size;
    size_t inflated;
};

struct Arrays {
    fbx::Document doc; // keeps the streams alive
    std::vector<Packed> packed;
    std::vector<std::unique_ptr<unsigned char[]>> out;
    size_t inflatedBytes = 0;
};

void collect(const fbx::Node& n, Arrays& a) {
    for (const fbx::Property& p : n.properties)
        if (const fbx::ArrayData* data = fbx::PropertyAccess::array(p); data && data->encoding == 1) {
            a.packed.push_back(
                {reinterpret_cast<const unsigned char*>(data->encoded), data->encodedSize, data->byteSize()});
            a.out.emplace_back(new unsigned char[std::max<size_t>(data->byteSize(), 1)]);
            a.inflatedBytes += data->byteSize();
        }
    for (const auto& c : n.children)
        collect(*c, a);
}

std::string fileOf(int which) {
    if (which == 0)
        return std::string(BW_SOURCE_DIR) + "/Resources/Models/standRob_IZ.fbx";
    int detail = 1;
    while (StandardCharacter::triangleCount(detail) < 200000)
        ++detail;
    StandardCharacter::Options options;
    options.detail = detail;
    // Under this run's own name: runs side by side never read a file another is writing.
    static const std::string file = "/tmp/bw_fbxinflatebench_heavy_" + std::to_string(getpid()) + ".fbx";
    static const bool removed = std::atexit([] { std::remove(file.c_str()); }) == 0;
    (void)removed;
    std::string error;
    if (!StandardCharacter::write(file, options, error))
        std::fprintf(stderr, "%s\n", error.c_str());
    return file;
}

Arrays& arraysOf(int which) {
    static Arrays cached[2];
    static bool loaded[2] = {};
    if (!loaded[which]) {
        fbx::Error err;
        if (!cached[which].doc.readFile(fileOf(which), err))
            std::fprintf(stderr, "%s\n", err.message.c_str());
        collect(cached[which].doc.root(), cached[which]);
        loaded[which] = true;
    }
    return cached[which];
}

uint32_t trailerOf(const Packed& p) {
    const unsigned char* t = p.stream + p.size - 4;
    return uint32_t(t[0]) << 24 | uint32_t(t[1]) << 16 | uint32_t(t[2]) << 8 | uint32_t(t[3]);
}

// False, with the state skipped, when the character held no compressed array: nothing to time.
bool hasArrays(benchmark::State& state, const Arrays& a) {
    if (a.packed.empty())
        state.SkipWithError("nothing measured: the character has no compressed array (not read?)");
    return !a.packed.empty();
}

void BM_InflateOurs(benchmark::State& state) {
    Arrays& a = arraysOf(int(state.range(0)));
    if (!hasArrays(state, a))
        return;
    for (auto _ : state) {
        for (size_t k = 0; k < a.packed.size(); ++k) {
            const Packed& p = a.packed[k];
            uint32_t adler = 1;
            const fbx::InflateResult r =
                fbx::inflateRaw(p.stream + 2, p.size - 2, a.out[k].get(), p.inflated, &adler);
            if (r.status != fbx::InflateStatus::Ok || adler != trailerOf(p))
                state.SkipWithError("our inflate failed");
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.inflatedBytes));
    state.SetLabel(std::to_string(a.packed.size()) + " arrays");
}

void BM_InflateZlib(benchmark::State& state) {
    Arrays& a = arraysOf(int(state.range(0)));
    if (!hasArrays(state, a))
        return;
    z_stream zs{};
    inflateInit2(&zs, -15);
    for (auto _ : state) {
        for (size_t k = 0; k < a.packed.size(); ++k) {
            const Packed& p = a.packed[k];
            inflateReset(&zs);
            zs.next_in = const_cast<Bytef*>(p.stream + 2);
            zs.avail_in = uInt(p.size - 2);
            zs.next_out = a.out[k].get();
            zs.avail_out = uInt(p.inflated);
            if (inflate(&zs, Z_FINISH) != Z_STREAM_END || zs.avail_out != 0 ||
                fbx::adler32Update(1, a.out[k].get(), p.inflated) != trailerOf(p))
                state.SkipWithError("zlib inflate failed");
        }
    }
    inflateEnd(&zs);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.inflatedBytes));
    state.SetLabel(std::to_string(a.packed.size()) + " arrays");
}

// zlib as the reader used it before: a stream set up and ended per array, inflating slices of
// 256 KiB (and keeping its window between them).
void BM_InflateZlibPerArray(benchmark::State& state) {
    Arrays& a = arraysOf(int(state.range(0)));
    if (!hasArrays(state, a))
        return;
    for (auto _ : state) {
        for (size_t k = 0; k < a.packed.size(); ++k) {
            const Packed& p = a.packed[k];
            z_stream zs{};
            inflateInit2(&zs, -15);
            zs.next_in = const_cast<Bytef*>(p.stream + 2);
            zs.avail_in = uInt(p.size - 2);
            size_t got = 0;
            int rc = Z_OK;
            while (rc == Z_OK && got < p.inflated) {
                const size_t room = std::min<size_t>(p.inflated - got, size_t(256) << 10);
                zs.next_out = a.out[k].get() + got;
                zs.avail_out = uInt(room);
                rc = inflate(&zs, Z_NO_FLUSH);
                got += room - zs.avail_out;
            }
            if (rc == Z_OK) // the end of the stream after the last byte
                rc = inflate(&zs, Z_NO_FLUSH);
            inflateEnd(&zs);
            if (rc != Z_STREAM_END || got != p.inflated ||
                fbx::adler32Update(1, a.out[k].get(), p.inflated) != trailerOf(p))
                state.SkipWithError("zlib inflate failed");
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.inflatedBytes));
    state.SetLabel(std::to_string(a.packed.size()) + " arrays");
}

BENCHMARK(BM_InflateOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InflateZlib)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InflateZlibPerArray)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
