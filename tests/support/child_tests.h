#pragma once
// Tests that run a test of their own binary in a child process.
#include <string>

// The command line that runs `program` (a test binary) with `arguments` in a
// child. The child runs whatever its filter selects, outside the shard the
// parent runs in: the shard variables are not passed on.
std::string childTestCommand(const std::string& program, const std::string& arguments);
