// Narrows the calling thread's affinity mask to one CPU for a test, as
// taskset -c does for a process, and puts the old mask back at the end.
#pragma once

#if defined(__linux__)
#include <sched.h>
#endif

namespace testing_support {

class OneCpuScope {
 public:
  OneCpuScope();
  ~OneCpuScope();
  OneCpuScope(const OneCpuScope&) = delete;
  OneCpuScope& operator=(const OneCpuScope&) = delete;
  // False where the mask could not be read or set: the test then skips.
  bool active() const { return active_; }

 private:
  bool active_ = false;
#if defined(__linux__)
  cpu_set_t saved_;
#endif
};

}  // namespace testing_support
