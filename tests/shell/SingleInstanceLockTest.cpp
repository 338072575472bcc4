/*
 * Tests for SingleInstanceLock: while one holder keeps a name in a folder, a second cannot acquire
 * it until the first is destroyed. A lock file naming a process that has ended is taken over, and
 * a folder where no lock file can be made does not stop acquiring.
 */
#include "SingleInstanceLock.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {
const char* const Name = "{EA71D404-0FB8-4CB0-9114-FFB25C35F1E6}";
}

TEST(SingleInstanceLock, TheFirstHolderKeepsTheLockUntilItGoes) {
    QDir().mkpath("held");
    // Held by pointer so that reset() can destroy the first holder partway through, freeing the
    // lock for the second.
    auto first = std::make_unique<SingleInstanceLock>(Name, "held");
    ASSERT_TRUE(first->acquire());
    EXPECT_TRUE(QFile::exists(first->path()));
    SingleInstanceLock second(Name, "held");
    EXPECT_FALSE(second.acquire());
    first.reset();
    EXPECT_TRUE(second.acquire());
}

TEST(SingleInstanceLock, ALockLeftByAProcessThatNoLongerRunsIsTakenOver) {
    QDir().mkpath("stale");
    // A process that has ended leaves its id behind, as a killed instance would.
    QProcess gone;
    gone.start("true", QStringList());
    ASSERT_TRUE(gone.waitForFinished(10000));
    // Qt reports 0 once the process has finished, so 999999 is used then.
    const qint64 pid = gone.processId() ? gone.processId() : 999999;
    SingleInstanceLock lock(Name, "stale");
    QFile file(lock.path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Three lines: the ended process's id, a program name and this host's name.
    file.write(QByteArray::number(pid) + "\nbrindlewave\n" + QHostInfo::localHostName().toUtf8() + "\n");
    file.close();
    EXPECT_TRUE(lock.acquire());
}

TEST(SingleInstanceLock, AFolderThatCannotHoldTheLockLetsTheProgramRun) {
    // The folder is never created, yet acquire() still returns true.
    SingleInstanceLock lock(Name, "no/such/folder");
    EXPECT_TRUE(lock.acquire());
}
