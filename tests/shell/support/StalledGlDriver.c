// A GL driver that never finishes loading: whoever loads it waits for ever, as a start waits on a
// machine too loaded to give the driver's start-up its time. Only a program that never needs GL
// passes it.
#include <unistd.h>

__attribute__((constructor)) static void neverLoads(void) {
    for (;;)
        pause();
}
