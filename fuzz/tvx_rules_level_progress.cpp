// The level progress file as read: whatever its bytes, the levels read are
// storable names, each listed once, and the text written for them reads
// back as the same lists and writes the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "fuzz/tvx_fuzz_streams.h"
#include "tvx/rules/server/level_progress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tvx_LevelProgress progress;
    parseLevelProgress(reinterpret_cast<const char*>(data), size, progress);
    std::set<std::string> seen;
    for (const auto* list : {&progress.unlocked, &progress.locked})
        for (const std::string& name : *list)
            if (!isStorableLevelName(name) || !seen.insert(name).second) std::abort();
    const std::string text = formatLevelProgress(progress);
    tvx_LevelProgress again;
    parseLevelProgress(text.data(), text.size(), again);
    if (again.unlocked != progress.unlocked || again.locked != progress.locked) std::abort();
    if (formatLevelProgress(again) != text) std::abort();
    return 0;
}
