// Mip levels rebuilt from level 0: an alpha-weighted 2×2 box for colours,
// and averaged, renormalised unit vectors for normal maps.
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/render/shared/palette_lookup.h"
#include "engine/render/shared/pixmap.h"
#include "engine/render/shared/pixmap_mip_levels.h"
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

void buildMipLevelThroughColours(Pixmap& image, int level, int slice, bool normalMap) {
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

namespace {

// The 8-bit formats' 2×2 colour box on their bytes, with the same results
// as unpacking and packing every pixel. Where every alpha is 255 (BGR888,
// Grey8) or no colour is kept (Alpha8) the alpha-weighted mean is the plain
// mean: four adds and a shift per byte.
template <int bpp>
void boxRows(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t w) {
    for (int32_t x = 0; x < w; ++x)
        for (int c = 0; c < bpp; ++c)
            out[bpp * x + c] =
                uint8_t((a[2 * bpp * x + c] + a[2 * bpp * x + bpp + c] + b[2 * bpp * x + c] + b[2 * bpp * x + bpp + c]) >> 2);
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are read as little-endian words");
typedef uint32_t Words __attribute__((vector_size(16)));
typedef int32_t Ints __attribute__((vector_size(16)));
typedef uint16_t Halves __attribute__((vector_size(16)));
typedef float Floats __attribute__((vector_size(16)));

// One channel's alpha-weighted sum over four pixels of four groups: bytes
// times alpha fit 16 bits, so the products are taken in 16-bit halves.
inline Words weighted(Words p0, Words p1, Words p2, Words p3, Words a0, Words a1, Words a2, Words a3, int shift) {
    const Words m = {0xFF, 0xFF, 0xFF, 0xFF};
    auto times = [&](Words p, Words alpha) {
        return Words(Halves((p >> shift) & m) * Halves(alpha));
    };
    return times(p0, a0) + times(p1, a1) + times(p2, a2) + times(p3, a3);
}

// BGRA8888: each colour channel is the sum of channel times alpha over the
// block divided by the alpha sum (1 when 0), truncated; alpha is the alpha
// sum over 4. The division is taken in floats, four pixels at a time: sums
// below 2^18 over divisors up to 1020 are exact as floats, and a correctly
// rounded quotient below 256 never crosses a whole number, so truncating it
// gives the integer quotient.
void weightedRows(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t w) {
    int32_t x = 0;
    for (; x + 4 <= w; x += 4) {
        Words ra0, ra1, rb0, rb1;
        std::memcpy(&ra0, a + 8 * x, 16);
        std::memcpy(&ra1, a + 8 * x + 16, 16);
        std::memcpy(&rb0, b + 8 * x, 16);
        std::memcpy(&rb1, b + 8 * x + 16, 16);
        // The left and right pixel of each block, four blocks per word group.
        const Words aL = __builtin_shufflevector(ra0, ra1, 0, 2, 4, 6), aR = __builtin_shufflevector(ra0, ra1, 1, 3, 5, 7);
        const Words bL = __builtin_shufflevector(rb0, rb1, 0, 2, 4, 6), bR = __builtin_shufflevector(rb0, rb1, 1, 3, 5, 7);
        const Words alphaAL = aL >> 24, alphaAR = aR >> 24, alphaBL = bL >> 24, alphaBR = bR >> 24;
        const Words alpha = alphaAL + alphaAR + alphaBL + alphaBR;
        const Words zero = {0, 0, 0, 0}, one = {1, 1, 1, 1};
        const Words divisor = alpha + (Words(alpha == zero) & one);
        const Floats d = __builtin_convertvector(Ints(divisor), Floats);
        auto mean = [&](int shift) {
            const Words sum = weighted(aL, aR, bL, bR, alphaAL, alphaAR, alphaBL, alphaBR, shift);
            return Words(__builtin_convertvector(__builtin_convertvector(Ints(sum), Floats) / d, Ints));
        };
        const Words pixels = mean(0) | mean(8) << 8 | mean(16) << 16 | (alpha >> 2) << 24;
        std::memcpy(out + 4 * x, &pixels, 16);
    }
    for (; x < w; ++x) {
        const uint8_t* p[4] = {a + 8 * x, a + 8 * x + 4, b + 8 * x, b + 8 * x + 4};
        const unsigned alpha = unsigned(p[0][3]) + p[1][3] + p[2][3] + p[3][3];
        const unsigned divisor = alpha ? alpha : 1;
        for (int c = 0; c < 3; ++c)
            out[4 * x + c] = uint8_t((p[0][c] * p[0][3] + p[1][c] * p[1][3] + p[2][c] * p[2][3] + p[3][c] * p[3][3]) / divisor);
        out[4 * x + 3] = uint8_t(alpha >> 2);
    }
}

// Level `level` from the one above when both sides halve and the format is
// an 8-bit one; false when the level is for the general path.
bool buildBoxedLevel(Pixmap& image, int level, int slice) {
    const int format = image.format();
    if (format != BGRA8888 && format != BGR888 && format != Grey8 && format != Alpha8) return false;
    if (level < 1 || level >= image.levelCount() || slice < 0 || slice >= image.depth()) return false;
    image.selectLevel(level - 1);
    const int32_t sw = image.width(), sh = image.height(), sRow = image.rowBytes();
    const uint8_t* src = image.slicePointer(slice);
    image.selectLevel(level);
    const int32_t w = image.width(), h = image.height(), dRow = image.rowBytes();
    uint8_t* dst = image.slicePointer(slice);
    if (!src || !dst || !(w < sw && h < sh)) return false;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* a = src + size_t(2 * y) * size_t(sRow);
        const uint8_t* b = a + sRow;
        uint8_t* out = dst + size_t(y) * size_t(dRow);
        switch (format) {
        case BGRA8888:
            weightedRows(a, b, out, w);
            break;
        case BGR888:
            boxRows<3>(a, b, out, w);
            break;
        default:
            boxRows<1>(a, b, out, w);
            break;
        }
    }
    return true;
}

void buildLevel(Pixmap& image, int level, int slice, bool normalMap) {
    if (!normalMap && buildBoxedLevel(image, level, slice)) return;
    buildMipLevelThroughColours(image, level, slice, normalMap);
}

}  // namespace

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
