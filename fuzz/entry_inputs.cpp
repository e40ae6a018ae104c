// What the entry takes from outside: a command line (split, journal options
// left aside, the parameter string built and cut, the game's name found and
// checked, the string masked for the log) and an engine configuration file.
// The input's first byte chooses; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/runtime/parameters.h"
#include "platform/process.h"
#include "shell/command_line.h"
#include "vorn2/runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192) return 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        const char* tmp = std::getenv("TMPDIR");
        std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/entry_fuzz_" + std::to_string(plat::processId()) + ".cfg";
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
            vorn_load_configuration(path.c_str());
            std::remove(path.c_str());
        }
        return 0;
    }
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    char program[] = "run";
    char* list[kMaxArguments + 1];
    int count = splitCommandLine(buffer.data(), program, list);
    if (list[count] != nullptr) __builtin_trap();
    int first = count >= 3 && std::string(list[1]).compare(0, 3, "--j") == 0 ? 3 : 1;
    std::string params = buildParameterString(count, list, first);
    if (params.size() > kMaxParameters) params.resize(kMaxParameters);
    std::string name;
    if (findGameName(params, name)) isPlainGameName(name);
    parametersForLog(params.c_str());
    return 0;
}
