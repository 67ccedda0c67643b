#include "platform/thread_placement.h"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace platform {

#if defined(__linux__)

int CurrentCore() {
  return sched_getcpu();
}

void LeaveCore(int core) {
  if (core < 0 || core >= CPU_SETSIZE) return;
  cpu_set_t allowed;
  if (pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed) != 0) return;
  if (!CPU_ISSET(core, &allowed)) return;
  cpu_set_t elsewhere = allowed;
  CPU_CLR(core, &elsewhere);
  if (CPU_COUNT(&elsewhere) == 0) return;
  // Setting the mask moves the thread at once; the wider mask then leaves it
  // where it went.
  if (pthread_setaffinity_np(pthread_self(), sizeof elsewhere, &elsewhere) != 0) return;
  // Someone else's mask since then (the system may also have narrowed ours
  // to a changed cpuset) stays as it is.
  cpu_set_t now;
  if (pthread_getaffinity_np(pthread_self(), sizeof now, &now) != 0) return;
  if (!CPU_EQUAL(&now, &elsewhere)) return;
  pthread_setaffinity_np(pthread_self(), sizeof allowed, &allowed);
}

#else

int CurrentCore() {
  return -1;
}

void LeaveCore(int) {}

#endif

}  // namespace platform
