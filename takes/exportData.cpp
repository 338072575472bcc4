#include "exportData.h"

#include "FileErrorText.h"
#include "GlobalObjectManage.h"
#include "SceneAnimationManager.h"
#include "ViewerWidget.h"
#include "exportFileToBVH.h"
#include "exportFileToFbx.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>
#include <algorithm>
#include <cmath>

namespace {

SceneAnimationManager* registryAnimation() {
    ViewerWidget* viewer = GlobalObjectManage::instance()->mainViewer;
    return viewer ? dynamic_cast<SceneAnimationManager*>(viewer->sceneAnimation.get()) : nullptr;
}

} // namespace

exportData::exportData(SceneAnimationManager* a)
    : QObject(nullptr), fbxExport(new exportFileToFbx(this)), bvhExport(new exportFileToBVH(this)),
      animation(a ? a : registryAnimation()) {
    fbxExport->writer()->giveUp = [this](ExportPhase phase) { return givingUp(phase); };
    bvhExport->writer()->giveUp = [this](ExportPhase phase) { return givingUp(phase); };
    if (animation)
        connect(animation, &SceneAnimationManager::startExportData, this, &exportData::onExportData);
}

exportData::~exportData() {
    // The loop may still be giving up in its thread: nothing of this object goes before it ends.
    cancelExport();
    waitForEnd();
}

int exportData::exportFrameCount(double start, double end, double step) {
    if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(step) || !(step > 0) || end < start)
        return 0;
    // The slack keeps a range of a whole number of steps whole despite the rounding of the quotient.
    const double steps = std::floor((end - start) / step + 1e-6);
    if (!(steps < double(INT32_MAX) - 1))
        return 0;
    return int(steps) + 1;
}

void exportData::setExportFormat(const QString& text) {
    if (text.contains(QLatin1String("FBX"))) {
        format = Fbx;
        fbxExport->writer()->formatDescription = text.toStdString();
    } else {
        format = Bvh;
    }
}

QString exportData::outputFile() const {
    return QString::fromUtf8(outputPath) + (format == Bvh ? QStringLiteral(".bvh") : QStringLiteral(".fbx"));
}

bool exportData::beginRequest() {
    QMutexLocker lock(&stateMutex);
    // A cancelled export may still be giving up in its thread, with the writers and what the
    // scene animation took from the model: a new one would write into them.
    if (underWay)
        return false;
    underWay = true;
    cancelled = false;
    running = true;
    return true;
}

void exportData::abandonRequest() {
    QMutexLocker lock(&stateMutex);
    running = false;
    underWay = false;
    loopEnded.wakeAll();
}

bool exportData::exportUnderWay() const {
    QMutexLocker lock(&stateMutex);
    return underWay;
}

void exportData::endLoop() {
    QMutexLocker lock(&stateMutex);
    underWay = false;
    loopEnded.wakeAll();
}

bool exportData::givingUp(ExportPhase phase) {
    if (atStep)
        atStep(phase);
    return cancelled.load();
}

void exportData::giveUpFile() {
    bvhExport->writer()->discard();
    fbxExport->writer()->release();
}

void exportData::onExportData(double start, const double& endValue, const double& step) {
    const double end = endValue;
    bool written = false;
    if (animation && running.load()) {
        const int frames = exportFrameCount(start, end, step);
        int shown = -1;
        for (int i = 0; i < frames && running.load() && !givingUp(ExportPhase::Stepping); ++i) {
            const double t = start + i * step;
            animation->exportFrame(t);
            if (end > 0 && end >= t) {
                // 100 belongs to a finished file, which only the end below reports.
                const int percent = std::min(int(t * 100.0 / end), 99);
                if (percent != shown) {
                    shown = percent;
                    emit onSendProgressBarValue(percent);
                }
            }
        }
        // Cleared here unless a cancel cleared it first: then the file is given up below.
        if (running.exchange(false) && !cancelled.load()) {
            emit writingFile();
            int error = 0;
            if (finishExport(&error)) {
                // Also when a cancel came after the last step: the file is in place, and the
                // dialog says so.
                written = true;
                emit onSendProgressBarValue(100);
            } else if (!cancelled.load()) {
                const QString file = QDir::toNativeSeparators(QFileInfo(outputFile()).absoluteFilePath());
                qDebug() << "export failed:" << file << (error ? systemErrorText(error) : QString());
                emit exportFailed(error
                                      ? tr("导出失败：无法写入文件 %1（%2）").arg(file, fileErrorText(error))
                                      : tr("导出失败：无法写入文件 %1").arg(file));
            }
        }
    }
    // A loop ended by a cancel (or asked for after one) gives its file up here, in this thread:
    // the cancel does not wait for it.
    const bool gaveUp = !written && cancelled.load();
    if (gaveUp)
        giveUpFile();
    emit onSendProgressBarValue(0);
    // What the export took from the model is let go before the next export can begin.
    if (animation)
        animation->endExport();
    endLoop();
    if (gaveUp)
        emit exportCancelled();
}

bool exportData::finishExport(int* error) {
    bool ok;
    int why = 0;
    if (format == Bvh) {
        BvhWriter* writer = bvhExport->writer();
        // A cancel that came after the last frame still keeps the file from its place.
        if (cancelled.load()) {
            writer->discard();
            ok = false;
        } else {
            ok = writer->close();
            why = writer->lastError();
        }
    } else {
        fbxWriter* writer = fbxExport->writer();
        // The scene's write hands the gathered keys to the curves first.
        ok = writer->exportScene((QString::fromUtf8(outputPath) + QStringLiteral(".fbx")).toStdString());
        why = writer->lastError();
        writer->release();
    }
    if (error)
        *error = ok ? 0 : why;
    return ok;
}

void exportData::cancelExport() {
    {
        QMutexLocker lock(&stateMutex);
        if (!underWay)
            return;
        cancelled = true;
        running = false;
        // The loop runs in the export thread and gives the file up there. When that thread no
        // longer runs (or is this one), nothing will run the loop: the file is given up here.
        QThread* loopThread = thread();
        if (loopThread != QThread::currentThread() && loopThread && loopThread->isRunning())
            return;
        underWay = false;
        loopEnded.wakeAll();
    }
    // Not the scene animation's part: at the end of the program it may be gone already, and the
    // next export's start lets go of what this one took.
    giveUpFile();
}

void exportData::waitForEnd() {
    QMutexLocker lock(&stateMutex);
    while (underWay) {
        QThread* loopThread = thread();
        if (loopThread == QThread::currentThread() || !loopThread || !loopThread->isRunning()) {
            // Asked for but never run: its thread has ended.
            lock.unlock();
            cancelExport();
            return;
        }
        loopEnded.wait(&stateMutex, 100);
    }
}
