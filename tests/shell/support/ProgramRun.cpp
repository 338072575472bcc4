/*
 * Starts the program as a child process with its own run folder and runtime folder, and an
 * environment that sets the sanitizer's leak check, the optional test hook name and the optional
 * virtual suit library path. With the hook, start() retries a local-socket connection until the
 * program answers, and command() then shares that one socket for every line sent and JSON line
 * read back. The program's merged output collects in log, both as it arrives and whenever a wait
 * ends. When a wait runs out, giveUp() appends each thread's kernel state and gdb back traces
 * before killing the process, and ownLeaks() later scans that same log.
 */
#include "ProgramRun.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>
#include <QUuid>

#include <algorithm>

namespace {

QString sourceDir() {
    return qEnvironmentVariable("BW_SOURCE_DIR");
}
QString binaryDir() {
    return qEnvironmentVariable("BW_BINARY_DIR");
}

// Each entry of the source Resources becomes a symbolic link in the run folder's Resources, so the
// program reads the source files without copies; QFile::link returns false for a link name that
// already exists.
void linkResources(const QString& to) {
    QDir().mkpath(to + QStringLiteral("/Resources"));
    const QDir resources(sourceDir() + QStringLiteral("/Resources"));
    for (const QString& entry : resources.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        QFile::link(resources.filePath(entry), to + QStringLiteral("/Resources/") + entry);
    // The label font is taken from beside the program, which already has it.
}

// Gives the file's text trimmed, or a note with the open error in its place, so the report says
// why a field is missing.
QString readProcFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(unreadable: %1)").arg(file.errorString());
    return QString::fromLocal8Bit(file.readAll()).trimmed();
}

// Where each thread of a running process waits: each thread's state and kernel wait from /proc, and
// the threads' back traces from gdb, attached for a moment.
QString whereProcessWaits(qint64 pid) {
    QString report;
    // What the kernel says of each thread needs no debugger, so it is there even when attaching fails.
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    // Thread ids are the directory names under task; sorting them as numbers puts 9 before 10,
    // which a string sort would not.
    QStringList tids = QDir(proc + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(tids.begin(), tids.end(),
              [](const QString& a, const QString& b) { return a.toLongLong() < b.toLongLong(); });
    for (const QString& tid : tids) {
        const QString task = proc + QStringLiteral("/task/") + tid;
        QString state;
        // The status file has lines such as "State:\tS (sleeping)"; mid(6) drops the six
        // characters of "State:" and trimming leaves "S (sleeping)".
        for (const QString& line : readProcFile(task + QStringLiteral("/status")).split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("State:")))
                state = line.mid(6).trimmed();
        report += QStringLiteral("thread %1 \"%2\" %3, waits in %4\n")
                      .arg(tid, readProcFile(task + QStringLiteral("/comm")), state,
                           readProcFile(task + QStringLiteral("/wchan")));
        // When the stack file cannot be opened, readProcFile returns its unreadable note, which is
        // not empty and so is printed; only an empty stack file is left out.
        const QString kernelStack = readProcFile(task + QStringLiteral("/stack"));
        if (!kernelStack.isEmpty())
            report += QStringLiteral("  kernel stack:\n    ") +
                      kernelStack.split(QLatin1Char('\n')).join(QStringLiteral("\n    ")) + QLatin1Char('\n');
    }
    QProcess gdb;
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    // -nx skips gdb's init files and -batch makes gdb quit after the commands, so it detaches once
    // the back traces of all threads are printed.
    gdb.start(QStringLiteral("gdb"),
              {QStringLiteral("-nx"), QStringLiteral("-batch"), QStringLiteral("-p"), QString::number(pid),
               QStringLiteral("-ex"), QStringLiteral("set pagination off"), QStringLiteral("-ex"),
               QStringLiteral("thread apply all bt")});
    if (!gdb.waitForStarted(10000)) {
        report += QStringLiteral("(no back traces: gdb did not start: %1)\n").arg(gdb.errorString());
        return report;
    }
    // A gdb that hangs is killed after two minutes; whatever it printed up to then is still read
    // below.
    if (!gdb.waitForFinished(120000)) {
        gdb.kill();
        gdb.waitForFinished(10000);
        report += QStringLiteral("(gdb did not finish within 120 s)\n");
    }
    // The threads' back traces, without gdb's notes on the libraries it read.
    for (const QString& line : QString::fromLocal8Bit(gdb.readAll()).split(QLatin1Char('\n')))
        if (!line.startsWith(QLatin1String("[New LWP")) &&
            !line.startsWith(QLatin1String("[Thread debugging")) &&
            !line.startsWith(QLatin1String("Using host libthread_db")))
            report += line + QLatin1Char('\n');
    return report;
}

} // namespace

// Waits while handling events in short steps, so sockets, timers and the readyRead handler keep
// running during the pause.
void ProgramRun::pause(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

ProgramRun::ProgramRun(const QString& name, const ProgramOptions& opts, const QString& runtimeFolder)
    : folder(QDir::current().absoluteFilePath(name)), runtime(runtimeFolder), options(opts) {
    // The run folder is rebuilt only when a fresh one is asked for or none exists; otherwise an
    // earlier run's files, config.ini among them, stay as they are.
    if (options.freshFolder || !QDir(folder).exists()) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        linkResources(folder);
        if (options.withConfig)
            QFile::copy(sourceDir() + QStringLiteral("/shell/run/config.ini"),
                        folder + QStringLiteral("/config.ini"));
        QFile::copy(sourceDir() + QStringLiteral("/shell/run/readme.txt"),
                    folder + QStringLiteral("/readme.txt"));
        QFile::copy(sourceDir() + QStringLiteral("/shell/run/usageGuideLines.html"),
                    folder + QStringLiteral("/usageGuideLines.html"));
        QFile::copy(binaryDir() + QStringLiteral("/shell/Tarnwick_zh.qm"),
                    folder + QStringLiteral("/Tarnwick_zh.qm"));
    }
    // Without a given runtime folder each run gets its own beside its run folder: run folder
    // /work/a gives /work/a-runtime.
    if (runtime.isEmpty())
        runtime = folder + QStringLiteral("-runtime");
    QDir().mkpath(runtime);
    // Owner-only access on the runtime folder, as the XDG base directory rules require of
    // XDG_RUNTIME_DIR.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // In the sanitizer build the program is checked for memory errors, above all while it shuts
    // down. Its leaks are checked where the test names the suppressions of what system libraries
    // keep until the end; a leak report then ends the program with a failing exit code, and
    // ownLeaks() reads from it the leaks of our own code.
    const QString leakSuppressions = qEnvironmentVariable("BW_PROGRAM_LEAK_SUPPRESSIONS");
    if (leakSuppressions.isEmpty()) {
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    } else {
        checkLeaks = true;
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=1"));
        env.insert(QStringLiteral("LSAN_OPTIONS"),
                   QStringLiteral("suppressions=\"%1\"").arg(leakSuppressions));
    }
    if (options.hook) {
        // A new UUID per run gives each program a hook name that no other run listens on.
        hookName = QStringLiteral("bw-hook-") + QUuid::createUuid().toString(QUuid::Id128);
        env.insert(QStringLiteral("BW_TEST_HOOK"), hookName);
    }
    if (options.virtualSuit) {
        const QString lib = binaryDir() + QStringLiteral("/virtualsuit");
        const QString old = env.value(QStringLiteral("LD_LIBRARY_PATH"));
        // The virtual suit's folder goes first so its libraries are found before the system's; an
        // existing path is kept after a colon.
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), old.isEmpty() ? lib : lib + QLatin1Char(':') + old);
        env.insert(QStringLiteral("BW_VIRTUAL_SUIT"), options.virtualSuitSpec);
    }
    // Each entry splits at its first '=': "A=b=c" sets A to "b=c", and an entry without '=' sets
    // its name to an empty value. These go in last, so they override the settings above.
    for (const QString& entry : options.environment)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    proc.setProcessEnvironment(env);
    proc.setWorkingDirectory(folder);
    proc.setProgram(binaryDir() + QStringLiteral("/shell/brindlewave"));
    proc.setProcessChannelMode(QProcess::MergedChannels);
    // Appending output as it arrives keeps the pipe drained while the program runs, so log holds
    // what it printed up to any failure.
    QObject::connect(&proc, &QProcess::readyRead, [this] { log += QString::fromLocal8Bit(proc.readAll()); });
}

ProgramRun::~ProgramRun() {
    // The hook socket is closed first, and a program still running is then killed, with a bounded
    // wait for it to go.
    socket.reset();
    if (proc.state() != QProcess::NotRunning) {
        proc.kill();
        proc.waitForFinished(10000);
    }
}

bool ProgramRun::start() {
    proc.start();
    if (!proc.waitForStarted(10000))
        return false;
    if (!options.hook)
        return true;
    QElapsedTimer timer;
    timer.start();
    // Retries about every 700 ms (a 500 ms connect wait plus a 200 ms pause) for up to 60 s, and
    // stops early once the process has ended.
    while (timer.elapsed() < 60000 && proc.state() == QProcess::Running) {
        socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(hookName);
        if (socket->waitForConnected(500))
            return true;
        socket.reset();
        pause(200);
    }
    // Both failure paths read the remaining output first, so the note about the failure comes
    // after everything the program printed.
    takeOutput();
    if (proc.state() == QProcess::Running)
        giveUp(QStringLiteral("did not answer its test hook within 60 s"));
    else
        log += QStringLiteral("\n--- the program ended (%1, code %2) before its test hook answered\n")
                   .arg(proc.exitStatus() == QProcess::NormalExit ? QStringLiteral("exit")
                                                                  : QStringLiteral("crash"))
                   .arg(proc.exitCode());
    return false;
}

QJsonObject ProgramRun::command(const QString& line, int waitMs) {
    if (!socket || socket->state() != QLocalSocket::ConnectedState)
        return QJsonObject();
    // A command is one newline-terminated line, and the reply is expected as one JSON line.
    socket->write(line.toUtf8() + '\n');
    socket->flush();
    QElapsedTimer timer;
    timer.start();
    // Polls in 100 ms steps and handles events between them until a whole line has arrived, the
    // time is up or the socket disconnects; a reply without a line end counts as no answer.
    while (!socket->canReadLine() && timer.elapsed() < waitMs &&
           socket->state() == QLocalSocket::ConnectedState) {
        socket->waitForReadyRead(100);
        QCoreApplication::processEvents();
    }
    if (!socket->canReadLine())
        return QJsonObject();
    // Text that is not a JSON object gives an empty object, the same result as no answer.
    return QJsonDocument::fromJson(socket->readLine()).object();
}

bool ProgramRun::closeAndWait(int waitMs) {
    // With a connected hook the program is asked to close its window; otherwise it gets SIGTERM.
    // Either way the same bounded wait follows.
    if (options.hook && socket)
        command(QStringLiteral("close"));
    else
        proc.terminate();
    return waitForEnd(waitMs);
}

bool ProgramRun::waitForEnd(int waitMs) {
    QElapsedTimer timer;
    timer.start();
    while (proc.state() != QProcess::NotRunning && timer.elapsed() < waitMs)
        proc.waitForFinished(100);
    takeOutput();
    if (proc.state() == QProcess::NotRunning)
        return true;
    // waitMs is shown in seconds: 30000 reads "did not end within 30 s".
    giveUp(QStringLiteral("did not end within %1 s").arg(waitMs / 1000.0));
    return false;
}

void ProgramRun::takeOutput() {
    log += QString::fromLocal8Bit(proc.readAll());
}

void ProgramRun::giveUp(const QString& what) {
    // The pid is read before the kill, while the process still has one; the gdb attach below needs
    // it.
    const qint64 pid = proc.processId();
    log += QStringLiteral("\n--- the program (pid %1) %2; above is what it printed so far, below where "
                          "each of its threads waits ---\n")
               .arg(pid)
               .arg(what);
    log += whereProcessWaits(pid);
    log += QStringLiteral("--- end of the threads; the program is killed ---\n");
    proc.kill();
    proc.waitForFinished(10000);
    takeOutput();
}

QStringList ProgramRun::ownLeaks() const {
    // Our frames name a file below one of our folders: our code is built with debug information,
    // so its frames are always symbolized. (An address left as "module+offset" can belong to a
    // library unloaded before the report, and be named after whatever was mapped there later.)
    static const QRegularExpression ours(QStringLiteral(
        "(^|[ /.])(core|usb|fbx|fbxreader|view|calibration|takes|shell|plot|tools)/[^ ]+\\.(cpp|h):"));
    QStringList leaks;
    QString block;
    bool own = false;
    const QStringList lines = log.split(QLatin1Char('\n'));
    // A block starts at a line naming a leak and where it was allocated from, gathers the '#'
    // frame lines that follow, and ends at the next other line; it is kept only when one of its
    // frames matches ours.
    for (const QString& line : lines) {
        if (line.contains(QLatin1String("leak of ")) && line.contains(QLatin1String("allocated from"))) {
            block = line;
            own = false;
        } else if (!block.isEmpty() && line.trimmed().startsWith(QLatin1Char('#'))) {
            block += QLatin1Char('\n') + line;
            own = own || line.contains(ours);
        } else if (!block.isEmpty()) {
            if (own)
                leaks << block;
            block.clear();
        }
    }
    // A block that runs to the end of the log has no closing line, so it is checked here.
    if (!block.isEmpty() && own)
        leaks << block;
    return leaks;
}

// Searches every menu's actions in order and returns the first with that name; a missing key reads
// as an empty array, so a state without menus gives an empty object.
QJsonObject findAction(const QJsonObject& state, const QString& name) {
    for (const QJsonValue& menu : state.value(QStringLiteral("menus")).toArray())
        for (const QJsonValue& action : menu.toObject().value(QStringLiteral("actions")).toArray())
            if (action.toObject().value(QStringLiteral("name")).toString() == name)
                return action.toObject();
    return QJsonObject();
}

// The same first-match search, over the state's docks.
QJsonObject findDock(const QJsonObject& state, const QString& name) {
    for (const QJsonValue& dock : state.value(QStringLiteral("docks")).toArray())
        if (dock.toObject().value(QStringLiteral("name")).toString() == name)
            return dock.toObject();
    return QJsonObject();
}
