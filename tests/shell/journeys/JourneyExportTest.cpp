// Export: the replayed take written as BVH and as FBX, whole and for the range marked on the time
// line; OpenSceneGraph's BVH reader and Assimp load the files with the skeleton's joints and the
// frames the range and rate give. The program is closed while one more export runs.

#include "Journey.h"
#include "TakeFileBuffer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <osg/NodeVisitor>
#include <osgAnimation/BasicAnimationManager>
#include <osgAnimation/Bone>
#include <osgDB/ReadFile>

#include <cmath>
#include <set>

namespace {

// The joints of our BVH skeleton (ROOT and JOINT names).
const QStringList BvhJoints{"Hips",         "Spine",       "Spine3",    "Head",          "LeftShoulder",
                            "LeftArm",      "LeftForeArm", "LeftHand",  "RightShoulder", "RightArm",
                            "RightForeArm", "RightHand",   "LeftUpLeg", "LeftLeg",       "LeftFoot",
                            "RightUpLeg",   "RightLeg",    "RightFoot"};

// What OpenSceneGraph's BVH reader makes of a file: its bones and, per animation channel, the
// number of key frames.
struct BvhScene {
    bool loaded = false;
    QStringList bones;
    std::set<size_t> keyCounts;
};

struct BvhVisitor : osg::NodeVisitor {
    BvhScene* scene;
    explicit BvhVisitor(BvhScene* s) : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), scene(s) {}
    void apply(osg::Node& node) override {
        if (dynamic_cast<osgAnimation::Bone*>(&node))
            scene->bones << QString::fromStdString(node.getName());
        if (auto* manager = dynamic_cast<osgAnimation::BasicAnimationManager*>(node.getUpdateCallback()))
            for (const auto& animation : manager->getAnimationList())
                for (const auto& channel : animation->getChannels())
                    scene->keyCounts.insert(channel->getSampler()->getKeyframeContainer()->size());
        traverse(node);
    }
};

BvhScene readBvh(const QString& path) {
    BvhScene scene;
    osg::ref_ptr<osg::Node> node = osgDB::readRefNodeFile(QFile::encodeName(path).toStdString());
    if (!node)
        return scene;
    scene.loaded = true;
    BvhVisitor visitor(&scene);
    node->accept(visitor);
    return scene;
}

// The "Frames:" line of a BVH file.
int bvhFrames(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("\\nFrames:\\s*(\\d+)")).match(QString::fromLatin1(file.readAll()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString runAssimp(const QStringList& arguments) {
    QProcess assimp;
    assimp.setProcessChannelMode(QProcess::MergedChannels);
    assimp.start(QStringLiteral("assimp"), arguments);
    if (!assimp.waitForFinished(120000))
        return QString();
    return QString::fromUtf8(assimp.readAll());
}

// The number after "<label>:" in `assimp info`'s summary.
int infoCount(const QString& info, const QString& label) {
    const QRegularExpressionMatch m =
        QRegularExpression(QRegularExpression::escape(label) + ":\\s*(\\d+)").match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Assimp's XML dump of an FBX file: the key counts of its rotation keys, one per animated node.
std::set<int> assimpRotationKeyCounts(const QString& fbx, const QString& xml) {
    runAssimp({"export", fbx, xml, "-fassxml"});
    std::set<int> counts;
    QFile file(xml);
    if (!file.open(QIODevice::ReadOnly))
        return counts;
    const QString text = QString::fromUtf8(file.readAll());
    QRegularExpressionMatchIterator it =
        QRegularExpression("<RotationKeyList num=\"(\\d+)\"").globalMatch(text);
    while (it.hasNext())
        counts.insert(it.next().captured(1).toInt());
    return counts;
}

// Frames an export of [start, end] seconds at the given rate writes.
int exportedFrames(double start, double end, int rate) {
    return int((end - start) / (1.0 / rate)) + 1;
}

// An export as the user makes it: the menu action opens the export dialog, a name, a format and a
// rate are chosen, "导出" pressed; the dialog closes when the file is written.
bool exportTake(Journey& j, const QString& action, const QString& name, const QString& type,
                const QString& rate) {
    if (!j.ok("trigger " + action))
        return false;
    if (!j.waitFor([](const QJsonObject& s) { return dialogShown(s, "ExportFileDialog"); }))
        return false;
    if (!j.ok("type newNameEdit " + name) || !j.ok("choose typeBox " + type) ||
        !j.ok("choose rateBox " + rate))
        return false;
    if (!j.ok("click exportBtn"))
        return false;
    return j.waitFor([](const QJsonObject& s) { return !dialogShown(s, "ExportFileDialog"); }, 120000);
}

TEST(ExportJourney, TheReplayedTakeExportsAsBvhAndFbxWholeAndForTheMarkedRange) {
    const ProgramOptions options = virtualSuitOptions("wearer=1");
    Journey j("export", options);
    ASSERT_TRUE(j.startWithOneActor(1)) << j.output().toStdString();
    ASSERT_TRUE(j.calibrateCurrentActor()) << j.text("label_standardStatusTime").toStdString();
    ASSERT_TRUE(j.recordFor(3, 30000));
    ASSERT_TRUE(j.ok("trigger EndRecordAct"));

    // The take library lists the take; it is opened for replay.
    ASSERT_TRUE(j.ok("tab actorModelTabs 1"));
    ASSERT_TRUE(j.waitForWidget(
        "AnimationManager/treeWidget",
        [](const QJsonObject& w) { return w.value("rows").toArray().size() == 1; }, 30000));
    const QJsonArray row = j.rows("AnimationManager/treeWidget")[0].toArray();
    const double duration = row[2].toString().toDouble();
    ASSERT_GE(duration, 3.0);
    ASSERT_TRUE(j.ok("click-item AnimationManager/treeWidget 0 1"));
    ASSERT_TRUE(j.ok("click openFileBtn"));
    ASSERT_TRUE(j.waitFor(
        [](const QJsonObject& s) { return findAction(s, "action_Export").value("enabled").toBool(); }, 30000))
        << "the export actions wait for a take in the play list";
    const QString folder = j.run.runFolder() + "/ExportAnimation/";

    // The whole take, as BVH and as FBX, at 30 frames per second.
    ASSERT_TRUE(exportTake(j, "action_Export", "whole_bvh", "bvh", "30"))
        << j.text("progressBar").toStdString();
    ASSERT_TRUE(exportTake(j, "action_Export", "whole_fbx", "FBX binary (*.fbx)", "30"))
        << j.text("progressBar").toStdString();
    const int wholeFrames = exportedFrames(0.0, duration, 30);
    {
        SCOPED_TRACE("whole BVH");
        EXPECT_EQ(bvhFrames(folder + "whole_bvh.bvh"), wholeFrames);
        const BvhScene scene = readBvh(folder + "whole_bvh.bvh");
        ASSERT_TRUE(scene.loaded);
        for (const QString& joint : BvhJoints)
            EXPECT_TRUE(scene.bones.contains(joint)) << joint.toStdString();
        EXPECT_EQ(scene.keyCounts, std::set<size_t>{size_t(wholeFrames)});
    }
    {
        SCOPED_TRACE("whole FBX");
        const QString info = runAssimp({"info", folder + "whole_fbx.fbx"});
        EXPECT_EQ(infoCount(info, "Animations"), 1) << info.toStdString();
        for (const QString& joint : BvhJoints)
            EXPECT_TRUE(info.contains(joint)) << joint.toStdString();
        const std::set<int> keys =
            assimpRotationKeyCounts(folder + "whole_fbx.fbx", j.run.runFolder() + "/whole_fbx.xml");
        ASSERT_FALSE(keys.empty());
        EXPECT_EQ(*keys.rbegin(), wholeFrames);
    }

    // A range marked on the time line (frames 30 to 120 at the time line's 60 frames per second).
    ASSERT_EQ(j.text("_comkeyFrameCom"), "60fps");
    ASSERT_TRUE(j.ok("double-click leftLabel") && j.ok("type leftEdit 30") && j.ok("key leftEdit Return"));
    ASSERT_TRUE(j.ok("double-click rightLabel") && j.ok("type rightEdit 120") &&
                j.ok("key rightEdit Return"));
    ASSERT_TRUE(exportTake(j, "action_ExportTime", "range_bvh", "bvh", "60"));
    ASSERT_TRUE(exportTake(j, "action_ExportTime", "range_fbx", "FBX binary (*.fbx)", "60"));
    const int rangeFrames = exportedFrames(30.0 / 60, 120.0 / 60, 60);
    {
        SCOPED_TRACE("range BVH");
        EXPECT_EQ(bvhFrames(folder + "range_bvh.bvh"), rangeFrames);
        const BvhScene scene = readBvh(folder + "range_bvh.bvh");
        ASSERT_TRUE(scene.loaded);
        EXPECT_EQ(scene.keyCounts, std::set<size_t>{size_t(rangeFrames)});
    }
    {
        SCOPED_TRACE("range FBX");
        const std::set<int> keys =
            assimpRotationKeyCounts(folder + "range_fbx.fbx", j.run.runFolder() + "/range_fbx.xml");
        ASSERT_FALSE(keys.empty());
        EXPECT_EQ(*keys.rbegin(), rangeFrames);
    }

    // One more export, of the whole take at 120 frames per second, and the window closed while it
    // runs: the process ends cleanly and the take is kept whole.
    ASSERT_TRUE(j.ok("trigger action_Export"));
    ASSERT_TRUE(j.waitFor([](const QJsonObject& s) { return dialogShown(s, "ExportFileDialog"); }));
    ASSERT_TRUE(j.ok("type newNameEdit closing") && j.ok("choose typeBox FBX binary (*.fbx)") &&
                j.ok("choose rateBox 120"));
    ASSERT_TRUE(j.ok("click exportBtn"));
    EXPECT_TRUE(j.finish()) << j.output().toStdString();
    // The export either finished, whole, or left no file: never a cut-off file.
    if (QFile::exists(folder + "closing.fbx")) {
        const std::set<int> keys =
            assimpRotationKeyCounts(folder + "closing.fbx", j.run.runFolder() + "/closing.xml");
        ASSERT_FALSE(keys.empty()) << "a cut-off FBX file was left";
        EXPECT_EQ(*keys.rbegin(), exportedFrames(0.0, duration, 120));
    }
    const QStringList takes = QDir(folder).entryList({"*.RAW"}, QDir::Files);
    ASSERT_EQ(takes.size(), 1);
    EXPECT_EQ(readTakeFile(folder + takes[0]).status, TakeFileContents::Complete);
}

} // namespace
