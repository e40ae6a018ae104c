#pragma once
// The region round the game module's run whose faults the crash report
// records.
#include <functional>

// Runs `body` with the crash report as its fault filter: a fault inside it
// leaves "exit.log" in the current folder and then ends the process as the
// platform would.
void runGuarded(const std::function<void()>& body);
