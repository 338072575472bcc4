// Body setup: bone lengths loaded from a preset and applied to the actor; one node's stored
// magnetic field cleared from the magnetic calibration page.

#include "BoneLengthFile.h"
#include "Journey.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

const QString Success = QString::fromUtf8("操作成功");

QVector<double> cellValues(Journey& j) {
    QVector<double> values;
    for (const QJsonValue& row : j.rows("bonesDataTable"))
        values << row.toArray()[0].toString().toDouble();
    return values;
}

TEST(BodySetupJourney, APresetsBoneLengthsReachTheActorAndOneNodesFieldIsCleared) {
    const ProgramOptions options = virtualSuitOptions("stored=3:5,wearer=1");
    Journey j("bodysetup", options);
    ASSERT_TRUE(j.startWithOneActor(1)) << j.output().toStdString();
    ASSERT_TRUE(j.selectActor(0));

    // The bone tab measures the actor's skeleton.
    ASSERT_TRUE(j.ok("tab actorModelTabs 2"));
    const QVector<double> measured = cellValues(j);
    ASSERT_EQ(measured.size(), 15);
    for (double v : measured)
        EXPECT_GT(v, 0.0);

    // A preset from the "选择方案" menu fills the table with the file's lengths.
    ASSERT_TRUE(j.ok("trigger male185Action"));
    EXPECT_EQ(j.text("setBoneWidget/resultLabel"), Success);
    const BoneLengthFile::ReadResult preset =
        BoneLengthFile::read(j.run.runFolder() + "/Resources/Templates/BonesLength/male185.mcc");
    ASSERT_TRUE(preset.ok) << preset.error.toStdString();
    const QVector<double> loaded = cellValues(j);
    ASSERT_EQ(loaded.size(), 15);
    for (auto it = preset.entries.constBegin(); it != preset.entries.constEnd(); ++it) {
        if (it.key() < loaded.size()) {
            EXPECT_NEAR(loaded[it.key()], it.value(), 0.006) << "row " << it.key();
        }
    }

    // Applied, the standing actor takes the new proportions on the screen, and the table shows
    // the lengths measured back from its skeleton.
    const QRect view = j.viewerRect();
    const QImage before = j.grab("before-apply.png");
    ASSERT_TRUE(j.ok("click applyBtn"));
    EXPECT_EQ(j.text("setBoneWidget/resultLabel"), Success);
    const QVector<double> applied = cellValues(j);
    for (int i = 0; i < applied.size(); ++i)
        EXPECT_NEAR(applied[i], loaded[i], 0.5) << "row " << i;
    // The view draws the reshaped actor in a frame after the apply.
    ASSERT_TRUE(j.waitForFrames(2));
    const QImage after = j.grab("after-apply.png");
    EXPECT_GT(Journey::changedShare(before, after, view), 0.001) << "the actor looks as before";

    // The magnetic calibration page of "节点校准": nodes 3 and 5 hold a stored field.
    ASSERT_TRUE(j.ok("trigger nodeCalibrationAction"));
    ASSERT_TRUE(j.waitFor([](const QJsonObject& s) { return dialogShown(s, "CalibrationNoticeDialog"); }));
    EXPECT_EQ(j.text("actorNameLabel"), QString::fromUtf8("当前模型：Actor1"));
    auto cell = [&j](int column) { return j.rows("nodeCalibrationTable")[0].toArray()[column].toString(); };
    ASSERT_TRUE(j.waitForWidget(
        "nodeCalibrationTable",
        [](const QJsonObject& w) {
            const QJsonArray cells = w.value("rows").toArray()[0].toArray();
            return cells.size() == 17 && cells[3].toString() == QString::fromUtf8("√") &&
                   cells[5].toString() == QString::fromUtf8("√") &&
                   cells[16].toString() == QString::fromUtf8("×");
        },
        30000))
        << QJsonDocument(j.widget("nodeCalibrationTable")).toJson().toStdString();
    // Clearing node 3 from its cell's menu clears that node only.
    ASSERT_TRUE(j.ok("menu nodeCalibrationTable 0 3 clearNodeAction"));
    EXPECT_TRUE(j.waitForWidget(
        "nodeCalibrationTable",
        [](const QJsonObject& w) {
            return w.value("rows").toArray()[0].toArray()[3].toString() == QString::fromUtf8("×");
        },
        30000));
    Journey::pause(1500);
    EXPECT_EQ(cell(5), QString::fromUtf8("√")) << "another node's field was cleared too";
    ASSERT_TRUE(j.ok("click finishBtn"));
    EXPECT_TRUE(j.waitFor([](const QJsonObject& s) { return !dialogShown(s, "CalibrationNoticeDialog"); }));

    // A short take to manage in the take library.
    ASSERT_TRUE(j.ok("tab actorModelTabs 0"));
    ASSERT_TRUE(j.calibrateCurrentActor()) << j.text("label_standardStatusTime").toStdString();
    ASSERT_TRUE(j.recordFor(1, 30000));
    ASSERT_TRUE(j.ok("trigger EndRecordAct"));
    ASSERT_TRUE(j.ok("tab actorModelTabs 1"));
    const QString library = "AnimationManager/treeWidget";
    ASSERT_TRUE(j.waitForWidget(
        library, [](const QJsonObject& w) { return w.value("rows").toArray().size() == 1; }, 30000));
    const QString recorded = j.rows(library)[0].toArray()[1].toString();
    const QString folder = j.run.runFolder() + "/ExportAnimation/";
    ASSERT_TRUE(QFile::exists(folder + recorded + ".RAW"));

    // "重命名": a name with other characters cannot be typed; a plain one renames the file.
    ASSERT_TRUE(j.ok("click-item " + library + " 0 1"));
    ASSERT_TRUE(j.ok("click renameBtn"));
    ASSERT_TRUE(
        j.waitForWidget("AnimationRename", [](const QJsonObject& w) { return w.value("visible").toBool(); }));
    EXPECT_EQ(j.text("_lineEdit"), recorded);
    ASSERT_TRUE(j.ok("type _lineEdit warm up/2"));
    EXPECT_EQ(j.text("_lineEdit"), "warmup2") << "the blank and the slash were refused";
    ASSERT_TRUE(j.ok("type _lineEdit warm_up_2"));
    ASSERT_TRUE(j.ok("click _confirm"));
    // The dialog lives only while it runs: closed, it is gone.
    ASSERT_TRUE(j.waitFor([](const QJsonObject& s) { return !dialogShown(s, "AnimationRename"); }));
    EXPECT_TRUE(j.waitForWidget(library, [](const QJsonObject& w) {
        return w.value("rows").toArray()[0].toArray()[1].toString() == "warm_up_2";
    }));
    EXPECT_TRUE(QFile::exists(folder + "warm_up_2.RAW"));
    EXPECT_FALSE(QFile::exists(folder + recorded + ".RAW"));

    // "删除": asked first; "No" keeps the take, "Yes" deletes it.
    ASSERT_TRUE(j.ok("click-item " + library + " 0 1"));
    ASSERT_TRUE(j.ok("click deleteFileBtn"));
    ASSERT_TRUE(j.waitFor([](const QJsonObject& s) { return s.contains("modal"); }));
    EXPECT_TRUE(j.state().value("modal").toObject().value("text").toString().contains("warm_up_2"));
    ASSERT_TRUE(j.ok("answer no"));
    ASSERT_TRUE(j.waitFor([](const QJsonObject& s) { return !s.contains("modal"); }));
    EXPECT_EQ(j.rows(library).size(), 1);
    EXPECT_TRUE(QFile::exists(folder + "warm_up_2.RAW"));
    ASSERT_TRUE(j.ok("click deleteFileBtn"));
    ASSERT_TRUE(j.waitFor([](const QJsonObject& s) { return s.contains("modal"); }));
    ASSERT_TRUE(j.ok("answer yes"));
    EXPECT_TRUE(
        j.waitForWidget(library, [](const QJsonObject& w) { return w.value("rows").toArray().isEmpty(); }));
    EXPECT_FALSE(QFile::exists(folder + "warm_up_2.RAW"));
    EXPECT_TRUE(j.finish()) << j.output().toStdString();
}

} // namespace
