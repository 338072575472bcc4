#pragma once
// One journey through the real program, as a user takes it: a program start in a fresh run folder
// (under Xvfb, optionally with the virtual suit), the window's own widgets worked through the test
// hook, what the user would see read back, a picture of the window at the end, and a clean exit.

#include "ProgramRun.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRect>
#include <QString>
#include <functional>

class Journey {
public:
    Journey(const QString& folder, const ProgramOptions& options, const QString& runtimeFolder = QString());

    ProgramRun run;

    // Starts the program and waits until its window shows.
    bool start();
    // Starts the program and waits until the actor list holds one actor, that of the suit with
    // this package number.
    bool startWithOneActor(int package);
    QJsonObject state() { return run.command(QStringLiteral("state")); }
    // A hook command that answers {"ok": true}.
    bool ok(const QString& command) { return run.command(command).value(QStringLiteral("ok")).toBool(); }
    QJsonObject widget(const QString& name) { return run.command(QStringLiteral("widget ") + name); }
    QString text(const QString& name) { return widget(name).value(QStringLiteral("text")).toString(); }
    QJsonArray rows(const QString& name) { return widget(name).value(QStringLiteral("rows")).toArray(); }
    // Waits (bounded) until the predicate holds on the hook's state, or on one widget's state.
    bool waitFor(const std::function<bool(const QJsonObject&)>& pred, int waitMs = 30000) {
        return run.waitForState(pred, waitMs);
    }
    bool waitForWidget(const QString& name, const std::function<bool(const QJsonObject&)>& pred,
                       int waitMs = 30000);
    bool waitForText(const QString& name, const QString& text, int waitMs = 30000);
    // Lets the program run for a while (events of this process keep being served).
    static void pause(int ms);

    // Frames the main 3D view has drawn so far (-1 when the hook did not answer).
    double viewerFrames();
    // Waits (bounded) until the main 3D view has drawn `count` more frames, so that a picture
    // taken then shows what was done before the call, however slowly the view draws.
    bool waitForFrames(int count = 2, int waitMs = 30000);

    // The window as a picture, saved in the run folder under that name.
    QImage grab(const QString& file);
    // The main 3D view's place in the window.
    QRect viewerRect();
    // A widget's place in a picture of its window.
    QRect widgetRect(const QString& name);
    // Share of the sampled pixels in rect that differ between two pictures.
    static double changedShare(const QImage& a, const QImage& b, const QRect& rect);
    // Pictures first, then after gapMs and at least two more frames of the main 3D view second
    // (both kept in the run folder): the share of rect that changed between them; not a number
    // when the view drew no frames, so that no comparison holds.
    double changeOver(const QString& first, const QString& second, const QRect& rect, int gapMs);

    // Clicks the actor list's row of that actor (the row showing its name) and waits until the
    // calibration panel follows.
    bool selectActor(int row);
    // Presses the calibration panel's start button and waits until the panel says the actor is
    // calibrated.
    bool calibrateCurrentActor(int waitMs = 60000);
    // Starts a take with the record action and waits (bounded) until the time line has counted
    // that many seconds; the take is left running.
    bool recordFor(double seconds, int waitMs);

    // The picture of the window at the journey's end ("final.png"), then the window closed as the
    // user closes it; true when the process ended by itself with exit code 0 and reported no failed
    // connection and no undefined behaviour on the way.
    bool finish();
    QString output() const { return run.output(); }
};

// Options for a start with the virtual suit, configured by spec (empty: its defaults).
ProgramOptions virtualSuitOptions(const QString& spec = QString());

// Names of the actors in the actor list, in list order.
QStringList actorNames(const QJsonObject& state);
// Whether a dialog of that object name is visible.
bool dialogShown(const QJsonObject& state, const QString& name);
