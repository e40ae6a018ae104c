#pragma once
// The content tool run as a child process, as the tests that need a level,
// a model folder, an animation or a map build them (they never link it).
#include <cstdlib>
#include <string>

// The tool's exit status for building `out` from the description file `in`.
inline int runLevelbuild(const std::string& in, const std::string& out) {
    const std::string command = std::string(VORN_BIN_DIR) + "/levelbuild '" + in + "' '" + out + "'";
    return std::system(command.c_str());
}
