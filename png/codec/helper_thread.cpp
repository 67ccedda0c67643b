/*
 * Runs a callable on a thread of its own and brings its exception back to whoever joins. The
 * exception slot needs no lock, because the helper writes it before it ends and the owner reads it
 * only after joining.
 */
#include "png/codec/helper_thread.h"

#include <atomic>
#include <new>
#include <system_error>
#include <utility>

#include "platform/cpu_count.h"
#include "platform/thread_placement.h"

namespace png {

namespace {

std::atomic<uint64_t> started{0};
thread_local int failing_starts = 0;

}  // namespace

bool HelpersAllowed(uint32_t helper_threads, bool worth_it) {
  if (helper_threads == 0) return false;
  if (helper_threads != kAutoHelperThreads) return true;
  return worth_it && platform::UsableCpuCount() >= 2;
}

HelperThread::~HelperThread() {
  if (thread_.joinable()) thread_.join();
}

bool HelperThread::Start(std::function<void()> work, bool place_off_caller) {
  // A helper still waiting to be joined is refused, since assigning over a joinable std::thread
  // ends the process.
  if (thread_.joinable() || failing_starts > 0) return false;
  failure_ = nullptr;
  try {
    // Read here, on the caller's thread; -1 means stay put.
    const int core = place_off_caller ? platform::CurrentCore() : -1;
    thread_ = std::thread([this, core, work = std::move(work)] {
      if (core >= 0) platform::LeaveCore(core);
      try {
        work();
      } catch (...) {
        // An exception leaving the thread function would call std::terminate.
        failure_ = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  started.fetch_add(1, std::memory_order_relaxed);
  // The helper runs, and moves to a core of its own.
  if (place_off_caller) std::this_thread::yield();
  return true;
}

void HelperThread::Join() {
  if (thread_.joinable()) thread_.join();
  // The exchange empties the slot, so a second Join raises nothing.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

uint64_t HelperThread::StartedCount() {
  return started.load(std::memory_order_relaxed);
}

ScopedHelperStartFailure::ScopedHelperStartFailure() {
  // A count, not a flag, so scopes can nest.
  ++failing_starts;
}

ScopedHelperStartFailure::~ScopedHelperStartFailure() {
  --failing_starts;
}

}  // namespace png
