// Two suits become two actors; the user selects one, calibrates it with the wearer's Z and I
// poses, and sees it move.

#include "Journey.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

TEST(TwoSuitsJourney, TwoSuitsBecomeTwoActorsAndTheCalibratedOneMoves) {
    const ProgramOptions options = virtualSuitOptions("suits=2,wearer=1");
    Journey j("twosuits", options);
    ASSERT_TRUE(j.start()) << j.output().toStdString();
    ASSERT_TRUE(j.waitFor([](const QJsonObject& s) {
        return s.value("actors").toArray().size() == 2 &&
               s.value("status").toObject().value("receivers").toString() == "1";
    })) << j.output().toStdString();
    const QJsonObject s = j.state();
    EXPECT_EQ(actorNames(s), (QStringList{"Actor1", "Actor2"}));
    EXPECT_EQ(s.value("sceneActors").toInt(), 2) << "the placeholder made room for the suits";
    // The list shows each actor's row followed by its node table; the path the hook gives a
    // listed row reaches that row again, and a row that is not there cannot be clicked.
    const QJsonObject list = j.widget("ActorTreeWidget");
    const QJsonArray listed = list.value("rows").toArray();
    const QJsonArray paths = list.value("paths").toArray();
    ASSERT_EQ(listed.size(), 4);
    ASSERT_EQ(paths.size(), 4);
    EXPECT_EQ(listed[2].toArray()[0].toString(), "Actor2");
    EXPECT_EQ(paths[2].toString(), "1");
    EXPECT_EQ(paths[3].toString(), "1/0");
    EXPECT_FALSE(j.ok("click-item ActorTreeWidget 2"));
    EXPECT_FALSE(j.ok("click-item ActorTreeWidget Actor3"));
    // Each actor's node table lists its 17 body nodes.
    const QJsonArray nodeRows = j.rows("modelNodeTreeWidget");
    EXPECT_GE(nodeRows.size(), 17);

    // Not yet calibrated: the actors stand still.
    const QRect view = j.viewerRect();
    ASSERT_FALSE(view.isEmpty());
    EXPECT_LT(j.changeOver("still1.png", "still2.png", view, 600), 0.002)
        << "an actor moved before its calibration";

    // What a user cannot reach, the hook does not click either: the calibration button behind
    // the take library's tab, or behind the modal options dialog.
    ASSERT_TRUE(j.ok("tab actorModelTabs 1"));
    EXPECT_FALSE(j.ok("click pushButton_startStandard")) << "a button on a page not shown";
    ASSERT_TRUE(j.ok("tab actorModelTabs 0"));
    ASSERT_TRUE(j.ok("trigger action_Operations"));
    ASSERT_TRUE(j.waitFor([](const QJsonObject& s) { return dialogShown(s, "ConfigureDialog"); }));
    EXPECT_FALSE(j.ok("click pushButton_startStandard")) << "a button under a modal dialog";
    EXPECT_FALSE(j.ok("click-item ActorTreeWidget Actor2")) << "a row under a modal dialog";
    ASSERT_TRUE(j.ok("click quitBtn"));
    ASSERT_TRUE(j.waitFor([](const QJsonObject& s) { return !dialogShown(s, "ConfigureDialog"); }));
    EXPECT_EQ(j.text("label_standardStatusTime"), QString::fromUtf8("未校准"));

    ASSERT_TRUE(j.selectActor(1)) << "the status bar did not name Actor2";
    EXPECT_EQ(findDock(j.state(), "ActorOperationsDock").value("title").toString(), "Actor2")
        << "the operations dock is titled after the current actor";
    EXPECT_EQ(j.text("label_standardStatusTime"), QString::fromUtf8("未校准"));
    EXPECT_FALSE(j.widget("_recordBtn").value("enabled").toBool());
    EXPECT_EQ(j.widget("_recordBtn").value("shownTip").toString(),
              QString::fromUtf8("录制不可用：人物尚未校准，请先选中人物并校准"));
    ASSERT_TRUE(j.calibrateCurrentActor()) << j.text("label_standardStatusTime").toStdString();
    EXPECT_EQ(j.widget("progressBar_ZPos").value("value").toInt(), 100);
    EXPECT_EQ(j.widget("progressBar_IPos").value("value").toInt(), 100);
    EXPECT_TRUE(findAction(j.state(), "RecordMotionAct").value("enabled").toBool());
    EXPECT_TRUE(j.waitForWidget(
        "_recordBtn", [](const QJsonObject& w) { return w.value("enabled").toBool(); }, 30000));

    // After the I pose the wearer moves freely, and so does the actor on the screen.
    Journey::pause(500);
    EXPECT_GT(j.changeOver("moving1.png", "moving2.png", view, 600), 0.002)
        << "the calibrated actor does not move";

    // The other actor is still uncalibrated when selected again.
    ASSERT_TRUE(j.selectActor(0));
    EXPECT_EQ(j.text("label_standardStatusTime"), QString::fromUtf8("未校准"));
    ASSERT_TRUE(j.selectActor(1));
    EXPECT_EQ(j.text("label_standardStatusTime"), QString::fromUtf8("已校准"));
    // And Actor1, clicked in the list and calibrated with the panel's button, as a user does.
    ASSERT_TRUE(j.selectActor(0));
    ASSERT_TRUE(j.calibrateCurrentActor()) << j.text("label_standardStatusTime").toStdString();
    EXPECT_EQ(findDock(j.state(), "ActorOperationsDock").value("title").toString(), "Actor1");
    EXPECT_TRUE(j.finish()) << j.output().toStdString();
}

} // namespace
