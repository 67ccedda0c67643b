// How many CPUs this process may run on at once: the CPUs of its affinity
// mask (taskset, a cpuset) and, on Linux, no more than its cgroup's CPU
// quota allows. The number of online CPUs says nothing of either.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// At least 1. The affinity mask is read on every call, so a mask set since
// the last call counts; the cgroup quota is read once per process.
unsigned UsableCpuCount();

// The usable CPUs no other task is running on at this moment, at least 1: a
// batch that runs a process per CPU leaves a helper thread no CPU of its own.
// Counted from the system's runnable tasks (on Linux, /proc/loadavg), which
// may be on CPUs outside the mask too, so it errs low; the usable count where
// the system cannot tell.
unsigned FreeCpuCount();

// While it lives, FreeCpuCount on this thread counts no other task: tests of
// what auto decides do not hang on the machine's load.
class ScopedOtherTasksIgnored {
 public:
  ScopedOtherTasksIgnored();
  ~ScopedOtherTasksIgnored();
  ScopedOtherTasksIgnored(const ScopedOtherTasksIgnored&) = delete;
  ScopedOtherTasksIgnored& operator=(const ScopedOtherTasksIgnored&) = delete;
};

// The CPUs of usable left with runnable tasks in the system, one of them the
// caller: at least 1.
unsigned FreeCpus(unsigned usable, unsigned runnable);

// The runnable tasks of a /proc/loadavg text ("0.50 0.40 0.30 RUNNABLE/ALL
// LAST"); nothing for text that is not of that form.
std::optional<unsigned> LoadavgRunnable(std::string_view text);

// The CPUs a cgroup v2 cpu.max text ("QUOTA PERIOD", or "max PERIOD")
// allows, rounded up: quota 150000 period 100000 allows 2. Nothing for "max"
// (no limit) or text that is not of that form.
std::optional<unsigned> CpuMaxLimit(std::string_view text);

// The process's cgroup v2 path ("/a/b") from a /proc/self/cgroup text: the
// path of the "0::" line. Nothing without one.
std::optional<std::string> CgroupV2Path(std::string_view proc_self_cgroup);

// Where the cgroup v2 hierarchy is mounted, from a /proc/self/mountinfo text.
std::optional<std::string> CgroupV2Mount(std::string_view mountinfo);

}  // namespace platform
