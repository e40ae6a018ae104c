#include "tvx/framework/engine_services.h"

#include <cstddef>

#include "engine/render/shared/pixmap.h"

namespace {


bool loadInto(MaterialList& list, int32_t count, MaterialRef* const* loaded) {
    if (count < 0) return false;
    if (count > Engine::kMaxLoaded) count = Engine::kMaxLoaded;
    list.assign(loaded, loaded + count);
    return true;
}

// A descriptor of the image's pixels, level 0 first. The engine reads a
// block with all its mip levels when told to build them, so the flag is set
// only for an image that holds its levels.
StockImageDesc describe(Pixmap& image) {
    image.selectLevel(0);
    StockImageDesc d{};
    d.pixels = image.levelData();
    d.format = image.format();
    d.width = image.width();
    d.height = image.height();
    d.depth = image.depth();
    d.buildMipmaps = image.bytesPerPixel() > 1 && image.levelCount() > 1 ? 1 : 0;
    return d;
}

// The engine keeps a copy of the pixels: the image goes, with its own,
// when nothing else holds it.
void handOver(Pixmap* image) {
    if (image->refs() == 0) delete image;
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

bool Engine::createStockTexture(Pixmap* image, const char* name) const {
    if (!image || !image->hasPixels()) return false;
    StockImageDesc d = describe(*image);
    if (!Engine_createStockTexture(engine_, &d, name)) return false;
    handOver(image);
    return true;
}

bool Engine::createStockTexture(Pixmap* const* images, int32_t count, const char* name) const {
    if (!images || count <= 0) return false;
    std::vector<StockImageDesc> descs;
    for (int32_t i = 0; i < count; ++i) {
        if (!images[i] || !images[i]->hasPixels()) return false;
        descs.push_back(describe(*images[i]));
    }
    if (!Engine_createStockTexture_int(engine_, descs.data(), count, name)) return false;
    for (int32_t i = 0; i < count; ++i) handOver(images[i]);
    return true;
}
