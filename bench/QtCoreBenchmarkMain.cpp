// The main of benchmarks whose code needs a Qt core application (file, thread and signal classes).
#include "BenchRun.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    bench::keepStdoutForReport();
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(&argc, argv);
}
