// The main of benchmarks that need nothing set up around them.
#include "BenchRun.h"

int main(int argc, char** argv) {
    bench::keepStdoutForReport();
    return bench::runBenchmarks(&argc, argv);
}
