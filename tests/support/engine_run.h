#pragma once
// Runs the launcher in a scratch folder while acting as its debug console,
// so a test sees the whole log, banner included.
#include <string>
#include <vector>

struct EngineRun {
    int exitCode = -1;
    std::string log;  // what arrived on the debug-console pipe
};

// A fresh folder for the runs of one test; the runtime folder of pipes is
// private to the test process and its children.
std::string makeScratchFolder(const char* name);

// Starts "<bin>/run <arguments>" with the scratch folder as its working
// directory and collects its log until it ends.
EngineRun runEngine(const std::string& folder, const std::string& arguments);

std::string readFileText(const std::string& path);

// The lines of a text, without their line ends.
std::vector<std::string> lines(const std::string& text);

bool contains(const std::string& text, const std::string& what);
