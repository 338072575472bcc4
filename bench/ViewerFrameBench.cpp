// Frame time of the 3D view with 1, 4 and 16 driven actors on the standard character: the update
// traversal (where every actor's per-frame update runs) timed apart from the rendering traversals
// (cull and draw of every view), in one view and in four views, with the skin on the path the GL
// context chose (shaders: skinned on the GPU) and forced onto the CPU path; and the time to add an actor.
// Renders through Mesa's software GL; without a display the program starts itself again under
// xvfb-run.

#include "ActorItem.h"
#include "BenchDisplay.h"
#include "BenchRun.h"
#include "DrivenActorItem.h"
#include "MCViewManage.h"
#include "MotionCoreLinks.h"
#include "RigSkinning.h"
#include "ViewerWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QTest>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

ViewerWidget* viewer = nullptr;
std::vector<QSharedPointer<ActorItem>> actors;

QString sourceFile(const char* relative) {
    return QStringLiteral(BW_SOURCE_DIR "/") + QLatin1String(relative);
}

// An actor as the actor list builds it once its calibration has ended, placed on a grid.
QSharedPointer<ActorItem> addDrivenActor(int index) {
    osg::ref_ptr<osg::Node> copy = viewer->addActor(QStringLiteral("Actor %1").arg(index + 1), 0);
    if (auto* root = dynamic_cast<osg::MatrixTransform*>(copy.get()))
        root->postMult(osg::Matrixd::translate((index % 4) * 1.2 - 1.8, (index / 4) * 1.2, 0.0));
    const auto driven = TestCharacter::driveActor(
        copy.get(), uint32_t(index + 1), sourceFile("Resources/Templates/stdBipedModel.mcc").toStdString());
    auto item = QSharedPointer<ActorItem>::create(uint(index + 1), QStringLiteral("Actor"));
    item->setModelConnection(driven.connection);
    item->setActorModel(driven.actor);
    return item;
}

void setActors(int count) {
    for (const auto& item : actors)
        item->actorModel()->removeFromScene();
    actors.clear();
    for (int i = 0; i < count; ++i)
        actors.push_back(addDrivenActor(i));
}

void setLayout(bool four) {
    if (four) {
        viewer->viewManager->fourViewLayout();
        QElapsedTimer timer;
        timer.start();
        while (viewer->gridLayout->count() < 4 && timer.elapsed() < 5000)
            QTest::qWait(10);
    } else {
        viewer->viewManager->oneViewLayout();
    }
    QTest::qWait(300);
}

void frameParts(benchmark::State& state) {
    const int actors = static_cast<int>(state.range(0));
    const bool four = state.range(1) != 0;
    // The skin as the GL context decides (shaders: the GPU path), or forced onto the CPU path.
    const bool cpuSkin = state.range(2) != 0;
    RigSkinning::forcePath(cpuSkin ? RigSkinning::Path::Cpu : RigSkinning::Path::Undecided);
    setLayout(four);
    setActors(actors);
    QTest::qWait(200);
    double update = 0, render = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        viewer->advance();
        viewer->eventTraversal();
        const auto beforeUpdate = std::chrono::steady_clock::now();
        viewer->updateTraversal();
        const auto afterUpdate = std::chrono::steady_clock::now();
        viewer->renderingTraversals();
        const auto end = std::chrono::steady_clock::now();
        update += std::chrono::duration<double, std::milli>(afterUpdate - beforeUpdate).count();
        render += std::chrono::duration<double, std::milli>(end - afterUpdate).count();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        QCoreApplication::processEvents();
    }
    state.counters["update_ms"] = update / static_cast<double>(state.iterations());
    state.counters["cull_draw_ms"] = render / static_cast<double>(state.iterations());
    state.counters["update_ms_per_actor"] = update / static_cast<double>(state.iterations()) / actors;
    state.counters["cull_draw_ms_per_actor"] = render / static_cast<double>(state.iterations()) / actors;
    state.SetLabel(std::string(four ? "four views" : "one view") + (cpuSkin ? ", CPU skinning" : ""));
    RigSkinning::forcePath(RigSkinning::Path::Undecided);
}

BENCHMARK(frameParts)
    ->ArgsProduct({{1, 4, 16}, {0, 1}, {0}})
    ->ArgsProduct({{1, 4, 16}, {0}, {1}})
    ->ArgNames({"actors", "four", "cpu_skin"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(bench::shortRun() ? 0.001 : 1.0);

// Adding one actor to the scene: the deep copy of the standard character, its name label, foot
// track and centre-of-gravity marker.
void actorAdd(benchmark::State& state) {
    setActors(0);
    for (auto _ : state) {
        osg::ref_ptr<osg::Node> copy = viewer->addActor(QStringLiteral("Actor"), 0);
        benchmark::DoNotOptimize(copy.get());
        state.PauseTiming();
        osg::ref_ptr<ActorModel> actor = new ActorModel(copy.get());
        actor->removeFromScene();
        state.ResumeTiming();
    }
}
BENCHMARK(actorAdd)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!ensureDisplay(argc, argv))
        return 1;
    bench::keepStdoutForReport();
    QApplication app(argc, argv);
    ViewerWidget widget;
    widget.resize(1024, 768);
    widget.show();
    viewer = &widget;
    MotionCoreLinks::instance().scene = &widget;
    widget.loadModel(sourceFile("Resources/Models/standRob_IZ.fbx"));
    if (!widget.templateModel())
        return 1;
    QTest::qWait(500);
    const int status = bench::runBenchmarks(&argc, argv);
    setActors(0);
    MotionCoreLinks::instance().scene = nullptr;
    viewer = nullptr;
    return status;
}
