// The launcher: hands its command line to the engine and returns what the
// engine returns.
#include <cstring>
#include <string>
#include <vector>

#include "platform/module.h"
#include "platform/process.h"
#include "shell/command_line.h"
#include "vorn2/runtime.h"

int main(int, char**) {
    char programPath[260];
    std::strncpy(programPath, plat::programPath().c_str(), sizeof programPath - 1);
    programPath[sizeof programPath - 1] = '\0';

    std::string text = plat::commandLineText();
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');

    char* list[kMaxArguments + 1];
    int count = splitCommandLine(buffer.data(), programPath, list);
    return vorn2_main(count, list);
}
