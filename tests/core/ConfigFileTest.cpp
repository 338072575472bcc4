// "config.ini" as the program writes it: the text QSettings itself would write for the same
// values, byte for byte, so that every reader reads back what was set (groups, keys, escaping,
// Chinese text, typed values); a write killed in the middle leaves the old file and only a
// temporary file of the form the start's sweep removes, and no lock file; a lock file that a
// killed QSettings write left goes at the next start, one of a live process stays.
#include "ConfigFile.h"
#include "ReplacingFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Values = QVector<QPair<QString, QVariant>>;

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// The program's own config.ini as shipped.
QByteArray shippedConfig() {
    return readAll(qEnvironmentVariable("BW_SOURCE_DIR") + "/shell/run/config.ini");
}

// A config.ini as a user may have left it by hand: groups out of order, a comment, blank lines,
// a group twice, keys outside a group, escapes of QSettings' own.
const QByteArray HandEdited = "; my settings\n"
                              "top=1\n\n"
                              "[Zeta]\nb=2\na=\"x, y\"\n"
                              "[NetUDP]\naddress=127.0.0.1:5001;\n"
                              "[Zeta]\nc=@@at\n"
                              "[%General]\nk=true\n"
                              "[Chinese]\nname=\\x8d70\\x8def\n";

// Every kind of value and key the INI text has: the program's own keys and values (shortcut keys,
// the forwarding list, the calibration notice), Chinese text, the characters QSettings escapes or
// quotes, typed values, lists, and keys of every escaping.
const Values Changes = {
    {"FileMenu/1", "Ctrl+E"},
    {"ActionMenu/2", "Num+5"},
    {"SettingsMenu/0", "Shift+!"},
    {"NetUDP/address", "127.0.0.1:5001;127.0.0.2:6000;"},
    {"MagneticCalibration/NOTICE", true},
    {"MagneticCalibration/other", false},
    {"Text/chinese", QString::fromUtf8("走路 跑步，跳")},
    {"Text/fullwidth", QString::fromUtf8("全角　空格")},
    {"Text/quotes", "say \"hi\" \\ there"},
    {"Text/separators", "a;b,c=d"},
    {"Text/spaces", "  both ends  "},
    {"Text/at", "@Variant(not one)"},
    {"Text/control", QString("tab\there\nline\r\a\b\f\v") + QChar(0x01) + "a" + QChar(0x7f) + "F"},
    {"Text/nul", QString("a") + QChar(0) + "b"},
    {"Text/latin1", QString::fromUtf8("café 9")},
    {"Text/empty", ""},
    {"Numbers/int", 42},
    {"Numbers/negative", -7},
    {"Numbers/double", 0.1},
    {"Numbers/big", qint64(1) << 40},
    {"Lists/several", QStringList{"x", "y, z", QString::fromUtf8("走")}},
    {"Lists/one", QStringList{"only"}},
    {"Lists/none", QStringList{}},
    {"Lists/variants", QVariantList{1, "a"}},
    {"Typed/bytes", QByteArray("ab\0c\xff", 5)},
    {"Typed/rect", QRect(1, 2, 3, 4)},
    {"Typed/size", QSize(5, 6)},
    {"Typed/point", QPoint(-7, 8)},
    {"Typed/time", QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC)},
    {"Typed/map", QVariantMap{{"a", 1}}},
    {"rootkey", "outside every group"},
    {"General/k", false},
    {"a b/c%d/e", "nested"},
    {QString::fromUtf8("中文组/键"), "v"},
    {"Zeta/a", QVariant()},       // removed
    {"Zeta/missing", QVariant()}, // removed, never there
    {"Chinese/name", QVariant()}, // the only key of its group removed
    {"FileMenu/0", QVariant()},   // one of the shipped keys removed
};

// The same change made through QSettings, as the program made it before.
void changeWithQSettings(const QString& path, const Values& values) {
    QSettings settings(path, QSettings::IniFormat);
    for (const auto& value : values)
        if (value.second.isValid())
            settings.setValue(value.first, value.second);
        else
            settings.remove(value.first);
    settings.sync();
}

QMap<QString, QVariant> readBack(const QString& path) {
    QSettings settings(path, QSettings::IniFormat);
    QMap<QString, QVariant> all;
    for (const QString& key : settings.allKeys())
        all.insert(key, settings.value(key));
    return all;
}

struct ConfigFileTest : ::testing::Test {
    QTemporaryDir dir{QDir::currentPath() + "/configXXXXXX"};
};

} // namespace

TEST_F(ConfigFileTest, WritesTheTextQSettingsWritesAndReadsBack) {
    const struct {
        const char* name;
        QByteArray before; // empty: no file
        Values values;
    } cases[] = {
        {"the shipped file, every kind of value", shippedConfig(), Changes},
        {"a file edited by hand", HandEdited, Changes},
        {"no file yet", QByteArray(), Changes},
        {"the shipped file, one shortcut key", shippedConfig(), {{"FileMenu/1", "Ctrl+E"}}},
        {"the shipped file, the calibration notice", shippedConfig(), {{"MagneticCalibration/NOTICE", true}}},
        {"a file edited by hand, nothing changed", HandEdited, {}},
        {"every key removed",
         HandEdited,
         {{"top", QVariant()},
          {"Zeta/a", QVariant()},
          {"Zeta/b", QVariant()},
          {"Zeta/c", QVariant()},
          {"NetUDP/address", QVariant()},
          {"General/k", QVariant()},
          {"Chinese/name", QVariant()}}},
    };
    int n = 0;
    ASSERT_FALSE(shippedConfig().isEmpty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = dir.filePath(QString("case%1").arg(n++));
        ASSERT_TRUE(QDir().mkpath(folder + "/qsettings") && QDir().mkpath(folder + "/ours"));
        const QString theirs = folder + "/qsettings/config.ini";
        const QString ours = folder + "/ours/config.ini";
        if (!c.before.isEmpty()) {
            writeAll(theirs, c.before);
            writeAll(ours, c.before);
        }
        changeWithQSettings(theirs, c.values);
        EXPECT_EQ(writeConfigValues(ours, c.values), QString());
        const QByteArray expected = readAll(theirs);
        EXPECT_EQ(readAll(ours).toStdString(), expected.toStdString());
        // What QSettings reads back is what was set.
        const QMap<QString, QVariant> back = readBack(ours);
        const QMap<QString, QVariant> backTheirs = readBack(theirs);
        EXPECT_EQ(back.keys(), backTheirs.keys());
        for (const QString& key : backTheirs.keys())
            EXPECT_EQ(back.value(key).toString(), backTheirs.value(key).toString()) << key.toStdString();
        for (const auto& value : c.values) {
            SCOPED_TRACE(value.first.toStdString());
            EXPECT_EQ(back.contains(value.first), value.second.isValid());
            // A list of one reads back as its text, as QSettings has it.
            if (!value.second.isValid())
                continue;
            const QVariant read = back.value(value.first);
            // Numbers and truth values read back as their text; lists as lists of texts.
            if (value.second.userType() == QMetaType::QStringList ||
                value.second.userType() == QMetaType::QVariantList)
                EXPECT_EQ(read.toStringList(), value.second.toStringList());
            else if (value.second.userType() == QMetaType::QVariantMap)
                EXPECT_EQ(read.toMap(), value.second.toMap());
            else
                EXPECT_EQ(read.toString().toStdString(), value.second.toString().toStdString());
        }
        // Nothing beside the file: no temporary file, no lock file.
        EXPECT_EQ(entries(folder + "/ours"), QStringList{"config.ini"});
    }
}

// A write refused by the disk says why with the whole path, and leaves the file and the folder
// as they were.
TEST_F(ConfigFileTest, ARefusedWriteSaysWhyAndChangesNothing) {
    const QString folder = dir.filePath("refused");
    ASSERT_TRUE(QDir().mkpath(folder + "/config.ini"));
    const QString path = QDir(folder).absoluteFilePath("config.ini");
    EXPECT_EQ(writeConfigValues(path, {{"FileMenu/1", "Ctrl+E"}}),
              QString::fromUtf8("无法写入文件 %1（已有同名的文件夹）").arg(path));
    EXPECT_EQ(entries(folder), QStringList{"config.ini"});

    const QString other = dir.filePath("failing");
    ASSERT_TRUE(QDir().mkpath(other));
    const QString file = other + "/config.ini";
    writeAll(file, shippedConfig());
    ReplacingFile::Disk full;
    full.write = [](int, const char*, size_t) -> long {
        errno = ENOSPC;
        return -1;
    };
    EXPECT_EQ(writeConfigValues(file, {{"FileMenu/1", "Ctrl+E"}}, full),
              QString::fromUtf8("无法写入文件 %1（磁盘空间不足）").arg(QFileInfo(file).absoluteFilePath()));
    EXPECT_EQ(readAll(file), shippedConfig());
    EXPECT_EQ(entries(other), QStringList{"config.ini"});
}

namespace {

// A child process that does `work` and says when it is under way through a pipe, then waits to be
// killed. Start it before anything of the test holds a lock: it shares what it was forked with.
struct KilledChild {
    pid_t pid = -1;
    std::string said;
    explicit KilledChild(const std::function<void(int tell)>& work) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(pipeFds[0]);
            work(pipeFds[1]);
            ::_exit(7); // the work must not return
        }
        ::close(pipeFds[1]);
        char c;
        while (::read(pipeFds[0], &c, 1) == 1 && c != '\n')
            said += c;
        ::close(pipeFds[0]);
    }
    // SIGKILL; true when the child died of it.
    bool kill() {
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
};

void tell(int fd, const std::string& line) {
    const std::string out = line + "\n";
    if (::write(fd, out.data(), out.size()) != long(out.size()))
        ::_exit(3);
}

} // namespace

// A write killed while its bytes are on the disk, before they are in place: config.ini is as it
// was, beside it only a temporary file that the start's sweep of the folder removes, and no lock
// file.
TEST_F(ConfigFileTest, AWriteKilledInTheMiddleLeavesOnlyWhatTheSweepRemoves) {
    const QString folder = dir.filePath("killed");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/config.ini";
    writeAll(path, shippedConfig());
    KilledChild child([&](int fd) {
        ReplacingFile::Disk stalls;
        // The bytes are written; the sync never ends.
        stalls.sync = [fd](int file) -> int {
            char link[64], target[4096];
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", file);
            const ssize_t n = ::readlink(link, target, sizeof target - 1);
            tell(fd, n > 0 ? std::string(target, size_t(n)) : std::string());
            for (;;)
                ::pause();
        };
        writeConfigValues(path, {{"FileMenu/1", "Ctrl+E"}}, stalls);
        ::_exit(4);
    });
    ASSERT_FALSE(child.said.empty()) << "the child did not reach its write";
    const QString temporary = QFile::decodeName(QByteArray::fromStdString(child.said));
    ASSERT_TRUE(child.kill());
    EXPECT_TRUE(QFileInfo::exists(temporary));
    EXPECT_TRUE(ReplacingFile::isTemporaryName(QFileInfo(temporary).fileName().toStdString()))
        << temporary.toStdString();
    EXPECT_EQ(readAll(path), shippedConfig()) << "the old file changed";
    EXPECT_EQ(entries(folder), (QStringList{QFileInfo(temporary).fileName(), "config.ini"}));
    const std::vector<std::string> removed = ReplacingFile::sweep(QFile::encodeName(folder).toStdString());
    EXPECT_EQ(removed.size(), 1u);
    EXPECT_EQ(entries(folder), QStringList{"config.ini"});
    EXPECT_FALSE(clearStaleConfigLock(path)) << "there was a lock to clear";
}

// The lock file that QSettings takes for its writes (QLockFile), left by a process killed while it
// held it, goes; so does one whose maker died before it wrote its id; one that a live process
// holds stays, and so do the file and everything else beside it.
TEST_F(ConfigFileTest, AStaleLockGoesAndALiveOneStays) {
    const QString folder = dir.filePath("locks");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/config.ini";
    const QString lockName = path + ".lock";
    writeAll(path, shippedConfig());
    writeAll(folder + "/config.ini.notes", "a user's file\n");
    auto holdLock = [&](int fd) {
        QLockFile lock(lockName);
        if (!lock.tryLock(0))
            ::_exit(5);
        tell(fd, "locked");
        for (;;)
            ::pause();
    };
    {
        KilledChild live(holdLock);
        ASSERT_EQ(live.said, "locked");
        EXPECT_FALSE(clearStaleConfigLock(path));
        EXPECT_TRUE(QFileInfo::exists(lockName)) << "the lock of a live process was removed";
        ASSERT_TRUE(live.kill());
    }
    ASSERT_TRUE(QFileInfo::exists(lockName)) << "a killed process should leave its lock";
    EXPECT_TRUE(clearStaleConfigLock(path));
    EXPECT_EQ(entries(folder), (QStringList{"config.ini", "config.ini.notes"}));

    // Empty: made, and its maker killed before it wrote who holds it.
    writeAll(lockName, QByteArray());
    const QByteArray name = QFile::encodeName(lockName);
    {
        // Held by flock, as QLockFile holds its file: it stays.
        const int held = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        timeval old[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
        ASSERT_EQ(::utimes(name.constData(), old), 0);
        EXPECT_FALSE(clearStaleConfigLock(path));
        EXPECT_TRUE(QFileInfo::exists(lockName));
        ::close(held);
    }
    // Just made: its maker may be writing it.
    writeAll(lockName, QByteArray());
    EXPECT_FALSE(clearStaleConfigLock(path));
    EXPECT_TRUE(QFileInfo::exists(lockName));
    timeval old[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
    ASSERT_EQ(::utimes(name.constData(), old), 0);
    EXPECT_TRUE(clearStaleConfigLock(path));
    EXPECT_EQ(entries(folder), (QStringList{"config.ini", "config.ini.notes"}));
    EXPECT_EQ(readAll(path), shippedConfig());
}
