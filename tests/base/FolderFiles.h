#pragma once
// What a folder holds and what a file holds, as the replacing file's tests look at them.

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

// Every entry of the folder, hidden ones included.
inline std::set<std::string> folderEntries(const std::string& folder) {
    std::set<std::string> out;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                out.insert(e->d_name);
        ::closedir(dir);
    }
    return out;
}

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder of the test's own below /tmp, removed with what it holds.
struct Folder {
    std::string path;
    Folder() {
        char name[] = "/tmp/replacing.XXXXXX";
        path = ::mkdtemp(name);
    }
    ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::set<std::string> entries() const { return folderEntries(path); }
};
