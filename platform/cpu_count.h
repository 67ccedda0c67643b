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
