#pragma once
// How the tests of two processes wait for each other: on what they see (a
// frame's state, a line in a trace file), with a bound only for a peer that
// hung; and the port of a pair the launcher runs.
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/process.h"

// Seconds after which a wait gives its peer up as hung. Only a guard: every
// wait ends on what it sees, within seconds even on a loaded machine.
constexpr double kHungPeerSeconds = 90.0;

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

inline size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Until the file another process writes holds `line` (true), or that
// process counts as hung (false).
inline bool waitForLine(const std::string& path, const std::string& line) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHungPeerSeconds);
    while (!contains(readText(path), line)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A port for a server the launcher runs, another for each pair of this
// process.
inline std::string launcherPort() {
    static int pairs = 0;
    return std::to_string(1 + (int(plat::processId() % 2500) * 16 + pairs++) % 40000);
}
