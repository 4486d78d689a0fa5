// The job's parallel step: independent work items of a processor (one mesh's strips, one mesh's
// simplification) computed on several threads between a serial gathering and a serial application, so
// that what a job writes and logs does not depend on the number of threads.
#pragma once

#include <cstdint>
#include <functional>

namespace zpx_tools
{
/// The number of processors of the machine (at least 1).
int Processor_Count();

/// The threads worth starting for work units of work (faces, pixels) when a thread pays for itself from
/// per_thread units on: at most threads, at least 1. A small job's start-up is spared threads that would
/// cost more than they save.
int Threads_For_Work(int threads, uint64_t work, uint64_t per_thread);

/// Runs task(index, worker) for every index in 0 .. count - 1 on at most threads threads, the calling thread
/// included; worker (0 .. threads - 1) names the thread, for per-thread scratch space. Items are handed out
/// in index order as threads become free. With threads <= 1 or one item, runs them in order on the caller.
/// The first exception a task throws is rethrown once every thread has stopped.
void Run_Parallel(int count, int threads, const std::function<void(int index, int worker)>& task);
} // namespace zpx_tools
