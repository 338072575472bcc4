// Loading FBX characters: our reader beside Assimp on the same files. Ours is timed as the
// document parse alone (arrays stay packed until first use) and as the whole read that the
// program does (parse, scene, conversion to the scene graph with skin and bind matrices); the
// conversion is the difference. Assimp has no separate parse: aiImportFile without
// post-processing is its whole import. Files: the committed standard character and a heavy
// variant of it (~200k triangles, same skeleton and skin) written at start.
#include "FbxDocument.h"
#include "ReaderWriterFBX.h"
#include "StandardCharacter.h"

#include <assimp/cimport.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const std::string& standardFile() {
    static const std::string path = std::string(BW_SOURCE_DIR) + "/Resources/Models/standRob_IZ.fbx";
    return path;
}

// The heavy character, written once into the temporary folder under this run's own name, so
// that runs side by side never read a file another is writing; removed when the run ends.
const std::string& heavyFile() {
    static const std::string path = [] {
        int detail = 1;
        while (StandardCharacter::triangleCount(detail) < 200000)
            ++detail;
        StandardCharacter::Options options;
        options.detail = detail;
        static const std::string file = "/tmp/bw_fbxloadbench_heavy_" + std::to_string(getpid()) + ".fbx";
        std::atexit([] { std::remove(file.c_str()); });
        std::string error;
        if (!StandardCharacter::write(file, options, error))
            std::fprintf(stderr, "%s\n", error.c_str());
        std::fprintf(stderr, "heavy character: %zu triangles\n", StandardCharacter::triangleCount(detail));
        return file;
    }();
    return path;
}

const std::string& fileFor(const benchmark::State& state) {
    return state.range(0) == 0 ? standardFile() : heavyFile();
}

void label(benchmark::State& state) {
    state.SetLabel(state.range(0) == 0 ? "standard" : "heavy");
}

void BM_OursParse(benchmark::State& state) {
    const std::string& file = fileFor(state);
    for (auto _ : state) {
        fbx::Document doc;
        fbx::Error err;
        if (!doc.readFile(file, err))
            state.SkipWithError(err.message.c_str());
        benchmark::DoNotOptimize(doc.root().children.size());
    }
    label(state);
}

void BM_OursReadNode(benchmark::State& state) {
    const std::string& file = fileFor(state);
    ReaderWriterFBX reader;
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options("UseFbxRoot ZUp");
    for (auto _ : state) {
        osgDB::ReaderWriter::ReadResult r = reader.readNode(file, options.get());
        if (!r.validNode())
            state.SkipWithError("our reader failed");
        benchmark::DoNotOptimize(r.getNode());
    }
    label(state);
}

void BM_AssimpImport(benchmark::State& state) {
    const std::string& file = fileFor(state);
    for (auto _ : state) {
        const aiScene* scene = aiImportFile(file.c_str(), 0);
        if (!scene || scene->mNumMeshes == 0)
            state.SkipWithError(aiGetErrorString());
        benchmark::DoNotOptimize(scene);
        aiReleaseImport(scene);
    }
    label(state);
}

void BM_AssimpImportTriangulate(benchmark::State& state) {
    const std::string& file = fileFor(state);
    for (auto _ : state) {
        const aiScene* scene = aiImportFile(file.c_str(), aiProcess_Triangulate);
        if (!scene || scene->mNumMeshes == 0)
            state.SkipWithError(aiGetErrorString());
        benchmark::DoNotOptimize(scene);
        aiReleaseImport(scene);
    }
    label(state);
}

BENCHMARK(BM_OursParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursReadNode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssimpImport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssimpImportTriangulate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
