#pragma once
// A replacing write in a child process of the test's own, as a program writing an export is: it
// opens the file, has bytes on disk, says where its temporary file is and goes on writing until
// it is told to finish (it then commits and exits 0 when the commit succeeded) or is killed
// outright in the middle of writing. Start children before a write of the test's own is open:
// a child shares the descriptors, and with them the locks, it was forked with.

#include "ReplacingFile.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

class ChildWriter {
public:
    explicit ChildWriter(const std::string& target) {
        int report[2], go[2];
        if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(report[0]);
            ::close(go[1]);
            run(target, report[1], go[0]);
        }
        ::close(report[1]);
        ::close(go[0]);
        goFd = go[1];
        char c;
        while (::read(report[0], &c, 1) == 1 && c != '\n')
            temporaryFile += c;
        ::close(report[0]);
    }
    ~ChildWriter() { killOutright(); }
    ChildWriter(const ChildWriter&) = delete;
    ChildWriter& operator=(const ChildWriter&) = delete;

    // The child's temporary file; empty when it could not open its file.
    const std::string& temporary() const { return temporaryFile; }

    // SIGKILL in the middle of the write; true when the child died of it.
    bool killOutright() {
        if (pid <= 0)
            return false;
        ::kill(pid, SIGKILL);
        const int status = reap();
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    // Lets the child commit; its exit code (0: committed), -1 when it did not exit.
    int finish() {
        if (pid <= 0)
            return -1;
        ::close(goFd);
        goFd = -1;
        const int status = reap();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // In the child: never returns.
    [[noreturn]] static void run(const std::string& target, int report, int go) {
        ReplacingFile file(target);
        if (!file.open())
            ::_exit(2);
        const std::string chunk(ReplacingFile::BufferBytes, 'x');
        // Past the buffer: the temporary file has bytes on disk.
        file.write(chunk);
        file.write(chunk);
        const std::string line = file.temporaryPath() + "\n";
        if (::write(report, line.data(), line.size()) != long(line.size()))
            ::_exit(3);
        ::close(report);
        // Writing on, up to a bound, until told to finish.
        constexpr size_t Bound = 16u << 20;
        for (size_t written = 2 * chunk.size();;) {
            if (written < Bound) {
                file.write(chunk);
                written += chunk.size();
            }
            pollfd told{go, POLLIN, 0};
            if (::poll(&told, 1, written < Bound ? 0 : -1) > 0)
                break;
        }
        ::_exit(file.commit() ? 0 : 1);
    }

    int reap() {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        if (goFd >= 0)
            ::close(goFd);
        goFd = -1;
        return status;
    }

    pid_t pid = -1;
    int goFd = -1;
    std::string temporaryFile;
};
