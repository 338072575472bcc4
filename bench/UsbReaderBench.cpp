// The live road of the device library against a simulated receiver that always has the next
// sample ready: how many packets one reader turns into newDataReaded per second, and how long a
// packet takes from the moment the receiver hands it over until the signal reaches its receiver.
#include "BenchRun.h"
#include "ReceiverDataPacket.h"
#include "SimulatedReceiver.h"
#include "SimulatedUsb.h"
#include "USBManager.h"
#include "tvusb.h"

#include <QCoreApplication>
#include <QThread>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// False when the reader did not get that far within 10 s.
bool waitFor(const std::atomic<uint64_t>& counter, uint64_t target) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (counter.load(std::memory_order_relaxed) < target) {
        if (Clock::now() > deadline)
            return false;
        QThread::yieldCurrentThread();
    }
    return true;
}

constexpr char ReaderStalled[] = "the reader delivered no frames for 10 s";

void BM_DecodeFullPacket(benchmark::State& state) {
    SimulatedSuit suit(3, SimulatedSuit::bodyNodes(1), 0xFFFF);
    const std::vector<uint8_t> packet = suit.packet(0);
    SensorFrame frame;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReceiverDataPacket::decode(packet.data(), packet.size(), frame));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_DecodeFullPacket);

// One receiver, one suit of 17 nodes, one reader thread.
void BM_ReaderFramesPerSecond(benchmark::State& state) {
    SimulatedUsb::instance().reset();
    auto receiver = std::make_shared<SimulatedReceiver>(1, 1, SimulatedReceiver::Pacing::Immediate);
    receiver->addSuit(SimulatedSuit(1));
    SimulatedUsb::instance().plug(receiver);
    std::atomic<uint64_t> frames{0};
    {
        tvusb usb;
        QObject::connect(
            usb.getUsbManager(), &USBManager::newDataReaded, usb.getUsbManager(),
            [&](SensorFrame) { frames.fetch_add(1, std::memory_order_relaxed); }, Qt::DirectConnection);
        usb.initUSB();
        const bool warm = waitFor(frames, 1000);
        const uint64_t batch = uint64_t(state.range(0));
        for (auto _ : state)
            if (!warm || !waitFor(frames, frames.load() + batch)) {
                state.SkipWithError(ReaderStalled);
                break;
            }
        usb.stopUSB();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * uint64_t(state.range(0))));
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations() * uint64_t(state.range(0))),
                                                    benchmark::Counter::kIsRate);
    SimulatedUsb::instance().reset();
}
BENCHMARK(BM_ReaderFramesPerSecond)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Receiver hands a packet over -> read returns -> decode -> newDataReaded reaches a direct slot.
void BM_PacketToSignalLatency(benchmark::State& state) {
    SimulatedUsb::instance().reset();
    auto receiver = std::make_shared<SimulatedReceiver>(1, 1, SimulatedReceiver::Pacing::Immediate);
    receiver->addSuit(SimulatedSuit(1));
    std::atomic<int64_t> handedOver{0};
    receiver->setDeliveryObserver(
        [&](const uint8_t*, int) { handedOver.store(nowNs(), std::memory_order_relaxed); });
    SimulatedUsb::instance().plug(receiver);
    std::atomic<uint64_t> frames{0};
    std::vector<int64_t> latencies;
    latencies.reserve(1 << 22);
    {
        tvusb usb;
        QObject::connect(
            usb.getUsbManager(), &USBManager::newDataReaded, usb.getUsbManager(),
            [&](SensorFrame) {
                // One reader: the packet handed over last is the one this frame came from.
                if (latencies.size() < latencies.capacity())
                    latencies.push_back(nowNs() - handedOver.load(std::memory_order_relaxed));
                frames.fetch_add(1, std::memory_order_release);
            },
            Qt::DirectConnection);
        usb.initUSB();
        const bool warm = waitFor(frames, 1000);
        for (auto _ : state)
            if (!warm || !waitFor(frames, frames.load() + 1000)) {
                state.SkipWithError(ReaderStalled);
                break;
            }
        usb.stopUSB(); // the reader is joined: `latencies` is ours now
    }
    std::sort(latencies.begin() + std::min<size_t>(1000, latencies.size()), latencies.end());
    if (latencies.size() > 1000) {
        const auto begin = latencies.begin() + 1000;
        const size_t n = size_t(latencies.end() - begin);
        double sum = 0;
        for (auto it = begin; it != latencies.end(); ++it)
            sum += double(*it);
        state.counters["latency_mean_us"] = sum / double(n) / 1000.0;
        state.counters["latency_p50_us"] = double(begin[n / 2]) / 1000.0;
        state.counters["latency_p99_us"] = double(begin[n * 99 / 100]) / 1000.0;
    } else if (!state.error_occurred()) {
        state.SkipWithError("nothing measured: no latency beyond the first 1000 frames");
    }
    SimulatedUsb::instance().reset();
}
BENCHMARK(BM_PacketToSignalLatency)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    bench::keepStdoutForReport();
    qputenv("QT_LOGGING_RULES", "*.debug=false"); // the readers' time-out notes
    QCoreApplication app(argc, argv);
    qRegisterMetaType<SensorFrame>("SensorFrame");
    return bench::runBenchmarks(&argc, argv);
}
