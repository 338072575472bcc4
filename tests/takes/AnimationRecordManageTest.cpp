// The recording manager: every record of every recorded actor reaches its take file (start and
// tail included, while producers push from other threads), takes never mix, the 600 s limit ends a
// take from the recording thread, as does a file that cannot be written, the files are flushed and
// synced as the take goes, and a take survives both shut-down and a killed process. A take starts
// only when a suit it would record sends, and says why not otherwise; the suits are simulated
// receivers streaming through the device library, pulled and silenced as a user's are.
#include "AnimationRecordManage.h"

#include "ActorModelCallback.h"
#include "AnimationReplay.h"
#include "DrivenActor.h"
#include "FaultyDisk.h"
#include "FootTrackRecorder.h"
#include "GlobalObjectManage.h"
#include "StreamingSuits.h"
#include "TakeBytes.h"
#include "TakeFileBuffer.h"
#include "TestCharacter.h"
#include "TestLiveBindings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

namespace {

const char* const ChildFlag = "--record-until-killed";

bool waitFor(const std::function<bool()>& done, int ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::yieldCurrentThread();
    }
    return true;
}

// Record k of actor a: a fixed sequence with awkward doubles, so a bit-exact comparison means
// something.
KeyFrameData motion(int a, int k, double firstTime) {
    static const char* const names[] = {"Hips", "Spine", "LeftFoot", "RightForeArm", "Head"};
    const double t = firstTime + k * 0.01;
    return takeRecord(names[k % 5], t, 1 + (k + a) % 4, std::sin(k * 0.37 + a), std::cos(k * 0.11) / 3.0,
                      1.0 / (k + 1.0 + a), -t * 1e-3);
}

// The package of the suit that streams in every test; SilentPackage is a suit that never sends.
constexpr uint32_t StreamingPackage = 7;
constexpr uint32_t SilentPackage = 8;

TestCharacter::DrivenActor makeActor(const std::string& name, int state,
                                     uint32_t package = StreamingPackage) {
    TestCharacter::DrivenActor actor = TestCharacter::driveActor(
        TestCharacter::build({false}).get(), package, "Resources/Templates/stdBipedModel.mcc", {name});
    actor.connection->state = state;
    return actor;
}

bool producersOn(const TestCharacter::DrivenActor& actor) {
    return actor.actor->callbackObject()->recording.load() != 0 &&
           actor.actor->footTrackRecorder()->recording.load() != 0;
}

class Recording : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestCharacter::installConnectionTemplate(); }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        manager = new AnimationRecordManage;
        manager->liveBindings = &bindings;
        manager->rawWriter->folder = dir.filePath("ExportAnimation");
        manager->rawWriter->clock = [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); };
        QObject::connect(manager->rawWriter, &AnimationRecordToRaw::sendAnimationName, &context,
                         [this](QString path, double end) {
                             files << path;
                             ends << end;
                         });
        QObject::connect(manager, &AnimationRecordManage::onRecordTime, &context,
                         [this](int s) { seconds << s; });
        QObject::connect(manager, &AnimationRecordManage::onStartRAWRecordSignal, &context,
                         [this] { ++starts; });
        QObject::connect(manager, &AnimationRecordManage::onEndRAWRecordSignal, &context,
                         [this] { ++endings; });
        manager->moveToThread(&thread);
        thread.start();
        MotionCoreLinks::instance().takeRings = manager;
        suits.attach(manager);
        ASSERT_TRUE(suits.waitUntilSending({StreamingPackage}, true)) << "the simulated suit does not send";
    }

    void TearDown() override { shutDown(); }

    // As the main window does: end the take, stop the thread, then delete the manager.
    void shutDown() {
        if (!manager)
            return;
        manager->endRecording();
        thread.quit();
        thread.wait();
        MotionCoreLinks::instance().takeRings = nullptr;
        suits.detach();
        delete manager;
        manager = nullptr;
    }

    TestCharacter::DrivenActor& add(const std::string& name, int state = ModelConnection::Driving,
                                    uint32_t package = StreamingPackage) {
        actors.push_back(makeActor(name, state, package));
        bindings.add(actors.back().connection);
        return actors.back();
    }

    std::shared_ptr<KeyFrameRingBuffer> ring(int i) {
        return manager->ringForModel(actors[size_t(i)].actor.get());
    }

    QString fileOf(const std::string& actor, int take = 1) const {
        const QString suffix =
            QString::fromStdString("_" + actor) + (take > 1 ? "_" + QString::number(take) : "") + ".RAW";
        for (const QString& f : files)
            if (f.endsWith(suffix))
                return f;
        return {};
    }

    QTemporaryDir dir;
    StreamingSuits suits{{StreamingPackage}}; // outlives the manager, which reads its hub
    FaultyDisk disk;                          // outlives the manager, which may still write at its end
    QThread thread;
    QObject context;
    TestLiveBindings bindings; // outlives the manager, which reads it at its end
    AnimationRecordManage* manager = nullptr;
    std::deque<TestCharacter::DrivenActor> actors; // references stay valid as actors are added
    QStringList files;
    QList<double> ends;
    QList<int> seconds;
    int starts = 0;
    int endings = 0;
};

} // namespace

// Four actors pushing from their own threads, one driven actor that never pushes and one that is
// not live: the four files hold exactly what was pushed, first record and tail included.
TEST_F(Recording, FourActorTakeReadsBackExactly) {
    for (int a = 0; a < 4; ++a)
        add("Actor" + std::to_string(a + 1));
    TestCharacter::DrivenActor& idle = add("Idle");
    TestCharacter::DrivenActor& off = add("Off", ModelConnection::FramesIgnored);

    manager->beginRecording();
    ASSERT_TRUE(manager->isRecording());
    EXPECT_TRUE(producersOn(actors[0]) && producersOn(idle));
    EXPECT_FALSE(producersOn(off));
    EXPECT_EQ(manager->ringForModel(off.actor.get()), nullptr) << "an actor that is not recorded has no ring";

    constexpr int Start = 50, Middle = 6000, Tail = 300, Total = Start + Middle + Tail;
    const double firstTime = 0.5;
    // The start of the take, pushed before the recording thread has looked at the rings.
    for (int a = 0; a < 4; ++a)
        for (int k = 0; k < Start; ++k)
            ring(a)->push(motion(a, k, firstTime));
    std::vector<std::thread> producers;
    for (int a = 0; a < 4; ++a)
        producers.emplace_back([this, a, r = ring(a), firstTime] {
            for (int k = Start; k < Start + Middle; ++k)
                r->push(motion(a, k, firstTime));
        });
    for (auto& p : producers)
        p.join();
    // The tail, still in the rings when the take ends.
    for (int a = 0; a < 4; ++a)
        for (int k = Start + Middle; k < Total; ++k)
            ring(a)->push(motion(a, k, firstTime));
    manager->endRecording();
    EXPECT_FALSE(manager->isRecording());
    EXPECT_FALSE(producersOn(actors[0]));
    EXPECT_EQ(ring(0), nullptr);

    ASSERT_TRUE(waitFor([&] { return files.size() == 5; })) << files.join(' ').toStdString();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(endings, 1);
    EXPECT_EQ(QDir(manager->rawWriter->folder).entryList(QDir::Files).size(), 5)
        << "none for the actor not live";

    const double lastTime = motion(0, Total - 1, firstTime).time - firstTime;
    const double end = std::trunc(lastTime * 1000.0 + 0.5) / 1000.0;
    for (int a = 0; a < 4; ++a) {
        SCOPED_TRACE(a);
        const TakeFileContents take = readTakeFile(fileOf("Actor" + std::to_string(a + 1)));
        ASSERT_EQ(take.status, TakeFileContents::Complete) << qPrintable(take.problem);
        ASSERT_EQ(take.records.size(), size_t(Total));
        for (int k = 0; k < Total; ++k) {
            KeyFrameData expected = motion(a, k, firstTime);
            expected.time -= firstTime;
            ASSERT_TRUE(sameRecord(take.records[size_t(k)], expected)) << k;
        }
        EXPECT_EQ(take.records.front().time, 0.0);
        EXPECT_EQ(take.endTime, end);
    }
    const TakeFileContents idleTake = readTakeFile(fileOf("Idle"));
    EXPECT_EQ(idleTake.status, TakeFileContents::Complete);
    EXPECT_TRUE(idleTake.records.empty());
    EXPECT_EQ(idleTake.endTime, end) << "every file of a take carries the same end time";
    EXPECT_EQ(QFileInfo(fileOf("Idle")).size(), 96);
    for (double e : ends)
        EXPECT_EQ(e, end);
    EXPECT_EQ(manager->lastDrainStats().records, int64_t(4 * Total));
    EXPECT_EQ(manager->lastDrainStats().refused, 0);
}

TEST_F(Recording, TakeEndsByItselfAtTheLimit) {
    TestCharacter::DrivenActor& actor = add("Actor1");
    manager->beginRecording();
    // 700 s of motion, all waiting at once.
    for (int k = 0; k <= 1400; ++k)
        ring(0)->push(takeRecord("Hips", k * 0.5, KeyFrameData::Position, k));
    ASSERT_TRUE(waitFor([&] { return files.size() == 1; }));
    EXPECT_FALSE(manager->isRecording());
    EXPECT_FALSE(producersOn(actor));
    EXPECT_EQ(endings, 1);
    const TakeFileContents take = readTakeFile(files[0]);
    ASSERT_EQ(take.status, TakeFileContents::Complete);
    ASSERT_EQ(take.records.size(), 1201u) << "0 s to 600 s; the first record past the limit is dropped";
    EXPECT_EQ(take.records.back().time, 600.0);
    EXPECT_EQ(take.endTime, 600.0);
    ASSERT_EQ(seconds.size(), 600);
    EXPECT_EQ(seconds.front(), 1);
    EXPECT_EQ(seconds.back(), 600);
    // The next take starts afresh.
    manager->beginRecording();
    EXPECT_TRUE(manager->isRecording());
    ring(0)->push(takeRecord("Hips", 1000.0, KeyFrameData::Position, 0));
    manager->endRecording();
    ASSERT_TRUE(waitFor([&] { return files.size() == 2; }));
    EXPECT_EQ(readTakeFile(files[1]).records.at(0).time, 0.0);
}

TEST_F(Recording, RecordTimeReportsWholeSeconds) {
    add("Actor1");
    manager->beginRecording();
    for (int k = 0; k <= 350; ++k)
        ring(0)->push(takeRecord("Hips", 2.0 + k * 0.01, KeyFrameData::Position, k));
    manager->endRecording();
    ASSERT_TRUE(waitFor([&] { return files.size() == 1; }));
    EXPECT_EQ(seconds, (QList<int>{1, 2, 3}));
}

// Foot-contact rows carry key-frame times ahead of the actor's clock and may reach the rings
// before the first update row: the take still starts at the update row, with no negative time.
TEST_F(Recording, ContactRowsAheadOfTheFirstUpdateDoNotSetTheTimeBase) {
    add("Actor1");
    manager->beginRecording();
    ring(0)->push(takeRecord("LeftFoot", 0.09, KeyFrameData::ContactColour, 1, 0, 0, 1));
    ring(0)->push(takeRecord("LeftFoot", 0.091, KeyFrameData::ContactColour, 0, 1, 0, 1));
    // Give the recording thread every chance to drain the contact rows alone.
    const std::shared_ptr<KeyFrameRingBuffer> r = ring(0);
    ASSERT_TRUE(waitFor([&] { return r->unread() == 0; }));
    ring(0)->push(takeRecord("Hips", 0.01, KeyFrameData::Position, 0));
    ring(0)->push(takeRecord("Hips", 0.02, KeyFrameData::Position, 0));
    manager->endRecording();
    ASSERT_TRUE(waitFor([&] { return files.size() == 1; }));
    const TakeFileContents take = readTakeFile(files[0]);
    ASSERT_EQ(take.records.size(), 4u);
    EXPECT_NEAR(take.records[0].time, 0.08, 1e-12);
    EXPECT_EQ(take.records[2].time, 0.0);
    for (const KeyFrameData& rec : take.records)
        EXPECT_GE(rec.time, 0.0);
}

// The time base is set by the first records drained; a frame of another actor that arrives after
// that with an earlier time is from before the take began: it is left out, and the take goes on.
TEST_F(Recording, AFrameFromBeforeTheTimeBaseIsLeftOutAndTheTakeGoesOn) {
    add("Actor1");
    add("Actor2");
    manager->beginRecording();
    ring(0)->push(takeRecord("Hips", 10.0, KeyFrameData::Position, 0));
    ring(0)->push(takeRecord("Hips", 11.0, KeyFrameData::Position, 1));
    // The second is reported after the pass that set the time base has taken from every ring.
    ASSERT_TRUE(waitFor([&] { return seconds.size() == 1; }));
    ring(1)->push(takeRecord("Head", 9.5, KeyFrameData::Position, 2));
    ring(1)->push(takeRecord("Head", 10.0, KeyFrameData::Position, 3));
    ring(1)->push(takeRecord("Head", 10.5, KeyFrameData::Position, 4));
    ring(0)->push(takeRecord("Hips", 12.0, KeyFrameData::Position, 5));
    ASSERT_TRUE(waitFor([&] { return seconds.size() == 2; }));
    manager->endRecording();
    ASSERT_TRUE(waitFor([&] { return files.size() == 2; }));
    const struct {
        const char* actor;
        std::vector<KeyFrameData> records;
    } expected[] = {
        {"Actor1",
         {takeRecord("Hips", 0.0, KeyFrameData::Position, 0),
          takeRecord("Hips", 1.0, KeyFrameData::Position, 1),
          takeRecord("Hips", 2.0, KeyFrameData::Position, 5)}},
        {"Actor2",
         {takeRecord("Head", 0.0, KeyFrameData::Position, 3),
          takeRecord("Head", 0.5, KeyFrameData::Position, 4)}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.actor);
        const TakeFileContents take = readTakeFile(fileOf(e.actor));
        EXPECT_EQ(take.status, TakeFileContents::Complete) << qPrintable(take.problem);
        ASSERT_EQ(take.records.size(), e.records.size());
        for (size_t k = 0; k < e.records.size(); ++k)
            EXPECT_TRUE(sameRecord(take.records[k], e.records[k])) << k;
        EXPECT_EQ(take.endTime, 2.0);
    }
    EXPECT_EQ(manager->lastDrainStats().records, 5);
}

// Stop and start again at once: the first take is still being finished in the recording thread
// while the second opens its files.
TEST_F(Recording, QuickStopAndStartKeepTakesApart) {
    add("Actor1");
    manager->beginRecording();
    for (int k = 0; k < 2000; ++k)
        ring(0)->push(takeRecord("Hips", 10.0 + k * 0.01, KeyFrameData::Position, 1));
    manager->endRecording();
    manager->beginRecording();
    for (int k = 0; k < 1000; ++k)
        ring(0)->push(takeRecord("Hips", 50.0 + k * 0.01, KeyFrameData::Position, 2));
    manager->endRecording();
    ASSERT_TRUE(waitFor([&] { return files.size() == 2; }));
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(endings, 2);
    const TakeFileContents first = readTakeFile(fileOf("Actor1"));
    const TakeFileContents second = readTakeFile(fileOf("Actor1", 2));
    ASSERT_EQ(first.status, TakeFileContents::Complete);
    ASSERT_EQ(second.status, TakeFileContents::Complete);
    ASSERT_EQ(first.records.size(), 2000u);
    ASSERT_EQ(second.records.size(), 1000u);
    for (const KeyFrameData& r : first.records)
        ASSERT_EQ(r.values[0], 1.0);
    for (const KeyFrameData& r : second.records)
        ASSERT_EQ(r.values[0], 2.0);
    EXPECT_EQ(first.records.front().time, 0.0);
    EXPECT_EQ(second.records.front().time, 0.0);
    EXPECT_NEAR(second.endTime, 9.99, 1e-9);
}

TEST_F(Recording, WhoIsRecordedAndWhatStartsATake) {
    // No live actor: nothing opens and nothing is announced.
    TestCharacter::DrivenActor& off = add("Off", ModelConnection::FramesIgnored);
    manager->beginRecording();
    EXPECT_FALSE(manager->isRecording());
    manager->endRecording();
    // A calibrating actor is recorded like a driven one.
    TestCharacter::DrivenActor& calibrating = add("Calibrating", ModelConnection::Calibrating);
    manager->beginRecording();
    manager->beginRecording(); // does nothing while recording
    EXPECT_TRUE(producersOn(calibrating));
    EXPECT_FALSE(producersOn(off));
    // An actor added during the take is not part of it.
    TestCharacter::DrivenActor& late = add("Late");
    EXPECT_EQ(manager->ringForModel(late.actor.get()), nullptr);
    manager->endRecording();
    manager->endRecording(); // does nothing while idle
    ASSERT_TRUE(waitFor([&] { return files.size() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(endings, 1);
    EXPECT_FALSE(fileOf("Calibrating").isEmpty());

    // A removed actor is not recorded any more.
    bindings.remove(calibrating.connection);
    bindings.remove(late.connection);
    manager->beginRecording();
    EXPECT_FALSE(manager->isRecording());
}

// Takes start and end while producers look their rings up and push, as the per-frame update and
// the foot-track recorders do: every record that went into a ring is in a file.
TEST_F(Recording, NothingPushedIsLostWhileTakesStartAndEnd) {
    constexpr int Actors = 3;
    for (int a = 0; a < Actors; ++a)
        add("Actor" + std::to_string(a + 1));
    std::atomic<bool> stop{false};
    std::atomic<long> pushed{0};
    std::vector<std::thread> producers;
    for (int a = 0; a < Actors; ++a) {
        producers.emplace_back([&, a, model = actors[size_t(a)].actor.get()] {
            double n = 0.0;
            while (!stop.load()) {
                if (std::shared_ptr<KeyFrameRingBuffer> r = manager->ringForModel(model)) {
                    for (int i = 0; i < 8; ++i, n += 1.0)
                        r->push(takeRecord("Hips", n * 1e-4, KeyFrameData::Position, n));
                    pushed += 8;
                } else {
                    std::this_thread::yield();
                }
            }
        });
    }
    constexpr int Takes = 40;
    for (int take = 0; take < Takes; ++take) {
        const long before = pushed.load();
        manager->beginRecording();
        ASSERT_TRUE(waitFor([&] { return pushed.load() > before + 400; }));
        manager->endRecording();
    }
    ASSERT_TRUE(waitFor([&] { return files.size() == Actors * Takes; }));
    stop = true;
    for (auto& p : producers)
        p.join();
    long written = 0;
    for (const QString& f : files) {
        const TakeFileContents take = readTakeFile(f);
        ASSERT_EQ(take.status, TakeFileContents::Complete) << f.toStdString();
        for (size_t i = 1; i < take.records.size(); ++i)
            ASSERT_LT(take.records[i - 1].values[0], take.records[i].values[0]) << "push order";
        written += long(take.records.size());
    }
    EXPECT_EQ(written, pushed.load());
}

// Closing the program during a take: the recording thread stops first and the manager's
// destruction finishes the take; it is kept, complete, never deleted.
TEST_F(Recording, ShutDownDuringATakeKeepsIt) {
    add("Actor1");
    manager->beginRecording();
    for (int k = 0; k < 500; ++k)
        ring(0)->push(motion(0, k, 0.0));
    const QString folder = manager->rawWriter->folder;
    shutDown();
    QCoreApplication::processEvents();
    ASSERT_EQ(files.size(), 1);
    const TakeFileContents take = readTakeFile(files[0]);
    EXPECT_EQ(take.status, TakeFileContents::Complete);
    EXPECT_EQ(take.records.size(), 500u);
}

// The same, when the recording thread never got to drain the take at all.
TEST(RecordingShutDown, ATakeTheRecordingThreadNeverSawIsKept) {
    QTemporaryDir dir;
    TestCharacter::DrivenActor actor = makeActor("Actor1", ModelConnection::Driving);
    QString path;
    TestLiveBindings bindings;
    bindings.add(actor.connection);
    StreamingSuits suits({StreamingPackage});
    ASSERT_TRUE(suits.waitUntilSending({StreamingPackage}, true));
    {
        AnimationRecordManage manager; // its thread never runs
        manager.liveBindings = &bindings;
        suits.attach(&manager);
        manager.rawWriter->folder = dir.filePath("ExportAnimation");
        QObject::connect(manager.rawWriter, &AnimationRecordToRaw::sendAnimationName,
                         [&](QString p, double) { path = p; });
        manager.beginRecording();
        for (int k = 0; k < 100; ++k)
            manager.ringForModel(actor.actor.get())->push(motion(0, k, 3.0));
    }
    const TakeFileContents take = readTakeFile(path);
    EXPECT_EQ(take.status, TakeFileContents::Complete);
    EXPECT_EQ(take.records.size(), 100u);
}

TEST_F(Recording, AnActorWhoseFileCannotBeMadeIsReportedAndLeftOut) {
    QFile blocker(manager->rawWriter->folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QStringList failed;
    QObject::connect(manager->rawWriter, &AnimationRecordToRaw::takeFileFailed, &context,
                     [&](QString p, QString) { failed << p; });
    TestCharacter::DrivenActor& actor = add("Actor1");
    manager->beginRecording();
    EXPECT_EQ(failed.size(), 1);
    EXPECT_FALSE(manager->isRecording());
    EXPECT_FALSE(producersOn(actor));
    EXPECT_EQ(starts, 0);
}

// One actor's disk fills up in the middle of a take: the take ends for both actors as a stop
// request ends it, both files are announced (the full one with the length it keeps), and the
// failure is reported once, with the reason in the interface's language.
TEST_F(Recording, AFileThatCannotBeWrittenEndsTheTakeForEveryActor) {
    constexpr int Fits = 100;
    disk.setBudget("_Actor1.RAW", 88 + Fits * 53 + 20);
    disk.install(*manager->rawWriter);
    QVector<TakeFileFailure> failures;
    QObject::connect(manager->rawWriter, &AnimationRecordToRaw::takeFilesFailed, &context,
                     [&](QVector<TakeFileFailure> f) { failures += f; });
    TestCharacter::DrivenActor& first = add("Actor1");
    TestCharacter::DrivenActor& second = add("Actor2");
    manager->beginRecording();
    ASSERT_TRUE(manager->isRecording());
    // More than the writer gathers before it hands records to the system.
    constexpr int Pushed = 2000;
    for (int k = 0; k < Pushed; ++k) {
        ring(0)->push(takeRecord("Hips", k * 0.01, KeyFrameData::Position, k));
        ring(1)->push(takeRecord("Head", k * 0.01, KeyFrameData::Position, k));
    }
    ASSERT_TRUE(waitFor([&] { return !manager->isRecording(); })) << "the take ends by itself";
    EXPECT_EQ(endings, 1);
    EXPECT_FALSE(producersOn(first));
    EXPECT_FALSE(producersOn(second));
    EXPECT_EQ(manager->ringForModel(first.actor.get()), nullptr);
    EXPECT_EQ(manager->ringForModel(second.actor.get()), nullptr);
    ASSERT_TRUE(waitFor([&] { return files.size() == 2 && failures.size() == 1; }));
    EXPECT_TRUE(failures[0].path.endsWith("_Actor1.RAW"));
    EXPECT_EQ(failures[0].reason, QString::fromUtf8("磁盘空间不足"));
    EXPECT_DOUBLE_EQ(failures[0].keptSeconds, (Fits - 1) * 0.01);

    const TakeFileContents full = readTakeFile(fileOf("Actor1"));
    EXPECT_EQ(full.status, TakeFileContents::Unfinished);
    ASSERT_EQ(full.records.size(), size_t(Fits));
    for (int k = 0; k < Fits; ++k)
        ASSERT_TRUE(
            sameRecord(full.records[size_t(k)], takeRecord("Hips", k * 0.01, KeyFrameData::Position, k)));
    EXPECT_DOUBLE_EQ(ends[files.indexOf(fileOf("Actor1"))], (Fits - 1) * 0.01);
    const TakeFileContents other = readTakeFile(fileOf("Actor2"));
    ASSERT_EQ(other.status, TakeFileContents::Complete);
    ASSERT_GE(other.records.size(), size_t(Fits));
    for (size_t k = 0; k < other.records.size(); ++k)
        ASSERT_TRUE(
            sameRecord(other.records[k], takeRecord("Head", k * 0.01, KeyFrameData::Position, double(k))));

    // The next take on a disk with room records as ever.
    disk.clearBudgets();
    manager->beginRecording();
    ASSERT_TRUE(manager->isRecording());
    ring(0)->push(takeRecord("Hips", 0.5, KeyFrameData::Position, 0));
    manager->endRecording();
    ASSERT_TRUE(waitFor([&] { return files.size() == 4; }));
    EXPECT_EQ(readTakeFile(fileOf("Actor1", 2)).status, TakeFileContents::Complete);
    EXPECT_EQ(failures.size(), 1);
}

// A take is every live actor or none: when one actor's file cannot be written at the start, no
// take starts and no file is left behind.
TEST_F(Recording, ATakeStartsForEveryLiveActorOrForNone) {
    disk.setBudget("_Actor2.RAW", 0);
    disk.setBudget("_Actor3.RAW", 40);
    disk.install(*manager->rawWriter);
    QVector<TakeFileFailure> failures;
    QObject::connect(manager->rawWriter, &AnimationRecordToRaw::takeFilesFailed, &context,
                     [&](QVector<TakeFileFailure> f) { failures += f; });
    for (const char* name : {"Actor1", "Actor2", "Actor3"})
        add(name);
    manager->beginRecording();
    EXPECT_FALSE(manager->isRecording());
    for (int a = 0; a < 3; ++a) {
        EXPECT_FALSE(producersOn(actors[size_t(a)])) << a;
        EXPECT_EQ(ring(a), nullptr) << a;
    }
    EXPECT_EQ(starts, 0);
    EXPECT_TRUE(QDir(manager->rawWriter->folder).entryList(QDir::Files).isEmpty());
    ASSERT_EQ(failures.size(), 2) << "every file that failed is named";
    EXPECT_TRUE(failures[0].path.endsWith("_Actor2.RAW"));
    EXPECT_TRUE(failures[1].path.endsWith("_Actor3.RAW"));
    EXPECT_TRUE(manager->notStartedMessage().isEmpty()) << "the failure has its own dialog";
}

// A take starts only when an actor it would record receives frames, and otherwise says why and
// what to do about it, in the state the suits and the actors are in: the suit streaming and its
// actor not calibrated, the suit silent, the receiver pulled (known at once from the receiver
// count, before the frames have aged), replay mode, no actor at all. The grey record button's tip
// gives the same reason.
TEST_F(Recording, ATakeThatDoesNotStartSaysWhatToDo) {
    AnimationReplay replay;
    replay.liveBindings = &bindings;
    GlobalObjectManage::instance()->animationReplay = &replay;
    const QString noSuit = QString::fromUtf8("没有连接的动捕服，请插入 USB 接收器并打开节点电源");
    const QString calibrate = QString::fromUtf8("人物尚未校准，请先选中人物并校准");
    const QString replayOnly = QString::fromUtf8("回放模式下不能录制，请切换到实时模式");
    auto states = [&](int state) {
        for (TestCharacter::DrivenActor& actor : actors)
            actor.connection->state = state;
    };
    const struct {
        const char* name;
        std::function<bool()> arrange; // the state reached
        std::function<void()> undo;
        QString why; // empty: a take starts
    } cases[] = {
        {"streaming and calibrated", [] { return true; }, [] {}, QString()},
        {"streaming, one of two actors calibrated", [&] { return actors[0].connection->state = 0, true; },
         [] {}, QString()},
        {"streaming, not calibrated", [&] { return states(ModelConnection::FramesIgnored), true; }, [] {},
         calibrate},
        {"the calibrated actor's suit silent, the streaming one not calibrated",
         [&] {
             states(ModelConnection::FramesIgnored);
             add("Silent", ModelConnection::Driving, SilentPackage);
             return true;
         },
         [] {}, calibrate},
        {"suit silent",
         [&] {
             suits.silence(true);
             return suits.waitUntilSending({StreamingPackage}, false);
         },
         [&] {
             suits.silence(false);
             ASSERT_TRUE(suits.waitUntilSending({StreamingPackage}, true));
         },
         noSuit},
        {"receiver pulled",
         [&] {
             suits.pull();
             // The count comes at once; the last frames are still fresh.
             return StreamingSuits::wait([&] { return manager->receiversOpen == 0; }, 10000) &&
                    suits.sending(StreamingPackage);
         },
         [&] {
             suits.plugBack();
             ASSERT_TRUE(StreamingSuits::wait([&] { return manager->receiversOpen == 1; }, 10000));
             ASSERT_TRUE(suits.waitUntilSending({StreamingPackage}, true));
         },
         noSuit},
        {"replay mode", [&] { return replay.setLiveMode(false), true; }, [&] { replay.setLiveMode(true); },
         replayOnly},
        {"replay mode, not calibrated",
         [&] {
             states(ModelConnection::FramesIgnored);
             replay.setLiveMode(false);
             return true;
         },
         [&] { replay.setLiveMode(true); }, replayOnly},
        {"no actor", [&] { return bindings.list.clear(), true; }, [] {}, noSuit},
    };
    int started = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"Actor1", "Actor2"})
            add(name);
        ASSERT_TRUE(c.arrange()) << "the state was not reached";
        const std::optional<AnimationRecordManage::NotStarted> why = manager->whyNoTake();
        manager->beginRecording();
        if (c.why.isEmpty()) {
            EXPECT_TRUE(manager->isRecording());
            EXPECT_FALSE(why.has_value());
            EXPECT_TRUE(manager->silentRecordedActors().isEmpty());
            manager->endRecording();
            ++started;
        } else {
            EXPECT_FALSE(manager->isRecording()) << "a take of nothing started";
            const QString said = manager->notStartedMessage();
            EXPECT_TRUE(said == QString::fromUtf8("未开始录制：") + c.why)
                << "it says:        " << said.toStdString() << "\nit should say:  未开始录制："
                << c.why.toStdString();
            ASSERT_TRUE(why.has_value());
            EXPECT_EQ(AnimationRecordManage::cannotRecordTip(*why), QString::fromUtf8("录制不可用：") + c.why)
                << "the grey button's tip";
        }
        c.undo();
        bindings.list.clear();
        actors.clear();
    }
    EXPECT_TRUE(waitFor([&] { return endings == started; }));
    EXPECT_EQ(starts, started);
    GlobalObjectManage::instance()->animationReplay = nullptr;
}

// A take goes on when its suit stops sending, and says which actors it records frozen: the suit
// silenced, then the receiver pulled and plugged back.
TEST_F(Recording, ATakeGoesOnWhenItsSuitStopsAndNamesTheSilentActors) {
    add("Actor1");
    add("Actor2", ModelConnection::Driving, SilentPackage);
    manager->beginRecording();
    ASSERT_TRUE(manager->isRecording()) << "one actor whose suit sends is enough";
    EXPECT_EQ(manager->silentRecordedActors(), QStringList{"Actor2"});
    suits.silence(true);
    ASSERT_TRUE(suits.waitUntilSending({StreamingPackage}, false));
    EXPECT_EQ(manager->silentRecordedActors(), (QStringList{"Actor1", "Actor2"}));
    EXPECT_TRUE(manager->isRecording());
    suits.silence(false);
    ASSERT_TRUE(suits.waitUntilSending({StreamingPackage}, true));
    EXPECT_EQ(manager->silentRecordedActors(), QStringList{"Actor2"});
    suits.pull();
    ASSERT_TRUE(StreamingSuits::wait([&] { return manager->receiversOpen == 0; }, 10000));
    EXPECT_EQ(manager->silentRecordedActors(), (QStringList{"Actor1", "Actor2"}))
        << "no receiver, no suit sends";
    EXPECT_TRUE(manager->isRecording());
    suits.plugBack();
    ASSERT_TRUE(StreamingSuits::wait([&] { return manager->receiversOpen == 1; }, 10000));
    ASSERT_TRUE(suits.waitUntilSending({StreamingPackage}, true));
    EXPECT_EQ(manager->silentRecordedActors(), QStringList{"Actor2"});
    manager->endRecording();
    EXPECT_TRUE(manager->silentRecordedActors().isEmpty()) << "no take, nothing silent in it";
    ASSERT_TRUE(waitFor([&] { return files.size() == 2; }));
}

// The recording thread hands the take to the system every FlushInterval and syncs it every
// SyncInterval of its clock, and once more at the end after the trailer. The test moves the clock.
TEST_F(Recording, TheTakeIsFlushedAndSyncedAsItsClockGoes) {
    std::atomic<int64_t> nowMs{0};
    manager->clock = [&] {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs.load()));
    };
    disk.install(*manager->rawWriter);
    add("Actor1");
    manager->beginRecording();
    for (int k = 0; k < 10; ++k)
        ring(0)->push(takeRecord("Hips", k * 0.01, KeyFrameData::Position, k));
    std::shared_ptr<KeyFrameRingBuffer> r = ring(0);
    ASSERT_TRUE(waitFor([&] { return r->unread() == 0; }));
    r.reset(); // a ring still held would keep the end waiting for its producer
    const QString path = QDir(manager->rawWriter->folder).entryInfoList(QDir::Files).value(0).filePath();
    const std::string name = QFileInfo(path).fileName().toStdString();
    // The clock stands still: the records wait in the writer.
    EXPECT_EQ(QFileInfo(path).size(), 88);
    EXPECT_FALSE(disk.anySync());
    nowMs += std::chrono::milliseconds(AnimationRecordManage::FlushInterval).count();
    ASSERT_TRUE(waitFor([&] { return QFileInfo(path).size() == 88 + 10 * 53; }));
    EXPECT_FALSE(disk.anySync()) << "a flush is no sync";
    nowMs += std::chrono::milliseconds(AnimationRecordManage::SyncInterval).count();
    ASSERT_TRUE(waitFor([&] { return disk.syncedSizes(name).size() == 1; }));
    EXPECT_EQ(disk.syncedSizes(name), (std::vector<qint64>{88 + 10 * 53}));
    manager->endRecording();
    ASSERT_TRUE(waitFor([&] { return files.size() == 1; }));
    EXPECT_EQ(disk.syncedSizes(name), (std::vector<qint64>{88 + 10 * 53, 88 + 10 * 53 + 8}));
}

// A process killed with SIGKILL in the middle of a take leaves a file that reads up to its last
// flush, reported as unfinished.
TEST(RecordingCrash, KilledTakeIsReadableUpToItsLastFlush) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {ChildFlag, dir.filePath("takes")});
    ASSERT_TRUE(child.waitForStarted());
    constexpr qint64 Records = 3000;
    QString path;
    const bool flushed = waitFor([&] {
        const QFileInfoList found = QDir(dir.filePath("takes")).entryInfoList(QDir::Files);
        if (found.isEmpty())
            return false;
        path = found[0].filePath();
        return QFileInfo(path).size() > 88 + Records * 53;
    });
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished();
    ASSERT_TRUE(flushed);
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    const TakeFileContents take = readTakeFile(path);
    EXPECT_EQ(take.status, TakeFileContents::Unfinished) << qPrintable(take.problem);
    ASSERT_GE(take.records.size(), size_t(Records));
    for (size_t k = 0; k < take.records.size(); ++k)
        ASSERT_TRUE(
            sameRecord(take.records[k], takeRecord("Hips", k * 0.001, KeyFrameData::Position, double(k))))
            << k;
}

namespace {

// The child of the crash test: records one actor until it is killed.
int recordUntilKilled(const QString& folder) {
    TestCharacter::installConnectionTemplate();
    TestCharacter::DrivenActor actor = makeActor("Actor1", ModelConnection::Driving);
    QThread thread;
    TestLiveBindings bindings;
    bindings.add(actor.connection);
    auto* manager = new AnimationRecordManage;
    manager->liveBindings = &bindings;
    manager->rawWriter->folder = folder;
    StreamingSuits suits({StreamingPackage});
    suits.attach(manager);
    if (!suits.waitUntilSending({StreamingPackage}, true, 30000))
        return 2;
    manager->moveToThread(&thread);
    thread.start();
    manager->beginRecording();
    const std::shared_ptr<KeyFrameRingBuffer> ring = manager->ringForModel(actor.actor.get());
    for (long k = 0;; ++k) {
        ring->push(takeRecord("Hips", k * 0.001, KeyFrameData::Position, double(k)));
        if (k % 100 == 0)
            QThread::msleep(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::string(argv[1]) == ChildFlag)
        return recordUntilKilled(QString::fromLocal8Bit(argv[2]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
