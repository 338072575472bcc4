// Cost of the live road: one sensor frame through the frame hub into its actor's channels, and
// the per-frame update of 1, 4 and 16 driven actors in one update traversal, headless.

#include "ActorListDock.h"
#include "BenchRun.h"
#include "DrivenActorItem.h"
#include "frameDataBuffer.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <osg/FrameStamp>
#include <osg/MatrixTransform>
#include <osgUtil/UpdateVisitor>

namespace {

QSharedPointer<ActorItem> makeActor(osg::Group* scene, uint package) {
    return TestCharacter::drivenActorItem(scene, package, QStringLiteral("Actor"));
}

SensorFrame frameOf(uint package, uint node, uint counter) {
    SensorFrame f{};
    f.id = NodeAddress::make(package, node);
    f.quat[0] = 1.0f;
    f.flags = QuaternionGroupFlag;
    f.packetCounter = counter;
    f.magneticNormal = 1;
    f.battery = 90;
    return f;
}

// One frame of a 17-node suit through the hub: status signals, routing, binding, key frame, store.
void BM_FrameIntake(benchmark::State& state) {
    osg::ref_ptr<osg::Group> scene = new osg::Group;
    ActorListDock dock;
    dock.enterActor(makeActor(scene.get(), 3));
    frameDataBuffer hub;
    hub.setFrameRouter(&dock);
    uint counter = 1;
    uint node = 0;
    for (auto _ : state) {
        hub.onRecNewUsbData(frameOf(3, node, counter));
        if (++node == 17) {
            node = 0;
            ++counter;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameIntake);

// One update traversal over N driven actors fed with live key frames; reported per actor.
void BM_ActorUpdate(benchmark::State& state) {
    const int actors = int(state.range(0));
    osg::ref_ptr<osg::Group> scene = new osg::Group;
    std::vector<QSharedPointer<ActorItem>> items;
    for (int i = 0; i < actors; ++i)
        items.push_back(makeActor(scene.get(), uint(10 + i)));
    osg::ref_ptr<osg::FrameStamp> stamp = new osg::FrameStamp;
    osgUtil::UpdateVisitor update;
    update.setFrameStamp(stamp.get());
    const osg::Quat turn(0.3, osg::Z_AXIS);
    uint counter = 1;
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& item : items)
            for (unsigned st = 1; st <= 17; ++st)
                item->actorModel()->pushNodeQuat(st, counter, &turn, 0, 1, {});
        ++counter;
        state.ResumeTiming();
        stamp->setFrameNumber(stamp->getFrameNumber() + 1);
        scene->accept(update);
    }
    state.SetItemsProcessed(state.iterations() * actors);
    state.counters["per_actor_us"] = benchmark::Counter(
        double(state.iterations() * actors), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ActorUpdate)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    bench::keepStdoutForReport();
    QApplication app(argc, argv);
    return bench::runBenchmarks(&argc, argv);
}
