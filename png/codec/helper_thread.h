// The one way the codec (and the command) runs work beside the calling
// thread: a helper starts a thread, places it, carries what it raises back
// to the thread that joins it, and joins in its destructor, so no path out
// of a load or a save leaves a thread behind.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <thread>

#include "png/codec_settings.h"

namespace png {

// Whether a piece of work may have a helper thread under settings: never
// with 0, always with an explicit number, and under kAutoHelperThreads only
// when worth_it and the process may use two CPUs or more.
bool HelpersAllowed(uint32_t helper_threads, bool worth_it);

class HelperThread {
 public:
  HelperThread() = default;
  // Joins; what the work raised is dropped (Join is where it is told).
  ~HelperThread();
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;

  // Runs work on a new thread: false, with nothing run, when no thread could
  // be made. With place_off_caller the thread first moves off the caller's
  // core (see platform/thread_placement.h), and the caller gives up its core
  // once so that it does.
  bool Start(std::function<void()> work, bool place_off_caller);
  bool Running() const { return thread_.joinable(); }
  // Waits for the work to end and raises, as it was, what it raised.
  void Join();

  // Helper threads started in this process so far.
  static uint64_t StartedCount();

 private:
  std::thread thread_;
  std::exception_ptr failure_;  // written by the helper, read after the join
};

// While it lives, every helper start on this thread fails as if the system
// had no thread to give: tests take the one-thread fallbacks this way.
class ScopedHelperStartFailure {
 public:
  ScopedHelperStartFailure();
  ~ScopedHelperStartFailure();
  ScopedHelperStartFailure(const ScopedHelperStartFailure&) = delete;
  ScopedHelperStartFailure& operator=(const ScopedHelperStartFailure&) = delete;
};

}  // namespace png
