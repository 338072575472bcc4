// Interruptions: a receiver pulled out in the middle of a take and plugged back, and the program
// closed while a take runs. The takes are kept and the process ends cleanly.

#include "Journey.h"
#include "TakeFileBuffer.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

#include <csignal>

namespace {

QStringList takeFiles(const QString& runFolder) {
    return QDir(runFolder + "/ExportAnimation").entryList({"*.RAW"}, QDir::Files, QDir::Name);
}

QString receivers(const QJsonObject& s) {
    return s.value("status").toObject().value("receivers").toString();
}

QString message(const QJsonObject& s) {
    return s.value("status").toObject().value("message").toString();
}

// Latest time of the take's rotation rows.
double lastRotationTime(const TakeFileContents& take) {
    double last = 0;
    for (const KeyFrameData& r : take.records)
        if (r.type == 1)
            last = std::max(last, r.time);
    return last;
}

TEST(InterruptionsJourney, APulledReceiverAndAClosedWindowCostNoTake) {
    // Each suit on a receiver of its own; the first receiver can be pulled and plugged back.
    const ProgramOptions options = virtualSuitOptions("receivers=2,suits=2,wearer=1,replug=1");
    Journey j("interruptions", options);
    ASSERT_TRUE(j.start()) << j.output().toStdString();
    ASSERT_TRUE(j.waitFor([](const QJsonObject& s) {
        return actorNames(s).size() == 2 && receivers(s) == "2";
    })) << j.output().toStdString();
    ASSERT_TRUE(j.selectActor(0));
    // The receiver pulled out while the wearer holds the Z pose: the calibration cannot see the
    // suit and says so.
    ASSERT_TRUE(j.ok("click pushButton_startStandard"));
    ASSERT_TRUE(j.waitForWidget(
        "progressBar_ZPos", [](const QJsonObject& w) { return w.value("value").toInt() > 0; }, 30000));
    ASSERT_EQ(::kill(pid_t(j.run.process().processId()), SIGUSR1), 0);
    ASSERT_TRUE(j.waitFor([](const QJsonObject& s) { return receivers(s) == "1"; }, 30000))
        << j.output().toStdString();
    EXPECT_TRUE(j.waitForWidget(
        "label_standardStatusTime",
        [](const QJsonObject& w) {
            const QString t = w.value("text").toString();
            return t.startsWith(QString::fromUtf8("已校准")) || t == QString::fromUtf8("校准失败");
        },
        30000));
    EXPECT_EQ(j.text("label_standardStatusTime"), QString::fromUtf8("校准失败"));
    // Actor2's suit sends, but nobody is calibrated: F1 says so, and so does the grey button.
    EXPECT_FALSE(j.widget("_recordBtn").value("enabled").toBool());
    EXPECT_EQ(j.widget("_recordBtn").value("shownTip").toString(),
              QString::fromUtf8("录制不可用：人物尚未校准，请先选中人物并校准"));
    ASSERT_TRUE(j.ok("key - F1"));
    EXPECT_TRUE(j.waitFor([](const QJsonObject& s) {
        return message(s) == QString::fromUtf8("未开始录制：人物尚未校准，请先选中人物并校准");
    })) << message(j.state()).toStdString();
    EXPECT_TRUE(takeFiles(j.run.runFolder()).isEmpty());
    ASSERT_EQ(::kill(pid_t(j.run.process().processId()), SIGUSR2), 0);
    ASSERT_TRUE(j.waitFor([](const QJsonObject& s) { return receivers(s) == "2"; }, 30000))
        << j.output().toStdString();
    EXPECT_EQ(actorNames(j.state()), (QStringList{"Actor1", "Actor2"}))
        << "the suit came back as the same actor";
    ASSERT_TRUE(j.calibrateCurrentActor()) << j.text("label_standardStatusTime").toStdString();

    ASSERT_TRUE(j.recordFor(1, 30000));
    // Out: the status bar counts one receiver, the take goes on.
    ASSERT_EQ(::kill(pid_t(j.run.process().processId()), SIGUSR1), 0);
    ASSERT_TRUE(j.waitFor([](const QJsonObject& s) { return receivers(s) == "1"; }, 30000))
        << j.output().toStdString();
    EXPECT_TRUE(findAction(j.state(), "EndRecordAct").value("enabled").toBool());
    // The take goes on, and the status bar says whose suit stopped sending.
    EXPECT_TRUE(j.waitFor(
        [](const QJsonObject& s) {
            return message(s) ==
                   QString::fromUtf8("录制继续：Actor1 的动捕服已停止发送数据，请检查 USB 接收器和节点电源");
        },
        30000))
        << message(j.state()).toStdString();
    Journey::pause(1000);
    // Back in: two receivers again, and the suit drives its actor again.
    ASSERT_EQ(::kill(pid_t(j.run.process().processId()), SIGUSR2), 0);
    ASSERT_TRUE(j.waitFor([](const QJsonObject& s) { return receivers(s) == "2"; }, 30000))
        << j.output().toStdString();
    EXPECT_TRUE(j.waitFor(
        [](const QJsonObject& s) { return message(s) == QString::fromUtf8("录制中：动捕服已恢复发送数据"); },
        30000))
        << message(j.state()).toStdString();
    const double back = j.widget("recordTimeShower").value("value").toDouble();
    ASSERT_TRUE(j.waitForWidget(
        "recordTimeShower", [back](const QJsonObject& w) { return w.value("value").toDouble() >= back + 2; },
        30000));
    ASSERT_TRUE(j.ok("trigger EndRecordAct"));
    // The recording thread ends the file after the take has ended on screen.
    ASSERT_TRUE(j.waitFor(
        [&j](const QJsonObject&) {
            const QStringList files = takeFiles(j.run.runFolder());
            return files.size() == 1 &&
                   readTakeFile(j.run.runFolder() + "/ExportAnimation/" + files[0]).status ==
                       TakeFileContents::Complete;
        },
        30000));
    const QString first = takeFiles(j.run.runFolder()).value(0);
    EXPECT_TRUE(first.endsWith("_Actor1.RAW")) << first.toStdString();
    const TakeFileContents take = readTakeFile(j.run.runFolder() + "/ExportAnimation/" + first);
    ASSERT_EQ(take.status, TakeFileContents::Complete) << take.problem.toStdString();
    EXPECT_GE(take.endTime, back + 2 - 0.5);
    EXPECT_GE(lastRotationTime(take), back + 1) << "the actor was recorded after its receiver came back";

    // A second take runs when the window is closed: it ends, complete, and the process exits 0.
    ASSERT_TRUE(j.recordFor(2, 30000));
    EXPECT_TRUE(j.finish()) << j.output().toStdString();
    const QStringList files = takeFiles(j.run.runFolder());
    ASSERT_EQ(files.size(), 2);
    const TakeFileContents closed = readTakeFile(j.run.runFolder() + "/ExportAnimation/" + files.value(1));
    EXPECT_EQ(closed.status, TakeFileContents::Complete) << closed.problem.toStdString();
    EXPECT_GE(closed.endTime, 1.5);
}

// The only receiver pulled after the calibration: the nodes go grey, the status bar counts no
// receiver, and F1 twenty seconds later records nothing and says why; the grey record button's tip
// says it too. Plugged back, F1 records; pulled during that take, the take goes on and the status
// bar says the suit stopped sending.
TEST(InterruptionsJourney, WithTheOnlyReceiverPulledNothingIsRecordedAndTheUserIsToldWhy) {
    const ProgramOptions options = virtualSuitOptions("wearer=1,replug=1");
    Journey j("pulledalone", options);
    ASSERT_TRUE(j.startWithOneActor(1)) << j.output().toStdString();
    ASSERT_TRUE(j.calibrateCurrentActor()) << j.text("label_standardStatusTime").toStdString();
    ASSERT_TRUE(j.waitForWidget(
        "_recordBtn", [](const QJsonObject& w) { return w.value("enabled").toBool(); }, 30000));
    const qint64 pid = j.run.process().processId();
    ASSERT_EQ(::kill(pid_t(pid), SIGUSR1), 0);
    ASSERT_TRUE(j.waitFor([](const QJsonObject& s) { return receivers(s) == "0"; }, 30000))
        << j.output().toStdString();
    const QString noSuit = QString::fromUtf8("没有连接的动捕服，请插入 USB 接收器并打开节点电源");
    EXPECT_TRUE(j.waitForWidget(
        "_recordBtn", [](const QJsonObject& w) { return !w.value("enabled").toBool(); }, 30000))
        << "the button stays usable with no receiver";
    EXPECT_EQ(j.widget("_recordBtn").value("shownTip").toString(),
              QString::fromUtf8("录制不可用：") + noSuit);
    Journey::pause(20000);
    EXPECT_FALSE(j.ok("click _recordBtn")) << "a grey button";
    ASSERT_TRUE(j.ok("key - F1"));
    EXPECT_TRUE(j.waitFor(
        [&](const QJsonObject& s) { return message(s) == QString::fromUtf8("未开始录制：") + noSuit; },
        30000))
        << message(j.state()).toStdString();
    Journey::pause(500);
    EXPECT_FALSE(findAction(j.state(), "EndRecordAct").value("enabled").toBool()) << "a take started";
    EXPECT_TRUE(takeFiles(j.run.runFolder()).isEmpty()) << "a take of the frozen pose was written";

    // Back in: F1 records; out again during the take: it goes on, and the user is told.
    ASSERT_EQ(::kill(pid_t(pid), SIGUSR2), 0);
    ASSERT_TRUE(j.waitForWidget(
        "_recordBtn", [](const QJsonObject& w) { return w.value("enabled").toBool(); }, 30000));
    ASSERT_TRUE(j.recordFor(1, 30000));
    ASSERT_EQ(::kill(pid_t(pid), SIGUSR1), 0);
    EXPECT_TRUE(j.waitFor(
        [](const QJsonObject& s) {
            return message(s) ==
                   QString::fromUtf8("录制继续：Actor1 的动捕服已停止发送数据，请检查 USB 接收器和节点电源");
        },
        30000))
        << message(j.state()).toStdString();
    const double pulledAt = j.widget("recordTimeShower").value("value").toDouble();
    EXPECT_TRUE(j.waitForWidget(
        "recordTimeShower", [&](const QJsonObject& w) { return w.value("value").toDouble() >= pulledAt + 2; },
        30000))
        << "the take went on";
    ASSERT_TRUE(j.ok("trigger EndRecordAct"));
    ASSERT_TRUE(j.waitFor(
        [&j](const QJsonObject&) {
            const QStringList files = takeFiles(j.run.runFolder());
            return files.size() == 1 &&
                   readTakeFile(j.run.runFolder() + "/ExportAnimation/" + files[0]).status ==
                       TakeFileContents::Complete;
        },
        30000));
    EXPECT_TRUE(j.finish()) << j.output().toStdString();
}

TEST(InterruptionsJourney, AProgramKilledDuringATakeLeavesTheTakeReadable) {
    const ProgramOptions options = virtualSuitOptions("wearer=1");
    Journey j("killed", options);
    ASSERT_TRUE(j.startWithOneActor(1)) << j.output().toStdString();
    ASSERT_TRUE(j.calibrateCurrentActor()) << j.text("label_standardStatusTime").toStdString();
    ASSERT_TRUE(j.recordFor(2, 30000));
    // The process dies as in a crash: no clean end of the take.
    j.run.process().kill();
    ASSERT_TRUE(j.run.waitForEnd(30000)) << j.output().toStdString();
    const QStringList files = takeFiles(j.run.runFolder());
    ASSERT_EQ(files.size(), 1);
    const TakeFileContents take = readTakeFile(j.run.runFolder() + "/ExportAnimation/" + files[0]);
    EXPECT_EQ(take.status, TakeFileContents::Unfinished) << take.problem.toStdString();
    EXPECT_GT(take.records.size(), 100u) << "the take's flushed records are there";

    // The next start in the same run folder keeps it.
    ProgramOptions again = options;
    again.freshFolder = false;
    Journey next("killed", again, j.run.runtimeFolder());
    ASSERT_TRUE(next.start()) << next.output().toStdString();
    ASSERT_TRUE(next.waitFor([](const QJsonObject& s) { return s.value("actors").toArray().size() == 1; }));
    EXPECT_EQ(takeFiles(next.run.runFolder()), files) << "the crashed take was not kept";
    // The take library lists it with the length it can play.
    ASSERT_TRUE(next.ok("tab actorModelTabs 1"));
    const QJsonArray listed = next.rows("AnimationManager/treeWidget");
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].toArray()[1].toString() + ".RAW", files[0]);
    EXPECT_GE(listed[0].toArray()[2].toString().toDouble(), 1.5)
        << listed[0].toArray()[2].toString().toStdString();
    EXPECT_TRUE(next.finish()) << next.output().toStdString();
}

TEST(InterruptionsJourney, ClosingDuringACalibrationEndsCleanly) {
    const ProgramOptions options = virtualSuitOptions("wearer=1");
    Journey j("closecalibrating", options);
    ASSERT_TRUE(j.startWithOneActor(1)) << j.output().toStdString();
    ASSERT_TRUE(j.ok("click pushButton_startStandard"));
    ASSERT_TRUE(j.waitForWidget(
        "progressBar_ZPos", [](const QJsonObject& w) { return w.value("value").toInt() > 0; }, 30000));
    EXPECT_TRUE(j.finish()) << j.output().toStdString();
}

} // namespace
