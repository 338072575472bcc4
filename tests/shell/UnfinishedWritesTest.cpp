// What writes killed in the middle leave behind, and the next start of the program: in every folder
// the start sweeps (the program's own list), the hidden temporary file of a killed write goes and
// everything beside it stays; and the program killed while 确定 of its options wrote config.ini
// leaves nothing that the next start does not remove.

#include "UnfinishedWrites.h"
#include "ChildWriter.h"
#include "ProgramRun.h"
#include "ReplacingFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>

namespace {

bool started(const QJsonObject& s) {
    return s.value("visible").toBool() && s.value("actors").toArray().size() == 1;
}

QStringList entries(const QString& folder) {
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// The run folder's folder of that relative path, made a folder of the run folder's own where the
// run folder links it from the sources (Resources/...): each linked folder along the path becomes
// a real folder whose entries link to the linked one's. Empty when it could not be made.
QString ownFolder(const QString& runFolder, const QString& relative) {
    QString at = QDir(runFolder).absolutePath();
    for (const QString& part : QDir::cleanPath(relative).split('/', Qt::SkipEmptyParts)) {
        if (part == ".")
            continue;
        const QString next = at + '/' + part;
        const QFileInfo info(next);
        if (info.isSymLink()) {
            const QString linked = info.symLinkTarget();
            if (!QFile::remove(next) || !QDir().mkdir(next))
                return QString();
            for (const QString& entry : entries(linked))
                QFile::link(linked + '/' + entry, next + '/' + entry);
        } else if (!info.exists() && !QDir().mkdir(next)) {
            return QString();
        }
        at = next;
    }
    // Nothing the test writes may reach the sources.
    if (!QFileInfo(at).canonicalFilePath().startsWith(QFileInfo(runFolder).canonicalFilePath()))
        return QString();
    return at;
}

} // namespace

// Every folder the start sweeps holds what a writer killed with SIGKILL left, beside an old file it
// was replacing and files of neighbouring names and forms; the start removes exactly the killed
// writes' files, says so in its log, and leaves the rest as it was.
TEST(UnfinishedWrites, TheStartRemovesWhatAKilledWriteLeftInEveryFolderItSweeps) {
    ProgramRun run("sweep", {});
    const QStringList folders = unfinishedWriteFolders();
    ASSERT_FALSE(folders.isEmpty());
    const QByteArray old = "the old file, which must survive\n";
    struct Planted {
        QString folder, stale;
        QStringList before;
    };
    QVector<Planted> planted;
    for (const QString& relative : folders) {
        SCOPED_TRACE(relative.toStdString());
        const QString folder = ownFolder(run.runFolder(), relative);
        ASSERT_FALSE(folder.isEmpty()) << "cannot make " << relative.toStdString() << " in the run folder";
        for (const QString& name :
             {QStringLiteral("keepme.bvh"), QStringLiteral(".keepme.bvh.notes"),
              QStringLiteral(".keepme.bvh.386fcd"), QStringLiteral("keepme.bvh.386fcd.bwpart")}) {
            QFile file(folder + '/' + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
        }
        ChildWriter killed(QFile::encodeName(folder + "/keepme.bvh").toStdString());
        ASSERT_TRUE(killed.killOutright());
        const QString stale = QFile::decodeName(QByteArray::fromStdString(killed.temporary()));
        ASSERT_TRUE(QFileInfo::exists(stale));
        QStringList before = entries(folder);
        before.removeAll(QFileInfo(stale).fileName());
        planted.append({folder, stale, before});
    }

    ASSERT_TRUE(run.start()) << run.output().toStdString();
    ASSERT_TRUE(run.waitForState(started)) << run.output().toStdString();
    for (const Planted& p : planted) {
        SCOPED_TRACE(p.folder.toStdString());
        EXPECT_FALSE(QFileInfo::exists(p.stale)) << "still there after the start: " << p.stale.toStdString();
        EXPECT_TRUE(run.output().contains(QFileInfo(p.stale).fileName()))
            << "the log does not name what was removed: " << run.output().toStdString();
        const QStringList after = entries(p.folder);
        for (const QString& name : p.before)
            EXPECT_TRUE(after.contains(name)) << "removed by the start: " << name.toStdString();
        EXPECT_EQ(readAll(p.folder + "/keepme.bvh"), old) << "the old file changed";
    }
    ASSERT_TRUE(run.closeAndWait()) << run.output().toStdString();
    EXPECT_EQ(run.process().exitCode(), 0);
}

// 确定 of the options dialog (F9) writes config.ini; the program is killed outright while the bytes
// are on the disk and not yet in place (its rename stalled). config.ini is as it was, and after the
// next start the run folder holds what it held before the write: no temporary file, no lock file.
TEST(UnfinishedWrites, AProgramKilledWhileItWritesItsOptionsLeavesNothingAfterTheNextStart) {
    const QString marker = QDir::current().absoluteFilePath("stalled-config-write");
    ProgramOptions stalled;
    stalled.environment = QStringList{"LD_PRELOAD=" + qEnvironmentVariable("BW_BINARY_DIR") +
                                          "/stalledconfig/libbwstalledconfig.so",
                                      "BW_STALL_MARKER=" + marker};
    ProgramRun killed("options", stalled);
    const QString folder = killed.runFolder();
    ASSERT_TRUE(killed.start()) << killed.output().toStdString();
    ASSERT_TRUE(killed.waitForState(started)) << killed.output().toStdString();
    const QByteArray config = readAll(folder + "/config.ini");
    const QStringList before = entries(folder);

    ASSERT_TRUE(killed.command("key - F9").value("ok").toBool());
    ASSERT_TRUE(killed.waitForState([](const QJsonObject& s) {
        return s.value("dialogs").toArray().contains("ConfigureDialog");
    })) << killed.output().toStdString();
    ASSERT_TRUE(killed.command("click confirmBtn").value("ok").toBool());
    for (int i = 0; i < 200 && !QFileInfo::exists(marker); ++i)
        QThread::msleep(50);
    ASSERT_TRUE(QFileInfo::exists(marker)) << "the program did not come to write config.ini\n"
                                           << killed.output().toStdString();
    const QString writing = QString::fromLocal8Bit(readAll(marker));
    killed.process().kill();
    ASSERT_TRUE(killed.waitForEnd(10000)) << killed.output().toStdString();
    EXPECT_TRUE(QFileInfo::exists(writing))
        << "the killed write left nothing to remove: " << writing.toStdString();
    EXPECT_EQ(readAll(folder + "/config.ini"), config) << "config.ini changed";

    ProgramOptions again;
    again.freshFolder = false;
    ProgramRun next("options", again, killed.runtimeFolder());
    ASSERT_TRUE(next.start()) << next.output().toStdString();
    ASSERT_TRUE(next.waitForState(started)) << next.output().toStdString();
    EXPECT_EQ(entries(folder).join(' ').toStdString(), before.join(' ').toStdString())
        << "the run folder after the next start, and what it held before the write";
    EXPECT_EQ(readAll(folder + "/config.ini"), config) << "config.ini changed";
    ASSERT_TRUE(next.closeAndWait()) << next.output().toStdString();
    EXPECT_EQ(next.process().exitCode(), 0);
}
