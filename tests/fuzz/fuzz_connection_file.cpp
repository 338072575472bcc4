// Connection files come from the user's disk: any byte string must load or be refused cleanly,
// and whatever loads must hold only finite quaternions.
//
// The loader reads files only, so each input goes through a file in memory, named in the working
// folder by a link: an input costs no disk writes.
#include "ModelConnection.h"

#include <QFile>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

const std::string& inputPath() {
    static const std::string path = "fuzz_connection_file-" + std::to_string(getpid()) + ".mcc";
    return path;
}

// The memory file behind inputPath, or -1 when the input goes to a plain file there.
int memoryFile() {
    static const int fd = [] {
        const int fd = memfd_create("fuzz_connection_file", MFD_CLOEXEC);
        if (fd < 0)
            return -1;
        std::remove(inputPath().c_str());
        const std::string target = "/proc/self/fd/" + std::to_string(fd);
        if (symlink(target.c_str(), inputPath().c_str()) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }();
    return fd;
}

bool writeInput(const uint8_t* data, size_t size) {
    if (const int fd = memoryFile(); fd >= 0)
        return ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == ssize_t(size);
    QFile file(QString::fromStdString(inputPath()));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    if (!writeInput(data, size))
        return 0;
    ModelConnection connection;
    connection.load(QString::fromStdString(inputPath()));
    for (const ConnectionEntry* entry : connection.entries()) {
        for (int i = 0; i < 4; ++i)
            if (!std::isfinite(entry->initialQuat[i]))
                std::abort();
        if (!std::isfinite(entry->PosOneZRotate))
            std::abort();
    }
    return 0;
}
