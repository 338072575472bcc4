#include "BenchRun.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ext/stdio_filebuf.h>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {
namespace {

std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> reportBuffer;
std::unique_ptr<std::ostream> reportStream;

// Shows the report as the chosen reporter does and notes whether any run reported an error.
class ErrorNotingReporter : public benchmark::BenchmarkReporter {
public:
    explicit ErrorNotingReporter(benchmark::BenchmarkReporter* shown) : shown(shown) {}
    bool ReportContext(const Context& context) override { return shown->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.error_occurred)
                failed = true;
        shown->ReportRuns(runs);
    }
    void Finalize() override { shown->Finalize(); }
    bool failed = false;

private:
    benchmark::BenchmarkReporter* shown;
};

} // namespace

void keepStdoutForReport() {
    if (reportStream)
        return;
    std::cout.flush();
    std::fflush(stdout);
    const int kept = ::dup(STDOUT_FILENO);
    if (kept < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        // Nothing moved: the report shares standard output with the program, as before.
        reportStream = std::make_unique<std::ostream>(std::cout.rdbuf());
        return;
    }
    reportBuffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(kept, std::ios::out);
    reportStream = std::make_unique<std::ostream>(reportBuffer.get());
}

int runBenchmarks(int* argc, char** argv) {
    keepStdoutForReport();
    benchmark::Initialize(argc, argv);
    if (benchmark::ReportUnrecognizedArguments(*argc, argv))
        return 1;
    // Made after Initialize: it follows --benchmark_format.
    benchmark::BenchmarkReporter* shown = benchmark::CreateDefaultDisplayReporter();
    shown->SetOutputStream(reportStream.get());
    ErrorNotingReporter reporter(shown);
    reporter.SetOutputStream(reportStream.get());
    const size_t matched = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reportStream->flush();
    if (matched == 0)
        return 1; // Google Benchmark has said that the filter matched nothing
    return reporter.failed ? 1 : 0;
}

bool shortRun() {
    const char* value = std::getenv("BW_BENCH_SHORT");
    return value && std::string(value) == "1";
}

} // namespace bench
