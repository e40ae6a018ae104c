// Windows bitmaps, with an optional 80-byte header that keeps an image's
// depth slices, mip levels, origin and flags.
#include "engine/render/shared/image_bmp.h"

#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include "engine/render/shared/image_stream.h"
#include "engine/render/shared/palette_lookup.h"
#include "engine/render/shared/pixmap.h"
#include "vorn2/runtime.h"

using namespace image_io;

namespace {

constexpr int32_t kFileHeader = 14;
constexpr uint32_t kUseAttachedPalette = 0x01;

int64_t paddedRow(int64_t width, int bitsPerPixel) { return (width * bitsPerPixel + 31) / 32 * 4; }

int levelSide(int32_t side, int level) { return (side >> level) > 0 ? side >> level : 1; }

// Expands packed 1-, 2- or 4-bit indices (first pixel in the high bits).
void expandIndices(const uint8_t* packed, uint8_t* out, int32_t width, int bits) {
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (int32_t i = 0; i < width; ++i) {
        const int shift = 8 - bits * (i % perByte + 1);
        out[i] = uint8_t(packed[i / perByte] >> shift & mask);
    }
}

bool refuse(const char* why) {
    slog("^1BMP: %s", why);
    return false;
}

// One colour field of a bit-field pixel, widened or narrowed to 8 bits.
struct MaskField {
    uint32_t mask = 0;
    int shift = 0, bits = 0;
    // False for a mask whose bits are not one run.
    bool set(uint32_t m) {
        mask = m;
        shift = bits = 0;
        if (!m) return true;
        while (!(m & 1)) {
            m >>= 1;
            ++shift;
        }
        while (m & 1) {
            m >>= 1;
            ++bits;
        }
        return m == 0;
    }
    uint8_t from(uint32_t v, uint8_t none) const {
        if (!mask) return none;
        const uint32_t x = (v & mask) >> shift;
        if (bits >= 8) return uint8_t(x >> (bits - 8));
        const uint32_t top = (1u << bits) - 1;
        return uint8_t((x * 255 + top / 2) / top);
    }
};

// 32-bit pixels whose masks are not the plain B, G, R, A layout, as
// BGRA8888; a pixel without an alpha field is opaque.
void unpackMasked(const uint8_t* row, uint8_t* out, int32_t width, const MaskField (&fields)[4]) {
    for (int32_t i = 0; i < width; ++i, row += 4, out += 4) {
        const uint32_t v = u32(row);
        out[0] = fields[2].from(v, 0);
        out[1] = fields[1].from(v, 0);
        out[2] = fields[0].from(v, 0);
        out[3] = fields[3].from(v, 255);
    }
}

}  // namespace

bool Pixmap::readBMP(GenericIO& stream, uint32_t loadFlags, int targetFormat) {
    if (stream.Status() != 0) return false;
    const int64_t start = stream.Tell();
    const int64_t fileSize = int64_t(stream.Size()) - start;
    uint8_t fh[kFileHeader];
    if (!readExact(stream, fh, kFileHeader) || fh[0] != 'B' || fh[1] != 'M') {
        std::cout << "Invalid BMP file." << std::endl;
        return false;
    }
    // Besides the plain and the extended header, the larger headers image
    // editors write: the plain 40 bytes, then the colour masks and more.
    uint8_t ih[124] = {};
    if (!readExact(stream, ih, 4)) return refuse("the file ends inside its header");
    const uint32_t headerSize = u32(ih);
    const bool editorHeader = headerSize == 108 || headerSize == 124;
    if (headerSize != 40 && headerSize != 80 && !editorHeader) {
        slog("^1OS/2 2.x or old Windows bitmap could not be processed");
        return false;
    }
    if (!readExact(stream, ih + 4, headerSize - 4)) return refuse("the file ends inside its header");
    const int32_t width = int32_t(u32(ih + 4));
    int32_t height = int32_t(u32(ih + 8));
    if (height == INT32_MIN) return refuse("size out of range");
    const int bits = u16(ih + 14);
    const uint32_t compression = u32(ih + 16);
    uint32_t coloursUsed = u32(ih + 32);
    if (compression == 1) {
        std::cout << "Compressed bitmap detected." << std::endl;
        return false;
    }
    if (compression != 0 && compression != 3) return refuse("unknown compression");

    int32_t depth = 1, storedLevels = 1;
    int32_t origin[3] = {0, 0, 0};
    if (headerSize == 80) {
        depth = int32_t(u32(ih + 40));
        storedLevels = int32_t(u32(ih + 44));
        for (int i = 0; i < 3; ++i) origin[i] = int32_t(u32(ih + 48 + 4 * i));
        if (depth < 1 || depth > kMaxSide) return refuse("depth out of range");
        height /= depth;
    }
    bool topDown = false;
    if (height < 0) {
        height = -height;
        topDown = true;
    }
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return refuse("size out of range");
    const int fullLevels = mipLevelCount(width, height);
    if (storedLevels < 1 || storedLevels > fullLevels) return refuse("level count out of range");
    for (int32_t o : origin)
        if (o < -32768 || o > 32767) return refuse("origin out of range");

    // Palette, masks, source format.
    uint8_t filePalette[256 * 4] = {};
    const bool indexed = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    if (indexed && compression != 0) return refuse("bit fields on an indexed bitmap");
    if (indexed) {
        if (coloursUsed == 0 || coloursUsed > (1u << bits)) coloursUsed = 1u << bits;
        uint8_t entries[256 * 4];
        if (!readExact(stream, entries, int64_t(coloursUsed) * 4)) return refuse("the file ends inside its palette");
        for (uint32_t i = 0; i < 256; ++i) {
            uint8_t* e = filePalette + i * 4;
            if (i < coloursUsed) std::memcpy(e, entries + i * 4, 3);
            e[3] = (i == 0 && (loadFlags & kLoadTransparentZero)) ? 0 : 255;
        }
    }
    // Bit-field masks: red, green, blue (and alpha) in the larger headers,
    // else the three words after the header and no alpha: such a file is
    // opaque, but for the B, G, R layout the engine writes its own images
    // in, whose fourth byte is alpha.
    uint32_t masks[4] = {0, 0, 0, 0};
    if (compression == 3 && (bits == 16 || bits == 32)) {
        if (editorHeader) {
            for (int i = 0; i < 4; ++i) masks[i] = u32(ih + 40 + 4 * i);
        } else {
            uint8_t words[12];
            if (!readExact(stream, words, 12)) return refuse("the file ends inside its masks");
            for (int i = 0; i < 3; ++i) masks[i] = u32(words + 4 * i);
            masks[3] = masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF ? 0xFF000000u : 0;
        }
    }
    MaskField fields[4];
    bool masked = false;  // 32-bit pixels decoded through their masks
    int sourceFormat;
    if (indexed) {
        sourceFormat = Index8;
    } else if (bits == 24) {
        sourceFormat = BGR888;
    } else if (bits == 32) {
        sourceFormat = BGRA8888;
        masked = compression == 3 &&
                 !(masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF && masks[3] == 0xFF000000u);
        for (int i = 0; masked && i < 4; ++i)
            if (!fields[i].set(masks[i])) return refuse("a bit-field mask is not one run of bits");
    } else if (bits == 16 && compression == 0) {
        sourceFormat = ARGB1555;
    } else if (bits == 16) {
        const uint32_t red = masks[0];
        if (red == 0x7C00) {
            sourceFormat = ARGB1555;
        } else if (red == 0xF800) {
            sourceFormat = RGB565;
        } else if (red == 0x0F00) {
            sourceFormat = ARGB4444;
        } else {
            std::cerr << "Couldn't recognize bitmap input format" << std::endl;
            return false;
        }
    } else {
        return refuse("unsupported bit count");
    }

    const bool mipmaps = !(loadFlags & (kLoadNoMipmaps | kLoadOwnPalette));
    const int resultFormat = (loadFlags & kLoadTargetFormat) ? targetFormat : sourceFormat;
    if (!canConvertPixels(sourceFormat, resultFormat)) return refuse("no conversion to the requested format");
    const uint32_t internal = (!(loadFlags & kLoadOwnPalette) && attachment_) ? kUseAttachedPalette : 0;
    if (loadFlags & kLoadHeaderOnly) {
        if (!setImage(nullptr, resultFormat, width, height, depth, mipmaps)) return false;
        setOrigin(origin[0], origin[1], origin[2]);
        return true;
    }
    const bool wantPalette = sourceFormat == Index8 ? (internal & kUseAttachedPalette) : resultFormat == Index8;
    if (wantPalette && !attachedPaletteEntries()) {
        if (resultFormat == Index8) std::cerr << "No pal found but required to load image." << std::endl;
        return false;
    }

    // The stored rows must all be in the file before anything is allocated.
    const int readLevels = mipmaps ? storedLevels : 1;
    const uint32_t dataOffset = u32(fh + 10);
    int64_t dataBytes = 0;
    for (int L = 0; L < storedLevels; ++L)
        dataBytes += paddedRow(levelSide(width, L), bits) * levelSide(height, L) * depth;
    if (int64_t(dataOffset) + dataBytes > fileSize) return refuse("the file is shorter than its pixel data");

    if (!create(resultFormat, width, height, depth, mipmaps)) return false;
    setOrigin(origin[0], origin[1], origin[2]);
    stream.Seek(int32_t(start + dataOffset), 0);

    // Index map from file entries onto the attached palette, or the file's
    // own palette attached.
    uint8_t map[256];
    bool identity = true;
    PaletteLookup lookup;
    const uint8_t* sourceColours = filePalette;
    if (sourceFormat == Index8) {
        for (int i = 0; i < 256; ++i) map[i] = uint8_t(i);
        if (internal & kUseAttachedPalette) {
            const uint8_t* pal = attachedPaletteEntries();
            lookup.buildFromEntries(pal);
            for (int i = 0; i < 256; ++i) {
                const uint8_t* e = filePalette + i * 4;
                if (std::memcmp(e, pal + i * 4, 4) == 0) continue;
                map[i] = lookup.nearest({e[0], e[1], e[2], e[3]});
                identity = identity && map[i] == i;
            }
        } else {
            Pixmap* pal = new Pixmap;
            if (!pal->create(BGRA8888, 256, 1, 1, false)) {
                delete pal;
                freePixels();
                return false;
            }
            std::memcpy(pal->levelData(), filePalette, sizeof filePalette);
            setAttachment(pal);
        }
    }
    if (resultFormat == Index8 && sourceFormat != Index8) lookup.buildFromEntries(attachedPaletteEntries());

    const int64_t maxRow = paddedRow(width, bits);
    std::vector<uint8_t> row(static_cast<size_t>(maxRow)), indices(indexed && bits < 8 ? size_t(width) : 0);
    std::vector<uint8_t> unmasked(masked ? size_t(width) * 4 : 0);
    for (int L = 0; L < readLevels; ++L) {
        selectLevel(L);
        const int32_t w = width_, h = height_;
        const int64_t stored = paddedRow(w, bits);
        for (int32_t z = 0; z < depth; ++z) {
            for (int32_t r = 0; r < h; ++r) {
                if (!readExact(stream, row.data(), stored)) {
                    freePixels();
                    return refuse("the pixel data ends early");
                }
                const uint8_t* src = row.data();
                if (indexed && bits < 8) {
                    expandIndices(row.data(), indices.data(), w, bits);
                    src = indices.data();
                } else if (masked) {
                    unpackMasked(row.data(), unmasked.data(), w, fields);
                    src = unmasked.data();
                }
                uint8_t* out = pixelPointer(0, topDown ? r : h - 1 - r, z);
                if (resultFormat == Index8 && sourceFormat == Index8) {
                    if (identity) {
                        std::memcpy(out, src, size_t(w));
                    } else {
                        for (int32_t i = 0; i < w; ++i) out[i] = map[src[i]];
                    }
                } else {
                    convertPixels(src, sourceFormat, sourceColours, out, resultFormat,
                                  resultFormat == Index8 ? &lookup : nullptr, w);
                }
            }
        }
    }
    if (mipmaps) {
        // Levels the file did not store are built from the last one it did.
        if (readLevels == 1) {
            generateMipmaps(loadFlags & kLoadNormalMap);
        } else {
            for (int z = 0; z < depth; ++z)
                for (int L = readLevels; L < levels_; ++L)
                    (loadFlags & kLoadNormalMap) ? buildNormalMipLevel(L, z) : buildMipLevel(L, z);
        }
    }
    selectLevel(0);
    return true;
}

bool Pixmap::writeBMP(GenericIO& stream, uint32_t saveFlags, int targetFormat) {
    selectLevel(0);
    const bool plain = saveFlags & kSavePlain;
    const int32_t headerSize = plain ? 40 : 80;
    const int32_t depth = plain ? 1 : depth_;
    const int levels = plain ? 1 : levels_;
    const int written = (saveFlags & kSaveTargetFormat) ? targetFormat : format_;
    if (!hasPixels() || !canConvertPixels(format_, written)) {
        slog("^1BMP: nothing to write in format %d", written);
        return false;
    }
    const uint8_t* pal = attachedPaletteEntries();
    if ((written == Index8 || format_ == Index8) && !pal) {
        slog("^1BMP: an Index8 image needs its palette");
        return false;
    }
    PaletteLookup lookup;
    if (written == Index8 && format_ != Index8) lookup.buildFromEntries(pal);
    if (stream.Status() != 0) {
        std::cout << "could not open BMP file." << std::endl;
        return false;
    }

    const int bpp = ::bytesPerPixel(written);
    int64_t dataSize = 0;
    for (int L = 0; L < levels; ++L)
        dataSize += paddedRow(levelSide(baseWidth_, L), bpp * 8) * levelSide(baseHeight_, L) * depth;
    const bool bitFields = written >= ARGB1555 && written <= BGRA8888;
    const int32_t dataOffset = kFileHeader + headerSize + (bitFields ? 12 : written == Index8 ? 1024 : 0);
    const int64_t fileSize = (dataSize + 3) / 4 * 4 + dataOffset;
    if (fileSize > INT32_MAX) return refuse("image too large for a bitmap");

    uint8_t head[kFileHeader + 80 + 12] = {};
    head[0] = 'B';
    head[1] = 'M';
    put32(head + 2, uint32_t(fileSize));
    put32(head + 10, uint32_t(dataOffset));
    uint8_t* ih = head + kFileHeader;
    put32(ih, uint32_t(headerSize));
    put32(ih + 4, uint32_t(baseWidth_));
    put32(ih + 8, uint32_t(baseHeight_ * depth));
    put16(ih + 12, 1);
    put16(ih + 14, uint32_t(bpp * 8));
    put32(ih + 16, bitFields ? 3 : 0);
    if (written == Index8) {
        put32(ih + 32, 256);
        put32(ih + 36, 256);
    }
    if (!plain) {
        put32(ih + 40, uint32_t(depth));
        put32(ih + 44, uint32_t(levels));
        put32(ih + 48, uint32_t(int32_t(originX_)));
        put32(ih + 52, uint32_t(int32_t(originY_)));
        put32(ih + 56, uint32_t(int32_t(originZ_)));
        put32(ih + 60, flags_);
    }
    int32_t headBytes = kFileHeader + headerSize;
    if (bitFields) {
        static const uint32_t kMasks[6][3] = {{0, 0, 0},
                                              {0x7C00, 0x3E0, 0x1F},
                                              {0xF00, 0xF0, 0xF},
                                              {0xF800, 0x7E0, 0x1F},
                                              {0xFF0000, 0xFF00, 0xFF},
                                              {0xFF0000, 0xFF00, 0xFF}};
        for (int i = 0; i < 3; ++i) put32(head + headBytes + 4 * i, kMasks[written][i]);
        headBytes += 12;
    }
    stream.write(head, headBytes);
    if (written == Index8) {
        uint8_t entries[1024];
        for (int i = 0; i < 256; ++i) {
            std::memcpy(entries + i * 4, pal + i * 4, 3);
            entries[i * 4 + 3] = 0;
        }
        stream.write(entries, 1024);
    }

    std::vector<uint8_t> row(static_cast<size_t>(paddedRow(baseWidth_, bpp * 8)));
    for (int L = 0; L < levels; ++L) {
        selectLevel(L);
        const int64_t stored = paddedRow(width_, bpp * 8);
        std::memset(row.data(), 0, row.size());
        for (int32_t z = 0; z < depth; ++z)
            for (int32_t r = height_ - 1; r >= 0; --r) {
                convertPixels(pixelPointer(0, r, z), format_, pal, row.data(), written,
                              written == Index8 && format_ != Index8 ? &lookup : nullptr, width_);
                stream.write(row.data(), int32_t(stored));
            }
    }
    selectLevel(0);
    return true;
}

bool writeViewportBMP(GenericIO& stream, int32_t x, int32_t y, int32_t width, int32_t height,
                      ViewportReader readPixels, void* context) {
    if (stream.Status() != 0) return false;
    if (width < 1 || height < 1 || width > Pixmap::kMaxSide || height > Pixmap::kMaxSide || !readPixels)
        return refuse("no viewport to write");
    stream.Seek(0, 0);
    const int64_t stored = paddedRow(width, 24);
    uint8_t head[66] = {};
    head[0] = 'B';
    head[1] = 'M';
    put32(head + 2, uint32_t(stored * height + 66));
    put32(head + 10, 66);
    uint8_t* ih = head + kFileHeader;
    put32(ih, 40);
    put32(ih + 4, uint32_t(width));
    put32(ih + 8, uint32_t(height));
    put16(ih + 12, 1);
    put16(ih + 14, 24);
    put32(ih + 16, 3);
    put32(ih + 40, 0xFF0000);
    put32(ih + 44, 0xFF00);
    put32(ih + 48, 0xFF);
    stream.write(head, 66);
    const size_t rowBytes = size_t(width) * 3;
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[rowBytes * size_t(height)]);
    readPixels(x, y, width, height, pixels.get(), context);
    const uint8_t pad[3] = {};
    for (int32_t r = 0; r < height; ++r) {
        stream.write(pixels.get() + rowBytes * size_t(r), int32_t(rowBytes));
        if (stored > int64_t(rowBytes)) stream.write(pad, int32_t(stored - int64_t(rowBytes)));
    }
    return true;
}
