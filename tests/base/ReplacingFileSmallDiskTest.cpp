// A file written beside its target on a real file system that fills up: a tmpfs of 40 KB, mounted
// in a mount namespace of the test's own (unshare -rm). The old file stays byte for byte, no
// temporary file is left, a new file leaves nothing, and the reason is the system's ENOSPC. Where
// no such namespace can be made the test says so and CTest reports it skipped, never passed.
#include "FolderFiles.h"
#include "ReplacingFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Exit code of the shell when the small file system cannot be made here.
constexpr int CannotMount = 77;

} // namespace

TEST(ReplacingFileSmallDisk, AFullFileSystemKeepsTheOldFileAndLeavesNothing) {
    const char* inside = std::getenv("BW_SMALL_DISK");
    if (!inside) {
        char folder[] = "/tmp/smalldisk.XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        char self[PATH_MAX] = {};
        ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
        // No unshare, no user namespace, or no mount in it: nothing to test on here.
        const std::string skip = " || exit " + std::to_string(CannotMount);
        const std::string command =
            "command -v unshare >/dev/null" + skip + "; unshare -rm true 2>/dev/null" + skip +
            "; unshare -rm sh -c 'mount -t tmpfs -o size=40k tmpfs " + folder + " 2>/dev/null" + skip +
            "; BW_SMALL_DISK=" + folder + " exec " + self + " --gtest_filter=ReplacingFileSmallDisk.*' 2>&1";
        const int status = std::system(command.c_str());
        ::rmdir(folder);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == CannotMount)
            GTEST_SKIP() << "no mount namespace with a tmpfs can be made here";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the run on the small file system failed (its output is above)";
        return;
    }
    const std::string folder = inside;
    const std::string target = folder + "/keepme.fbx";
    const std::string old(20 * 1024, 'o');
    {
        ReplacingFile first(target);
        ASSERT_TRUE(first.open() && first.write(old) && first.commit()) << first.error();
    }
    struct statvfs before;
    ASSERT_EQ(::statvfs(folder.c_str(), &before), 0);
    const std::string bigger(40 * 1024, 'n');
    for (const std::string& name : {std::string("keepme.fbx"), std::string("fresh.fbx")}) {
        SCOPED_TRACE(name);
        ReplacingFile file(folder + "/" + name);
        ASSERT_TRUE(file.open()) << file.error();
        file.write(bigger);
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(file.error(), ENOSPC);
        EXPECT_TRUE(readAll(target) == old) << "the old file changed";
        EXPECT_EQ(folderEntries(folder), std::set<std::string>{"keepme.fbx"});
        struct statvfs after;
        ASSERT_EQ(::statvfs(folder.c_str(), &after), 0);
        EXPECT_EQ(after.f_bfree, before.f_bfree) << "space is still taken";
    }
}
