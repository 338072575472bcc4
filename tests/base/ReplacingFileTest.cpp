// A file written beside its target: the target is replaced only once the new file is whole; a write
// that fills the disk, a sync that fails, a target that cannot be replaced or a write given up
// leaves an old file byte for byte as it was, a new one absent, and no temporary file behind, and
// says why with the system's error number.
#include "ReplacingFile.h"
#include "FolderFiles.h"
#include "FullDisk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

const std::string Old = "the old file, which must survive\n";

std::string newBytes() {
    std::string bytes;
    for (int i = 0; bytes.size() < 3 * ReplacingFile::BufferBytes; ++i)
        bytes += "line " + std::to_string(i) + " of the new file\n";
    return bytes;
}

} // namespace

TEST(ReplacingFile, ReplacesOnlyOnceWholeAndKeepsThePermissions) {
    Folder folder;
    const std::string target = folder.file("keepme.bvh");
    writeAll(target, Old);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ReplacingFile file(target);
    ASSERT_TRUE(file.open());
    const std::string bytes = newBytes();
    ASSERT_TRUE(file.write(bytes));
    // Written, not yet committed: the old file stands, the new one waits beside it.
    EXPECT_TRUE(readAll(target) == Old) << "the old file changed before the commit";
    EXPECT_EQ(folder.entries().size(), 2u);
    ASSERT_TRUE(file.commit()) << file.error();
    EXPECT_TRUE(readAll(target) == bytes) << "the new file is not whole";
    EXPECT_EQ(folder.entries(), std::set<std::string>{"keepme.bvh"});
    struct stat info;
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// Each way a write fails, over an old file and as a new one.
TEST(ReplacingFile, AFailedOrGivenUpWriteLeavesTheOldFileAndNothingElse) {
    const struct {
        const char* what;
        long room; // bytes the disk takes; -1: no limit
        bool syncFails;
        bool giveUp;
        int error;
    } cases[] = {
        {"full before the first byte", 0, false, false, ENOSPC},
        {"full at 40 KB", 40 * 1024, false, false, ENOSPC},
        {"full after all but one byte", long(newBytes().size()) - 1, false, false, ENOSPC},
        {"sync fails", -1, true, false, EIO},
        {"given up", -1, false, true, 0},
    };
    for (const auto& c : cases) {
        for (const bool replaces : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (replaces ? ", over an old file" : ", a new file"));
            Folder folder;
            const std::string target = folder.file("keepme.fbx");
            if (replaces)
                writeAll(target, Old);
            ReplacingFile file(target, fullDisk(c.room, c.syncFails));
            ASSERT_TRUE(file.open());
            file.write(newBytes());
            if (c.giveUp) {
                file.discard();
            } else {
                EXPECT_FALSE(file.commit());
                EXPECT_EQ(file.error(), c.error);
            }
            if (replaces) {
                EXPECT_TRUE(readAll(target) == Old) << "the old file changed";
                EXPECT_EQ(folder.entries(), std::set<std::string>{"keepme.fbx"});
            } else {
                EXPECT_TRUE(folder.entries().empty());
            }
        }
    }
}

TEST(ReplacingFile, AWriterDestroyedUnfinishedLeavesNothing) {
    Folder folder;
    const std::string target = folder.file("keepme.mcc");
    writeAll(target, Old);
    {
        ReplacingFile file(target);
        ASSERT_TRUE(file.open());
        file.write(newBytes());
    }
    EXPECT_TRUE(readAll(target) == Old) << "the old file changed";
    EXPECT_EQ(folder.entries(), std::set<std::string>{"keepme.mcc"});
}

// A target that cannot be replaced is refused when the file is opened, with its reason.
TEST(ReplacingFile, ATargetThatCannotBeReplacedIsRefusedAtOnce) {
    Folder folder;
    ::mkdir(folder.file("taken.fbx").c_str(), 0755);
    ReplacingFile onFolder(folder.file("taken.fbx"));
    EXPECT_FALSE(onFolder.open());
    EXPECT_EQ(onFolder.error(), EISDIR);
    ReplacingFile nowhere(folder.file("no/such/folder/x.bvh"));
    EXPECT_FALSE(nowhere.open());
    EXPECT_EQ(nowhere.error(), ENOENT);
    EXPECT_EQ(ReplacingFile::probe(folder.file("no/such/folder/x.bvh")), ENOENT);
    EXPECT_EQ(folder.entries(), std::set<std::string>{"taken.fbx"});
}

// A name as long as the file system takes still gets its temporary file beside it.
TEST(ReplacingFile, ANameAtTheLimitIsReplacedToo) {
    Folder folder;
    const long limit = ::pathconf(folder.path.c_str(), _PC_NAME_MAX);
    const std::string name(size_t(limit > 0 ? limit : NAME_MAX), 'n');
    const std::string target = folder.file(name);
    writeAll(target, Old);
    ASSERT_EQ(readAll(target), Old);
    EXPECT_EQ(ReplacingFile::probe(target), 0);
    ReplacingFile file(target);
    ASSERT_TRUE(file.open()) << file.error();
    ASSERT_TRUE(file.write("new\n"));
    ASSERT_TRUE(file.commit()) << file.error();
    EXPECT_EQ(readAll(target), "new\n");
    EXPECT_EQ(folder.entries(), std::set<std::string>{name});
}

// A link is followed: the file it names is replaced and the link stays a link.
TEST(ReplacingFile, ALinkedFileIsReplacedWhereTheLinkPoints) {
    Folder folder;
    ::mkdir(folder.file("real").c_str(), 0755);
    writeAll(folder.file("real/take.bvh"), Old);
    ASSERT_EQ(::symlink("real/take.bvh", folder.file("link.bvh").c_str()), 0);
    ReplacingFile file(folder.file("link.bvh"));
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("new\n"));
    ASSERT_TRUE(file.commit()) << file.error();
    struct stat info;
    ASSERT_EQ(::lstat(folder.file("link.bvh").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(readAll(folder.file("real/take.bvh")), "new\n");
}
