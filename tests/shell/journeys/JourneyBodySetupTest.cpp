// Body setup: bone lengths loaded from a preset and applied to the actor; one node's stored
// magnetic field cleared from the magnetic calibration page.

#include "BoneLengthFile.h"
#include "Journey.h"

#include <QCoreApplication>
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
    ProgramOptions options;
    options.virtualSuit = true;
    options.virtualSuitSpec = "stored=3:5";
    Journey j("bodysetup", options);
    ASSERT_TRUE(j.start()) << j.output().toStdString();
    ASSERT_TRUE(j.waitFor([](const QJsonObject& s) {
        const QJsonArray a = s.value("actors").toArray();
        return a.size() == 1 && a[0].toObject().value("package").toInt() == 1;
    })) << j.output().toStdString();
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
        if (it.key() < loaded.size())
            EXPECT_NEAR(loaded[it.key()], it.value(), 0.006) << "row " << it.key();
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
    Journey::pause(300);
    const QImage after = j.grab("after-apply.png");
    EXPECT_GT(Journey::changedShare(before, after, view), 0.001) << "the actor looks as before";

    // The magnetic calibration page of "节点校准": nodes 3 and 5 hold a stored field.
    ASSERT_TRUE(j.ok("trigger nodeCalibrationAction"));
    ASSERT_TRUE(
        j.waitFor([](const QJsonObject& s) { return dialogShown(s, "CalibrationNoticeDialog"); }, 5000));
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
        20000))
        << QJsonDocument(j.widget("nodeCalibrationTable")).toJson().toStdString();
    // Clearing node 3 from its cell's menu clears that node only.
    ASSERT_TRUE(j.ok("menu nodeCalibrationTable 0 3 clearNodeAction"));
    EXPECT_TRUE(j.waitForWidget(
        "nodeCalibrationTable",
        [](const QJsonObject& w) {
            return w.value("rows").toArray()[0].toArray()[3].toString() == QString::fromUtf8("×");
        },
        10000));
    Journey::pause(1500);
    EXPECT_EQ(cell(5), QString::fromUtf8("√")) << "another node's field was cleared too";
    ASSERT_TRUE(j.ok("click finishBtn"));
    EXPECT_TRUE(
        j.waitFor([](const QJsonObject& s) { return !dialogShown(s, "CalibrationNoticeDialog"); }, 5000));
    EXPECT_TRUE(j.finish()) << j.output().toStdString();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
