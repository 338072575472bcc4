/*
 * Drives the real program through its test hook: every query goes through run.command and comes
 * back as JSON, and every wait is a bounded poll, either run.waitForState on the whole state or a
 * 200 ms loop over one widget's state. A journey calls start or startWithOneActor first, works
 * widgets with ok, reads back with state, widget and grab, and ends with finish, which closes the
 * window and judges the log and the exit. Pictures are saved by the program into the run folder
 * and read from there; changedShare compares them by sampled pixels, and waitForFrames ensures the
 * 3D view drew since the action.
 */
#include "Journey.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <limits>

Journey::Journey(const QString& folder, const ProgramOptions& options, const QString& runtimeFolder)
    : run(folder, options, runtimeFolder) {}

bool Journey::start() {
    if (!run.start())
        return false;
    // The window may take long to appear under a slow or sanitized build, hence the full minute.
    return run.waitForState([](const QJsonObject& s) { return s.value(QStringLiteral("visible")).toBool(); },
                            60000);
}

bool Journey::startWithOneActor(int package) {
    return start() && waitFor([package](const QJsonObject& s) {
               const QJsonArray a = s.value(QStringLiteral("actors")).toArray();
               return a.size() == 1 && a[0].toObject().value(QStringLiteral("package")).toInt() == package;
           });
}

void Journey::pause(int ms) {
    QElapsedTimer t;
    t.start();
    // Serving events while sleeping keeps this process's own event loop alive during the wait;
    // each round takes about 10 to 30 ms, so the pause can overrun ms by one round.
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

bool Journey::waitForWidget(const QString& name, const std::function<bool(const QJsonObject&)>& pred,
                            int waitMs) {
    QElapsedTimer timer;
    timer.start();
    // A widget the hook cannot find never satisfies the wait. The last poll may overrun waitMs by
    // one 200 ms pause plus the command's time.
    while (timer.elapsed() < waitMs) {
        const QJsonObject w = widget(name);
        if (w.value(QStringLiteral("found")).toBool() && pred(w))
            return true;
        pause(200);
    }
    return false;
}

bool Journey::waitForText(const QString& name, const QString& text, int waitMs) {
    return waitForWidget(
        name, [&text](const QJsonObject& w) { return w.value(QStringLiteral("text")).toString() == text; },
        waitMs);
}

double Journey::viewerFrames() {
    const QJsonObject v = state().value(QStringLiteral("viewer")).toObject();
    return v.value(QStringLiteral("frames")).toDouble(-1.0);
}

bool Journey::waitForFrames(int count, int waitMs) {
    // Counting from the frames drawn now means only frames after the call count: from 40 and count
    // 2, the wait ends at 42 or more.
    const double from = viewerFrames();
    if (from < 0)
        return false;
    return waitFor(
        [from, count](const QJsonObject& s) {
            return s.value(QStringLiteral("viewer")).toObject().value(QStringLiteral("frames")).toDouble() >=
                   from + count;
        },
        waitMs);
}

QImage Journey::grab(const QString& file) {
    const QString path = run.runFolder() + QLatin1Char('/') + file;
    // The program writes the picture itself; when the hook refuses, a null image is returned,
    // which changedShare treats as different in size from any real picture.
    if (!ok(QStringLiteral("grab ") + path))
        return QImage();
    return QImage(path);
}

QRect Journey::viewerRect() {
    const QJsonObject v = state().value(QStringLiteral("viewer")).toObject();
    return QRect(v.value(QStringLiteral("x")).toInt(), v.value(QStringLiteral("y")).toInt(),
                 v.value(QStringLiteral("width")).toInt(), v.value(QStringLiteral("height")).toInt());
}

QRect Journey::widgetRect(const QString& name) {
    const QJsonObject r = widget(name).value(QStringLiteral("rect")).toObject();
    return QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                 r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt());
}

double Journey::changedShare(const QImage& a, const QImage& b, const QRect& rect) {
    if (a.size() != b.size() || rect.isEmpty())
        return 0.0;
    int changed = 0, all = 0;
    // Every second row and column is sampled, and the loops stop at the image's edge: a 10 by 10
    // rect gives 25 samples, and 5 of them changed give 0.2.
    for (int y = rect.top(); y <= rect.bottom() && y < a.height(); y += 2)
        for (int x = rect.left(); x <= rect.right() && x < a.width(); x += 2) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            ++all;
            // A pixel counts as changed when its red, green and blue differences add up to more
            // than 30, so slight shading noise is ignored.
            if (qAbs(p.red() - q.red()) + qAbs(p.green() - q.green()) + qAbs(p.blue() - q.blue()) > 30)
                ++changed;
        }
    return all ? double(changed) / all : 0.0;
}

double Journey::changeOver(const QString& first, const QString& second, const QRect& rect, int gapMs) {
    const QImage before = grab(first);
    pause(gapMs);
    // A view that draws slowly may not have drawn at all in the gap; one that drew nothing has
    // no change to tell of, whichever way it is judged.
    if (!waitForFrames(2))
        return std::numeric_limits<double>::quiet_NaN();
    const QImage after = grab(second);
    return changedShare(before, after, rect);
}

bool Journey::selectActor(int row) {
    const QJsonArray actors = state().value(QStringLiteral("actors")).toArray();
    // A row past the list's end fails before any click is sent.
    if (row >= actors.size())
        return false;
    const QString name = actors[row].toObject().value(QStringLiteral("name")).toString();
    // Clicked by the name the list shows, as a user picks an actor.
    if (!ok(QStringLiteral("click-item ActorTreeWidget ") + name))
        return false;
    // The status bar names the actor made current.
    return waitFor(
        [&name](const QJsonObject& s) {
            return s.value(QStringLiteral("status"))
                .toObject()
                .value(QStringLiteral("message"))
                .toString()
                .contains(name);
        },
        30000);
}

bool Journey::calibrateCurrentActor(int waitMs) {
    if (!ok(QStringLiteral("click pushButton_startStandard")))
        return false;
    return waitForWidget(
        QStringLiteral("label_standardStatusTime"),
        [](const QJsonObject& w) {
            const QString t = w.value(QStringLiteral("text")).toString();
            return t == QString::fromUtf8("已校准");
        },
        waitMs);
}

bool Journey::recordFor(double seconds, int waitMs) {
    if (!ok(QStringLiteral("trigger RecordMotionAct")))
        return false;
    return waitForWidget(
        QStringLiteral("recordTimeShower"),
        [seconds](const QJsonObject& w) { return w.value(QStringLiteral("value")).toDouble() >= seconds; },
        waitMs);
}

bool Journey::finish() {
    // The final picture is kept for inspection only; its failure does not fail the journey.
    grab(QStringLiteral("final.png"));
    if (!run.closeAndWait(60000))
        return false;
    // A connection that failed, or undefined behaviour the sanitizer build reports, is a fault even
    // when the journey otherwise went as expected.
    const QString log = run.output();
    // The log is checked before the exit code, so a connection failure or undefined behaviour
    // fails even a clean exit.
    if (log.contains(QLatin1String("QObject::connect")) || log.contains(QLatin1String("runtime error:")))
        return false;
    if (run.process().exitStatus() != QProcess::NormalExit)
        return false;
    if (run.process().exitCode() == 0)
        return true;
    // The leak check ends the program with a failing code when it reports any leak; only leaks of
    // our own code count, not what a system library (the unloaded GL driver among them) keeps.
    return run.leakChecked() && log.contains(QLatin1String("ERROR: LeakSanitizer: detected memory leaks")) &&
           !log.contains(QLatin1String("ERROR: AddressSanitizer")) && run.ownLeaks().isEmpty();
}

ProgramOptions virtualSuitOptions(const QString& spec) {
    ProgramOptions options;
    options.virtualSuit = true;
    options.virtualSuitSpec = spec;
    return options;
}

QStringList actorNames(const QJsonObject& state) {
    QStringList names;
    for (const QJsonValue& a : state.value(QStringLiteral("actors")).toArray())
        names << a.toObject().value(QStringLiteral("name")).toString();
    return names;
}

bool dialogShown(const QJsonObject& state, const QString& name) {
    return state.value(QStringLiteral("dialogs")).toArray().contains(name);
}
