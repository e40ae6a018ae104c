// Texture cache files: arbitrary bytes split into level records must never
// read outside the file.
#include <cstddef>
#include <cstdint>

#include "engine/render/texture_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    rcore::CachedTexture cache;
    cache.bytes.assign(data + 1, data + size);
    // The first byte asks for up to 6 faces of up to 12 levels.
    size_t levels = size_t(data[0] % 73);
    if (rcore::parseTextureCache(cache, levels)) {
        uint32_t sum = 0;
        for (const rcore::CachedLevel& l : cache.levels)
            for (uint32_t i = 0; i < l.size; ++i) sum += l.data[i];
        (void)sum;
    }
    return 0;
}
