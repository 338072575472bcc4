// What a short piece of work costs when it runs every 10 ms after its thread slept, as the live
// update's tick does at one actor, against the same work run back to back. Where idle cores lose
// their caches and address translations (a virtual machine whose host runs other work there, deep
// idle states), the first costs several times the second. That difference belongs to the machine,
// not to the work: it says what the live road's CPU per tick can be on this machine at best, for a
// tick that touches as much memory as the actor's update does.
//
// The work touches `lines` cache lines, `per_page` of them on each 4 KiB page (as objects spread
// over a heap are, or packed), and with `send` one 697-byte datagram goes to a loopback socket of
// the benchmark's own (the size of one actor's pose datagram). Counters, medians of 300 runs each:
// cpu_us_after_sleep, cpu_us_back_to_back, and their ratio.
#include "BenchRun.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t LineBytes = 64;
constexpr size_t PageBytes = 4096;
const int Runs = bench::shortRun() ? 30 : 300;

double threadCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// A pair of loopback sockets: each datagram sent is read back at once, so none queue up.
struct Loopback {
    int receiver = -1, sender = -1;
    sockaddr_in to{};
    Loopback() {
        receiver = socket(AF_INET, SOCK_DGRAM, 0);
        sender = socket(AF_INET, SOCK_DGRAM, 0);
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof to;
        if (receiver < 0 || sender < 0 || bind(receiver, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
            getsockname(receiver, reinterpret_cast<sockaddr*>(&to), &length) != 0) {
            close();
        }
    }
    ~Loopback() { close(); }
    bool valid() const { return receiver >= 0 && sender >= 0; }
    void close() {
        if (receiver >= 0)
            ::close(receiver);
        if (sender >= 0)
            ::close(sender);
        receiver = sender = -1;
    }
};

void BM_WorkAfterSleep(benchmark::State& state) {
    const size_t lines = size_t(state.range(0));
    const size_t perPage = size_t(std::max<int64_t>(state.range(1), 1));
    const bool send = state.range(2) != 0;
    const size_t pages = (lines + perPage - 1) / perPage;
    const size_t stride = PageBytes / perPage;
    std::vector<unsigned char> memory(std::max<size_t>(pages, 1) * PageBytes);
    Loopback loopback;
    if (send && !loopback.valid()) {
        state.SkipWithError("no loopback socket");
        return;
    }
    char datagram[697] = {1};
    char back[2048];
    auto work = [&] {
        size_t left = lines;
        for (size_t page = 0; left > 0; ++page)
            for (size_t k = 0; k < perPage && left > 0; ++k, --left)
                ++memory[page * PageBytes + k * stride];
        if (send) {
            sendto(loopback.sender, datagram, sizeof datagram, 0,
                   reinterpret_cast<const sockaddr*>(&loopback.to), sizeof loopback.to);
            recv(loopback.receiver, back, sizeof back, MSG_DONTWAIT);
        }
    };
    work(); // every page mapped before anything is timed
    for (auto _ : state) {
        std::vector<double> afterSleep, backToBack;
        for (int run = 0; run < Runs; ++run) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const double start = threadCpuUs();
            work();
            afterSleep.push_back(threadCpuUs() - start);
        }
        for (int run = 0; run < Runs; ++run) {
            const double start = threadCpuUs();
            work();
            backToBack.push_back(threadCpuUs() - start);
        }
        const double slept = median(afterSleep);
        const double warm = median(backToBack);
        state.counters["cpu_us_after_sleep"] = slept;
        state.counters["cpu_us_back_to_back"] = warm;
        state.counters["ratio"] = warm > 0.0 ? slept / warm : 0.0;
        state.counters["pages"] = double(pages);
    }
}
// 3,200 lines: of the order of one actor's tick (the bone pass alone reads and writes 1,344 lines
// of its 67 bones, the code it runs is about 1,000 more); 16 to a page as heap objects lie, or 64.
BENCHMARK(BM_WorkAfterSleep)
    ->ArgNames({"lines", "per_page", "send"})
    ->Args({3200, 16, 0})
    ->Args({3200, 64, 0})
    ->Args({0, 1, 1})
    ->Args({3200, 16, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
