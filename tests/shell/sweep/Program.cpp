// The program itself, started as it always starts (its own main(), start-up, translations, fonts
// and theme), in a run folder of its own; the simulated devices plugged before its window is built,
// and the sweep run from its event loop once the window is up.

#include "ActorDetailWidget.h"
#include "ActorItem.h"
#include "ActorListDock.h"
#include "ActorOperationsDock.h"
#include "AnimationManager.h"
#include "AnimationRecordManage.h"
#include "DockProtocol.h"
#include "FirmwareService.h"
#include "GlobalObjectManage.h"
#include "Limits.h"
#include "SharedDefs.h"
#include "SimulatedDock.h"
#include "SimulatedReceiver.h"
#include "SimulatedSuit.h"
#include "SimulatedUsb.h"
#include "Sweep.h"
#include "TakeBytes.h"
#include "Tarnwick.h"
#include "WaitUntil.h"
#include "WindowAtRest.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace sweep {

QString takePath(const QString& base) {
    return QString::fromStdString(TakeFolder) + base + QString::fromStdString(TakeSuffix);
}

// A sound take that ends at `last` seconds: the hips' place at its start, a bone at its end.
void writeTakeOfSeconds(const QString& base, double last) {
    const std::string bytes = TakeBytes()
                                  .header()
                                  .record(takeRecord("Hips", 0.0, KeyFrameData::Position, 0, 0.9, 0))
                                  .record(takeRecord("Head", last, KeyFrameData::Rotation, 0, 0, 0, 1))
                                  .trailer(std::trunc(last * 1000 + 0.5) / 1000)
                                  .bytes;
    QDir().mkpath(QString::fromStdString(TakeFolder));
    QFile file(takePath(base));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes.data(), qint64(bytes.size()));
}

// A sound take of `frames` frames at 60 fps.
void writeTake(const QString& base, int frames) {
    writeTakeOfSeconds(base, (frames + 0.5) / 60.0);
}

bool sweepRan = false;

// The program's run folder, as the build places it next to the program: the resources linked, the
// shipped settings and texts, and the translations the build made.
struct RunFolder {
    RunFolder() {
        const QString source = qEnvironmentVariable("BW_SOURCE_DIR");
        const QString programFolder = qEnvironmentVariable("BW_BINARY_DIR") + QStringLiteral("/shell");
        const QDir resources(source + QStringLiteral("/Resources"));
        QDir().mkpath(QStringLiteral("Resources"));
        for (const QString& entry : resources.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            QFile::link(resources.filePath(entry), QStringLiteral("Resources/") + entry);
        for (const QString& file : QDir(source + QStringLiteral("/shell/run")).entryList(QDir::Files))
            QFile::copy(source + QStringLiteral("/shell/run/") + file, file);
        for (const QString& qm : QDir(programFolder).entryList({QStringLiteral("*.qm")}, QDir::Files))
            QFile::copy(programFolder + QLatin1Char('/') + qm, qm);
        // A lock of a program the developer runs must not keep this one from starting.
        const QString runtime = QDir::current().absoluteFilePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        // Qt's own dialogs keep their state (the file dialog its columns and folders) in the
        // user's settings: this run's are its own, not the home folder's, which earlier runs left.
        const QString settings = QDir::current().absoluteFilePath(QStringLiteral("user-settings"));
        QDir().mkpath(settings);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings));
        // A program that ends before the sweep ran has checked nothing.
        std::atexit([] {
            if (!sweepRan) {
                std::fprintf(stderr, "the program ended before the sweep ran\n");
                _exit(1);
            }
        });
    }
};
const RunFolder runFolder;

std::shared_ptr<SimulatedReceiver> receiver;

namespace {

std::shared_ptr<SimulatedDock> dock;
// The update service, on loopback for as long as the program runs.
LocalHttpServer* service = nullptr;

} // namespace

void plugDock(bool plugged) {
    if (plugged)
        SimulatedUsb::instance().plug(dock);
    else
        SimulatedUsb::instance().unplug(dock);
}

void setDockBusy(bool busy) {
    dock->setFault(busy ? SimulatedDock::Fault::BusyForever : SimulatedDock::Fault::None);
}

size_t dockStatusQueries() {
    return dock->requestCount(DockProtocol::StatusQuery);
}

Tarnwick* window() {
    return GlobalObjectManage::instance()->mainWindow;
}

AnimationManager* library() {
    return window()->actorOperationsDock->animationManager;
}

// Plugged while the application comes up, before the main window is built: the window sees the
// devices as a user's computer would at start.
void plugDevices() {
    // Takes in the take folder: a long one and the two takes of one recording of two actors, and a
    // later take of the same actor (rows that differ only in the time, or only in the actor).
    writeTake(TakeStamp + QStringLiteral("Actor1"), LongTakeFrames);
    writeTake(TakeStamp + QStringLiteral("Actor2"), ShortTakeFrames);
    writeTake(QStringLiteral("20261216_113705_Actor1"), 60);
    writeTake(LongName, 60);
    for (int i = 1; i <= 3; ++i)
        writeTake(QStringLiteral("walk_%1").arg(i), 60);
    // A take as long as the recorder lets one run.
    writeTakeOfSeconds(LimitTakeName, AnimationRecordManage::TakeLimit);
    // A take of random bytes: no sound record at all.
    QFile damaged(takePath(QStringLiteral("damaged")));
    if (damaged.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QByteArray bytes(4096, '\0');
        quint32 state = 53;
        for (char& b : bytes) {
            state = state * 1664525u + 1013904223u;
            b = char(state >> 24);
        }
        damaged.write(bytes);
    }
    // A user who keeps the calibration notice at start.
    QSettings(QStringLiteral("config.ini"), QSettings::IniFormat)
        .setValue(QStringLiteral("MagneticCalibration/NOTICE"), true);
    SimulatedUsb::instance().reset();
    receiver =
        std::make_shared<SimulatedReceiver>(1, std::vector<uint8_t>{1}, SimulatedReceiver::Pacing::RealTime);
    // Gloves too: the finger rows carry the longest node names.
    std::vector<uint8_t> nodes = SimulatedSuit::bodyNodes(17);
    for (uint8_t finger : SimulatedSuit::fingerNodes(16, SimulatedSuit::FirstFingerNode))
        nodes.push_back(finger);
    receiver->addSuit(SimulatedSuit(3, nodes));
    receiver->addSuit(SimulatedSuit(4)); // two node tables make the actor list scroll
    SimulatedUsb::instance().plug(receiver);
    dock = std::make_shared<SimulatedDock>();
    for (int slot = 0; slot < SimulatedDock::SlotCount; ++slot)
        dock->dockNode(slot, 3u << 8 | uint32_t(slot), 0x010203);
    SimulatedUsb::instance().plug(dock);
    service = new LocalHttpServer;
    offerFirmware(*service, firmwareDocument(firmwareImage(4000, 31), firmwareImage(700, 32)));
    QSettings(QStringLiteral("config.ini"), QSettings::IniFormat)
        .setValue(QStringLiteral("FirmwareUpdate/ServiceAddress"), service->base());
}

void runSweep() {
    sweepRan = true;
    static std::vector<std::string> arguments;
    static std::vector<char*> argv;
    for (const QString& a : QCoreApplication::arguments())
        arguments.push_back(a.toStdString());
    for (std::string& a : arguments)
        argv.push_back(a.data());
    int argc = int(argv.size());
    ::testing::InitGoogleTest(&argc, argv.data());
    // The window is up with both suits as actors before anything is looked at.
    const bool ready = waitUntil(
        [] {
            return window() && window()->isVisible() && window()->actorListDock->findActorItem(3) &&
                   window()->actorListDock->findActorItem(4) &&
                   window()->actorListDock->findActorItem(3)->detailWidget() &&
                   window()->actorListDock->findActorItem(3)->detailWidget()->hasFingerGroup();
        },
        StartDeadline);
    const QString restless = ready ? rest::waitForRest(window()) : QString();
    int code = ready && restless.isEmpty() ? RUN_ALL_TESTS() : 1;
    if (!ready)
        std::fprintf(stderr, "the main window did not come up with both suits\n");
    else if (!restless.isEmpty())
        std::fprintf(stderr, "the main window did not come to rest at start: %s\n", qPrintable(restless));
    QCoreApplication::exit(code);
}

// Starts from the program's own event loop, once its main window is up: not from an event loop
// that something inside the window's construction might run.
void startWhenTheWindowIsUp() {
    if (QThread::currentThread()->loopLevel() == 1 && window() && window()->isVisible())
        runSweep();
    else
        QTimer::singleShot(10, startWhenTheWindowIsUp);
}

void startSweep() {
    plugDevices();
    QTimer::singleShot(0, startWhenTheWindowIsUp);
}

} // namespace sweep

static void startTheSweep() {
    sweep::startSweep();
}

Q_COREAPP_STARTUP_FUNCTION(startTheSweep)
