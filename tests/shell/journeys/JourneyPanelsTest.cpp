// The panels around the live view: one node's angle plot, the About box and the usage guide (the
// desktop's opener replaced by the hook's recorder).

#include "Journey.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

TEST(PanelsJourney, TheAnglePlotTheAboutBoxAndTheUsageGuide) {
    const ProgramOptions options = virtualSuitOptions();
    Journey j("panels", options);
    ASSERT_TRUE(j.startWithOneActor(1)) << j.output().toStdString();

    // "欧拉角" from the node table's row of the third body node.
    const QJsonArray nodes = j.rows("modelNodeTreeWidget");
    ASSERT_GE(nodes.size(), 17);
    const QString nodeName = nodes[2].toArray()[0].toString();
    ASSERT_TRUE(j.ok("menu modelNodeTreeWidget 2 0 showAngleAction"));
    ASSERT_TRUE(j.waitFor(
        [](const QJsonObject& s) { return findDock(s, "PlotShowerDock").value("visible").toBool(); }));
    const QJsonObject dock = findDock(j.state(), "PlotShowerDock");
    EXPECT_EQ(dock.value("area").toString(), "bottom") << "below the time line";
    // The plot names its node and actor, and its curves run with the node's angles.
    EXPECT_TRUE(j.text("ownerLabel").contains("Actor1")) << j.text("ownerLabel").toStdString();
    EXPECT_TRUE(j.text("ownerLabel").contains(nodeName)) << j.text("ownerLabel").toStdString();
    const QRect canvas = j.widgetRect("PlotCanvas");
    ASSERT_FALSE(canvas.isEmpty());
    Journey::pause(500);
    // The plot fills the space under the time line: its curves cover a smaller share of a taller canvas,
    // so they are given longer to move.
    EXPECT_GT(j.changeOver("plot1.png", "plot2.png", canvas, 1600), 0.001) << "the curves stand still";
    // Paused, the curves hold.
    ASSERT_TRUE(j.ok("click plot_controlBtn"));
    Journey::pause(300);
    EXPECT_LT(j.changeOver("held1.png", "held2.png", canvas, 800), 0.0005) << "the paused plot moved";
    ASSERT_TRUE(j.ok("click plot_controlBtn"));

    // "关于": the About box shows the run folder's readme.
    ASSERT_TRUE(j.ok("trigger action_About"));
    ASSERT_TRUE(j.waitFor([](const QJsonObject& s) { return dialogShown(s, "AboutBrindlewave"); }));
    QFile readme(j.run.runFolder() + "/readme.txt");
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString firstLine = QString::fromUtf8(readme.readLine()).trimmed();
    EXPECT_FALSE(firstLine.isEmpty());
    EXPECT_TRUE(j.text("showTextEdit").contains(firstLine)) << j.text("showTextEdit").left(200).toStdString();
    j.ok("grab-dialog AboutBrindlewave " + j.run.runFolder() + "/about.png");
    ASSERT_TRUE(j.ok("click about_closeBtn"));
    EXPECT_TRUE(j.waitFor([](const QJsonObject& s) { return !dialogShown(s, "AboutBrindlewave"); }));

    // "使用指南": the run folder's guide goes to the desktop's opener, here the hook's recorder.
    ASSERT_TRUE(j.ok("record-urls"));
    ASSERT_TRUE(j.ok("key - G"));
    const QJsonArray opened = j.state().value("openedUrls").toArray();
    ASSERT_EQ(opened.size(), 1);
    const QString guide = QUrl(opened[0].toString()).toLocalFile();
    EXPECT_EQ(QFileInfo(guide).fileName(), "usageGuideLines.html");
    EXPECT_TRUE(QFileInfo(guide).isFile()) << "the guide is in the run folder";
    EXPECT_EQ(QFileInfo(guide).absolutePath(), QFileInfo(j.run.runFolder()).absoluteFilePath());

    // The plot dock is still open at the end.
    EXPECT_TRUE(findDock(j.state(), "PlotShowerDock").value("visible").toBool());
    EXPECT_TRUE(j.finish()) << j.output().toStdString();
}

} // namespace
