// Mip levels rebuilt from level 0: an alpha-weighted 2×2 box for colours,
// and averaged, renormalised unit vectors for normal maps.
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/render/shared/palette_lookup.h"
#include "engine/render/shared/pixmap.h"
#include "vorn2/runtime.h"

namespace {

struct NormalTable {
    float v[256];
    NormalTable() {
        for (int c = 0; c < 256; ++c) v[c] = float(std::round((c / 127.5 - 1.0) * 1e6) / 1e6);
    }
};

const NormalTable& normalTable() {
    static const NormalTable table;
    return table;
}

uint8_t encodeNormal(float v) {
    const int c = int((double(v) + 1.0) * 127.5 + 0.5);
    return uint8_t(c < 0 ? 0 : c > 255 ? 255 : c);
}

PixelColor colourMean(const PixelColor* px, int n) {
    unsigned sb = 0, sg = 0, sr = 0, sa = 0;
    for (int k = 0; k < n; ++k) {
        const unsigned a = px[k].a;
        sb += px[k].b * a;
        sg += px[k].g * a;
        sr += px[k].r * a;
        sa += a;
    }
    const unsigned s = sa ? sa : 1;
    return {uint8_t(sb / s), uint8_t(sg / s), uint8_t(sr / s), uint8_t(sa / unsigned(n))};
}

PixelColor normalMean(const PixelColor* px, int n) {
    const float* t = normalTable().v;
    float x = 0, y = 0, z = 0;
    unsigned alpha = 0, count = 0;
    for (int k = 0; k < n; ++k) {
        if (px[k].r + px[k].g + px[k].b == 0) continue;
        x += t[px[k].r];
        y += t[px[k].g];
        z += t[px[k].b];
        alpha += px[k].a;
        ++count;
    }
    if (!count) return {0, 0, 0, 0};
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length != 0.0f) {
        x /= length;
        y /= length;
        z /= length;
    }
    return {encodeNormal(z), encodeNormal(y), encodeNormal(x), uint8_t(alpha / count)};
}

// HiLo16: the two signed components averaged.
void hiLoMean(const uint8_t* const* px, int n, uint8_t* out) {
    for (int c = 0; c < 2; ++c) {
        int sum = 0;
        for (int k = 0; k < n; ++k) sum += int16_t(px[k][2 * c] | px[k][2 * c + 1] << 8);
        const int v = sum / n;
        out[2 * c] = uint8_t(v);
        out[2 * c + 1] = uint8_t(unsigned(v) >> 8);
    }
}

}  // namespace

static void buildLevel(Pixmap& image, int level, int slice, bool normalMap) {
    if (level < 1 || level >= image.levelCount() || slice < 0 || slice >= image.depth()) return;
    const int format = image.format();
    const uint8_t* palette = nullptr;
    PaletteLookup lookup;
    if (format == Index8) {
        palette = image.attachedPaletteEntries();
        if (!palette) {
            slog("^1Image: no palette to build the mip levels of an Index8 image");
            return;
        }
        lookup.buildFromEntries(palette);
    }
    const int bpp = bytesPerPixel(format);
    image.selectLevel(level - 1);
    const int32_t sw = image.width(), sh = image.height(), sRow = image.rowBytes();
    const uint8_t* src = image.slicePointer(slice);
    image.selectLevel(level);
    const int32_t w = image.width(), h = image.height(), dRow = image.rowBytes();
    uint8_t* dst = image.slicePointer(slice);
    if (!src || !dst) return;
    const bool halveX = w < sw, halveY = h < sh;
    if (!halveX && !halveY) return;
    const int n = halveX && halveY ? 4 : 2;

    std::vector<PixelColor> rowA, rowB;
    if (format != HiLo16) {
        rowA.resize(size_t(sw));
        rowB.resize(size_t(sw));
    }
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* a = src + size_t(halveY ? 2 * y : y) * size_t(sRow);
        const uint8_t* b = halveY ? a + sRow : a;
        uint8_t* out = dst + size_t(y) * size_t(dRow);
        if (format == HiLo16) {
            for (int32_t x = 0; x < w; ++x) {
                const int sx = halveX ? 2 * x : x;
                const uint8_t* px[4] = {a + sx * 4, halveX ? a + sx * 4 + 4 : b + sx * 4, b + sx * 4, b + sx * 4 + 4};
                hiLoMean(px, n, out + x * 4);
            }
            continue;
        }
        const int32_t used = halveX ? 2 * w : w;
        for (int32_t x = 0; x < used; ++x) {
            rowA[size_t(x)] = PixelColor::unpack(a + x * bpp, format, palette);
            if (halveY) rowB[size_t(x)] = PixelColor::unpack(b + x * bpp, format, palette);
        }
        for (int32_t x = 0; x < w; ++x) {
            PixelColor block[4];
            if (halveX && halveY) {
                block[0] = rowA[size_t(2 * x)];
                block[1] = rowA[size_t(2 * x + 1)];
                block[2] = rowB[size_t(2 * x)];
                block[3] = rowB[size_t(2 * x + 1)];
            } else if (halveX) {
                block[0] = rowA[size_t(2 * x)];
                block[1] = rowA[size_t(2 * x + 1)];
            } else {
                block[0] = rowA[size_t(x)];
                block[1] = rowB[size_t(x)];
            }
            const PixelColor c = normalMap ? normalMean(block, n) : colourMean(block, n);
            PixelColor::pack(c, out + x * bpp, format, &lookup);
        }
    }
}

void Pixmap::buildMipLevel(int level, int slice) {
    const int selected = level_;
    buildLevel(*this, level, slice, false);
    selectLevel(selected);
}

void Pixmap::buildNormalMipLevel(int level, int slice) {
    const int selected = level_;
    buildLevel(*this, level, slice, true);
    selectLevel(selected);
}

void Pixmap::generateMipmaps(bool normalMap) {
    if (levels_ > 1 && hasPixels())
        for (int z = 0; z < depth_; ++z)
            for (int L = 1; L < levels_; ++L) buildLevel(*this, L, z, normalMap);
    selectLevel(0);
}
