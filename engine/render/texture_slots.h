#pragma once
// The renderer's texture slots: each texture number of the factory
// gets one GL texture, uploaded with all its mip levels in the format the
// driver and the quality switches call for; compressed uploads are kept in
// a disk cache so that later starts skip the driver's compression.
#include <cstdint>
#include <string>

class Pixmap;

namespace rcore {

// The table starts with 1024 slots and grows with the factory's numbers,
// up to kMaxTextureSlots.
constexpr int32_t kTextureSlots = 1024;
constexpr int32_t kMaxTextureSlots = 1 << 16;

struct TextureSlot {
    uint32_t target = 0;
    uint32_t name = 0;
};

// Binds the slot's texture; a slot never uploaded (or a number the table
// does not reach) unbinds the unit and answers false.
bool bindTexture(int32_t number);
bool uploadTexture(int32_t number);
void uploadAllTextures();
void releaseTexture(int32_t number);
void releaseAllTextures();
const TextureSlot* textureSlot(int32_t number);
void clearTextureSlots();

// Stock textures: images the game or the kits supply under a name. The
// renderer holds one reference on each until releaseStockTextures.
bool createStockTexture(Pixmap* image, const char* name);
bool createStockTexture2(Pixmap* const* images, int32_t count, const char* name);
void releaseStockTextures();

// The cache file of a texture name (empty when the name has none); with
// `createFolders` the folders along it are made.
bool makeTextureCachePath(std::string& path, const char* textureName, bool createFolders);

}  // namespace rcore
