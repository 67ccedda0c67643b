// Where a helper thread runs. Linux queues a new thread on the core of the
// thread that made it and, while that thread stays busy, may keep both on
// that one core, at half speed each, for milliseconds before it balances the
// load. A thread that is to work beside its maker moves itself off the
// maker's core as soon as it runs (its maker gives the core up once, so that
// it does run), then lets itself use every core again.
#pragma once

namespace platform {

// The core the calling thread runs on, or -1 when the system does not say.
int CurrentCore();

// Moves the calling thread to another core than core, then lets it use
// every core it may use again. Nothing happens when core is -1 or is the
// only one allowed.
void LeaveCore(int core);

}  // namespace platform
