// What a write killed outright leaves behind, and what must survive its removal: a process killed
// in the middle of a replacing write leaves its hidden temporary file; the next sweep of the folder,
// the next write into it or a probe there removes exactly that file. Files of other names or
// forms, links, folders and pipes named like it, other users' files and the temporary files of
// writes still running, in another process or in this one, stay as they are.
#include "ChildWriter.h"
#include "FolderFiles.h"
#include "ReplacingFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string Old = "the old file, which must survive\n";

void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string nameOf(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

// The kind of entry a name is, without following a link: 'f' file, 'l' link, 'd' folder, 'p' pipe,
// '-' gone.
char kindOf(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return '-';
    return S_ISLNK(info.st_mode) ? 'l' : S_ISDIR(info.st_mode) ? 'd' : S_ISFIFO(info.st_mode) ? 'p' : 'f';
}

struct Neighbour {
    std::string what;
    std::string name;
    char kind;
};

// A folder around a stale temporary file: the old target a killed write was replacing, and every
// neighbour the sweep must leave, each made as a user or another writer makes it.
struct Neighbourhood {
    Folder folder, elsewhere;
    std::vector<Neighbour> rows;
    std::unique_ptr<ChildWriter> otherProcess; // a write still running in another process
    std::unique_ptr<ReplacingFile> ownWrite;   // a write still running in this process
    std::string stale;                         // what the killed write left

    Neighbourhood() {
        writeAll(folder.file("keepme.bvh"), Old);
        add("the old file the killed write was replacing", "keepme.bvh", 'f');
        for (const auto& file : std::vector<std::pair<std::string, std::string>>{
                 {"a user's notes beside the file", ".keepme.bvh.notes"},
                 {"a hidden file of another form (a six-letter tail only)", ".keepme.bvh.386fcd"},
                 {"a tail in capitals", ".keepme.bvh.386FCD.bwpart"},
                 {"a tail one short", ".keepme.bvh.386fc.bwpart"},
                 {"a tail one long", ".keepme.bvh.386fcd0.bwpart"},
                 {"more after the ending", ".keepme.bvh.386fcd.bwpart.txt"},
                 {"not hidden", "keepme.bvh.386fcd.bwpart"},
                 {"no target name", "..386fcd.bwpart"},
             }) {
            writeAll(folder.file(file.second), "a user's file\n");
            add(file.first, file.second, 'f');
        }
        writeAll(elsewhere.file("precious.bvh"), Old);
        ::symlink(elsewhere.file("precious.bvh").c_str(), folder.file(".keepme.bvh.11nk00.bwpart").c_str());
        add("a link of the form to a file elsewhere", ".keepme.bvh.11nk00.bwpart", 'l');
        ::symlink(elsewhere.file("none").c_str(), folder.file(".gone.bvh.11nk01.bwpart").c_str());
        add("a link of the form to nothing", ".gone.bvh.11nk01.bwpart", 'l');
        ::mkdir(folder.file(".keepme.bvh.d1r000.bwpart").c_str(), 0755);
        writeAll(folder.file(".keepme.bvh.d1r000.bwpart/inside.bvh"), Old);
        add("a folder of the form", ".keepme.bvh.d1r000.bwpart", 'd');
        ::mkfifo(folder.file(".keepme.bvh.f1f000.bwpart").c_str(), 0644);
        add("a pipe of the form", ".keepme.bvh.f1f000.bwpart", 'p');
        // Only a privileged test can give a file to another user.
        const std::string foreign = folder.file(".keepme.bvh.0ther0.bwpart");
        writeAll(foreign, "another user's file\n");
        if (::chown(foreign.c_str(), 65534, 65534) == 0)
            add("another user's file of the form", nameOf(foreign), 'f');
        else
            ::unlink(foreign.c_str());
        // Writers started before this process opens its own, so that no child shares its lock.
        otherProcess = std::make_unique<ChildWriter>(folder.file("other.fbx"));
        if (!otherProcess->temporary().empty())
            add("a write still running in another process", nameOf(otherProcess->temporary()), 'f');
        ownWrite = std::make_unique<ReplacingFile>(folder.file("live.mcc"));
        if (ownWrite->open() && ownWrite->write("the live write's first line\n"))
            add("a write still running in this process", nameOf(ownWrite->temporaryPath()), 'f');
        ChildWriter killed(folder.file("keepme.bvh"));
        if (killed.killOutright())
            stale = killed.temporary();
    }

    void add(const std::string& what, const std::string& name, char kind) {
        rows.push_back({what, name, kind});
    }

    // The names that must be there after a sweep.
    std::set<std::string> survivors() const {
        std::set<std::string> names;
        for (const Neighbour& row : rows)
            names.insert(row.name);
        return names;
    }
};

} // namespace

// Each way a folder comes to be swept, after a write into it was killed.
TEST(ReplacingFileSweep, RemovesExactlyWhatAKilledWriteLeftAndNothingElse) {
    const struct {
        const char* how;
        // Sweeps the folder; the entries it makes there on its own.
        std::function<std::set<std::string>(const Folder&)> sweep;
    } ways[] = {
        {"a sweep of the folder (as at the start)",
         [](const Folder& f) {
             ReplacingFile::sweep(f.path);
             return std::set<std::string>{};
         }},
        {"the next write into the folder",
         [](const Folder& f) {
             ReplacingFile next(f.file("next.fbx"));
             EXPECT_TRUE(next.open() && next.write("next\n") && next.commit()) << next.error();
             return std::set<std::string>{"next.fbx"};
         }},
        {"a probe of a file in the folder",
         [](const Folder& f) {
             EXPECT_EQ(ReplacingFile::probe(f.file("keepme.bvh")), 0);
             return std::set<std::string>{};
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        Neighbourhood n;
        ASSERT_FALSE(n.stale.empty()) << "the killed write left no temporary file to sweep";
        ASSERT_EQ(kindOf(n.stale), 'f') << "the killed write's temporary file is not there";
        // The killed writer's own open() swept the folder already.
        for (const Neighbour& row : n.rows)
            EXPECT_EQ(kindOf(n.folder.file(row.name)), row.kind)
                << "removed or changed by the killed writer's open(): " << row.what << " (" << row.name
                << ")";

        std::set<std::string> expected = n.survivors();
        for (const std::string& made : way.sweep(n.folder))
            expected.insert(made);

        EXPECT_EQ(kindOf(n.stale), '-')
            << "the killed write's temporary file " << n.stale << " is still there";
        for (const Neighbour& row : n.rows)
            EXPECT_EQ(kindOf(n.folder.file(row.name)), row.kind)
                << "removed or changed: " << row.what << " (" << row.name << ")";
        EXPECT_EQ(n.folder.entries(), expected);
        EXPECT_EQ(readAll(n.folder.file("keepme.bvh")), Old) << "the old file changed";
        EXPECT_EQ(readAll(n.elsewhere.file("precious.bvh")), Old) << "the file a link points at changed";
        EXPECT_EQ(readAll(n.folder.file(".keepme.bvh.d1r000.bwpart/inside.bvh")), Old)
            << "a folder's file changed";

        // The running writes go on to their end.
        ASSERT_TRUE(n.ownWrite->isOpen());
        EXPECT_TRUE(n.ownWrite->write("and its last\n") && n.ownWrite->commit())
            << "the live write in this process lost its file: " << n.ownWrite->error();
        EXPECT_EQ(readAll(n.folder.file("live.mcc")), "the live write's first line\nand its last\n");
        EXPECT_EQ(n.otherProcess->finish(), 0) << "the live write in another process could not complete";
        EXPECT_EQ(kindOf(n.folder.file("other.fbx")), 'f');
    }
}

// What kept a running writer's file was its lock: once that writer is killed, its file goes too.
TEST(ReplacingFileSweep, AWriterKilledLaterLeavesAFileTheNextSweepRemoves) {
    Folder folder;
    ChildWriter writer(folder.file("take.bvh"));
    ASSERT_FALSE(writer.temporary().empty());
    for (const std::string& removed : ReplacingFile::sweep(folder.path))
        ADD_FAILURE() << "a sweep removed the file of a writer still running: " << removed;
    ASSERT_EQ(kindOf(writer.temporary()), 'f');
    ASSERT_TRUE(writer.killOutright());
    EXPECT_EQ(ReplacingFile::sweep(folder.path), std::vector<std::string>{writer.temporary()});
    EXPECT_TRUE(folder.entries().empty());
}

// A write in progress, in this process and in another, keeps its file through sweep after sweep
// between its writes, and completes.
TEST(ReplacingFileSweep, AWriteInProgressKeepsItsFileThroughEverySweep) {
    Folder folder;
    ChildWriter other(folder.file("other.fbx"));
    ASSERT_FALSE(other.temporary().empty());
    ReplacingFile own(folder.file("own.bvh"));
    ASSERT_TRUE(own.open());
    std::string written;
    for (int i = 0; i < 200; ++i) {
        const std::string line = "line " + std::to_string(i) + "\n";
        ASSERT_TRUE(own.write(line));
        written += line;
        for (const std::string& removed : ReplacingFile::sweep(folder.path))
            ADD_FAILURE() << "a sweep at step " << i << " removed the file of a running write: " << removed;
    }
    ASSERT_TRUE(own.commit()) << "the write in this process lost its file: " << own.error();
    EXPECT_EQ(readAll(folder.file("own.bvh")), written);
    EXPECT_EQ(other.finish(), 0) << "the other process's write lost its file";
    EXPECT_EQ(folder.entries(), (std::set<std::string>{"other.fbx", "own.bvh"}));
}

// The form of the names that open() gives, and the forms that only resemble it.
TEST(ReplacingFileSweep, TheTemporaryFilesNamesAreOfTheSweptForm) {
    Folder folder;
    const long limit = ::pathconf(folder.path.c_str(), _PC_NAME_MAX);
    for (const std::string& target :
         {std::string("take.bvh"), std::string("x"), std::string(size_t(limit), 'n')}) {
        ReplacingFile file(folder.file(target));
        ASSERT_TRUE(file.open()) << file.error();
        const std::string name = nameOf(file.temporaryPath());
        EXPECT_TRUE(ReplacingFile::isTemporaryName(name)) << name;
        EXPECT_LE(name.size(), size_t(limit));
    }
    for (const char* name :
         {".keepme.bvh.notes", ".keepme.bvh.386fcd", ".keepme.bvh.386FCD.bwpart", ".keepme.bvh.386fc.bwpart",
          ".keepme.bvh.386fcd.bwpart.txt", "keepme.bvh.386fcd.bwpart", "..386fcd.bwpart", ".bwpart", ""})
        EXPECT_FALSE(ReplacingFile::isTemporaryName(name)) << name;
}
