// Frame time of the 3D view with 1, 4 and 16 characters: the update traversal (where every actor's
// per-frame update runs) timed apart from the rendering traversals (cull and draw of every view),
// in one view and in four views. Renders through Mesa's software GL; without a display the program
// starts itself again under xvfb-run.

#include "MCViewManage.h"
#include "TestCharacter.h"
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

void setActors(int count) {
    osg::ref_ptr<osg::Group> group = viewer->modelGroup();
    group->removeChildren(0, group->getNumChildren());
    osg::ref_ptr<osg::MatrixTransform> character = TestCharacter::build();
    for (int i = 0; i < count; ++i) {
        auto* copy = static_cast<osg::MatrixTransform*>(character->clone(osg::CopyOp::DEEP_COPY_ALL));
        copy->setMatrix(osg::Matrixd::translate((i % 4) * 1.2 - 1.8, (i / 4) * 1.2, 0.0));
        group->addChild(copy);
    }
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
    state.SetLabel(four ? "four views" : "one view");
}

BENCHMARK(frameParts)
    ->ArgsProduct({{1, 4, 16}, {0, 1}})
    ->ArgNames({"actors", "four"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// Putting one character copy into the scene: the deep copy and the insertion.
void characterCopy(benchmark::State& state) {
    osg::ref_ptr<osg::MatrixTransform> character = TestCharacter::build();
    osg::ref_ptr<osg::Group> group = new osg::Group;
    for (auto _ : state) {
        osg::ref_ptr<osg::Node> copy = static_cast<osg::Node*>(character->clone(osg::CopyOp::DEEP_COPY_ALL));
        group->addChild(copy.get());
        benchmark::DoNotOptimize(copy.get());
        if (group->getNumChildren() > 64)
            group->removeChildren(0, group->getNumChildren());
    }
}
BENCHMARK(characterCopy)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("BW_BENCH_UNDER_XVFB")) {
        setenv("BW_BENCH_UNDER_XVFB", "1", 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                                   const_cast<char*>("-s"), const_cast<char*>("-screen 0 1280x1024x24")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
        return 1; // no xvfb-run: nothing to render on
    }
    QApplication app(argc, argv);
    ViewerWidget widget;
    widget.resize(1024, 768);
    widget.show();
    viewer = &widget;
    QTest::qWait(500);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    viewer = nullptr;
    return 0;
}
