// The take file writer: the exact little-endian layout, the end time, unique file names, and
// failures reported instead of announced as takes.
#include "AnimationRecordToRaw.h"

#include "ActorModelTestAccess.h"
#include "TakeBytes.h"
#include "TakeFileBuffer.h"
#include "TestCharacter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

struct Announced {
    QStringList paths;
    QList<double> seconds;
    QStringList failed;
};

class TakeWriter : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        writer.folder = dir.filePath("ExportAnimation");
        writer.clock = [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); };
        QObject::connect(&writer, &AnimationRecordToRaw::sendAnimationName, [this](QString p, double s) {
            announced.paths << p;
            announced.seconds << s;
        });
        QObject::connect(&writer, &AnimationRecordToRaw::takeFileFailed,
                         [this](QString p, QString) { announced.failed << p; });
    }

    osg::ref_ptr<ActorModel> actor(const std::string& name) {
        osg::ref_ptr<ActorModel> a = new ActorModel(TestCharacter::build({false}).get());
        a->setName(name);
        return a;
    }

    static std::string fileBytes(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray all = f.readAll();
        return std::string(all.constData(), size_t(all.size()));
    }

    QTemporaryDir dir;
    AnimationRecordToRaw writer;
    Announced announced;
};

} // namespace

TEST_F(TakeWriter, WritesTheExactLayout) {
    osg::ref_ptr<ActorModel> a = actor("Actor1");
    const double dims[11] = {170.9, 38.2, 30, 25, 18, 30, 80, 45, 42, 25.7, -7.9};
    for (int i = 0; i < 11; ++i)
        ActorModelTestAccess::setBodyDimension(*a, i, dims[i]);
    const auto take = writer.beginTake();
    ASSERT_TRUE(writer.openTakeFile(a.get()));
    const KeyFrameData hips = takeRecord("Hips", 0.0, KeyFrameData::Position, 0.1, 0.2, 0.95);
    const KeyFrameData late = takeRecord("Head", 12.3456, KeyFrameData::Rotation, 0, 0, 0.6, 0.8);
    KeyFrameData unnamed = hips;
    unnamed.name.clear();
    unnamed.time = 99.0;
    ASSERT_TRUE(writer.onWriteBoneDataToFile(take, a.get(), hips));
    ASSERT_TRUE(writer.onWriteBoneDataToFile(take, a.get(), unnamed)) << "dropped, not a failure";
    ASSERT_TRUE(writer.onWriteBoneDataToFile(take, a.get(), late));
    ASSERT_TRUE(writer.finishTakeFiles(take));

    const QString path = dir.filePath("ExportAnimation") + "/20260304_050607_Actor1.RAW";
    ASSERT_EQ(announced.paths, QStringList{path});
    EXPECT_EQ(announced.seconds.value(0), 12.346);

    TakeBytes expected;
    for (int i = 0; i < 11; ++i)
        expected.int32(i).int32(int32_t(dims[i])); // truncated toward zero: 170, ..., 25, -7
    expected.record(hips).record(late).trailer(12.346);
    EXPECT_EQ(fileBytes(path), expected.bytes);
    EXPECT_EQ(expected.bytes.size(), size_t(88 + 53 + 53 + 8));
}

TEST_F(TakeWriter, EmptyTakeIsHeaderAndTrailerAndTheEndTimeStartsAfreshEachTake) {
    osg::ref_ptr<ActorModel> a = actor("Actor1");
    auto first = writer.beginTake();
    ASSERT_TRUE(writer.openTakeFile(a.get()));
    writer.onWriteBoneDataToFile(first, a.get(), takeRecord("Hips", 5.0, 2, 0));
    ASSERT_TRUE(writer.finishTakeFiles(first));
    const auto second = writer.beginTake();
    ASSERT_TRUE(writer.openTakeFile(a.get()));
    ASSERT_TRUE(writer.finishTakeFiles(second));
    ASSERT_EQ(announced.paths.size(), 2);
    EXPECT_EQ(announced.seconds, (QList<double>{5.0, 0.0}));
    EXPECT_EQ(QFileInfo(announced.paths[1]).size(), 96);
    // Same actor, same second: the second take has a name of its own and the first is kept.
    EXPECT_NE(announced.paths[0], announced.paths[1]);
    EXPECT_TRUE(announced.paths[1].endsWith("_Actor1_2.RAW"));
    EXPECT_EQ(readTakeFile(announced.paths[0]).records.size(), 1u);
}

TEST_F(TakeWriter, ActorsOfOneTakeShareTheEndTimeAndTakesNeverMix) {
    osg::ref_ptr<ActorModel> a = actor("Actor1");
    osg::ref_ptr<ActorModel> b = actor("Actor2");
    const auto first = writer.beginTake();
    ASSERT_TRUE(writer.openTakeFile(a.get()));
    ASSERT_TRUE(writer.openTakeFile(b.get()));
    // The next take opens while the first is still written, as after a quick stop and start.
    const auto second = writer.beginTake();
    ASSERT_TRUE(writer.openTakeFile(a.get()));
    writer.onWriteBoneDataToFile(first, a.get(), takeRecord("Hips", 1.0, 2, 1));
    writer.onWriteBoneDataToFile(first, b.get(), takeRecord("Hips", 2.5, 2, 2));
    writer.onWriteBoneDataToFile(second, a.get(), takeRecord("Hips", 0.5, 2, 3));
    EXPECT_FALSE(writer.onWriteBoneDataToFile(second, b.get(), takeRecord("Hips", 0.5, 2, 4)))
        << "Actor2 has no file in the second take";
    ASSERT_TRUE(writer.finishTakeFiles(first));
    ASSERT_EQ(announced.seconds, (QList<double>{2.5, 2.5}));
    ASSERT_TRUE(writer.finishTakeFiles(second));
    ASSERT_EQ(announced.paths.size(), 3);
    const TakeFileContents secondTake = readTakeFile(announced.paths[2]);
    ASSERT_EQ(secondTake.status, TakeFileContents::Complete);
    ASSERT_EQ(secondTake.records.size(), 1u);
    EXPECT_EQ(secondTake.records[0].values[0], 3.0);
    EXPECT_EQ(secondTake.endTime, 0.5);
}

TEST_F(TakeWriter, FolderAndOpenFailuresAreReportedNotAnnounced) {
    osg::ref_ptr<ActorModel> a = actor("Actor1");
    QFile blocker(writer.folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)) << "a file where the folder should be";
    blocker.close();
    const auto take = writer.beginTake();
    EXPECT_FALSE(writer.openTakeFile(a.get()));
    EXPECT_FALSE(writer.onWriteBoneDataToFile(take, a.get(), takeRecord("Hips", 1.0, 2, 0)));
    EXPECT_FALSE(writer.finishTakeFiles(take));
    EXPECT_TRUE(announced.paths.isEmpty());
    EXPECT_EQ(announced.failed.size(), 1);
}

TEST_F(TakeWriter, AWriteFailureIsReportedAndTheTakeNotAnnounced) {
    osg::ref_ptr<ActorModel> a = actor("Actor1");
    const auto take = writer.beginTake();
    ASSERT_TRUE(writer.openTakeFile(a.get()));
    // The disk is full after 4 KiB.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old {};
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit small = previous;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    for (int i = 0; i < 200; ++i)
        writer.onWriteBoneDataToFile(take, a.get(), takeRecord("Hips", i * 0.01, 2, i));
    const bool sound = writer.finishTakeFiles(take);
    setrlimit(RLIMIT_FSIZE, &previous);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_FALSE(sound);
    EXPECT_TRUE(announced.paths.isEmpty());
    EXPECT_EQ(announced.failed.size(), 1);
}

TEST_F(TakeWriter, ActorNamesStayInsideTheFolder) {
    osg::ref_ptr<ActorModel> a = actor("../../escape");
    const auto take = writer.beginTake();
    ASSERT_TRUE(writer.openTakeFile(a.get()));
    ASSERT_TRUE(writer.finishTakeFiles(take));
    ASSERT_EQ(announced.paths.size(), 1);
    EXPECT_EQ(QFileInfo(announced.paths[0]).absolutePath(), QFileInfo(writer.folder).absoluteFilePath());
}

TEST_F(TakeWriter, ATakeStillOpenAtDestructionIsKeptWithItsTrailer) {
    osg::ref_ptr<ActorModel> a = actor("Actor1");
    QString path;
    {
        AnimationRecordToRaw other;
        other.folder = writer.folder;
        QObject::connect(&other, &AnimationRecordToRaw::sendAnimationName,
                         [&](QString p, double) { path = p; });
        const auto take = other.beginTake();
        ASSERT_TRUE(other.openTakeFile(a.get()));
        other.onWriteBoneDataToFile(take, a.get(), takeRecord("Hips", 3.25, 2, 0));
    }
    const TakeFileContents take = readTakeFile(path);
    EXPECT_EQ(take.status, TakeFileContents::Complete);
    EXPECT_EQ(take.records.size(), 1u);
    EXPECT_EQ(take.endTime, 3.25);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
