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

namespace {

QString sourceDir() {
    return qEnvironmentVariable("BW_SOURCE_DIR");
}
QString binaryDir() {
    return qEnvironmentVariable("BW_BINARY_DIR");
}

void linkResources(const QString& to) {
    QDir().mkpath(to + QStringLiteral("/Resources"));
    const QDir resources(sourceDir() + QStringLiteral("/Resources"));
    for (const QString& entry : resources.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        QFile::link(resources.filePath(entry), to + QStringLiteral("/Resources/") + entry);
    // The label font is taken from beside the program, which already has it.
}

} // namespace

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
    if (runtime.isEmpty())
        runtime = folder + QStringLiteral("-runtime");
    QDir().mkpath(runtime);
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
        hookName = QStringLiteral("bw-hook-") + QUuid::createUuid().toString(QUuid::Id128);
        env.insert(QStringLiteral("BW_TEST_HOOK"), hookName);
    }
    if (options.virtualSuit) {
        const QString lib = binaryDir() + QStringLiteral("/virtualsuit");
        const QString old = env.value(QStringLiteral("LD_LIBRARY_PATH"));
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), old.isEmpty() ? lib : lib + QLatin1Char(':') + old);
        env.insert(QStringLiteral("BW_VIRTUAL_SUIT"), options.virtualSuitSpec);
    }
    proc.setProcessEnvironment(env);
    proc.setWorkingDirectory(folder);
    proc.setProgram(binaryDir() + QStringLiteral("/shell/brindlewave"));
    proc.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&proc, &QProcess::readyRead, [this] { log += QString::fromLocal8Bit(proc.readAll()); });
}

ProgramRun::~ProgramRun() {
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
    while (timer.elapsed() < 60000 && proc.state() == QProcess::Running) {
        socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(hookName);
        if (socket->waitForConnected(500))
            return true;
        socket.reset();
        pause(200);
    }
    return false;
}

QJsonObject ProgramRun::command(const QString& line, int waitMs) {
    if (!socket || socket->state() != QLocalSocket::ConnectedState)
        return QJsonObject();
    socket->write(line.toUtf8() + '\n');
    socket->flush();
    QElapsedTimer timer;
    timer.start();
    while (!socket->canReadLine() && timer.elapsed() < waitMs &&
           socket->state() == QLocalSocket::ConnectedState) {
        socket->waitForReadyRead(100);
        QCoreApplication::processEvents();
    }
    if (!socket->canReadLine())
        return QJsonObject();
    return QJsonDocument::fromJson(socket->readLine()).object();
}

bool ProgramRun::closeAndWait(int waitMs) {
    if (options.hook && socket)
        command(QStringLiteral("close"));
    else
        proc.terminate();
    QElapsedTimer timer;
    timer.start();
    while (proc.state() != QProcess::NotRunning && timer.elapsed() < waitMs)
        proc.waitForFinished(100);
    log += QString::fromLocal8Bit(proc.readAll());
    return proc.state() == QProcess::NotRunning;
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
    if (!block.isEmpty() && own)
        leaks << block;
    return leaks;
}

QJsonObject findAction(const QJsonObject& state, const QString& name) {
    for (const QJsonValue& menu : state.value(QStringLiteral("menus")).toArray())
        for (const QJsonValue& action : menu.toObject().value(QStringLiteral("actions")).toArray())
            if (action.toObject().value(QStringLiteral("name")).toString() == name)
                return action.toObject();
    return QJsonObject();
}

QJsonObject findDock(const QJsonObject& state, const QString& name) {
    for (const QJsonValue& dock : state.value(QStringLiteral("docks")).toArray())
        if (dock.toObject().value(QStringLiteral("name")).toString() == name)
            return dock.toObject();
    return QJsonObject();
}
