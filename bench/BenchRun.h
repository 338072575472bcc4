#pragma once
// How every benchmark program runs its benchmarks.
//
// Standard output carries Google Benchmark's report and nothing else, so that a report asked for as
// JSON reads as JSON: what the program's own code prints there (the FBX writer's "**  FBX export
// done  ****", the foot-contact solver's "Condition : 2", OpenSceneGraph's notices) goes to standard
// error. The program keeps printing it; only the place changes.

namespace bench {

// From now on the process's standard output (fd 1, stdio and std::cout) writes to its standard error;
// the real standard output is kept for the report. Once per process, the first thing in main (after
// any start of the program again under another display): nothing printed before it is moved.
void keepStdoutForReport();

// Google Benchmark's whole run (its flags read from the command line, the benchmarks they name run,
// the report on the kept standard output). The exit status for main: 1 when an argument is not
// understood, no benchmark matches the filter, or a benchmark reported an error; else 0.
int runBenchmarks(int* argc, char** argv);

// True when BW_BENCH_SHORT=1 asks for the program's shortest form (the tests' one run of each program):
// benchmarks that fix their own iterations, time or repeats then take the fewest that still run
// their measuring code. Read at registration too.
bool shortRun();

} // namespace bench
