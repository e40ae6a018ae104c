#pragma once
// The texture disk cache: the compressed levels GL made of a texture, kept
// in one file per texture under the cache folder, used while it is newer
// than its source image and was made by the same driver.
#include <cstddef>
#include <cstdint>
#include <vector>

class Pixmap;
struct TextureEntry;

namespace rcore {

struct CachedLevel {
    int32_t width = 0, height = 0, depth = 0, border = 0;
    uint32_t format = 0;  // a compressed format, or 1 to 4 bytes per pixel
    uint32_t size = 0;
    const uint8_t* data = nullptr;  // into the file's bytes
};

struct CachedTexture {
    std::vector<uint8_t> bytes;
    std::vector<CachedLevel> levels;  // face by face, level by level
};

// The cache of the texture when one is there, fits the texture and its
// driver, and is newer than the source; a file that does not hold what its
// header says is refused with a log line (the upload then writes it anew).
bool readTextureCache(CachedTexture& out, const TextureEntry& entry, uint32_t target, int levels,
                      const Pixmap& baseLevel, int border, int components);
// Splits `out.bytes` into its level records, every length checked against
// what remains; false for bytes that do not hold what their header says.
bool parseTextureCache(CachedTexture& out, size_t levels);
// True when the records from `firstRecord` on describe every level of the
// image from `base` up: border, width, height and depth alike, and a
// compressed format or one of `components` bytes per pixel.
bool cacheFitsImage(const CachedTexture& cache, size_t firstRecord, Pixmap& image, int base, int border,
                    int components);
// Uploads one cached level to the bound texture by its own record: its
// compressed bytes, or its pixels with the internal and pixel format given.
void uploadCachedLevel(uint32_t faceTarget, bool volume, int32_t glLevel, const CachedLevel& level,
                       int32_t internalFormat, uint32_t pixelFormat);
// Reads the bound texture's levels back from GL into its cache file,
// written under a temporary name and then renamed into place.
void writeTextureCache(const char* textureName, uint32_t target, int levels);

}  // namespace rcore
