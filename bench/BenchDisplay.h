#pragma once
// Benchmarks that draw need a display: without one, the program starts itself again under
// xvfb-run with Mesa's software GL. Returns only when there is a display (or xvfb-run is missing:
// then false).

#include <cstdlib>
#include <unistd.h>
#include <vector>

inline bool ensureDisplay(int argc, char** argv) {
    if (std::getenv("DISPLAY") || std::getenv("BW_BENCH_UNDER_XVFB"))
        return true;
    setenv("BW_BENCH_UNDER_XVFB", "1", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                               const_cast<char*>("-screen 0 1280x1024x24")};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    return false; // no xvfb-run: nothing to draw on
}
