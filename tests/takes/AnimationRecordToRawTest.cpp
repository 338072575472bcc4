// The take file writer: the exact little-endian layout, the end time, unique file names, syncs,
// and failures reported, with what a failed file keeps cut back to whole records and announced.
#include "AnimationRecordToRaw.h"

#include "ActorModelTestAccess.h"
#include "FaultyDisk.h"
#include "LogCapture.h"
#include "TakeBytes.h"
#include "TakeFileBuffer.h"
#include "TestCharacter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {

// Collects what the writer's signals carry; paths and seconds are filled together from one signal,
// so the same index in each belongs to the same announced file, and failed and reasons pair up the
// same way.
struct Announced {
    QStringList paths;
    QList<double> seconds;
    QStringList failed;
    QStringList reasons; // told with each failure as it happened
};


class TakeWriter : public ::testing::Test {
protected:
    // A fixed clock makes every file name start with the same stamp, so tests can spell out the
    // expected path; each connection only appends, so a test sees every announcement in the order
    // it was emitted.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        writer.folder = dir.filePath("ExportAnimation");
        writer.clock = [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); };
        QObject::connect(&writer, &AnimationRecordToRaw::sendAnimationName, [this](QString p, double s) {
            announced.paths << p;
            announced.seconds << s;
        });
        QObject::connect(&writer, &AnimationRecordToRaw::takeFileFailed, [this](QString p, QString r) {
            announced.failed << p;
            announced.reasons << r;
        });
        // Unlike takeFileFailed, which fires for each file as it fails, this signal hands over a
        // batch of failures belonging to one take.
        QObject::connect(&writer, &AnimationRecordToRaw::takeFilesFailed,
                         [this](QVector<TakeFileFailure> f) { failures += f; });
    }

    // Each call builds a separate actor; two actors given the same name would produce the same
    // file name.
    osg::ref_ptr<ActorModel> actor(const std::string& name) {
        osg::ref_ptr<ActorModel> a = new ActorModel(TestCharacter::build({false}).get());
        a->setName(name);
        return a;
    }

    // An unreadable file yields an empty string, which then fails the byte comparison instead of
    // aborting the test.
    static std::string fileBytes(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray all = f.readAll();
        return std::string(all.constData(), size_t(all.size()));
    }

    // Declared before the writer, so the writer is destroyed first and anything it still writes on
    // destruction lands in a folder that still exists.
    QTemporaryDir dir;
    AnimationRecordToRaw writer;
    Announced announced;
    QVector<TakeFileFailure> failures;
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
    // A record with an empty name returns true yet writes nothing; its time of 99 also leaves the
    // end time untouched.
    ASSERT_TRUE(writer.onWriteBoneDataToFile(take, a.get(), unnamed)) << "dropped, not a failure";
    ASSERT_TRUE(writer.onWriteBoneDataToFile(take, a.get(), late));
    ASSERT_TRUE(writer.finishTakeFiles(take));

    const QString path = dir.filePath("ExportAnimation") + "/20260304_050607_Actor1.RAW";
    ASSERT_EQ(announced.paths, QStringList{path});
    // The last record's time of 12.3456 is announced rounded to three decimals: 12.346.
    EXPECT_EQ(announced.seconds.value(0), 12.346);

    TakeBytes expected;
    for (int i = 0; i < 11; ++i)
        expected.int32(i).int32(int32_t(dims[i])); // truncated toward zero: 170, ..., 25, -7
    // The header is 11 pairs of int32 (index, truncated dimension), 88 bytes in all; then each
    // record in write order, then the trailer holding the end time.
    expected.record(hips).record(late).trailer(12.346);
    EXPECT_EQ(fileBytes(path), expected.bytes);
    // 88 header bytes, two 53-byte records and an 8-byte trailer give 202 bytes.
    EXPECT_EQ(expected.bytes.size(), size_t(88 + 53 + 53 + 8));
}

TEST_F(TakeWriter, EmptyTakeIsHeaderAndTrailerAndTheEndTimeStartsAfreshEachTake) {
    osg::ref_ptr<ActorModel> a = actor("Actor1");
    auto first = writer.beginTake();
    ASSERT_TRUE(writer.openTakeFile(a.get()));
    // This record's time of 5.0 becomes the first take's end time; the second take writes nothing
    // and announces 0.0.
    writer.onWriteBoneDataToFile(first, a.get(), takeRecord("Hips", 5.0, 2, 0));
    ASSERT_TRUE(writer.finishTakeFiles(first));
    const auto second = writer.beginTake();
    ASSERT_TRUE(writer.openTakeFile(a.get()));
    ASSERT_TRUE(writer.finishTakeFiles(second));
    ASSERT_EQ(announced.paths.size(), 2);
    EXPECT_EQ(announced.seconds, (QList<double>{5.0, 0.0}));
    // An empty take is only the 88-byte header plus the 8-byte trailer: 96 bytes.
    EXPECT_EQ(QFileInfo(announced.paths[1]).size(), 96);
    // Same actor, same second: the second take has a name of its own and the first is kept.
    EXPECT_NE(announced.paths[0], announced.paths[1]);
    // The same clock stamp and actor name would produce the same path, so the second file gets a
    // "_2" suffix before the extension.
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
    // Writing for an actor that has no file in the given take returns false.
    EXPECT_FALSE(writer.onWriteBoneDataToFile(second, b.get(), takeRecord("Hips", 0.5, 2, 4)))
        << "Actor2 has no file in the second take";
    ASSERT_TRUE(writer.finishTakeFiles(first));
    // Both actors of the first take are announced with the larger of their last times, 2.5, not
    // each with its own.
    ASSERT_EQ(announced.seconds, (QList<double>{2.5, 2.5}));
    ASSERT_TRUE(writer.finishTakeFiles(second));
    ASSERT_EQ(announced.paths.size(), 3);
    const TakeFileContents secondTake = readTakeFile(announced.paths[2]);
    ASSERT_EQ(secondTake.status, TakeFileContents::Complete);
    ASSERT_EQ(secondTake.records.size(), 1u);
    EXPECT_EQ(secondTake.records[0].values[0], 3.0);
    // The second take's end time comes only from its own record, 0.5, unaffected by the first
    // take's 2.5.
    EXPECT_EQ(secondTake.endTime, 0.5);
}

TEST_F(TakeWriter, FolderAndOpenFailuresAreReportedNotAnnounced) {
    osg::ref_ptr<ActorModel> a = actor("Actor1");
    // A plain file at the folder's path makes the folder impossible to create, so the failure
    // happens before any take file exists.
    QFile blocker(writer.folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)) << "a file where the folder should be";
    blocker.close();
    const auto take = writer.beginTake();
    EXPECT_FALSE(writer.openTakeFile(a.get()));
    EXPECT_FALSE(writer.onWriteBoneDataToFile(take, a.get(), takeRecord("Hips", 1.0, 2, 0)));
    EXPECT_FALSE(writer.finishTakeFiles(take));
    // A file that never opened is reported as failed and is never announced as a finished take.
    EXPECT_TRUE(announced.paths.isEmpty());
    EXPECT_EQ(announced.failed.size(), 1);
    ASSERT_EQ(failures.size(), 1) << "the failure is reported with the take";
    EXPECT_EQ(failures[0].path, announced.failed[0]);
    // A file where the folder should be: mkdir finds something of that name.
    EXPECT_EQ(failures[0].reason,
              QString::fromUtf8("无法创建文件夹 %1（%2）")
                  .arg(QDir::toNativeSeparators(writer.folder), QString::fromLocal8Bit(strerror(EEXIST))));
}

// The common reasons a disk refuses a take are told in the interface's language, any other in the
// system's words; the log keeps the system's words for every one.
TEST_F(TakeWriter, TheCommonSystemFailuresAreToldInChinese) {
    // The first five errors map to fixed interface messages; EIO has no mapping, so the text
    // expected for it is the system's own.
    const struct {
        int error;
        QString told;
    } cases[] = {
        {ENOSPC, QString::fromUtf8("磁盘空间不足")}, {EACCES, QString::fromUtf8("没有写入权限")},
        {EPERM, QString::fromUtf8("没有写入权限")},  {EROFS, QString::fromUtf8("文件系统是只读的")},
        {EDQUOT, QString::fromUtf8("超出磁盘配额")}, {EIO, QString::fromLocal8Bit(strerror(EIO))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(strerror(c.error));
        // Each case gets a fresh folder; reusing one would turn the fixed-clock file name into a
        // "_2" variant and carry over files from earlier cases.
        QTemporaryDir own;
        writer.folder = own.filePath("ExportAnimation");
        announced = {};
        failures.clear();
        FaultyDisk disk;
        disk.writeError = c.error;
        // The budget fits the header and one record, so the second of the three records hits the
        // injected error.
        disk.setBudget("_Actor1.RAW", 88 + 53);
        disk.install(writer);
        osg::ref_ptr<ActorModel> a = actor("Actor1");
        const auto take = writer.beginTake();
        ASSERT_TRUE(writer.openTakeFile(a.get()));
        LogCapture log;
        // Drops warnings logged before this point, so exactly one warning is expected, the one for
        // this failure.
        LogCapture::warnings.clear();
        for (int i = 0; i < 3; ++i)
            writer.onWriteBoneDataToFile(take, a.get(), takeRecord("Hips", i * 0.01, 2, i));
        EXPECT_FALSE(writer.finishTakeFiles(take));
        EXPECT_EQ(announced.reasons, QStringList{c.told});
        ASSERT_EQ(failures.size(), 1);
        EXPECT_EQ(failures[0].reason, c.told);
        // The log line carries the system's wording even when the reason reported to the user is a
        // fixed interface message.
        ASSERT_EQ(LogCapture::warnings.size(), 1);
        EXPECT_TRUE(LogCapture::warnings[0].contains(QString::fromLocal8Bit(strerror(c.error))))
            << LogCapture::warnings[0].toStdString();
    }
}

// A file size limit set on the process: the system itself refuses the bytes past 4 KiB.
TEST_F(TakeWriter, AFileTheSystemRefusesKeepsItsWholeRecordsAndIsAnnouncedWithTheirLength) {
    osg::ref_ptr<ActorModel> a = actor("Actor1");
    const auto take = writer.beginTake();
    ASSERT_TRUE(writer.openTakeFile(a.get()));
    // SIGXFSZ is ignored so that writing past the limit fails with EFBIG instead of ending the
    // process.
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
    // The limit and the signal handler are restored before any expectation runs, so later output
    // and tests are not capped at 4 KiB.
    setrlimit(RLIMIT_FSIZE, &previous);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_FALSE(sound);
    ASSERT_EQ(announced.failed.size(), 1);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].path, announced.failed[0]);
    EXPECT_EQ(failures[0].reason, QString::fromLocal8Bit(strerror(EFBIG)));
    // 4096 bytes hold the header and 75 whole records of 53 bytes; the 76th is cut away.
    constexpr int Kept = (4096 - 88) / 53;
    EXPECT_EQ(QFileInfo(announced.failed[0]).size(), 88 + Kept * 53);
    // Even though it failed, the file is announced, and its path matches the one reported as
    // failed.
    ASSERT_EQ(announced.paths, announced.failed) << "the take is in the library at once";
    // Its length is the time of the last whole record kept: 74 * 0.01 = 0.74 seconds.
    EXPECT_DOUBLE_EQ(announced.seconds[0], (Kept - 1) * 0.01);
    EXPECT_DOUBLE_EQ(failures[0].keptSeconds, (Kept - 1) * 0.01);
    const TakeFileContents contents = readTakeFile(announced.paths[0]);
    // The trailer is missing, so the reader marks the file unfinished rather than complete.
    EXPECT_EQ(contents.status, TakeFileContents::Unfinished) << qPrintable(contents.problem);
    ASSERT_EQ(contents.records.size(), size_t(Kept));
    for (int i = 0; i < Kept; ++i)
        ASSERT_TRUE(sameRecord(contents.records[size_t(i)], takeRecord("Hips", i * 0.01, 2, i))) << i;
}

// Where the disk gives out decides what a file keeps: only whole records, never a piece of one
// or of the trailer; a file that keeps no record is removed. The other actor's file is untouched.
TEST_F(TakeWriter, AFailingFileIsCutBackToItsLastWholeRecord) {
    constexpr int Records = 40, RecordBytes = 53;
    constexpr long AllRecords = 88 + Records * RecordBytes;
    struct Case {
        const char* what;
        long budget;
        bool syncFails;
        int kept; // whole records left; -1: the file is removed
        int error;
    };
    // The budget is the number of bytes the faulty disk accepts for Actor1's file; a budget below
    // 88 cannot hold the header, and 88 exactly holds a header and no records, so both cases
    // remove the file.
    const Case cases[] = {
        {"inside the header", 40, false, -1, ENOSPC},
        {"just after the header", 88, false, -1, ENOSPC},
        {"inside a record", 88 + 7 * RecordBytes + 20, false, 7, ENOSPC},
        {"at a record's end", 88 + 12 * RecordBytes, false, 12, ENOSPC},
        {"inside the trailer", AllRecords + 3, false, Records, ENOSPC},
        {"in the sync after the trailer", 1L << 30, true, Records, EIO},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir own;
        writer.folder = own.filePath("ExportAnimation");
        announced = {};
        failures.clear();
        FaultyDisk disk;
        disk.setBudget("_Actor1.RAW", c.budget);
        disk.syncFails = c.syncFails;
        disk.install(writer);
        osg::ref_ptr<ActorModel> a = actor("Actor1");
        osg::ref_ptr<ActorModel> b = actor("Actor2");
        const auto take = writer.beginTake();
        const bool opened = writer.openTakeFile(a.get());
        // Opening succeeds only when the whole 88-byte header fits into the budget.
        EXPECT_EQ(opened, c.budget >= 88);
        ASSERT_TRUE(writer.openTakeFile(b.get()));
        for (int i = 0; i < Records; ++i) {
            writer.onWriteBoneDataToFile(take, a.get(), takeRecord("Hips", 1.0 + i * 0.01, 2, i));
            writer.onWriteBoneDataToFile(take, b.get(), takeRecord("Head", 2.0 + i * 0.01, 2, i));
        }
        EXPECT_FALSE(writer.finishTakeFiles(take));
        const QString failed = own.filePath("ExportAnimation") + "/20260304_050607_Actor1.RAW";
        const QString sound = own.filePath("ExportAnimation") + "/20260304_050607_Actor2.RAW";
        ASSERT_EQ(failures.size(), 1);
        EXPECT_EQ(failures[0].path, failed);
        // ENOSPC maps to a fixed interface message; the EIO from the failing sync is reported in
        // the system's words.
        EXPECT_EQ(failures[0].reason, c.error == ENOSPC ? QString::fromUtf8("磁盘空间不足")
                                                        : QString::fromLocal8Bit(strerror(c.error)));
        EXPECT_EQ(announced.failed, QStringList{failed}) << "told once, when it happened";

        const TakeFileContents other = readTakeFile(sound);
        EXPECT_EQ(other.status, TakeFileContents::Complete);
        EXPECT_EQ(other.records.size(), size_t(Records));
        // Actor2's file ends with its own last time, 2.0 + 39 * 0.01 = 2.39, because the failed
        // file does not contribute an end time.
        EXPECT_DOUBLE_EQ(other.endTime, 2.39);
        if (c.kept < 0) {
            EXPECT_FALSE(QFileInfo::exists(failed));
            EXPECT_EQ(announced.paths, QStringList{sound});
            // A negative keptSeconds means no playable records survived.
            EXPECT_LT(failures[0].keptSeconds, 0.0);
            continue;
        }
        ++n;
        // A partial record and a partial trailer are both cut off: for the "inside a record" case
        // the size is 88 + 7 * 53 and the 20 extra bytes are gone.
        EXPECT_EQ(QFileInfo(failed).size(), 88 + c.kept * RecordBytes);
        const TakeFileContents cut = readTakeFile(failed);
        EXPECT_EQ(cut.status, TakeFileContents::Unfinished) << qPrintable(cut.problem);
        ASSERT_EQ(cut.records.size(), size_t(c.kept));
        for (int i = 0; i < c.kept; ++i)
            ASSERT_TRUE(sameRecord(cut.records[size_t(i)], takeRecord("Hips", 1.0 + i * 0.01, 2, i))) << i;
        // Announced with the length it can play (the sound file with the take's end).
        const double length = c.kept > 0 ? 1.0 + (c.kept - 1) * 0.01 : 0.0;
        ASSERT_TRUE(announced.paths.contains(failed));
        // For the case that keeps seven records this is 1.0 + 6 * 0.01 = 1.06.
        EXPECT_NEAR(announced.seconds[announced.paths.indexOf(failed)], length, 1e-9);
        EXPECT_NEAR(failures[0].keptSeconds, length, 1e-9);
        EXPECT_EQ(announced.seconds[announced.paths.indexOf(sound)], 2.39);
    }
    // Four cases keep a file: inside a record, at a record's end, inside the trailer, and in the
    // final sync.
    EXPECT_EQ(n, 4);
}

// A sync hands everything written so far to the disk first; the end of a take syncs each file once
// more, after its trailer; a flush alone never syncs, and a failed file is not synced again.
TEST_F(TakeWriter, SyncsCoverEveryRecordWrittenAndTheTrailer) {
    FaultyDisk disk;
    disk.install(writer);
    osg::ref_ptr<ActorModel> a = actor("Actor1");
    osg::ref_ptr<ActorModel> b = actor("Actor2");
    const auto take = writer.beginTake();
    ASSERT_TRUE(writer.openTakeFile(a.get()));
    ASSERT_TRUE(writer.openTakeFile(b.get()));
    for (int i = 0; i < 10; ++i)
        writer.onWriteBoneDataToFile(take, a.get(), takeRecord("Hips", i * 0.01, 2, i));
    ASSERT_TRUE(writer.flushTake(take));
    // Flushing writes through the writer's own buffering but never asks the disk to sync.
    EXPECT_FALSE(disk.anySync());
    ASSERT_TRUE(writer.syncTake(take));
    const std::string fileA = "20260304_050607_Actor1.RAW", fileB = "20260304_050607_Actor2.RAW";
    // A sync covers every record written so far: 88 + 10 * 53 bytes for Actor1, and only the
    // header for Actor2.
    EXPECT_EQ(disk.syncedSizes(fileA), (std::vector<qint64>{88 + 10 * 53}));
    EXPECT_EQ(disk.syncedSizes(fileB), (std::vector<qint64>{88}));
    for (int i = 10; i < 20; ++i)
        writer.onWriteBoneDataToFile(take, a.get(), takeRecord("Hips", i * 0.01, 2, i));
    // Actor2's file gives out at its next sync.
    disk.setBudget("_Actor2.RAW", 88);
    writer.onWriteBoneDataToFile(take, b.get(), takeRecord("Hips", 0.5, 2, 0));
    EXPECT_FALSE(writer.syncTake(take));
    EXPECT_EQ(disk.syncedSizes(fileA), (std::vector<qint64>{88 + 10 * 53, 88 + 20 * 53}));
    // Actor2's failed file is left out of this sync, so its list still holds the single earlier
    // size.
    EXPECT_EQ(disk.syncedSizes(fileB).size(), 1u) << "a file that failed to write is not synced";
    EXPECT_FALSE(writer.finishTakeFiles(take));
    // Finishing the take syncs once more after the 8-byte trailer; the failed Actor2 makes
    // finishTakeFiles return false, while Actor1's file still completes.
    EXPECT_EQ(disk.syncedSizes(fileA), (std::vector<qint64>{88 + 10 * 53, 88 + 20 * 53, 88 + 20 * 53 + 8}));
    EXPECT_EQ(readTakeFile(writer.folder + "/" + QString::fromStdString(fileA)).status,
              TakeFileContents::Complete);
}

// A take that never started (one file could not be made) leaves no file behind.
TEST_F(TakeWriter, ADiscardedTakeRemovesItsFilesAndReportsItsFailures) {
    FaultyDisk disk;
    // A budget of zero fails Actor2's header, so that file can never be opened.
    disk.setBudget("_Actor2.RAW", 0);
    disk.install(writer);
    osg::ref_ptr<ActorModel> a = actor("Actor1");
    osg::ref_ptr<ActorModel> b = actor("Actor2");
    const auto take = writer.beginTake();
    ASSERT_TRUE(writer.openTakeFile(a.get()));
    EXPECT_FALSE(writer.openTakeFile(b.get()));
    // Removes the file already opened for Actor1 as well, and reports the open failure with no
    // kept seconds.
    writer.discardTake(take);
    EXPECT_TRUE(QDir(writer.folder).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(announced.paths.isEmpty());
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].path.endsWith("_Actor2.RAW"));
    EXPECT_EQ(failures[0].reason, QString::fromUtf8("磁盘空间不足"));
    EXPECT_LT(failures[0].keptSeconds, 0.0);
    // After a discard the take id is no longer known, so finishing it fails.
    EXPECT_FALSE(writer.finishTakeFiles(take)) << "the take is gone";
}

TEST_F(TakeWriter, ActorNamesStayInsideTheFolder) {
    osg::ref_ptr<ActorModel> a = actor("../../escape");
    const auto take = writer.beginTake();
    ASSERT_TRUE(writer.openTakeFile(a.get()));
    ASSERT_TRUE(writer.finishTakeFiles(take));
    ASSERT_EQ(announced.paths.size(), 1);
    // Path separators and ".." in an actor name do not move the file out of the configured folder.
    EXPECT_EQ(QFileInfo(announced.paths[0]).absolutePath(), QFileInfo(writer.folder).absoluteFilePath());
}

TEST_F(TakeWriter, ATakeStillOpenAtDestructionIsKeptWithItsTrailer) {
    osg::ref_ptr<ActorModel> a = actor("Actor1");
    QString path;
    {
        // This writer keeps its default clock; only the folder is shared with the fixture's
        // writer.
        AnimationRecordToRaw other;
        other.folder = writer.folder;
        QObject::connect(&other, &AnimationRecordToRaw::sendAnimationName,
                         [&](QString p, double) { path = p; });
        const auto take = other.beginTake();
        ASSERT_TRUE(other.openTakeFile(a.get()));
        other.onWriteBoneDataToFile(take, a.get(), takeRecord("Hips", 3.25, 2, 0));
    }
    // The writer was destroyed at the closing brace above with its take still open; its
    // destruction announced the path and wrote the trailer, ending the file at 3.25.
    const TakeFileContents take = readTakeFile(path);
    EXPECT_EQ(take.status, TakeFileContents::Complete);
    EXPECT_EQ(take.records.size(), 1u);
    EXPECT_EQ(take.endTime, 3.25);
}

int main(int argc, char** argv) {
    // Constructed before any test runs, so every QObject and Qt text conversion in the tests has
    // an application object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
