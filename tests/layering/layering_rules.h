#pragma once
// The include rules that keep the layers apart: only platform/ names the
// operating system, SDL or a window system, and a game module reaches the
// engine only through its public headers and its shared folders.
#include <filesystem>
#include <string>
#include <vector>

// One line per include that breaks a rule, "path:line: <header> why", for
// the source tree at root (build folders and test, benchmark and fuzz code
// aside).
std::vector<std::string> layeringFaults(const std::filesystem::path& root);
