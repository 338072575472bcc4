// Both actors calibrated and recorded in one take; the take files are complete and hold both
// actors' motion.

#include "Journey.h"
#include "TakeFileBuffer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cmath>
#include <gtest/gtest.h>

namespace {

QStringList takeFiles(const QString& runFolder) {
    return QDir(runFolder + "/ExportAnimation").entryList({"*.RAW"}, QDir::Files, QDir::Name);
}

double frameShown(Journey& j) {
    return j.state().value("timeLineFrame").toDouble();
}

// Frames the time line shows while it plays for at least the given time, and on until it went back
// (a loop's wrap) or a deadline a loaded machine meets passed.
QVector<double> framesWhilePlaying(Journey& j, int ms) {
    QVector<double> frames;
    QElapsedTimer timer;
    timer.start();
    const auto wrapped = [&] {
        for (int i = 1; i < frames.size(); ++i)
            if (frames[i] < frames[i - 1])
                return true;
        return false;
    };
    while (timer.elapsed() < ms || (!wrapped() && timer.elapsed() < 60000)) {
        frames << frameShown(j);
        Journey::pause(60);
    }
    return frames;
}

// Marks a range on the time line's range bar as the user does: a double click on an end's grip,
// the frame typed, Return.
bool markRange(Journey& j, int first, int last) {
    return j.ok("double-click leftLabel") && j.ok(QStringLiteral("type leftEdit %1").arg(first)) &&
           j.ok("key leftEdit Return") && j.ok("double-click rightLabel") &&
           j.ok(QStringLiteral("type rightEdit %1").arg(last)) && j.ok("key rightEdit Return");
}

// The time line's transport over a marked range: looped play stays inside it and wraps, pause
// holds the frame, a step moves one frame, and without the loop play stops at the range's end.
void playTheMarkedRange(Journey& j, int first, int last) {
    ASSERT_TRUE(markRange(j, first, last));
    EXPECT_EQ(j.text("leftEdit").toInt(), first);
    EXPECT_EQ(j.text("rightEdit").toInt(), last);
    EXPECT_TRUE(j.widget("_loopPlayBtn").value("checked").toBool()) << "loop is on by default";
    ASSERT_TRUE(j.ok("click _forwardPlayBtn"));
    const QVector<double> looped = framesWhilePlaying(j, 3000);
    bool wrapped = false;
    for (int i = 0; i < looped.size(); ++i) {
        EXPECT_GE(looped[i], first - 0.01) << i;
        EXPECT_LE(looped[i], last + 0.01) << i;
        if (i > 0 && looped[i] < looped[i - 1])
            wrapped = true;
    }
    EXPECT_TRUE(wrapped) << "looped play never went back to the range's start";
    ASSERT_TRUE(j.ok("click _stopBtn"));
    const double paused = frameShown(j);
    Journey::pause(400);
    EXPECT_EQ(frameShown(j), paused) << "pause does not hold the frame";
    ASSERT_TRUE(j.ok("click _forAddFrameBtn"));
    EXPECT_TRUE(j.waitFor([paused](const QJsonObject& s) {
        // A step goes to the next whole frame.
        return std::abs(s.value("timeLineFrame").toDouble() - (std::floor(paused + 0.005) + 1)) < 0.01;
    })) << frameShown(j)
        << " after a step from " << paused;
    // Without the loop, play runs to the range's end and stays there.
    ASSERT_TRUE(j.ok("click _loopPlayBtn"));
    EXPECT_FALSE(j.widget("_loopPlayBtn").value("checked").toBool());
    ASSERT_TRUE(j.ok("click _forwardPlayBtn"));
    EXPECT_TRUE(j.waitFor(
        [last](const QJsonObject& s) { return std::abs(s.value("timeLineFrame").toDouble() - last) < 0.01; },
        30000))
        << frameShown(j);
    Journey::pause(500);
    EXPECT_NEAR(frameShown(j), last, 0.01) << "play went on past the range's end";
    ASSERT_TRUE(j.ok("click _loopPlayBtn"));
}

TEST(RecordReplayJourney, BothActorsAreRecordedIntoTakesOfTheirOwn) {
    const ProgramOptions options = virtualSuitOptions("suits=2,wearer=1");
    Journey j("takes", options);
    ASSERT_TRUE(j.start()) << j.output().toStdString();
    ASSERT_TRUE(j.waitFor([](const QJsonObject& s) {
        return actorNames(s) == QStringList{"Actor1", "Actor2"};
    })) << j.output().toStdString();
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(j.selectActor(row));
        ASSERT_TRUE(j.calibrateCurrentActor()) << j.text("label_standardStatusTime").toStdString();
    }

    // The record key of the "动作" menu starts the take; the time line counts its seconds.
    ASSERT_TRUE(findAction(j.state(), "RecordMotionAct").value("enabled").toBool());
    ASSERT_TRUE(j.ok("key - F1"));
    ASSERT_TRUE(j.waitFor(
        [](const QJsonObject& s) { return findAction(s, "EndRecordAct").value("enabled").toBool(); }));
    EXPECT_TRUE(j.widget("_recordBtn").value("checked").toBool());
    EXPECT_FALSE(findAction(j.state(), "RecordMotionAct").value("enabled").toBool());
    ASSERT_TRUE(j.waitForWidget(
        "recordTimeShower", [](const QJsonObject& w) { return w.value("value").toDouble() >= 3; }, 30000));
    ASSERT_TRUE(j.ok("key - F2"));
    ASSERT_TRUE(j.waitFor(
        [](const QJsonObject& s) { return findAction(s, "RecordMotionAct").value("enabled").toBool(); }));
    EXPECT_FALSE(j.widget("_recordBtn").value("checked").toBool());

    // One complete take file per actor, named after it, with at least three seconds of motion.
    // The recording thread ends the files after the take has ended on screen.
    auto finished = [&j] {
        const QStringList files = takeFiles(j.run.runFolder());
        if (files.size() != 2)
            return false;
        for (const QString& file : files)
            if (readTakeFile(j.run.runFolder() + "/ExportAnimation/" + file).status != TakeFileContents::Complete)
                return false;
        return true;
    };
    ASSERT_TRUE(j.waitFor([&](const QJsonObject&) { return finished(); }, 30000));
    const QStringList files = takeFiles(j.run.runFolder());
    ASSERT_EQ(files.size(), 2);
    EXPECT_TRUE(files[0].endsWith("_Actor1.RAW")) << files[0].toStdString();
    EXPECT_TRUE(files[1].endsWith("_Actor2.RAW")) << files[1].toStdString();
    EXPECT_EQ(files[0].section('_', 0, 1), files[1].section('_', 0, 1)) << "one take, one time stamp";
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const TakeFileContents take = readTakeFile(j.run.runFolder() + "/ExportAnimation/" + file);
        ASSERT_EQ(take.status, TakeFileContents::Complete) << take.problem.toStdString();
        EXPECT_GE(take.endTime, 3.0);
        EXPECT_LT(take.endTime, 30.0);
        EXPECT_EQ(take.header.size(), 11u) << "the wearer's body dimensions head the take";
        // Every bone of the skeleton turns in the take; "Hips" also moves.
        std::map<std::string, int> rotations;
        int hipsPositions = 0;
        for (const KeyFrameData& r : take.records) {
            if (r.type == 1)
                ++rotations[r.name];
            if (r.type == 2 && r.name == "Hips")
                ++hipsPositions;
        }
        EXPECT_GE(rotations.size(), 17u);
        EXPECT_GT(rotations["LeftUpLeg"], 50) << "about one rotation per rendered frame";
        EXPECT_GT(hipsPositions, 50);
    }
    // The take library, the "动  画" tab, lists both takes, each with its length.
    ASSERT_TRUE(j.ok("tab actorModelTabs 1"));
    ASSERT_TRUE(j.waitForWidget(
        "AnimationManager/treeWidget",
        [](const QJsonObject& w) { return w.value("rows").toArray().size() == 2; }, 30000));
    const QJsonArray listed = j.rows("AnimationManager/treeWidget");
    int actor1Row = -1;
    double actor1Length = 0;
    for (int i = 0; i < listed.size(); ++i) {
        const QJsonArray row = listed[i].toArray();
        const QString name = row[1].toString();
        ASSERT_TRUE(files.contains(name + ".RAW")) << name.toStdString();
        const TakeFileContents take = readTakeFile(j.run.runFolder() + "/ExportAnimation/" + name + ".RAW");
        EXPECT_EQ(row[2].toString(), QString::asprintf("%.2f", take.endTime)) << name.toStdString();
        EXPECT_EQ(row[3].toString(), "RAW");
        if (name.endsWith("_Actor1")) {
            actor1Row = i;
            actor1Length = take.endTime;
        }
    }
    ASSERT_GE(actor1Row, 0);

    // Actor1's take opened alone: replay mode, the take's length on the time line, and its replay
    // actor moves while the time line plays.
    EXPECT_EQ(j.text("modeButton").trimmed(), QString::fromUtf8("实时模式"));
    ASSERT_TRUE(j.ok(QStringLiteral("click-item AnimationManager/treeWidget %1 1").arg(actor1Row)));
    ASSERT_TRUE(j.ok("click openFileBtn"));
    ASSERT_TRUE(j.waitForText("modeButton", QString::fromUtf8("回放模式"), 30000));
    EXPECT_EQ(j.text("rightEdit").toInt(), int(60 * actor1Length))
        << "the time line spans the take at 60 fps";
    // Below the name labels, which blink for a while when a take is opened.
    const QRect view = j.viewerRect().adjusted(0, j.viewerRect().height() / 5, 0, 0);
    ASSERT_TRUE(j.ok("click _forwardPlayBtn"));
    Journey::pause(300);
    EXPECT_GT(j.changeOver("replay1.png", "replay2.png", view, 500), 0.002)
        << "the replay actor does not move";
    ASSERT_TRUE(j.ok("click _stopBtn"));
    // The first picture shows a frame the view drew after the stop.
    ASSERT_TRUE(j.waitForFrames(2));
    EXPECT_LT(j.changeOver("replay-paused1.png", "replay-paused2.png", view, 500), 0.002)
        << "the paused replay moved";

    // The time line's transport over a range marked inside the take.
    playTheMarkedRange(j, 10, 30);
    EXPECT_TRUE(j.finish()) << j.output().toStdString();
}

// A double click on the record button starts a take and stops it within its first frame: the take
// holds no record. The take library shows it with no length and says so on its grey buttons, never
// that it is damaged; a take recorded before it keeps its own length; the next refresh drops the
// empty take, and the next start removes its file.
TEST(RecordReplayJourney, ATakeStoppedWithinItsFirstFrameIsShownEmptyAndDropped) {
    const ProgramOptions options = virtualSuitOptions("wearer=1");
    Journey j("emptytake", options);
    ASSERT_TRUE(j.startWithOneActor(1)) << j.output().toStdString();
    ASSERT_TRUE(j.calibrateCurrentActor()) << j.text("label_standardStatusTime").toStdString();
    ASSERT_TRUE(j.ok("tab actorModelTabs 1"));

    // A take with records first, ended with the record button.
    ASSERT_TRUE(j.waitForWidget("_recordBtn", [](const QJsonObject& w) { return w.value("enabled").toBool(); }));
    ASSERT_TRUE(j.ok("click _recordBtn"));
    ASSERT_TRUE(j.waitForWidget(
        "recordTimeShower", [](const QJsonObject& w) { return w.value("value").toDouble() >= 1; }, 20000))
        << "the take did not count a second";
    ASSERT_TRUE(j.ok("click _recordBtn"));
    ASSERT_TRUE(j.waitForWidget(
        "AnimationManager/treeWidget", [](const QJsonObject& w) { return w.value("rows").toArray().size() == 1; },
        10000))
        << "the take with records was not listed";
    const QJsonArray first = j.rows("AnimationManager/treeWidget")[0].toArray();
    const QString withRecords = first[1].toString();
    EXPECT_GE(first[2].toString().toDouble(), 1.0) << first[2].toString().toStdString();

    // Then the double click.
    ASSERT_TRUE(j.waitForWidget(
        "_recordBtn",
        [](const QJsonObject& w) { return w.value("enabled").toBool() && !w.value("checked").toBool(); }));
    ASSERT_TRUE(j.ok("double-click _recordBtn"));
    ASSERT_TRUE(j.waitForWidget(
        "AnimationManager/treeWidget", [](const QJsonObject& w) { return w.value("rows").toArray().size() == 2; },
        10000))
        << "the empty take was not listed";
    EXPECT_FALSE(j.widget("_recordBtn").value("checked").toBool()) << "the second click did not stop the take";
    QString empty;
    const QJsonArray listed = j.rows("AnimationManager/treeWidget");
    for (const QJsonValue& row : listed)
        if (row.toArray()[1].toString() != withRecords)
            empty = row.toArray()[1].toString();
    ASSERT_FALSE(empty.isEmpty());
    const QString emptyFile = j.run.runFolder() + "/ExportAnimation/" + empty + ".RAW";
    const TakeFileContents take = readTakeFile(emptyFile);
    ASSERT_EQ(take.status, TakeFileContents::Complete) << take.problem.toStdString();
    ASSERT_EQ(take.recordCount, 0u) << "a frame came between the two clicks";
    EXPECT_EQ(take.endTime, 0.0) << "the empty take carries another take's end time";
    for (const QJsonValue& row : listed) {
        const QJsonArray cells = row.toArray();
        if (cells[1].toString() == empty)
            EXPECT_EQ(cells[2].toString().toStdString(), "0.00");
        else
            EXPECT_EQ(cells[2].toString().toStdString(), first[2].toString().toStdString())
                << "the take with records changed its length";
    }
    // Chosen with the mouse, its grey open button says what it is.
    int emptyRow = -1;
    for (int i = 0; i < listed.size(); ++i)
        if (listed[i].toArray()[1].toString() == empty)
            emptyRow = i;
    ASSERT_TRUE(j.ok(QStringLiteral("click-item AnimationManager/treeWidget %1 1").arg(emptyRow)));
    EXPECT_TRUE(j.waitForWidget("openFileBtn", [&](const QJsonObject& w) {
        return !w.value("enabled").toBool() &&
               w.value("shownTip").toString() == QString::fromUtf8("“%1”未录到任何帧，不能播放").arg(empty);
    })) << j.widget("openFileBtn").value("shownTip").toString().toStdString();
    j.grab("empty-take-listed.png");

    // The next refresh drops it; its file stays until the next start.
    ASSERT_TRUE(j.ok("click refreshTreeBtn"));
    EXPECT_TRUE(j.waitForWidget(
        "AnimationManager/treeWidget",
        [&](const QJsonObject& w) {
            const QJsonArray rows = w.value("rows").toArray();
            return rows.size() == 1 && rows[0].toArray()[1].toString() == withRecords;
        },
        10000))
        << "the refresh did not drop the empty take";
    EXPECT_TRUE(QFileInfo::exists(emptyFile)) << "a refresh deletes nothing";
    EXPECT_TRUE(j.finish()) << j.output().toStdString();

    ProgramOptions again = options;
    again.freshFolder = false;
    Journey next("emptytake", again, j.run.runtimeFolder());
    ASSERT_TRUE(next.start()) << next.output().toStdString();
    ASSERT_TRUE(next.ok("tab actorModelTabs 1"));
    ASSERT_TRUE(next.waitForWidget(
        "AnimationManager/treeWidget", [](const QJsonObject& w) { return w.value("rows").toArray().size() >= 1; },
        10000));
    const QJsonArray atStart = next.rows("AnimationManager/treeWidget");
    ASSERT_EQ(atStart.size(), 1);
    EXPECT_EQ(atStart[0].toArray()[1].toString(), withRecords);
    EXPECT_FALSE(QFileInfo::exists(emptyFile)) << "the start kept the empty take's file";
    EXPECT_TRUE(next.finish()) << next.output().toStdString();
}

} // namespace
