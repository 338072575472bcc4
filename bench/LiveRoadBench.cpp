// The live road end to end on the standard character: virtual suits streaming 17 nodes at 100 Hz
// in real time -> the device library's reader threads -> the frame hub -> the actor list -> one
// actor per suit, with the 3D view's update traversal ticking every 10 ms in the GUI thread while
// every actor is recorded and forwards its pose to a loopback socket. The view stays hidden and the
// benchmark runs the update itself; nothing is drawn.
//
// Per run (1, 4, 16 and 20 actors, 4 suits per receiver, the skin on the GPU path as a GL context
// with shaders takes it; 20 actors with the skin forced onto the CPU path, as without shaders; and 20
// actors shown as bones only, which leaves the skin out of the update) it reports frames produced by the
// suits, received by the hub and taken into the actors' key frames, frames_lost (produced - taken), the
// intake per frame (reader thread, the hub's whole slot: signals, routing, key frame, store), the
// update per actor (one tick's update traversal divided by the actors), ticks that took longer
// than their 10 ms, the largest time between the starts of consecutive ticks, and the queued status
// events the GUI thread received per frame.
// BW_LIVE_SECONDS sets the measured seconds per run (default 5; the studio check uses 60).
//
// The two-core runs (BM_LiveRoadTwoCores) repeat runs in a fresh process of this program that gives
// itself two cores before any of its threads starts, as a container limited to two CPUs does.
//
// The take-rate runs (BM_LiveTakeRate, below) show the view and let its own loop tick and draw.

#include "ActorItem.h"
#include "ActorListDock.h"
#include "ActorModelTestAccess.h"
#include "AnimationRecordManage.h"
#include "AnimationRecordToRaw.h"
#include "BenchDisplay.h"
#include "BenchRun.h"
#include "ChildRun.h"
#include "GlobalObjectManage.h"
#include "LiveActorsUpdate.h"
#include "MCViewManage.h"
#include "ModelConnection.h"
#include "MotionCoreLinks.h"
#include "RigSkinning.h"
#include "SimulatedReceiver.h"
#include "SimulatedUsb.h"
#include "TakeFileBuffer.h"
#include "USBManager.h"
#include "UdpSocket.h"
#include "ViewerWidget.h"
#include "frameDataBuffer.h"
#include "tvusb.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int SuitsPerReceiver = 4;

QString sourceFile(const char* relative) {
    return QStringLiteral(BW_SOURCE_DIR "/") + QLatin1String(relative);
}

int measuredSeconds() {
    const int s = qEnvironmentVariableIntValue("BW_LIVE_SECONDS");
    return s > 0 ? s : 5;
}

// The value below which the fraction q of v lies (v is reordered).
double quantile(std::vector<double>& v, double q) {
    if (v.empty())
        return 0.0;
    const size_t k = std::min(v.size() - 1, size_t(double(v.size()) * q));
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
    return v[k];
}

double median(std::vector<double>& v) {
    return quantile(v, 0.5);
}

// Intake times of one reader thread; only that thread writes it while frames flow.
struct ReaderLog {
    std::vector<uint32_t> ns;
    uint64_t frames = 0;
};

std::mutex logsLock;
std::vector<std::unique_ptr<ReaderLog>> logs;
std::atomic<bool> measuring{false};

double threadCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// CPU time of the update's pool threads.
double poolCpuUs(const std::vector<clockid_t>& clocks) {
    double us = 0.0;
    for (size_t i = 0; i < clocks.size(); ++i) {
        timespec t{};
        if (clock_gettime(clocks[i], &t) == 0)
            us += double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
    }
    return us;
}

ReaderLog& threadLog() {
    thread_local ReaderLog* log = nullptr;
    if (!log) {
        std::lock_guard<std::mutex> lock(logsLock);
        logs.push_back(std::make_unique<ReaderLog>());
        log = logs.back().get();
        log->ns.reserve(1u << 22);
    }
    return *log;
}

// Counts the queued slot calls that reach an object in the GUI thread.
class QueuedCallCounter : public QObject {
public:
    explicit QueuedCallCounter(std::atomic<uint64_t>* count) : count(count) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall)
            ++*count;
        return false;
    }

private:
    std::atomic<uint64_t>* count;
};

// What the program builds around the live road, once per process, as the main window builds it.
struct Program {
    ViewerWidget viewer;
    frameDataBuffer hub;
    UdpSocket udp;
    QUdpSocket poseReceiver;
    QThread recordThread;
    AnimationRecordManage* recorder = new AnimationRecordManage;
    std::unique_ptr<ActorListDock> actorList;
    std::atomic<uint64_t> statusEvents{0};
    QueuedCallCounter counter{&statusEvents};
    QObject versionListener; // stands in for the firmware dialog, which listens from the start

    Program() {
        GlobalObjectManage* registry = GlobalObjectManage::instance();
        registry->mainViewer = &viewer;
        registry->frameBuffer = &hub;
        registry->recordManage = recorder;
        registry->udpSocket = &udp;
        MotionCoreLinks& links = MotionCoreLinks::instance();
        links.scene = &viewer;
        links.frameBuffer = &hub;
        links.takeRings = recorder;
        links.poseSink = &udp;
        viewer.loadModel(sourceFile("Resources/Models/standRob_IZ.fbx"));
        newActorList();
        QObject::connect(&hub, &frameDataBuffer::FrameSendNodeVersion, &versionListener,
                         [](uint, uint32_t) {});
        versionListener.installEventFilter(&counter);
        // Pose forwarding to a loopback socket of ours.
        poseReceiver.bind(QHostAddress(QHostAddress::LocalHost), 0);
        UdpEndpoint endpoint;
        endpoint.address = QHostAddress::LocalHost;
        endpoint.port = poseReceiver.localPort();
        udp.destinations = {endpoint};
        udp.forwarding = true;
        recorder->rawWriter->folder = QDir::current().filePath(QStringLiteral("takes"));
        recorder->frameHub = &hub;
        recorder->moveToThread(&recordThread);
        recordThread.start();
    }
    ~Program() {
        hub.setFrameRouter(nullptr);
        recorder->liveBindings = nullptr;
        actorList.reset();
        recorder->endRecording();
        recordThread.quit();
        recordThread.wait();
        delete recorder;
        MotionCoreLinks& links = MotionCoreLinks::instance();
        links = MotionCoreLinks();
    }
    // The actor list connects itself to the hub's status signals, as in the program.
    void newActorList() {
        GlobalObjectManage* registry = GlobalObjectManage::instance();
        hub.setFrameRouter(nullptr);
        registry->actorListDock = nullptr;
        recorder->liveBindings = nullptr;
        actorList.reset();
        actorList = std::make_unique<ActorListDock>();
        actorList->installEventFilter(&counter);
        registry->actorListDock = actorList.get();
        recorder->liveBindings = actorList.get();
        hub.setFrameRouter(actorList.get());
    }
    void drainPoses() {
        while (poseReceiver.hasPendingDatagrams())
            poseReceiver.readDatagram(nullptr, 0);
    }
};

Program* program = nullptr;

// Runs the GUI thread's event loop (ticks, queued status calls) for ms, without spinning.
void waitMs(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

uint64_t takenFrames(const std::vector<QSharedPointer<ActorItem>>& items) {
    uint64_t keys = 0;
    for (const auto& item : items) {
        ActorModel& actor = *item->actorModel();
        QMutexLocker lock(&ActorModelTestAccess::mutex(actor));
        // Node channels start with two identity key frames; every frame taken adds one.
        for (unsigned type = 1; type <= 17; ++type)
            if (auto* k = ActorModelTestAccess::keyframes(actor, type))
                keys += k->size() - 2;
    }
    return keys;
}

// One actor per suit (packages 1 to actors), bound and driven as after a calibration; empty when the
// actor list made none.
std::vector<QSharedPointer<ActorItem>> drivenActors(Program& p, int actors, bool skin) {
    std::vector<QSharedPointer<ActorItem>> items;
    for (int a = 0; a < actors; ++a) {
        const uint package = uint(a + 1);
        p.actorList->addActor(package);
        QSharedPointer<ActorItem> item = p.actorList->findActorItem(package);
        if (!item || !item->actorModel())
            return {};
        QSharedPointer<ModelConnection> connection = item->modelConnection();
        item->actorModel()->measureBoneLengths();
        connection->bindBones();
        item->actorModel()->captureCalibrationRotations();
        item->actorModel()->startDriving(connection.toWeakRef());
        item->actorModel()->showSkin(skin ? 1 : 0); // bones only: the skin is neither skinned nor drawn
        connection->state = ModelConnection::Driving;
        items.push_back(item);
    }
    return items;
}

// The suits of packages 1 to actors, streaming in real time, SuitsPerReceiver to a receiver.
std::vector<std::shared_ptr<SimulatedReceiver>> pluggedSuits(int actors) {
    std::vector<std::shared_ptr<SimulatedReceiver>> receivers;
    for (int a = 0; a < actors; ++a) {
        if (a % SuitsPerReceiver == 0)
            receivers.push_back(std::make_shared<SimulatedReceiver>(1, uint8_t(receivers.size() + 1),
                                                                    SimulatedReceiver::Pacing::RealTime));
        receivers.back()->addSuit(SimulatedSuit(uint(a + 1)));
    }
    for (const auto& r : receivers)
        SimulatedUsb::instance().plug(r);
    return receivers;
}

// Takes start only for suits that send, as a user who presses record once the suits show up finds:
// waits until every suit of packages 1 to actors sends (at most deadlineMs), then starts the take.
// False, with the state skipped and what did not come named, when a suit stayed silent or no take
// started.
bool startTakeOnceSuitsSend(benchmark::State& state, Program& p, int actors, int deadlineMs = 10000) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QStringList silent;
        for (int a = 1; a <= actors; ++a)
            if (!p.hub.receiving(uint(a)))
                silent << QString::number(a);
        if (silent.isEmpty())
            break;
        if (waited.elapsed() >= deadlineMs) {
            const QString why =
                QStringLiteral("no take started: the suits of packages %1 sent nothing within %2 ms")
                    .arg(silent.join(QStringLiteral(", ")))
                    .arg(deadlineMs);
            state.SkipWithError(why.toStdString().c_str());
            return false;
        }
        waitMs(10);
    }
    p.recorder->beginRecording();
    if (!p.recorder->isRecording()) {
        const QString why =
            QStringLiteral("no take started though every suit sends: ") + p.recorder->notStartedMessage();
        state.SkipWithError(why.toStdString().c_str());
        return false;
    }
    return true;
}

void unplugAndRemove(Program& p, const std::vector<std::shared_ptr<SimulatedReceiver>>& receivers,
                     std::vector<QSharedPointer<ActorItem>>& items) {
    for (const auto& r : receivers)
        SimulatedUsb::instance().unplug(r);
    SimulatedUsb::instance().reset();
    for (const auto& item : items)
        item->actorModel()->removeFromScene();
    // The actor list lets its actors go with itself; a fresh list for the next run.
    items.clear();
    p.newActorList();
    waitMs(100);
}

void BM_LiveRoad(benchmark::State& state) {
    const int actors = int(state.range(0));
    // 0: bones only; 1: the skin on the GPU path (the update forms the bone matrices); 2: on the CPU.
    const int skinMode = int(state.range(1));
    const bool skin = skinMode != 0;
    RigSkinning::forcePath(skinMode == 2 ? RigSkinning::Path::Cpu : RigSkinning::Path::Gpu);
    Program& p = *program;
    const int seconds = measuredSeconds();
    cpu_set_t cores;
    CPU_ZERO(&cores);
    sched_getaffinity(0, sizeof cores, &cores);
    for (auto _ : state) {
        std::vector<QSharedPointer<ActorItem>> items = drivenActors(p, actors, skin);
        if (items.empty()) {
            state.SkipWithError("the actor list made no actor (standard character or template missing)");
            return;
        }

        {
            std::lock_guard<std::mutex> lock(logsLock);
            for (auto& log : logs) {
                log->ns.clear();
                log->frames = 0;
            }
        }
        std::vector<std::shared_ptr<SimulatedReceiver>> receivers = pluggedSuits(actors);

        tvusb usb;
        QObject::connect(
            usb.getUsbManager(), &USBManager::newDataReaded, usb.getUsbManager(),
            [&p](const SensorFrame& frame) {
                ReaderLog& log = threadLog();
                const auto start = Clock::now();
                p.hub.onRecNewUsbData(frame);
                const auto end = Clock::now();
                ++log.frames;
                if (measuring.load(std::memory_order_relaxed) && log.ns.size() < log.ns.capacity())
                    log.ns.push_back(
                        uint32_t(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()));
            },
            Qt::DirectConnection);

        std::vector<double> tickUs;
        tickUs.reserve(size_t(seconds) * 200 + 1000);
        int lateTicks = 0;
        double worstGapMs = 0.0;
        Clock::time_point lastTick{};
        QTimer ticks;
        ticks.setTimerType(Qt::PreciseTimer);
        ticks.setInterval(10);
        std::vector<double> tickCpuUs;
        tickCpuUs.reserve(size_t(seconds) * 200 + 1000);
        // The actors' update runs on the GUI thread and the pool of the group that holds them.
        const auto* liveUpdate =
            dynamic_cast<const LiveActorsUpdate*>(p.viewer.litGroup->getUpdateCallback());
        size_t updateThreads = 1;
        // The pool's threads do nothing but the update: all their time since the last tick ended
        // (their spin after the last batch included) counts for this tick.
        double poolCpuBefore = 0.0;
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            const auto start = Clock::now();
            const double cpuStart = threadCpuUs();
            p.viewer.advance();
            p.viewer.updateTraversal();
            const double guiCpu = threadCpuUs() - cpuStart;
            const auto end = Clock::now();
            const LiveUpdatePool* pool = liveUpdate ? liveUpdate->pool() : nullptr;
            const double poolCpu = pool ? poolCpuUs(pool->cpuClocks()) : 0.0;
            const double cpu = guiCpu + (poolCpu - poolCpuBefore);
            poolCpuBefore = poolCpu;
            if (liveUpdate && liveUpdate->lastPosedAhead() > 0)
                updateThreads = std::max(updateThreads, size_t(liveUpdate->lastWorkersWoken()) + 1);
            p.drainPoses();
            if (!measuring.load())
                return;
            const double us = std::chrono::duration<double, std::micro>(end - start).count();
            tickUs.push_back(us);
            tickCpuUs.push_back(cpu);
            if (us > 10000.0)
                ++lateTicks;
            if (lastTick != Clock::time_point{})
                worstGapMs =
                    std::max(worstGapMs, std::chrono::duration<double, std::milli>(start - lastTick).count());
            lastTick = start;
        });

        usb.initUSB();
        ticks.start();
        waitMs(1000); // readers running, key frames ahead of the clock
        if (!startTakeOnceSuitsSend(state, p, actors)) {
            ticks.stop();
            usb.stopUSB();
            unplugAndRemove(p, receivers, items);
            return;
        }
        p.statusEvents = 0;
        measuring = true;
        const auto windowStart = Clock::now();
        waitMs(seconds * 1000);
        measuring = false;
        const double window = std::chrono::duration<double>(Clock::now() - windowStart).count();
        const uint64_t events = p.statusEvents.load();
        for (const auto& r : receivers)
            r->setStreaming(false);
        waitMs(300); // frames in flight reach their actors
        ticks.stop();
        usb.stopUSB();
        p.recorder->endRecording();
        waitMs(100);

        uint64_t produced = 0;
        for (const auto& r : receivers)
            produced += r->producedSamples();
        std::vector<double> intake;
        uint64_t received = 0;
        {
            std::lock_guard<std::mutex> lock(logsLock);
            for (auto& log : logs) {
                received += log->frames;
                for (uint32_t ns : log->ns)
                    intake.push_back(ns / 1000.0);
            }
        }
        const uint64_t taken = takenFrames(items);
        const double measuredFrames = double(intake.size());
        double intakeSum = 0;
        for (double us : intake)
            intakeSum += us;

        state.counters["actors"] = actors;
        state.counters["skin"] = skinMode;
        state.counters["frames_produced"] = double(produced);
        state.counters["frames_received"] = double(received);
        state.counters["frames_taken"] = double(taken);
        state.counters["frames_lost"] = double(produced) - double(taken);
        state.counters["frames_per_s"] = measuredFrames / window;
        state.counters["intake_us_per_frame"] = median(intake);
        state.counters["intake_mean_us"] = measuredFrames > 0 ? intakeSum / measuredFrames : 0.0;
        state.counters["intake_p99_us"] = quantile(intake, 0.99);
        state.counters["gui_events_per_frame"] = measuredFrames > 0 ? double(events) / measuredFrames : 0.0;
        state.counters["ticks_per_s"] = double(tickUs.size()) / window;
        state.counters["ticks_over_10ms"] = lateTicks;
        state.counters["tick_gap_ms_max"] = worstGapMs;
        state.counters["cores"] = double(CPU_COUNT(&cores));
        double tickSum = 0;
        for (double us : tickUs)
            tickSum += us;
        state.counters["update_mean_us_per_actor"] =
            tickUs.empty() ? 0.0 : tickSum / double(tickUs.size()) / actors;
        state.counters["update_us_per_actor"] = median(tickUs) / actors;
        // The CPU time of the GUI thread and of the update's pool threads during the tick: what the
        // update costs when other programs share the cores.
        state.counters["update_cpu_us_per_actor"] = median(tickCpuUs) / actors;
        // The threads the actors' update ran on at most (the GUI thread and the pool's).
        state.counters["update_threads"] = double(updateThreads);
        state.SetIterationTime(window);
        if (received == 0 || taken == 0 || tickUs.empty())
            state.SkipWithError("nothing measured: no frame received, taken or no update ticked");

        unplugAndRemove(p, receivers, items);
    }
}
BENCHMARK(BM_LiveRoad)
    ->ArgNames({"actors", "skin"})
    ->ArgsProduct({{1, 4, 16, 20}, {1}})
    ->Args({20, 2})
    ->Args({20, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Set in a process started for the two-core runs: the cores it gives itself.
constexpr char TwoCoresVariable[] = "BW_LIVE_TWO_CORES";

// Gives the process the first two of its cores, before any thread starts: every thread then
// inherits them, as in a container limited to two CPUs. False when there are fewer.
bool limitToTwoCores() {
    cpu_set_t given;
    if (sched_getaffinity(0, sizeof given, &given) != 0 || CPU_COUNT(&given) < 2)
        return false;
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
        if (CPU_ISSET(cpu, &given)) {
            CPU_SET(cpu, &two);
            ++kept;
        }
    return sched_setaffinity(0, sizeof two, &two) == 0;
}

// A BM_LiveRoad run in a fresh process of this program limited to two cores; its counters are
// reported here. What that process prints (its table, the program's messages) goes to this one's
// standard error.
void BM_LiveRoadTwoCores(benchmark::State& state) {
    const QString run =
        QStringLiteral("^BM_LiveRoad/actors:%1/skin:%2/").arg(state.range(0)).arg(state.range(1));
    for (auto _ : state) {
        QProcessEnvironment variables;
        variables.insert(QLatin1String(TwoCoresVariable), QStringLiteral("1"));
        // The child's real time is the run's measured window.
        if (!runInChildProcess(state, run, variables,
                               QDir::current().filePath(QStringLiteral("two-cores.json"))))
            return;
    }
}
BENCHMARK(BM_LiveRoadTwoCores)
    ->ArgNames({"actors", "skin"})
    ->Args({1, 1})
    ->Args({20, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Counts pose datagrams per package on a loopback socket of its own thread: the GUI thread, which
// sends them, is busy drawing for tens of milliseconds at a time, and a socket drained there
// overflows and drops datagrams the program did send.
class PoseCounter {
public:
    PoseCounter() {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        timeval wait{0, 50000};
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0)
            return;
        // Room for the bursts that follow a slow draw (beyond the system's cap where allowed).
        const int room = 16 << 20;
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        port = ntohs(address.sin_port);
        reader = std::thread([this] {
            char datagram[65536];
            while (!stop.load()) {
                const ssize_t n = ::recv(fd, datagram, sizeof datagram, 0);
                uint32_t package = 0;
                if (n < 8 || !counting.load())
                    continue;
                std::memcpy(&package, datagram + 4, sizeof package);
                if (package < counts.size())
                    counts[package].fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    ~PoseCounter() {
        stop = true;
        if (reader.joinable())
            reader.join();
        if (fd >= 0)
            ::close(fd);
    }
    void start() {
        for (auto& c : counts)
            c = 0;
        counting = true;
    }
    void end() { counting = false; }
    uint64_t count(uint32_t package) const { return package < counts.size() ? counts[package].load() : 0; }
    uint16_t port = 0;

private:
    int fd = -1;
    std::thread reader;
    std::atomic<bool> stop{false};
    std::atomic<bool> counting{false};
    std::array<std::atomic<uint64_t>, 64> counts{};
};

// A draw that costs what a slow graphics card or a heavy scene does.
struct DrawCost : osg::Camera::DrawCallback {
    explicit DrawCost(int ms) : ms(ms) {}
    void operator()(osg::RenderInfo&) const override {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    int ms;
};

// The take and the pose datagrams as the shown 3D view's own loop produces them: the viewer ticks
// and draws by itself through software GL, with an added cost per drawn frame (draw_ms). Per run it
// reports, as the least over the actors, the take rows per second (distinct "Hips" row times read back
// from each actor's take file) and the pose datagrams per second, and the largest gap between
// consecutive take times of any actor, beside the frames drawn per second.
void BM_LiveTakeRate(benchmark::State& state) {
    const int actors = int(state.range(0));
    const int drawMs = int(state.range(1));
    RigSkinning::forcePath(RigSkinning::Path::Gpu);
    Program& p = *program;
    const int seconds = measuredSeconds();
    for (auto _ : state) {
        std::vector<QSharedPointer<ActorItem>> items = drivenActors(p, actors, true);
        if (items.empty()) {
            state.SkipWithError("the actor list made no actor (standard character or template missing)");
            return;
        }
        static int run = 0;
        const QString folder = QDir::current().filePath(QStringLiteral("rate%1").arg(++run));
        p.recorder->rawWriter->folder = folder;
        osg::Camera* camera = p.viewer.viewManager->findView(0)->getCamera();
        if (drawMs > 0)
            camera->setFinalDrawCallback(new DrawCost(drawMs));
        PoseCounter poses;
        const auto destinations = p.udp.destinations;
        UdpEndpoint endpoint;
        endpoint.address = QHostAddress::LocalHost;
        endpoint.port = poses.port;
        p.udp.destinations = {endpoint};
        std::vector<std::shared_ptr<SimulatedReceiver>> receivers = pluggedSuits(actors);
        tvusb usb;
        // The readers hand every frame to the hub in their own thread, as in the program.
        QObject::connect(usb.getUsbManager(), &USBManager::newDataReaded, &p.hub,
                         &frameDataBuffer::onRecNewUsbData, Qt::DirectConnection);
        usb.initUSB();
        p.viewer.resize(1024, 768);
        p.viewer.show();
        waitMs(1000); // readers running, key frames ahead of the clock, the view drawing

        poses.start();
        const quint64 drawnBefore = p.viewer.framesDrawn();
        const auto windowStart = Clock::now();
        const bool started = startTakeOnceSuitsSend(state, p, actors);
        waitMs(started ? seconds * 1000 : 0);
        p.recorder->endRecording();
        const double window = std::chrono::duration<double>(Clock::now() - windowStart).count();
        const double drawn = double(p.viewer.framesDrawn() - drawnBefore);
        poses.end();
        p.udp.destinations = destinations;

        p.viewer.hide();
        camera->setFinalDrawCallback(nullptr);
        for (const auto& r : receivers)
            r->setStreaming(false);
        usb.stopUSB();
        waitMs(1000); // the recording thread writes the tails and closes the files

        double rowsPerSecond = -1.0;
        double gapMax = 0.0;
        int files = 0;
        QDirIterator it(folder, QDir::Files);
        while (it.hasNext()) {
            const TakeFileContents take = readTakeFile(it.next());
            std::vector<double> times;
            for (const KeyFrameData& row : take.records)
                if (row.type == KeyFrameData::Position && row.name == "Hips")
                    times.push_back(row.time);
            std::sort(times.begin(), times.end());
            times.erase(std::unique(times.begin(), times.end()), times.end());
            for (size_t i = 1; i < times.size(); ++i)
                gapMax = std::max(gapMax, (times[i] - times[i - 1]) * 1000.0);
            const double rate = double(times.size()) / window;
            rowsPerSecond = rowsPerSecond < 0 ? rate : std::min(rowsPerSecond, rate);
            ++files;
        }
        double posesPerSecond = -1.0;
        for (int a = 1; a <= actors; ++a) {
            const double rate = double(poses.count(uint32_t(a))) / window;
            posesPerSecond = posesPerSecond < 0 ? rate : std::min(posesPerSecond, rate);
        }
        // Without a take the reason is given already.
        if (started && files != actors)
            state.SkipWithError("not every actor's take file was written");
        else if (started && (rowsPerSecond <= 0.0 || posesPerSecond <= 0.0 || drawn <= 0.0))
            state.SkipWithError("nothing measured: an actor's take holds no row, or it sent no pose, or "
                                "the view drew nothing");

        state.counters["actors"] = actors;
        state.counters["draw_ms"] = drawMs;
        state.counters["take_rows_per_s"] = std::max(rowsPerSecond, 0.0);
        state.counters["take_gap_ms_max"] = gapMax;
        state.counters["datagrams_per_s"] = std::max(posesPerSecond, 0.0);
        state.counters["frames_drawn_per_s"] = drawn / window;
        state.SetIterationTime(window);
        unplugAndRemove(p, receivers, items);
    }
}
BENCHMARK(BM_LiveTakeRate)
    ->ArgNames({"actors", "draw_ms"})
    ->ArgsProduct({{2, 20}, {0, 50}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(TwoCoresVariable) && !limitToTwoCores())
        return 1;
    // The take-rate runs draw through software GL.
    if (!ensureDisplay(argc, argv))
        return 1;
    bench::keepStdoutForReport();
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);
    // The actor list finds the connection template, the 3D view its axis overlay under the working
    // folder: a folder of our own.
    QTemporaryDir work;
    if (!work.isValid() || !QDir().mkpath(work.filePath(QStringLiteral("Resources/Templates"))))
        return 1;
    for (const char* file : {"Resources/Templates/stdBipedModel.mcc", "Resources/axes.osgt"})
        if (!QFile::copy(sourceFile(file), work.filePath(QLatin1String(file))))
            return 1;
    QDir::setCurrent(work.path());
    qRegisterMetaType<SensorFrame>("SensorFrame");
    int status = 1;
    {
        Program built;
        if (!built.viewer.templateModel())
            return 1;
        program = &built;
        status = bench::runBenchmarks(&argc, argv);
        program = nullptr;
    }
    QDir::setCurrent(QDir::rootPath());
    return status;
}
