#include "engine/render/shared/pixel_format.h"

#include <cstring>

#include "engine/render/shared/palette_lookup.h"

namespace {

constexpr uint8_t kBytes[kPixelFormatCount] = {1, 2, 2, 2, 3, 4, 1, 1, 4};
constexpr uint8_t kAlpha[kPixelFormatCount] = {kAlphaFull, kAlphaOneBit, kAlphaFull, kAlphaNone, kAlphaNone,
                                               kAlphaFull, kAlphaNone,   kAlphaFull, kAlphaNone};

inline uint8_t from5(unsigned c) { return uint8_t(c * 8 + 4); }
inline uint8_t from6(unsigned c) { return uint8_t(c * 4 + 2); }
inline uint8_t from4(unsigned c) { return uint8_t(c * 16 + 8); }

}  // namespace

int bytesPerPixel(int format) { return isPixelFormat(format) ? kBytes[format] : 0; }

uint8_t alphaKind(int format) { return isPixelFormat(format) ? kAlpha[format] : kAlphaNone; }

PixelColor PixelColor::unpack(const uint8_t* p, int format, const uint8_t* palette) {
    PixelColor c;
    switch (format) {
    case Index8:
        if (palette) {
            const uint8_t* e = palette + p[0] * 4;
            c = {e[0], e[1], e[2], e[3]};
        } else {
            c.a = 255;
        }
        break;
    case ARGB1555: {
        unsigned v = unsigned(p[0] | p[1] << 8);
        c = {from5(v & 0x1F), from5(v >> 5 & 0x1F), from5(v >> 10 & 0x1F), uint8_t(v & 0x8000 ? 255 : 0)};
        break;
    }
    case ARGB4444: {
        unsigned v = unsigned(p[0] | p[1] << 8);
        c = {from4(v & 0xF), from4(v >> 4 & 0xF), from4(v >> 8 & 0xF), from4(v >> 12)};
        break;
    }
    case RGB565: {
        unsigned v = unsigned(p[0] | p[1] << 8);
        c = {from5(v & 0x1F), from6(v >> 5 & 0x3F), from5(v >> 11), 255};
        break;
    }
    case BGR888:
        c = {p[0], p[1], p[2], 255};
        break;
    case BGRA8888:
        c = {p[0], p[1], p[2], p[3]};
        break;
    case Grey8:
        c = {p[0], p[0], p[0], 255};
        break;
    case Alpha8:
        c.a = p[0];
        break;
    default:
        break;
    }
    return c;
}

void PixelColor::pack(PixelColor c, uint8_t* p, int format, PaletteLookup* lookup) {
    unsigned v;
    switch (format) {
    case Index8:
        p[0] = lookup ? lookup->nearest(c) : 0;
        return;
    case ARGB1555:
        v = unsigned(c.b >> 3) | unsigned(c.g >> 3) << 5 | unsigned(c.r >> 3) << 10 | unsigned(c.a >> 7) << 15;
        break;
    case ARGB4444:
        v = unsigned(c.b >> 4) | unsigned(c.g >> 4) << 4 | unsigned(c.r >> 4) << 8 | unsigned(c.a >> 4) << 12;
        break;
    case RGB565:
        v = unsigned(c.b >> 3) | unsigned(c.g >> 2) << 5 | unsigned(c.r >> 3) << 11;
        break;
    case BGR888:
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
        return;
    case BGRA8888:
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
        p[3] = c.a;
        return;
    case Grey8:
        p[0] = c.b;
        return;
    case Alpha8:
        p[0] = c.a;
        return;
    default:
        return;
    }
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

PixelColor PixelColor::fromFloats(float r, float g, float b, float a) {
    auto channel = [](float v) -> uint8_t {
        if (!(v > 0.0f)) return 0;  // NaN too
        if (v >= 1.0f) return 255;
        return uint8_t(v * 255.0f);
    };
    return {channel(b), channel(g), channel(r), channel(a)};
}

bool canConvertPixels(int sourceFormat, int destFormat) {
    if (!isPixelFormat(sourceFormat) || !isPixelFormat(destFormat)) return false;
    if (sourceFormat == destFormat) return true;
    return sourceFormat != HiLo16 && destFormat != HiLo16;
}

void convertPixels(const uint8_t* source, int sourceFormat, const uint8_t* sourcePalette, uint8_t* dest,
                   int destFormat, PaletteLookup* lookup, int32_t count) {
    if (count <= 0) return;
    if (sourceFormat == destFormat && (sourceFormat != Index8 || !lookup)) {
        std::memcpy(dest, source, size_t(count) * size_t(bytesPerPixel(sourceFormat)));
        return;
    }
    const int sb = bytesPerPixel(sourceFormat), db = bytesPerPixel(destFormat);
    if (sourceFormat == BGR888 && destFormat == BGRA8888) {
        for (int32_t i = 0; i < count; ++i, source += 3, dest += 4) {
            dest[0] = source[0];
            dest[1] = source[1];
            dest[2] = source[2];
            dest[3] = 255;
        }
        return;
    }
    for (int32_t i = 0; i < count; ++i, source += sb, dest += db)
        PixelColor::pack(PixelColor::unpack(source, sourceFormat, sourcePalette), dest, destFormat, lookup);
}
