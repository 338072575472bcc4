// FBX document speed on a generated character-sized file: a skinned mesh of 100k vertices and a
// 60-joint take of 3000 frames (540 curves). Reading binary (lazy and with every array decoded),
// reading ASCII, and writing both formats.
#include "FbxDocument.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace fbx;

// Builds the whole scene in memory: a header, one Geometry with vertex, polygon index and normal
// arrays, and 540 animation curves (60 joints × 9 channels), each tied to its joint by an entry
// under Connections.
Document makeScene() {
    Document doc;
    Node& header = doc.root().addChild("FBXHeaderExtension");
    header.addChild("FBXVersion").properties.push_back(Property::fromInt32(7400));
    Node& objects = doc.root().addChild("Objects");
    Node& connections = doc.root().addChild("Connections");
    // Each connection node gets three properties in this order: the "OO" string, then the child
    // id, then the parent id.
    auto connect = [&](int64_t child, int64_t parent) {
        Node& c = connections.addChild("C");
        c.properties.push_back(Property::fromString("OO"));
        c.properties.push_back(Property::fromInt64(child));
        c.properties.push_back(Property::fromInt64(parent));
    };

    const size_t vertexCount = 100000;
    std::vector<double> vertices(vertexCount * 3);
    for (size_t k = 0; k < vertices.size(); ++k)
        vertices[k] = std::sin(double(k) * 0.37) * 80.0;
    // Two indices per vertex give 200000 entries, and k % vertexCount wraps them, so entry k =
    // 100000 points at vertex 0 again.
    std::vector<int32_t> polygons(vertexCount * 2);
    // Every third entry (k % 3 == 2) is stored bitwise-negated and so is negative: k = 2 stores ~2
    // = -3.
    for (size_t k = 0; k < polygons.size(); ++k)
        polygons[k] = (k % 3 == 2) ? ~int32_t(k % vertexCount) : int32_t(k % vertexCount);
    Node& geometry = objects.addChild("Geometry");
    geometry.properties.push_back(Property::fromInt64(1000));
    // The explicit length 14 keeps the embedded null byte and the characters after it; built from
    // the literal alone, the string would stop at the null.
    geometry.properties.push_back(Property::fromString(std::string("Body\0\x01Geometry", 14)));
    geometry.properties.push_back(Property::fromString("Mesh"));
    geometry.addChild("Vertices").properties.push_back(Property::fromDoubleArray(vertices));
    geometry.addChild("PolygonVertexIndex").properties.push_back(Property::fromInt32Array(polygons));
    Node& normals = geometry.addChild("LayerElementNormal");
    normals.properties.push_back(Property::fromInt32(0));
    normals.addChild("MappingInformationType").properties.push_back(Property::fromString("ByPolygonVertex"));
    // One normal per polygon index entry: 200000 × 3 doubles, all 0.5.
    normals.addChild("Normals").properties.push_back(
        Property::fromDoubleArray(std::vector<double>(polygons.size() * 3, 0.5)));

    const int frames = 3000;
    // Key times are evenly spaced from 0, and this one vector is copied into every curve's
    // KeyTime.
    std::vector<int64_t> times(frames);
    for (int f = 0; f < frames; ++f)
        times[size_t(f)] = int64_t(f) * 1539538600;
    // Incremented before each use, so the curve ids run from 5001 to 5540.
    int64_t id = 5000;
    for (int joint = 0; joint < 60; ++joint) {
        for (int channel = 0; channel < 9; ++channel) {
            // Curves differ only by the phase joint + channel added inside the sine.
            std::vector<float> values(frames);
            for (int f = 0; f < frames; ++f)
                values[size_t(f)] = float(std::sin(f * 0.01 + joint + channel) * 45.0);
            Node& curve = objects.addChild("AnimationCurve");
            curve.properties.push_back(Property::fromInt64(++id));
            curve.properties.push_back(Property::fromString(std::string("\0\x01"
                                                                        "AnimCurve",
                                                                        11)));
            curve.properties.push_back(Property::fromString(""));
            curve.addChild("Default").properties.push_back(Property::fromDouble(0.0));
            curve.addChild("KeyVer").properties.push_back(Property::fromInt32(4009));
            curve.addChild("KeyTime").properties.push_back(Property::fromInt64Array(times));
            curve.addChild("KeyValueFloat").properties.push_back(Property::fromFloatArray(values));
            curve.addChild("KeyAttrFlags").properties.push_back(Property::fromInt32Array({8456}));
            curve.addChild("KeyAttrDataFloat").properties.push_back(Property::fromFloatArray({0, 0, 0, 0}));
            curve.addChild("KeyAttrRefCount").properties.push_back(Property::fromInt32Array({frames}));
            connect(id, 4000 + joint);
        }
    }
    return doc;
}

// Both statics are initialised on the first call, whatever format it asks for, so that call pays
// for building and writing the scene twice; later calls return the cached bytes.
const std::vector<char>& sceneFile(Format format) {
    static const std::vector<char> binary = [] {
        std::vector<char> out;
        Error err;
        makeScene().writeMemory(out, Format::Binary, err);
        return out;
    }();
    static const std::vector<char> ascii = [] {
        std::vector<char> out;
        Error err;
        makeScene().writeMemory(out, Format::Ascii, err);
        return out;
    }();
    return format == Format::Binary ? binary : ascii;
}

size_t decodeAll(const Node& n) {
    size_t count = 0;
    std::vector<double> v;
    for (const Property& p : n.properties)
        if (p.isArray() && p.toDoubleArray(v))
            count += v.size();
    for (const auto& c : n.children)
        count += decodeAll(*c);
    return count;
}

void readBinaryLazy(benchmark::State& state) {
    const std::vector<char>& file = sceneFile(Format::Binary);
    for (auto _ : state) {
        Document doc;
        Error err;
        if (!doc.readMemory(file.data(), file.size(), err))
            state.SkipWithError(err.message.c_str());
        // Only the child count is kept alive, so the timed work is the parse with the arrays left
        // packed.
        benchmark::DoNotOptimize(doc.root().children.size());
    }
    // Throughput is the input file size times the iterations: bytes read, not bytes decoded.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(readBinaryLazy)->Unit(benchmark::kMillisecond);

void readBinaryDecodeAll(benchmark::State& state) {
    const std::vector<char>& file = sceneFile(Format::Binary);
    for (auto _ : state) {
        Document doc;
        Error err;
        if (!doc.readMemory(file.data(), file.size(), err))
            state.SkipWithError(err.message.c_str());
        // Passing the total to DoNotOptimize keeps the decoding of every array inside the timed
        // loop.
        benchmark::DoNotOptimize(decodeAll(doc.root()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(readBinaryDecodeAll)->Unit(benchmark::kMillisecond);

void readAscii(benchmark::State& state) {
    const std::vector<char>& file = sceneFile(Format::Ascii);
    for (auto _ : state) {
        Document doc;
        Error err;
        if (!doc.readMemory(file.data(), file.size(), err))
            state.SkipWithError(err.message.c_str());
        benchmark::DoNotOptimize(doc.root().children.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(readAscii)->Unit(benchmark::kMillisecond);

void write(benchmark::State& state, Format format) {
    // The scene is built once before the loop, so only the serialization is timed.
    const Document doc = makeScene();
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<char> out;
        Error err;
        if (!doc.writeMemory(out, format, err))
            state.SkipWithError(err.message.c_str());
        // Keeps the size of the last iteration's output; each iteration writes the same document.
        bytes = out.size();
    }
    // In decimal megabytes (1e6 bytes), unlike the 1 << 20 that file_MB uses in the export
    // benchmarks.
    state.counters["file MB"] = double(bytes) / 1e6;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
// Each capture registers write with a fixed format, and its middle argument becomes the name's
// suffix, as in write/binary.
BENCHMARK_CAPTURE(write, binary, Format::Binary)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(write, ascii, Format::Ascii)->Unit(benchmark::kMillisecond);

} // namespace
