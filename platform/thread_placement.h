// Where a helper thread runs. Linux queues a new thread on the core of the
// thread that made it and, while that thread stays busy, may keep both on
// that one core, at half speed each, for milliseconds before it balances the
// load. A thread that is to work beside its maker can move itself off the
// maker's core as soon as it runs (its maker gives the core up once, so that
// it does run), then let itself use every core it was allowed again.
#pragma once

namespace platform {

// The core the calling thread runs on, or -1 when the system does not say.
int CurrentCore();

// Moves the calling thread to another core than core, then gives it back
// the mask it had. Nothing happens when core is -1 or is the only one
// allowed. A mask that changed meanwhile (taskset, a cpuset) is never
// overwritten: the old one is put back only over the narrowed one this call
// set itself.
void LeaveCore(int core);

}  // namespace platform
