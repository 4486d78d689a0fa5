// The peak memory of a piece of work: run in a child process of its own (forked), its largest resident set is
// what the system reports for that child once it ends. The work builds what it needs in the child, so that the
// figures of two runs (one thread, several) compare only the work.
#pragma once

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <functional>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

/// The child's peak resident set in MB, or a negative value when it could not run or did not end with 0.
inline double Child_Peak_Mb(const std::function<int()>& work)
{
    const pid_t child = fork();
    if (child < 0)
        return -1.0;
    if (child == 0)
        _exit(work());
    int status = 0;
    struct rusage usage = {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    return double(usage.ru_maxrss) / 1024.0; // kB on Linux
}

/// The peaks of one run at one thread, two threads and all of them (MB; a negative one is a failed run) as the
/// benchmark's counters: peak_mb_1, peak_mb_2, peak_mb_n, threads and ratio (the last over the first).
inline void Report_Peaks(benchmark::State& state, double one, double two, double many, int threads)
{
    if (one <= 0 || two <= 0 || many <= 0)
        state.SkipWithError("a run failed");
    state.counters["peak_mb_1"] = one;
    state.counters["peak_mb_2"] = two;
    state.counters["peak_mb_n"] = many;
    state.counters["threads"] = threads;
    state.counters["ratio"] = one > 0 ? many / one : 0.0;
}
