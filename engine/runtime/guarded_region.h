#pragma once
// The region round the game module's run whose faults the crash report
// records.
#include <functional>

void runGuarded(const std::function<void()>& body);
