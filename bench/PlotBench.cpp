// The live plot's costs: one sample into the ring and the history, one repaint of the full ring,
// and one history view refill, each with the history at its cap.
#include "BenchRun.h"
#include "PlotHistory.h"
#include "PlotShower.h"
#include "PlotWidget.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

PlotParams angles(bool withHistory) {
    PlotParams p;
    p.channels = 3;
    p.curveNames = QStringList{"roll", "pitch", "yaw"};
    p.yAxisTitle = "deg";
    p.labelName = "Actor1";
    p.labelValue = "node";
    p.withHistory = withHistory;
    return p;
}

// A plot whose history holds its cap less one record, and a full ring.
std::unique_ptr<PlotWidget> fullPlot() {
    auto w = std::make_unique<PlotWidget>(angles(true));
    const std::size_t records = PlotHistory::DefaultCapacity - 1;
    for (std::size_t k = 0; k < records; ++k) {
        const double v[3] = {double(k % 360) - 180, 0.5 * double(k % 180) - 45, double(k % 90)};
        w->addDataFrame(v);
    }
    return w;
}

void BM_SampleWithoutHistory(benchmark::State& state) {
    PlotWidget w(angles(false));
    double v[3] = {1, 2, 3};
    for (auto _ : state) {
        v[0] += 0.1;
        w.addDataFrame(v);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SampleWithoutHistory);

// Includes the emptying at the cap once per cap's worth of samples.
void BM_SampleWithFullHistory(benchmark::State& state) {
    std::unique_ptr<PlotWidget> w = fullPlot();
    double v[3] = {1, 2, 3};
    for (auto _ : state) {
        v[0] += 0.1;
        w->addDataFrame(v);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SampleWithFullHistory);

// What the 30 ms timer costs: the replot of three curves of 1000 points, painted at the dock's size.
void BM_RepaintFullRing(benchmark::State& state) {
    std::unique_ptr<PlotWidget> w = fullPlot();
    w->resize(932, 385);
    w->show();
    QApplication::processEvents();
    QWidget* canvas = w->plotShower()->canvas();
    for (auto _ : state) {
        w->onReplot();
        canvas->repaint();
    }
}
BENCHMARK(BM_RepaintFullRing)->Unit(benchmark::kMillisecond);

// The slider moved over a full history: pause, clear the ring, refill it with 1000 records.
void BM_HistoryRefill(benchmark::State& state) {
    std::unique_ptr<PlotWidget> w = fullPlot();
    int value = 0;
    for (auto _ : state) {
        value = (value + 997) % PlotHistory::SliderMax;
        w->onControlSliderMoved(value);
    }
}
BENCHMARK(BM_HistoryRefill)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    bench::keepStdoutForReport();
    if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return bench::runBenchmarks(&argc, argv);
}
