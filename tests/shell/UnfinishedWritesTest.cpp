// What writes killed in the middle leave behind, and the next start of the program: in every folder
// the start sweeps (the program's own list), the hidden temporary file of a killed write goes and
// everything beside it stays; the program killed while 确定 of its options wrote config.ini
// leaves nothing that the next start does not remove; and a lock of config.ini that QLockFile
// holds stale goes at the start, while one it holds live stays, and 确定 saves beside either.

#include "UnfinishedWrites.h"
#include "ChildWriter.h"
#include "ProgramRun.h"
#include "ReplacingFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLockFile>
#include <QSet>
#include <QSettings>
#include <QSysInfo>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <functional>
#include <memory>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The lock QLockFile leaves when its process is killed while it holds it (a QSettings write of
// config.ini killed in the middle): made by a child process that is then killed outright.
bool lockOfAKilledProcess(const QString& path) {
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0) {
        QLockFile lock(path);
        if (lock.tryLock(0) && ::write(fds[1], "l", 1) == 1)
            for (;;)
                ::pause();
        ::_exit(1);
    }
    ::close(fds[1]);
    char said = 0;
    const bool locked = child > 0 && ::read(fds[0], &said, 1) == 1;
    ::close(fds[0]);
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return locked && QFileInfo::exists(path);
}

// The file with that text, last modified `age` seconds ago.
bool madeAged(const QString& path, const QByteArray& text, int age) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();
    const timeval then[2] = {{::time(nullptr) - age, 0}, {::time(nullptr) - age, 0}};
    return ::utimes(QFile::encodeName(path).constData(), then) == 0;
}

// A lock in QLockFile's own text (pid, program, host, machine, boot; taken from a lock this process
// makes), with some of its lines changed, last modified `age` seconds ago.
bool lockWith(const QString& path, const QMap<int, QByteArray>& changed, int age) {
    const QString scratch = path + ".probe";
    QByteArray text;
    {
        QLockFile probe(scratch);
        if (!probe.tryLock(0))
            return false;
        QFile file(scratch);
        if (file.open(QIODevice::ReadOnly))
            text = file.readAll();
        probe.unlock();
    }
    QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 5)
        return false;
    for (auto c = changed.begin(); c != changed.end(); ++c)
        lines[c.key()] = c.value();
    return madeAged(path, lines.join('\n'), age);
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

// A config.ini.lock in the run folder, as each way it comes to be left: QLockFile's stale ones go at
// the start of the program and its log names each; a live one stays and nothing claims it removed.
// Either way 确定 of the options (opened from the menu, a key of the first menu changed) writes
// config.ini beside it.
TEST(UnfinishedWrites, TheStartRemovesAStaleLockOfItsOptionsAndSavingIsNotBlocked) {
    std::unique_ptr<QLockFile> held; // the live holder's lock, this process's
    const QByteArray otherHost = "another-" + QSysInfo::machineHostName().toUtf8();
    const struct {
        const char* what;
        std::function<bool(const QString& lock)> plant;
        bool stale;
    } cases[] = {
        {"left by a writer killed while it held it", lockOfAKilledProcess, true},
        {"left by a remover killed while it removed a killed writer's lock (its .rmlock with it)",
         [](const QString& lock) {
             return lockOfAKilledProcess(lock) && lockOfAKilledProcess(lock + ".rmlock");
         },
         true},
        {"of a process alive now, written before this boot",
         [](const QString& lock) {
             return lockWith(lock, {{4, "a-boot-before-this-one"}}, 3600);
         },
         true},
        {"of another machine, an hour old",
         [&](const QString& lock) {
             return lockWith(lock, {{2, otherHost}, {3, "another-machine"}}, 3600);
         },
         true},
        {"of a writer killed before it wrote who holds it (empty), a minute old",
         [](const QString& lock) { return madeAged(lock, QByteArray(), 60); }, true},
        {"held now by a live process here",
         [&](const QString& lock) {
             held = std::make_unique<QLockFile>(lock);
             return held->tryLock(0);
         },
         false},
        {"of another machine, written just now",
         [&](const QString& lock) {
             return lockWith(lock, {{2, otherHost}, {3, "another-machine"}}, 0);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRun run("lock", {});
        const QString folder = QFileInfo(run.runFolder()).canonicalFilePath();
        const QString lock = folder + "/config.ini.lock";
        ASSERT_TRUE(c.plant(lock)) << "cannot leave the lock";
        QStringList planted = {lock};
        if (QFileInfo::exists(lock + ".rmlock"))
            planted << lock + ".rmlock";
        QStringList before = entries(folder);

        ASSERT_TRUE(run.start()) << run.output().toStdString();
        ASSERT_TRUE(run.waitForState(started)) << run.output().toStdString();
        for (const QString& file : planted) {
            const QString told = "removed " + file + ",";
            if (c.stale) {
                EXPECT_FALSE(QFileInfo::exists(file))
                    << "still there after the start: " << file.toStdString();
                EXPECT_TRUE(run.output().contains(told))
                    << "the log does not name it: " << run.output().toStdString();
                before.removeAll(QFileInfo(file).fileName());
            } else {
                EXPECT_TRUE(QFileInfo::exists(file)) << "a live lock was removed: " << file.toStdString();
                EXPECT_FALSE(run.output().contains(told)) << run.output().toStdString();
            }
        }
        const QStringList after = entries(folder);
        for (const QString& name : before)
            EXPECT_TRUE(after.contains(name)) << "removed by the start: " << name.toStdString();

        // The options from the menu: the first menu's first command gets Ctrl+K, and 确定.
        ASSERT_TRUE(run.command("trigger action_Operations").value("ok").toBool());
        ASSERT_TRUE(run.waitForState([](const QJsonObject& s) {
            return s.value("dialogs").toArray().contains("ConfigureDialog");
        })) << "the options did not open\n"
            << run.output().toStdString();
        ASSERT_TRUE(run.command("click-item shortcutKeyTableWidget 0 0").value("ok").toBool());
        ASSERT_TRUE(run.command("key shortcutKeyTableWidget Ctrl+K").value("ok").toBool());
        ASSERT_TRUE(run.command("click confirmBtn").value("ok").toBool());
        EXPECT_TRUE(run.waitForState([](const QJsonObject& s) {
            return !s.value("dialogs").toArray().contains("ConfigureDialog");
        })) << "确定 did not close the options\n"
            << run.output().toStdString();
        QSettings config(folder + "/config.ini", QSettings::IniFormat);
        const QString group = config.value("IndexMenuMap/0").toString();
        EXPECT_EQ(config.value(group + "/0").toString().toStdString(), "Ctrl+K")
            << "确定 did not save the key in config.ini";
        EXPECT_EQ(QFileInfo::exists(lock), !c.stale);
        ASSERT_TRUE(run.closeAndWait()) << run.output().toStdString();
        EXPECT_EQ(run.process().exitCode(), 0);
        held.reset();
    }
}
