// ".mat" text of any bytes: read into the material manager (fresh and as a
// reload), indexed as a library file and instantiated from it; every
// material compiles, its layers report states and colours, and shutdown
// frees everything.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/render/material.h"
#include "engine/render/material_layer.h"
#include "engine/render/material_manager.h"
#include "engine/render/renderer.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

std::string gFolder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    const char* tmp = std::getenv("TMPDIR");
    // A folder of this process's own, so parallel fuzzing jobs never share one.
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/material-texts-" +
                         std::to_string(plat::processId());
    if (plat::makeFolder(folder.c_str())) gFolder = folder;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    s_MaterialManager& manager = materialManager();
    if (!manager.initialize()) return 0;
    std::vector<s_Material*> out;
    rcore::loadMATMem(out, text.c_str(), false);
    rcore::loadMATMem(out, text.c_str(), true);
    if (!gFolder.empty()) {
        std::string path = gFolder + "/fuzz.mat";
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(data, 1, size, f);
            std::fclose(f);
            MaterialLibrary library(path.c_str());
            for (size_t i = 1; i < library.entries.size(); ++i)
                if (std::string(library.entries[i - 1].name) > library.entries[i].name) __builtin_trap();
            for (auto& e : library.entries)
                if (e.offset < 0 || e.length < 0 || size_t(e.offset) + size_t(e.length) > size) __builtin_trap();
            std::remove(path.c_str());
        }
    }
    manager.reloadAll(nullptr);
    std::vector<s_Material*> all;
    manager.all(all);
    for (s_Material* m : all) {
        int32_t w = 0, h = 0;
        m->getDimensions(&w, &h);
        for (s_MaterialLayer* layer : m->layers) {
            layer->getState();
            if (auto* shader = dynamic_cast<s_glShaderLayer*>(layer)) {
                uint8_t rgba[4] = {1, 2, 3, 4};
                shader->applyColourOps(rgba);
            }
        }
    }
    manager.destroy();
    return 0;
}
