#pragma once
// The export driver: owns the BVH and FBX writers, keeps the output path and format of the
// export under way, and runs the stepping loop in the export thread. The main window moves it
// into the export thread; the export dialog asks for an export in the GUI thread and the scene
// animation prepares the writer and hands the loop its range by startExportData.
//
// Frame i of an export is at start + i × step, for i from 0 to frames - 1 with frames the count
// that the BVH header declares (exportFrameCount), so the header and the lines always agree.
// The writers write beside the file and put it in place only once whole: a failure at the end (a
// file that cannot be completed) is reported by exportFailed with its cause, and a cancel stops the
// loop, waits for it and gives the file up; either way a file of the same name stays as it was and
// nothing else is left behind.

#include "RegistryEntries.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QWaitCondition>
#include <atomic>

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

    // GUI thread: the export is under way from here until its loop has returned.
    void beginRequest();
    // GUI thread: the request failed before its loop was asked for; nothing is under way.
    void abandonRequest();
    bool exportUnderWay() const;

    // Ends the file of the export: the BVH file closed, or the FBX scene written and released.
    // False when the file could not be completed or the export was cancelled meanwhile; the file
    // is then given up, and error (when the system refused) says why.
    bool finishExport(int* error = nullptr);
    // GUI thread: only while an export is under way: stops the loop, waits until it has returned
    // and gives the file up, unless it was already in place. Nothing otherwise.
    void cancelExport();
    // Whether the export under way, or the last one, was cancelled.
    bool cancelRequested() const { return cancelled.load(); }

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

public slots:
    // Export thread: the stepping loop.
    void onExportData(double start, const double& end, const double& step);

private:
    void endLoop();
    SceneAnimationManager* animation;
    mutable QMutex stateMutex;
    QWaitCondition loopEnded;
    bool underWay = false;
};

// The registry's entry of this class.
template <> struct RegistryEntryType<ExportDriverEntry> { using type = exportData; };
