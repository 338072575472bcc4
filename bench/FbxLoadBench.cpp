// Loading FBX characters: our reader beside Assimp on the same files. Ours is timed as the
// document parse alone (arrays stay packed until first use) and as the whole read that the
// program does (parse, scene, conversion to the scene graph with skin and bind matrices); the
// conversion is the difference. Assimp has no separate parse: aiImportFile without
// post-processing is its whole import. Files: the committed standard character and a heavy
// variant of it (~200k triangles, same skeleton and skin) written at start.
//
// BM_Ratio puts our whole read beside Assimp's import with triangulation (the comparable work, as
// our reader gives triangles), one after the other in each iteration, and reports the wall time
// ratio and the CPU time ratio of all the process's threads (ours / Assimp's): counters
// wall_ratio and cpu_ratio_<character>. BM_RatioOnCores (cores:1 and cores:4) runs it again in a
// fresh process of this program that gives itself the first one or four of its cores before any
// of its threads starts, as a container limited to that many CPUs does, and reports its counters.
// BW_FBX_LOAD_HEAVY_FILE names a heavy character to read instead of writing one.
#include "BenchRun.h"
#include "ChildRun.h"
#include "FbxDocument.h"
#include "ReaderWriterFBX.h"
#include "StandardCharacter.h"

#include <assimp/cimport.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sched.h>
#include <string>
#include <unistd.h>

namespace {

const std::string& standardFile() {
    static const std::string path = std::string(BW_SOURCE_DIR) + "/Resources/Models/standRob_IZ.fbx";
    return path;
}

// Set in a process started for the runs on fewer cores: how many it gives itself, and the heavy
// character its parent wrote.
constexpr char CoresVariable[] = "BW_FBX_LOAD_CORES";
constexpr char HeavyFileVariable[] = "BW_FBX_LOAD_HEAVY_FILE";

// The heavy character, written once into the temporary folder under this run's own name, so
// that runs side by side never read a file another is writing; removed when the run ends.
const std::string& heavyFile() {
    static const std::string path = [] {
        if (const char* given = std::getenv(HeavyFileVariable))
            return std::string(given);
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

// Wall and CPU time of the whole process (every thread, also those of the reader's pool) in
// seconds.
struct Clocks {
    double wall = 0, cpu = 0;
    static Clocks now() {
        timespec w{}, c{};
        clock_gettime(CLOCK_MONOTONIC, &w);
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c);
        return {double(w.tv_sec) + double(w.tv_nsec) * 1e-9, double(c.tv_sec) + double(c.tv_nsec) * 1e-9};
    }
    Clocks operator-(const Clocks& o) const { return {wall - o.wall, cpu - o.cpu}; }
    Clocks& operator+=(const Clocks& o) {
        wall += o.wall;
        cpu += o.cpu;
        return *this;
    }
};

void BM_Ratio(benchmark::State& state) {
    const std::string& file = fileFor(state);
    ReaderWriterFBX reader;
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options("UseFbxRoot ZUp");
    Clocks ours, theirs;
    for (auto _ : state) {
        Clocks start = Clocks::now();
        {
            osgDB::ReaderWriter::ReadResult r = reader.readNode(file, options.get());
            if (!r.validNode()) {
                state.SkipWithError("our reader failed");
                return;
            }
        } // the scene graph goes inside the measure, as Assimp's scene does below
        const Clocks ourTime = Clocks::now() - start;
        ours += ourTime;
        start = Clocks::now();
        const aiScene* scene = aiImportFile(file.c_str(), aiProcess_Triangulate);
        if (!scene || scene->mNumMeshes == 0) {
            state.SkipWithError(aiGetErrorString());
            return;
        }
        aiReleaseImport(scene);
        theirs += Clocks::now() - start;
        state.SetIterationTime(ourTime.wall);
    }
    const std::string name = state.range(0) == 0 ? "standard" : "heavy";
    state.counters["ours_ms"] = 1000 * ours.wall / double(state.iterations());
    state.counters["assimp_ms"] = 1000 * theirs.wall / double(state.iterations());
    state.counters["ours_cpu_ms"] = 1000 * ours.cpu / double(state.iterations());
    state.counters["assimp_cpu_ms"] = 1000 * theirs.cpu / double(state.iterations());
    state.counters["wall_ratio"] = ours.wall / theirs.wall;
    state.counters["cpu_ratio_" + name] = ours.cpu / theirs.cpu;
    cpu_set_t given;
    if (sched_getaffinity(0, sizeof given, &given) == 0)
        state.counters["cores"] = CPU_COUNT(&given);
    label(state);
}

// Gives the process the first cores of those it has, before any thread starts: every thread then
// inherits them. False when it has fewer.
bool limitCores(int count) {
    cpu_set_t given;
    if (count < 1 || sched_getaffinity(0, sizeof given, &given) != 0 || CPU_COUNT(&given) < count)
        return false;
    cpu_set_t kept;
    CPU_ZERO(&kept);
    for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < count; ++cpu)
        if (CPU_ISSET(cpu, &given)) {
            CPU_SET(cpu, &kept);
            ++n;
        }
    return sched_setaffinity(0, sizeof kept, &kept) == 0;
}

// A BM_Ratio run in a fresh process of this program limited to state.range(1) cores; its
// counters are reported here. What that process prints goes to this one's standard error.
void BM_RatioOnCores(benchmark::State& state) {
    const int cores = int(state.range(1));
    cpu_set_t given;
    if (sched_getaffinity(0, sizeof given, &given) != 0 || CPU_COUNT(&given) < cores) {
        state.SkipWithError("fewer cores given than the run asks for");
        return;
    }
    const QString run = QStringLiteral("^BM_Ratio/character:%1/").arg(state.range(0));
    QTemporaryDir work;
    for (auto _ : state) {
        QProcessEnvironment variables;
        variables.insert(QLatin1String(CoresVariable), QString::number(cores));
        variables.insert(QLatin1String(HeavyFileVariable), QString::fromStdString(heavyFile()));
        // The child's real time is our read's wall time.
        if (!runInChildProcess(state, run, variables, work.filePath(QStringLiteral("cores.json")),
                               {bench::shortRun() ? QStringLiteral("--benchmark_min_time=0.001")
                                                  : QStringLiteral("--benchmark_min_time=1")}))
            return;
    }
    label(state);
}

BENCHMARK(BM_OursParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursReadNode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssimpImport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssimpImportTriangulate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratio)->ArgName("character")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RatioOnCores)
    ->ArgNames({"character", "cores"})
    ->ArgsProduct({{0, 1}, {1, 4}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (const char* cores = std::getenv(CoresVariable))
        if (!limitCores(std::atoi(cores)))
            return 1;
    bench::keepStdoutForReport();
    QCoreApplication app(argc, argv); // for the path of this program
    return bench::runBenchmarks(&argc, argv);
}
