// First starts: with no hardware at all, without the character model file, and with the
// calibration notice asked for at start and then turned off from the notice itself.

#include "Journey.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <gtest/gtest.h>

#include <csignal>

namespace {

const QString Ready = QString::fromUtf8("就绪");

TEST(FirstStartJourney, WithNoHardwareThePlaceholderActorWaitsAndNothingCanBeRecorded) {
    Journey j("nohardware", {});
    ASSERT_TRUE(j.start()) << j.output().toStdString();
    ASSERT_TRUE(j.waitFor([](const QJsonObject& s) { return s.value("actors").toArray().size() == 1; }));
    const QJsonObject s = j.state();
    EXPECT_EQ(s.value("title").toString(), "TALVERN Brindlewave 1.2.1");
    EXPECT_EQ(actorNames(s), QStringList{"Actor1"});
    EXPECT_EQ(s.value("actors").toArray()[0].toObject().value("package").toInt(), 999);
    const QJsonObject status = s.value("status").toObject();
    EXPECT_EQ(status.value("message").toString(), Ready);
    EXPECT_EQ(status.value("receivers").toString(), "0");
    EXPECT_FALSE(status.value("dockLinked").toBool());
    EXPECT_TRUE(s.value("dialogs").toArray().isEmpty()) << "no notice unless config.ini asks for it";
    EXPECT_FALSE(s.contains("modal"));
    EXPECT_FALSE(findAction(s, "action_Export").value("enabled").toBool());
    // Nothing can be recorded: the record button is grey and its tip says why; F1 asks anyway and
    // the status bar says why.
    const QString noSuit = QString::fromUtf8("没有连接的动捕服，请插入 USB 接收器并打开节点电源");
    EXPECT_FALSE(j.ok("click _recordBtn")) << "nothing can be recorded";
    EXPECT_EQ(j.widget("_recordBtn").value("shownTip").toString(),
              QString::fromUtf8("录制不可用：") + noSuit);
    EXPECT_TRUE(findAction(s, "RecordMotionAct").value("enabled").toBool());
    EXPECT_TRUE(j.ok("key - F1"));
    EXPECT_TRUE(j.waitFor([&](const QJsonObject& st) {
        return st.value("status").toObject().value("message").toString() ==
               QString::fromUtf8("未开始录制：") + noSuit;
    })) << j.state().value("status").toObject().value("message").toString().toStdString();
    EXPECT_FALSE(QDir(j.run.runFolder() + "/ExportAnimation").exists() &&
                 !QDir(j.run.runFolder() + "/ExportAnimation").entryList({"*.RAW"}, QDir::Files).isEmpty());

    // The calibration panel shows the placeholder, which no suit drives.
    EXPECT_EQ(j.text("label_standardStatusTime"), QString::fromUtf8("未校准"));
    // The placeholder stands for no suit: the calibration button starts nothing.
    EXPECT_TRUE(j.ok("click pushButton_startStandard"));
    Journey::pause(1500);
    EXPECT_EQ(j.text("label_standardStatusTime"), QString::fromUtf8("未校准"));
    EXPECT_EQ(j.widget("progressBar_ZPos").value("value").toInt(), 0);
    EXPECT_FALSE(j.widget("_recordBtn").value("enabled").toBool());
    EXPECT_TRUE(j.finish()) << j.output().toStdString();
}

// The user picks the placeholder before any suit is there; the suit plugged in afterwards takes
// its place as Actor1 and as the actor that the calibration panel acts on.
TEST(FirstStartJourney, ASuitPluggedInAfterThePlaceholderWasChosenIsTheOneCalibrated) {
    const ProgramOptions options = virtualSuitOptions("suits=1,wearer=1,replug=2");
    Journey j("latesuit", options);
    ASSERT_TRUE(j.startWithOneActor(999)) << j.output().toStdString();
    ASSERT_TRUE(j.selectActor(0)) << "the placeholder could not be chosen";
    ASSERT_EQ(::kill(pid_t(j.run.process().processId()), SIGUSR2), 0);
    ASSERT_TRUE(j.waitFor([](const QJsonObject& s) {
        const QJsonArray a = s.value("actors").toArray();
        return a.size() == 1 && a[0].toObject().value("package").toInt() == 1 &&
               s.value("status").toObject().value("receivers").toString() == "1";
    })) << j.output().toStdString();
    EXPECT_EQ(findDock(j.state(), "ActorOperationsDock").value("title").toString(), "Actor1");
    ASSERT_TRUE(j.calibrateCurrentActor()) << j.text("label_standardStatusTime").toStdString();
    EXPECT_TRUE(j.waitForWidget(
        "_recordBtn", [](const QJsonObject& w) { return w.value("enabled").toBool(); }, 30000));
    EXPECT_TRUE(j.finish()) << j.output().toStdString();
}

TEST(FirstStartJourney, WithoutTheCharacterModelTheUserIsToldAndTheWindowStillComesUp) {
    // A suit is plugged in: it reports, but there is no character to give it.
    const ProgramOptions options = virtualSuitOptions();
    Journey j("nomodel", options);
    // The run folder's models are an empty folder.
    const QString models = j.run.runFolder() + "/Resources/Models";
    QFile::remove(models);
    ASSERT_TRUE(QDir().mkpath(models));
    ASSERT_TRUE(j.run.start()) << j.output().toStdString();
    // Before the window shows, a message box says that the model file was not found.
    ASSERT_TRUE(j.waitFor([](const QJsonObject& s) { return s.contains("modal"); }, 60000))
        << j.output().toStdString();
    const QJsonObject modal = j.state().value("modal").toObject();
    EXPECT_EQ(modal.value("title").toString(), QString::fromUtf8("提示"));
    EXPECT_EQ(modal.value("text").toString(), QString::fromUtf8("没有找到模型文件!"));
    EXPECT_TRUE(j.ok("answer"));
    ASSERT_TRUE(j.waitFor([](const QJsonObject& s) { return s.value("visible").toBool(); }, 60000))
        << j.output().toStdString();
    const QJsonObject s = j.state();
    EXPECT_FALSE(s.contains("modal"));
    EXPECT_EQ(s.value("status").toObject().value("message").toString(), Ready);
    EXPECT_EQ(s.value("sceneActors").toInt(), 0) << "no character to show";
    ASSERT_TRUE(j.waitFor([](const QJsonObject& st) {
        return st.value("status").toObject().value("receivers").toString() == "1" &&
               !st.value("packages").toArray().isEmpty();
    })) << j.output().toStdString();
    Journey::pause(2500);
    EXPECT_EQ(j.state().value("sceneActors").toInt(), 0);
    EXPECT_TRUE(j.finish()) << j.output().toStdString();
}

TEST(FirstStartJourney, TheCalibrationNoticeShowsAtStartUntilTheUserTurnsItOff) {
    const ProgramOptions options = virtualSuitOptions("stored=2");
    Journey j("notice", options);
    QSettings(j.run.runFolder() + "/config.ini", QSettings::IniFormat)
        .setValue("MagneticCalibration/NOTICE", true);
    ASSERT_TRUE(j.start()) << j.output().toStdString();
    ASSERT_TRUE(j.waitFor([](const QJsonObject& s) { return dialogShown(s, "CalibrationNoticeDialog"); }));
    EXPECT_EQ(j.widget("showCalibrationStepsWidget").value("value").toInt(), 0) << "the first page";
    EXPECT_FALSE(j.widget("notNoticeCheckBox").value("checked").toBool());
    EXPECT_FALSE(j.widget("preBtn").value("enabled").toBool());
    // Through the pages to the magnetic one, which shows the suit's nodes once it reports.
    EXPECT_TRUE(j.ok("click nextBtn"));
    EXPECT_TRUE(j.ok("click nextBtn"));
    EXPECT_EQ(j.widget("showCalibrationStepsWidget").value("value").toInt(), 2);
    EXPECT_FALSE(j.widget("nextBtn").value("enabled").toBool());
    ASSERT_TRUE(j.waitFor([](const QJsonObject& s) {
        return s.value("actors").toArray().size() == 1 &&
               s.value("actors").toArray()[0].toObject().value("package").toInt() == 1;
    }));
    EXPECT_TRUE(j.waitForWidget(
        "nodeCalibrationTable",
        [](const QJsonObject& w) {
            const QJsonArray cells = w.value("rows").toArray()[0].toArray();
            return cells.size() == 17 && cells[2].toString() == QString::fromUtf8("√") &&
                   cells[0].toString() == QString::fromUtf8("×");
        },
        30000))
        << QJsonDocument(j.widget("nodeCalibrationTable")).toJson().toStdString();
    // "不再提示" is written at once.
    EXPECT_TRUE(j.ok("click notNoticeCheckBox"));
    EXPECT_TRUE(j.waitForWidget("notNoticeCheckBox",
                                [](const QJsonObject& w) { return w.value("checked").toBool(); }));
    EXPECT_FALSE(QSettings(j.run.runFolder() + "/config.ini", QSettings::IniFormat)
                     .value("MagneticCalibration/NOTICE")
                     .toBool());
    EXPECT_TRUE(j.ok("click finishBtn"));
    EXPECT_TRUE(j.waitFor([](const QJsonObject& s) { return !dialogShown(s, "CalibrationNoticeDialog"); }));
    EXPECT_TRUE(j.finish()) << j.output().toStdString();

    // The next start in the same run folder shows no notice.
    ProgramOptions again = options;
    again.freshFolder = false;
    Journey next("notice", again, j.run.runtimeFolder());
    ASSERT_TRUE(next.start()) << next.output().toStdString();
    ASSERT_TRUE(next.waitFor([](const QJsonObject& s) { return s.value("actors").toArray().size() == 1; }));
    Journey::pause(1500);
    EXPECT_FALSE(dialogShown(next.state(), "CalibrationNoticeDialog"));
    EXPECT_TRUE(next.finish()) << next.output().toStdString();
}

} // namespace
