/* Preloaded into the program by a test: a write of "config.ini" (the program's temporary file
 * beside it, or the temporary file of a QSettings write) never reaches its rename into place once
 * its bytes are written; it first writes the temporary file's path into the file BW_STALL_MARKER
 * names. So the test can kill the program outright in the middle of writing config.ini. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char* nameOf(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

int rename(const char* from, const char* to) {
    static int (*real)(const char*, const char*);
    if (strcmp(nameOf(to), "config.ini") == 0 && strcmp(nameOf(from), "config.ini") != 0) {
        const char* marker = getenv("BW_STALL_MARKER");
        if (marker) {
            /* Written whole under another name, then renamed: the test never reads half a path. */
            char partial[4200];
            snprintf(partial, sizeof partial, "%s.partial", marker);
            const int out = open(partial, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const size_t length = strlen(from);
            if (out >= 0 && write(out, from, length) == (ssize_t)length && close(out) == 0) {
                if (!real)
                    real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
                real(partial, marker);
            }
        }
        for (;;)
            pause();
    }
    if (!real)
        real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    return real(from, to);
}
