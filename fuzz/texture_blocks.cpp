// "Map", "AnimMap" and "Wave" blocks of arbitrary description text: every
// item of any kind is taken or ignored, and the results evaluate to
// defined values.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/render/stream_state.h"
#include "engine/render/texture_map.h"
#include "engine/render/waveform.h"
#include "engine/runtime/shared/god_reader.h"

namespace {

struct Root : v_GODFileObject {
    std::vector<std::unique_ptr<s_TextureMap>> maps;
    std::vector<std::unique_ptr<s_Waveform>> waves;
    v_GODFileObject* createChild(const char* type, const char* label) override {
        if (std::strcmp(type, "Map") == 0) return maps.emplace_back(new s_StaticTextureMap(0x1)).get();
        if (std::strcmp(type, "AnimMap") == 0) return maps.emplace_back(new s_AnimatedTextureMap(0x1)).get();
        if (std::strcmp(type, "Wave") == 0) return waves.emplace_back(new s_Waveform(label)).get();
        return nullptr;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    Root root;
    GodFileReader reader;
    reader.readBuffer(&root, reinterpret_cast<const char*>(data), int32_t(size));
    for (auto& w : root.waves)
        for (float t : {0.0f, -1.5f, 3.25f, 1e30f}) {
            float v = w->evaluate(t);
            (void)v;
        }
    for (auto& m : root.maps) {
        m->prepare();
        if (auto* a = dynamic_cast<s_AnimatedTextureMap*>(m.get()))
            for (float t : {0.0f, -2.0f, 1.35f, 1e30f}) {
                int32_t f = a->frameAt(t);
                if (f < 0 || (f > 0 && size_t(f) >= a->frames().size())) __builtin_trap();
            }
        delete m->clone();
        m->release();
    }
    return 0;
}
