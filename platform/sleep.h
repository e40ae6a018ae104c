#pragma once
// Blocking the calling thread for a while.

namespace plat {

// Sleeps at least this many milliseconds (0 yields the processor).
void sleepMilliseconds(unsigned milliseconds);

}  // namespace plat
