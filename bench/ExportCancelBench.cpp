// The window's longest stall while the largest export is cancelled: a 10-minute take (keys at
// 100 Hz on every bone) exported at 120 frames per second as ASCII FBX (about 97 MB on the test character:
// file_MB), the export driver in an export thread of its own as in the program. The GUI thread runs an event
// loop with a 1 ms timer; at the chosen moment one of its ticks cancels, as the dialog's button does, and the
// longest gap between two ticks from that tick until the export has ended is the stall the user
// sees. The moment: halfway through the frames (-1), or the given share (per cent) of the file's
// end after the export thread began it (the FBX document built in memory, then written): the file's
// end is timed whole once, without a cancel, and the moments are placed in it, so that each falls
// inside the file's end on any machine (cancel_at_ms: where it fell). With -2 nothing is cancelled:
// that timing itself.

#include "ReplayModel.h"
#include "SceneAnimationManager.h"
#include "exportData.h"
#include "exportFileToFbx.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace {

constexpr double TakeSeconds = 600.0;
constexpr int Rate = 120;

struct Exporter {
    osg::ref_ptr<SceneAnimationManager> animation = new SceneAnimationManager;
    exportData driver{animation.get()};
    osg::ref_ptr<ActorModel> model = ReplayModel::build({TakeSeconds, ""});
    QTemporaryDir folder;
    QThread thread;

    Exporter() {
        animation->exportDriver = &driver;
        animation->exportModel = [this] { return model.get(); };
        driver.fbxExport->writer()->templatePath = BW_SOURCE_DIR "/Resources/Models/standRob_IZ.fbx";
        driver.moveToThread(&thread);
        thread.start();
    }
    ~Exporter() {
        driver.cancelExport();
        thread.quit();
        thread.wait();
    }
    bool start() {
        driver.setExportFormat(QStringLiteral("FBX ascii"));
        driver.outputPath = QDir(folder.path()).filePath(QStringLiteral("take")).toUtf8();
        animation->exportStart = 0;
        animation->exportEnd = TakeSeconds;
        animation->exportStep = 1.0 / Rate;
        driver.beginRequest();
        if (!animation->beginExport()) {
            driver.abandonRequest();
            return false;
        }
        return true;
    }
};

Exporter& exporter() {
    static Exporter e;
    return e;
}

struct Measured {
    double stallMs = 0;  // longest gap between two ticks from the cancel to the end
    double cancelMs = 0; // the cancel call itself
    double endedMs = 0;  // from the cancel until the export was no longer under way
    double finishMs = 0; // without a cancel: from the file's end begun to the export's end
    double fileMB = 0;   // without a cancel: the file written
    bool started = false;
    bool cancelled = false;
};

Measured runOnce(int moment) {
    Exporter& e = exporter();
    Measured m;
    QObject context;
    int percent = 0;
    QElapsedTimer sinceWriting;
    QObject::connect(&e.driver, &exportData::onSendProgressBarValue, &context,
                     [&](int v) { percent = std::max(percent, v); });
    QObject::connect(&e.driver, &exportData::writingFile, &context, [&] { sinceWriting.start(); });
    if (!e.start())
        return m;
    m.started = true;
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(1);
    QElapsedTimer clock, sinceCancel;
    clock.start();
    qint64 lastTick = 0;
    tick.callOnTimeout([&] {
        const qint64 now = clock.nsecsElapsed();
        if (m.cancelled)
            m.stallMs = std::max(m.stallMs, (now - lastTick) / 1e6);
        lastTick = now;
        if (!e.driver.exportUnderWay()) {
            if (m.cancelled)
                m.endedMs = sinceCancel.nsecsElapsed() / 1e6;
            else if (sinceWriting.isValid())
                m.finishMs = sinceWriting.nsecsElapsed() / 1e6;
            loop.quit();
            return;
        }
        const bool due = moment == -1
                             ? percent >= 50
                             : moment >= 0 && sinceWriting.isValid() && sinceWriting.elapsed() >= moment;
        if (due && !m.cancelled) {
            sinceCancel.start();
            e.driver.cancelExport();
            m.cancelMs = sinceCancel.nsecsElapsed() / 1e6;
            m.cancelled = true;
            // The tick that cancelled lasted as long as the cancel: the window stood still that long.
            lastTick = clock.nsecsElapsed();
            m.stallMs = std::max(m.stallMs, m.cancelMs);
        }
    });
    tick.start();
    loop.exec();
    m.fileMB = double(QFileInfo(e.driver.outputFile()).size()) / (1 << 20);
    QDir(e.folder.path()).removeRecursively();
    QDir().mkpath(e.folder.path());
    return m;
}

// The file's end timed whole, once per process; 0 when the export did not end by itself.
double fileEndMs() {
    static const double ms = runOnce(-2).finishMs;
    return ms;
}

void BM_CancelAsciiFbx10MinutesAt120(benchmark::State& state) {
    const int share = int(state.range(0));
    int moment = share;
    if (share >= 0) {
        if (fileEndMs() <= 0.0) {
            state.SkipWithError("the file's end, timed without a cancel, did not end by itself");
            return;
        }
        moment = int(fileEndMs() * share / 100.0);
        state.counters["cancel_at_ms"] = moment;
    }
    Measured worst;
    for (auto _ : state) {
        const Measured m = runOnce(moment);
        if (!m.started) {
            state.SkipWithError("the export did not start");
            return;
        }
        if (m.stallMs >= worst.stallMs)
            worst = m;
        worst.finishMs = std::max(worst.finishMs, m.finishMs);
        worst.fileMB = std::max(worst.fileMB, m.fileMB);
    }
    if (moment == -2) {
        if (worst.finishMs <= 0.0 || worst.fileMB <= 0.0) {
            state.SkipWithError("nothing measured: the export wrote no file's end");
            return;
        }
        state.counters["finish_ms"] = worst.finishMs;
        state.counters["file_MB"] = worst.fileMB;
        return;
    }
    if (!worst.cancelled) {
        state.SkipWithError("the export ended before the moment of the cancel");
        return;
    }
    state.counters["longest_stall_ms"] = worst.stallMs;
    state.counters["cancel_call_ms"] = worst.cancelMs;
    state.counters["ended_after_ms"] = worst.endedMs;
}

BENCHMARK(BM_CancelAsciiFbx10MinutesAt120)
    ->ArgName("percent_of_file_end")
    ->Arg(-2)
    ->Arg(-1)
    ->Arg(0)
    ->Arg(25)
    ->Arg(50)
    ->Arg(75)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
