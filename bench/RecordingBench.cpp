// Recording: how fast the recording thread drains the take rings against what the actors
// produce (1, 4 and 20 recorded actors, one driven actor that never pushes among them), with the
// rings' high-water mark and the records refused; the same drain against actors that produce in
// real time for some seconds while the take files are synced to the disk as they go (and, beside
// it, with the syncs left out), with the syncs' cost and how far the drain fell behind; and
// writing and reading back a 10-minute take of 4 actors.

#include "AnimationRecordManage.h"
#include "BenchRun.h"
#include "DrivenActor.h"
#include "TakeFileBuffer.h"
#include "TestCharacter.h"
#include "TestLiveBindings.h"
#include "frameDataBuffer.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <thread>
#include <unistd.h>

namespace {

// Take rows of one actor per 10 ms update: a rotation for each of ~40 bones, a node vector for each
// of the 18 bound bones, the pelvis and the two feet.
constexpr int RowsPerUpdate = 61;
constexpr int UpdatesPerSecond = 100;

const char* const Bones[] = {"Hips",      "Spine",         "Spine1",       "Spine2",       "Spine3",
                             "Neck",      "Head",          "LeftShoulder", "LeftArm",      "LeftForeArm",
                             "LeftHand",  "RightShoulder", "RightArm",     "RightForeArm", "RightHand",
                             "LeftUpLeg", "LeftLeg",       "LeftFoot",     "LeftToeBase",  "RightUpLeg",
                             "RightLeg",  "RightFoot",     "RightToeBase"};

KeyFrameData row(int update, int i) {
    KeyFrameData r;
    r.name = Bones[i % 23];
    r.time = update * 0.01;
    r.type = i < 40 ? 1 : i < 58 ? 4 : 2;
    r.values[0] = std::sin(update * 0.01 + i);
    r.values[1] = std::cos(update * 0.02 + i);
    r.values[2] = 0.25;
    r.values[3] = 0.5;
    return r;
}

// A take starts only for a suit that sends: one frame of its node 0, just before the take.
void suitSends(frameDataBuffer& hub, uint package) {
    SensorFrame frame{};
    frame.id = NodeAddress::make(package, 0);
    hub.onRecNewUsbData(frame);
}

// Waits until the recording thread has announced `files` take files, at most 30 s. False when
// they did not all come (the take did not start, or a file was not finished).
bool filesAnnounced(const std::atomic<int>& finished, int files) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (finished.load() < files) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

QString workFolder(const char* name) {
    const QString path = QDir::current().filePath(QStringLiteral("bench-takes/") + QLatin1String(name));
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

// One second of motion of N actors, pushed by their producers as fast as they can, drained into
// take files by the recording thread.
void BM_DrainAgainstProduction(benchmark::State& state) {
    const int recorded = int(state.range(0));
    TestCharacter::installConnectionTemplate();
    std::deque<TestCharacter::DrivenActor> actors;
    for (int a = 0; a <= recorded; ++a) // the last one is driven but never pushes
        actors.push_back(TestCharacter::driveActor(TestCharacter::build({false}).get(), 7,
                                                   "Resources/Templates/stdBipedModel.mcc",
                                                   {"Actor" + std::to_string(a + 1)}));
    const QString folder = workFolder("drain");
    QThread thread;
    auto* manager = new AnimationRecordManage;
    manager->rawWriter->folder = folder;
    std::atomic<int> finished{0};
    QObject::connect(manager->rawWriter, &AnimationRecordToRaw::sendAnimationName,
                     [&](QString, double) { ++finished; });
    TestLiveBindings bindings; // outlives the manager
    for (const auto& a : actors)
        bindings.add(a.connection);
    manager->liveBindings = &bindings;
    frameDataBuffer hub;
    manager->frameHub = &hub;
    manager->moveToThread(&thread);
    thread.start();

    constexpr int Updates = UpdatesPerSecond; // one second of motion per take
    int64_t records = 0;
    int64_t refused = 0;
    int32_t highWater = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        finished = 0;
        const auto start = std::chrono::steady_clock::now();
        suitSends(hub, 7);
        manager->beginRecording();
        if (!manager->isRecording()) {
            state.SkipWithError("no take started");
            break;
        }
        std::vector<std::shared_ptr<KeyFrameRingBuffer>> rings;
        for (int a = 0; a < recorded; ++a)
            rings.push_back(manager->ringForModel(actors[size_t(a)].actor.get()));
        for (int u = 0; u < Updates; ++u)
            for (const auto& ring : rings)
                for (int i = 0; i < RowsPerUpdate; ++i)
                    ring->push(row(u, i));
        rings.clear();
        manager->endRecording();
        if (!filesAnnounced(finished, recorded + 1)) {
            state.SkipWithError("not every actor's take file was announced within 30 s");
            break;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const AnimationRecordManage::DrainStats stats = manager->lastDrainStats();
        records += stats.records;
        refused += stats.refused;
        highWater = std::max(highWater, stats.highWaterMark);
        QDir(folder).removeRecursively();
    }
    thread.quit();
    thread.wait();
    delete manager;
    if (records == 0 && !state.error_occurred())
        state.SkipWithError("nothing measured: the takes drained no record");
    const double produced = double(recorded) * RowsPerUpdate * UpdatesPerSecond;
    state.counters["drained_rec_per_s"] = records / seconds;
    state.counters["produced_rec_per_s"] = produced;
    state.counters["drain_over_production"] = records / seconds / produced;
    state.counters["ring_high_water"] = highWater;
    state.counters["ring_slots"] = KeyFrameRingBuffer::InitialSlots;
    state.counters["records_refused"] = double(refused);
}
BENCHMARK(BM_DrainAgainstProduction)->Arg(1)->Arg(4)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// N actors producing one update every 10 ms, in real time, for BW_RECORD_SECONDS (6 by default):
// the recording thread drains them into take files, synced every SyncInterval and at the end
// (second argument 1) or never synced (0). Reports the most records that waited in one ring and
// that backlog in milliseconds of motion, the records refused, the syncs and their cost, and the
// time from the end of the take to its last file announced.
void BM_DrainInRealTime(benchmark::State& state) {
    const int recorded = int(state.range(0));
    const bool sync = state.range(1) != 0;
    const int seconds = qEnvironmentVariableIsSet("BW_RECORD_SECONDS")
                            ? qEnvironmentVariableIntValue("BW_RECORD_SECONDS")
                            : 6;
    TestCharacter::installConnectionTemplate();
    std::deque<TestCharacter::DrivenActor> actors;
    for (int a = 0; a < recorded; ++a)
        actors.push_back(TestCharacter::driveActor(TestCharacter::build({false}).get(), 7,
                                                   "Resources/Templates/stdBipedModel.mcc",
                                                   {"Actor" + std::to_string(a + 1)}));
    const QString folder = workFolder("realtime");
    QThread thread;
    auto* manager = new AnimationRecordManage;
    manager->rawWriter->folder = folder;
    std::atomic<int> finished{0};
    QObject::connect(manager->rawWriter, &AnimationRecordToRaw::sendAnimationName,
                     [&](QString, double) { ++finished; });
    std::atomic<int64_t> syncs{0}, syncNsMax{0}, syncNsTotal{0};
    manager->rawWriter->disk.sync = [&, sync](int fd) {
        if (!sync)
            return 0;
        const auto start = std::chrono::steady_clock::now();
        const int result = ::fsync(fd);
        const int64_t ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                .count();
        ++syncs;
        syncNsTotal += ns;
        int64_t seen = syncNsMax.load();
        while (ns > seen && !syncNsMax.compare_exchange_weak(seen, ns)) {
        }
        return result;
    };
    TestLiveBindings bindings; // outlives the manager
    for (const auto& a : actors)
        bindings.add(a.connection);
    manager->liveBindings = &bindings;
    frameDataBuffer hub;
    manager->frameHub = &hub;
    manager->moveToThread(&thread);
    thread.start();

    std::vector<KeyFrameData> rows(RowsPerUpdate);
    int64_t records = 0, refused = 0;
    int32_t highWater = 0;
    double endSeconds = 0.0;
    for (auto _ : state) {
        finished = 0;
        suitSends(hub, 7);
        manager->beginRecording();
        if (!manager->isRecording()) {
            state.SkipWithError("no take started");
            break;
        }
        std::vector<std::shared_ptr<KeyFrameRingBuffer>> rings;
        for (int a = 0; a < recorded; ++a)
            rings.push_back(manager->ringForModel(actors[size_t(a)].actor.get()));
        auto tick = std::chrono::steady_clock::now();
        for (int u = 0; u < seconds * UpdatesPerSecond; ++u) {
            for (int i = 0; i < RowsPerUpdate; ++i)
                rows[size_t(i)] = row(u, i);
            for (const auto& ring : rings)
                ring->pushBatch(rows.data(), rows.size());
            tick += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(tick);
        }
        rings.clear();
        const auto end = std::chrono::steady_clock::now();
        manager->endRecording();
        if (!filesAnnounced(finished, recorded)) {
            state.SkipWithError("not every actor's take file was announced within 30 s");
            break;
        }
        endSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - end).count();
        const AnimationRecordManage::DrainStats stats = manager->lastDrainStats();
        records += stats.records;
        refused += stats.refused;
        highWater = std::max(highWater, stats.highWaterMark);
        QDir(folder).removeRecursively();
    }
    thread.quit();
    thread.wait();
    delete manager;
    if (records == 0 && !state.error_occurred())
        state.SkipWithError("nothing measured: the takes drained no record");
    const double iterations = double(state.iterations());
    state.counters["actors"] = recorded;
    state.counters["synced"] = sync ? 1 : 0;
    state.counters["drained_over_produced"] =
        double(records) / (iterations * recorded * RowsPerUpdate * UpdatesPerSecond * seconds);
    state.counters["records_refused"] = double(refused);
    state.counters["ring_high_water"] = highWater;
    state.counters["backlog_ms_max"] = double(highWater) / RowsPerUpdate * 10.0;
    state.counters["syncs"] = double(syncs.load()) / iterations;
    state.counters["sync_ms_max"] = double(syncNsMax.load()) / 1e6;
    state.counters["sync_ms_per_take_s"] = double(syncNsTotal.load()) / 1e6 / iterations / seconds;
    state.counters["end_ms"] = endSeconds / iterations * 1e3;
    QDir(folder).removeRecursively();
}
BENCHMARK(BM_DrainInRealTime)
    ->Args({2, 1})
    ->Args({20, 1})
    ->Args({20, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Ten minutes of 4 actors written through the take writer and read back whole.
void BM_TenMinuteTakeWriteAndRead(benchmark::State& state) {
    TestCharacter::installConnectionTemplate();
    constexpr int Actors = 4;
    // Ten seconds in the shortest form: the same writes and reads, far fewer of them.
    const int Updates = (bench::shortRun() ? 10 : 600) * UpdatesPerSecond;
    std::vector<osg::ref_ptr<ActorModel>> actors;
    for (int a = 0; a < Actors; ++a) {
        actors.push_back(new ActorModel(TestCharacter::build({false}).get()));
        actors.back()->setName("Actor" + std::to_string(a + 1));
    }
    const QString folder = workFolder("ten-minutes");
    double writeSeconds = 0.0;
    double readSeconds = 0.0;
    int64_t bytes = 0;
    std::vector<KeyFrameData> batch(RowsPerUpdate);
    for (auto _ : state) {
        AnimationRecordToRaw writer;
        writer.folder = folder;
        QStringList files;
        QObject::connect(&writer, &AnimationRecordToRaw::sendAnimationName,
                         [&](QString path, double) { files << path; });
        auto start = std::chrono::steady_clock::now();
        const auto take = writer.beginTake();
        for (const auto& a : actors)
            writer.openTakeFile(a.get());
        for (int u = 0; u < Updates; ++u) {
            for (int i = 0; i < RowsPerUpdate; ++i)
                batch[size_t(i)] = row(u, i);
            for (const auto& a : actors)
                writer.writeRecords(take, a.get(), batch.data(), batch.size());
        }
        writer.finishTakeFiles(take);
        writeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        start = std::chrono::steady_clock::now();
        size_t records = 0;
        if (files.size() != Actors)
            state.SkipWithError("not every actor's take file was announced");
        for (const QString& f : files) {
            const TakeFileContents contents = readTakeFile(f);
            if (contents.status != TakeFileContents::Complete)
                state.SkipWithError("take did not read back whole");
            records += contents.records.size();
            bytes += QFileInfo(f).size();
        }
        readSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(records);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    state.counters["write_s"] = writeSeconds / double(state.iterations());
    state.counters["read_s"] = readSeconds / double(state.iterations());
    state.counters["take_MB"] = double(bytes) / double(state.iterations()) / 1e6;
    QDir(folder).removeRecursively();
}
BENCHMARK(BM_TenMinuteTakeWriteAndRead)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
