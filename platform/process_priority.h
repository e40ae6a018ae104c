#pragma once
// How much of the processor the program's main thread asks for: a game
// that is not in front leaves the processor to the others.
namespace plat {

enum class ProcessPriority { idle, belowNormal, normal, aboveNormal, high };

// Applies to the calling thread (the game's main thread). Idle and below
// normal are scheduling policies that leave the thread's nice value alone,
// so going back to normal needs no privilege; above normal and high lower
// the nice value, which an unprivileged process may be refused: false then,
// and the priority stays as it was.
bool setProcessPriority(ProcessPriority priority);

}  // namespace plat
