#pragma once
// An ordinary user, whom file permissions stop, for the cases of a test that need one: tests run as
// root in CI, and root writes where the permissions say no. run() starts the test's program again,
// for the running test alone and one case of it, in a child process; the child's main calls
// enter() first, which (from root) drops to uid and gid 65534 before anything else happens. The
// child keeps only the right to read and search every folder, as a user reaches his own run folder
// wherever the test's folders lie; writing is judged by the permissions alone. It reaches the
// test's display through a copy of the display's cookie of its own. The child
// works in a fresh folder that the user owns, below the test's own. Not as root, the child is the
// test's own user, without the privileges of the test's mount namespace.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ordinaryuser {

constexpr uid_t Uid = 65534;
constexpr gid_t Gid = 65534;
constexpr const char* CaseVariable = "BW_ORDINARY_USER_CASE";
constexpr const char* FolderVariable = "BW_ORDINARY_USER_FOLDER";

// In the child: the case it runs. Empty in the test's own process.
inline QString asked() {
    return qEnvironmentVariable(CaseVariable);
}

// Whether this process is to run the case: the test's own process runs every case but the ordinary
// user's, the child only its own.
inline bool runsHere(const QString& caseName, bool ordinary) {
    return asked().isEmpty() ? !ordinary : asked() == caseName;
}

inline QString lastError(const char* what) {
    return QString::fromLatin1("%1: %2").arg(QLatin1String(what),
                                             QString::fromLocal8Bit(std::strerror(errno)));
}

// First in main, before any thread. Empty when this is no child of run(), or when the child now is
// the ordinary user in its folder; else why not.
inline QString enter() {
    if (asked().isEmpty())
        return QString();
    if (::chdir(QFile::encodeName(qEnvironmentVariable(FolderVariable)).constData()) != 0)
        return lastError("chdir");
    if (::geteuid() != 0)
        return QString();
    if (::prctl(PR_SET_KEEPCAPS, 1) != 0)
        return lastError("PR_SET_KEEPCAPS");
    if (::setgroups(0, nullptr) != 0 || ::setresgid(Gid, Gid, Gid) != 0)
        return lastError("setresgid");
    if (::setresuid(Uid, Uid, Uid) != 0)
        return lastError("setresuid");
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    data[0].effective = data[0].permitted = 1u << CAP_DAC_READ_SEARCH;
    if (::syscall(SYS_capset, &header, data) != 0)
        return lastError("capset");
    ::prctl(PR_SET_KEEPCAPS, 0);
    if (::geteuid() != Uid)
        return QStringLiteral("still uid %1").arg(::geteuid());
    return QString();
}

// Runs the running test again as the ordinary user, for the case named alone. Empty when the child
// passed; else what it printed.
inline QString run(const QString& caseName) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    static int children = 0;
    const QString folder = QDir::current().absoluteFilePath(QStringLiteral("ordinary%1").arg(++children));
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot make %1").arg(folder);
    if (::geteuid() == 0 && ::chown(QFile::encodeName(folder).constData(), Uid, Gid) != 0)
        return lastError("chown");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The display's cookie: the X library reads it only where the user's own ids may (access(2)
    // drops every privilege), so the user gets a copy of his own, where every user can reach it.
    QTemporaryFile cookie(QDir::tempPath() + QStringLiteral("/bw-ordinary-cookie-XXXXXX"));
    const QString xauthority = environment.value(QStringLiteral("XAUTHORITY"));
    if (::geteuid() == 0 && !xauthority.isEmpty()) {
        QFile original(xauthority);
        if (!cookie.open() || !original.open(QIODevice::ReadOnly) || cookie.write(original.readAll()) < 0 ||
            !cookie.flush() || ::fchown(cookie.handle(), Uid, Gid) != 0)
            return QStringLiteral("cannot copy the display's cookie for the user");
        environment.insert(QStringLiteral("XAUTHORITY"), cookie.fileName());
    }
    QProcess child;
    environment.insert(QString::fromLatin1(CaseVariable), caseName);
    environment.insert(QString::fromLatin1(FolderVariable), folder);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QString::fromLatin1(test->test_suite_name()), QString::fromLatin1(test->name()))});
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished(10000);
        return QStringLiteral("the child did not end:\n") + QString::fromLocal8Bit(child.readAll());
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return QStringLiteral("the case as uid %1 failed (exit %2):\n%3")
            .arg(::geteuid() == 0 ? Uid : ::geteuid())
            .arg(child.exitCode())
            .arg(output);
    // A child that ran no test passed nothing.
    if (!output.contains(QStringLiteral("[  PASSED  ] 1 test")))
        return QStringLiteral("the child ran no test:\n") + output;
    return QString();
}

} // namespace ordinaryuser
