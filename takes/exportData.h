#pragma once
// The export driver: owns the BVH and FBX writers, keeps the output path and format of the
// export under way, and runs the stepping loop in the export thread. The main window moves it
// into the export thread; the export dialog asks for an export in the GUI thread and the scene
// animation prepares the writer and hands the loop its range by startExportData.
//
// Frame i of an export is at start + i × step, for i from 0 to frames - 1 with frames the count
// that the BVH header declares (exportFrameCount), so the header and the lines always agree.
// The writers write beside the file and put it in place only once whole: a failure at the end (a
// file that cannot be completed) is reported by exportFailed with its cause. A cancel only tells
// the export thread and returns at once, whatever the thread is doing: the thread asks at every
// step (each frame, each record or few thousand values of the FBX document, each array it packs,
// each piece of the file, the rename) and gives the file up at the next one, then reports
// exportCancelled. Either way a file of the same name stays as it was and nothing else is left
// behind. Until the thread has given up, the export is still under way and no other can begin;
// everything it touches (this driver, its writers, the scene animation) outlives it, and the
// destructor and the main window's shut-down wait for it.

#include "ExportPhase.h"
#include "RegistryEntries.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QWaitCondition>
#include <atomic>
#include <functional>

class SceneAnimationManager;
class exportFileToBVH;
class exportFileToFbx;

class exportData : public QObject {
    Q_OBJECT
public:
    enum Format { Fbx = 0, Bvh = 1 };

    // GUI thread. Connects to the scene animation's startExportData: the given one, or that of
    // the registry's main 3D view.
    explicit exportData(SceneAnimationManager* animation = nullptr);
    // Stops an export still under way and gives its file up.
    ~exportData() override;

    // Frames of an export from start to end at step: the whole part of (end - start) / step,
    // plus one; 0 when the step or the range cannot be exported.
    static int exportFrameCount(double start, double end, double step);

    // GUI thread, before an export starts: an FBX choice (the text holds "FBX") or BVH.
    void setExportFormat(const QString& text);
    // The file of the export under way: output path + ".fbx" or ".bvh".
    QString outputFile() const;

    // GUI thread: the export is under way from here until its loop has returned. False, and
    // nothing changes, while another export is still under way (or still giving up).
    bool beginRequest();
    // GUI thread: the request failed before its loop was asked for; nothing is under way.
    void abandonRequest();
    bool exportUnderWay() const;

    // Ends the file of the export: the BVH file closed, or the FBX scene written and released.
    // False when the file could not be completed or the export was cancelled meanwhile; the file
    // is then given up, and error (when the system refused) says why.
    bool finishExport(int* error = nullptr);
    // GUI thread: only while an export is under way: tells the export thread to give its file up
    // (unless it is already in place) and returns at once; exportCancelled follows once it has.
    // When no thread will run the loop any more (its thread has ended), the file is given up here.
    // Nothing otherwise.
    void cancelExport();
    // GUI thread: waits until the export under way, if any, has ended (its thread has given up or
    // finished). For the end of the program: a cancel first makes the wait short.
    void waitForEnd();
    // Whether the export under way, or the last one, was cancelled.
    bool cancelRequested() const { return cancelled.load(); }

    // For tests: called in the export thread at every step where a cancel is looked at, just
    // before it is; a test may hold the thread here to cancel inside a given phase.
    std::function<void(ExportPhase)> atStep;

    exportFileToFbx* fbxExport;
    exportFileToBVH* bvhExport;
    QByteArray outputPath; // UTF-8, without extension
    int format = Fbx;
    // The loop goes on while set; cleared at the end of the range or by cancel.
    std::atomic<bool> running{false};
    // Set by cancel; the file being written at the end is then given up too.
    std::atomic<bool> cancelled{false};

signals:
    void onSendProgressBarValue(int percent);
    // Every frame is stepped; the file is being completed (an FBX file is written whole now).
    void writingFile();
    // The export ended without a usable file; the text says why.
    void exportFailed(const QString& message);
    // The export was cancelled and its thread has given the file up: nothing was written, and
    // another export may begin.
    void exportCancelled();

public slots:
    // Export thread: the stepping loop.
    void onExportData(double start, const double& end, const double& step);

private:
    void endLoop();
    // Export thread: the test's hook, then whether the export is cancelled.
    bool givingUp(ExportPhase phase);
    // The file given up: the BVH file discarded or the FBX scene released (the export thread, or
    // the GUI thread when no loop will run).
    void giveUpFile();
    SceneAnimationManager* animation;
    mutable QMutex stateMutex;
    QWaitCondition loopEnded;
    bool underWay = false;
};

// The registry's entry of this class.
template <> struct RegistryEntryType<ExportDriverEntry> { using type = exportData; };
