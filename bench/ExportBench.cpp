// Export: a 10-minute take (keys at 100 Hz on every bone) written at 120 frames per second as a
// BVH file and as a binary FBX file on the standard character, the whole loop as the export thread
// runs it: sampling the keys, the bone frames, the writer and the file.

#include "BenchRun.h"
#include "ReplayModel.h"
#include "SceneAnimationManager.h"
#include "exportData.h"
#include "exportFileToFbx.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr double TakeSeconds = 600.0;
constexpr int Rate = 120;

struct Exporter {
    osg::ref_ptr<SceneAnimationManager> animation = new SceneAnimationManager;
    exportData driver{animation.get()};
    osg::ref_ptr<ActorModel> model = ReplayModel::build({TakeSeconds, ""});
    QTemporaryDir folder;

    Exporter() {
        animation->exportDriver = &driver;
        animation->exportModel = [this] { return model.get(); };
        driver.fbxExport->writer()->templatePath = BW_SOURCE_DIR "/Resources/Models/standRob_IZ.fbx";
    }
    // The loop runs inside the start request: the driver lives in this thread.
    qint64 run(const char* format) {
        driver.setExportFormat(QString::fromLatin1(format));
        driver.outputPath = QDir(folder.path()).filePath(QStringLiteral("take")).toUtf8();
        animation->exportStart = 0;
        animation->exportEnd = TakeSeconds;
        animation->exportStep = 1.0 / Rate;
        driver.beginRequest();
        QString failure;
        if (!animation->beginExport(&failure)) {
            driver.abandonRequest();
            return -1;
        }
        return QFileInfo(driver.outputFile()).size();
    }
};

Exporter& exporter() {
    static Exporter e;
    return e;
}

void exportTake(benchmark::State& state, const char* format) {
    Exporter& e = exporter();
    qint64 bytes = 0;
    for (auto _ : state) {
        bytes = e.run(format);
        if (bytes < 0) {
            state.SkipWithError("the export did not start");
            return;
        }
        if (bytes == 0) {
            state.SkipWithError("nothing measured: the export wrote an empty file");
            return;
        }
    }
    state.counters["frames"] = double(exportData::exportFrameCount(0, TakeSeconds, 1.0 / Rate));
    state.counters["file_MB"] = double(bytes) / (1 << 20);
}

void BM_ExportBvh10MinutesAt120(benchmark::State& state) {
    exportTake(state, "bvh");
}
void BM_ExportFbx10MinutesAt120(benchmark::State& state) {
    exportTake(state, "FBX binary");
}

BENCHMARK(BM_ExportBvh10MinutesAt120)->Unit(benchmark::kMillisecond)->Iterations(bench::shortRun() ? 1 : 3);
BENCHMARK(BM_ExportFbx10MinutesAt120)->Unit(benchmark::kMillisecond)->Iterations(bench::shortRun() ? 1 : 3);

} // namespace
