// Runs one fuzz target once over every file of the folders given, so that the
// sanitizer build of the tests replays each target's seeds:
//   replay_<group> <target> <folder>...
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/replay/replay_table.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <target> <folder>...\n", argv[0]);
        return 2;
    }
    const ReplayTarget* target = kReplayTargets;
    while (target->name && std::strcmp(target->name, argv[1]) != 0) ++target;
    if (!target->name) {
        std::fprintf(stderr, "%s: no target named %s\n", argv[0], argv[1]);
        return 2;
    }
    // The target sees its folders as its arguments, as under libFuzzer.
    argv[1] = argv[0];
    ++argv;
    --argc;
    if (target->initialize) target->initialize(&argc, &argv);
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(argv[i], error)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            target->testOneInput(bytes.data(), bytes.size());
            ++files;
        }
    }
    std::printf("%d inputs replayed\n", files);
    return 0;
}
