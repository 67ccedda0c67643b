/*
 * Pins the thread to the lowest CPU its saved mask allows; on systems other than Linux the scope
 * stays inactive.
 */
#include "support/one_cpu.h"

namespace testing_support {

#if defined(__linux__)

OneCpuScope::OneCpuScope() {
  CPU_ZERO(&saved_);
  if (sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &saved_)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    active_ = sched_setaffinity(0, sizeof one, &one) == 0;
    return;
  }
}

OneCpuScope::~OneCpuScope() {
  // Pid 0 means the calling thread, so the scope must end on the thread that made it.
  if (active_) sched_setaffinity(0, sizeof saved_, &saved_);
}

#else

OneCpuScope::OneCpuScope() = default;
OneCpuScope::~OneCpuScope() = default;

#endif

}  // namespace testing_support
