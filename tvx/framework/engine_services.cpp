#include "tvx/framework/engine_services.h"

#include <cstddef>

namespace {


bool loadInto(MaterialList& list, int32_t count, MaterialRef* const* loaded) {
    if (count < 0) return false;
    if (count > Engine::kMaxLoaded) count = Engine::kMaxLoaded;
    list.assign(loaded, loaded + count);
    return true;
}

}  // namespace

bool Engine::loadMATFile(MaterialList& list, const char* fileName, int32_t flags) const {
    MaterialRef* loaded[kMaxLoaded];
    return loadInto(list, Engine_loadMATFile(engine_, loaded, kMaxLoaded, fileName, flags), loaded);
}

bool Engine::loadMATMem(MaterialList& list, const char* text, int32_t flags) const {
    MaterialRef* loaded[kMaxLoaded];
    return loadInto(list, Engine_loadMATMem(engine_, loaded, kMaxLoaded, text, flags), loaded);
}

bool Engine::instantiateMATLibrary(MaterialList& list, const char* libraryName) const {
    MaterialRef* loaded[kMaxLoaded];
    return loadInto(list, Engine_instantiateMATLibrary(engine_, loaded, kMaxLoaded, libraryName), loaded);
}

void Engine::getAllMaterials(MaterialList& list) const {
    int32_t n = Engine_numMaterials(engine_);
    std::vector<MaterialRef*> all(size_t(n > 0 ? n : 0));
    int32_t got = n > 0 ? Engine_getAllMaterials(engine_, all.data(), n) : 0;
    all.resize(size_t(got > 0 && got <= n ? got : 0));
    list = std::move(all);
}
