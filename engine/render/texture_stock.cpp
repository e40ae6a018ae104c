// Stock textures: images supplied by the game or the kits under a name.
#include <vector>

#include "engine/render/texture_factory.h"
#include "engine/render/texture_slots.h"

namespace rcore {
namespace {

std::vector<int32_t> gStock;

// Frees the name for a new texture; false when someone else still holds the
// texture of that name.
bool makeRoom(const char* name) {
    int32_t existing = textureFactory->find(name);
    if (!existing) return true;
    if (textureFactory->release(existing) > 0) {
        textureFactory->addRef(existing);
        return false;
    }
    std::erase(gStock, existing);
    return true;
}

bool keep(int32_t index) {
    if (!index) return false;
    textureFactory->addRef(index);
    gStock.push_back(index);
    return true;
}

}  // namespace

bool createStockTexture(Pixmap* image, const char* name) {
    if (!textureFactory || !image || !name || !*name || !makeRoom(name)) return false;
    return keep(textureFactory->createStockTexture(image, name));
}

bool createStockTexture2(Pixmap* const* images, int32_t count, const char* name) {
    if (!textureFactory || !images || count <= 0 || !name || !*name || !makeRoom(name)) return false;
    return keep(textureFactory->createStockTexture2(images, count, name));
}

void releaseStockTextures() {
    if (textureFactory)
        for (int32_t index : gStock) textureFactory->release(index);
    gStock.clear();
}

}  // namespace rcore
