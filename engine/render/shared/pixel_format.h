#pragma once
// The nine pixel formats of images and the working colour every conversion
// goes through. Format codes are part of the engine's interface.
#include <cstdint>

enum PixelFormat : uint8_t {
    Index8 = 0,
    ARGB1555 = 1,
    ARGB4444 = 2,
    RGB565 = 3,
    BGR888 = 4,
    BGRA8888 = 5,
    Grey8 = 6,
    Alpha8 = 7,
    HiLo16 = 8,
    kNoPixelFormat = 255,
};

constexpr int kPixelFormatCount = 9;

// Alpha kinds: none 0, one bit 1, full 2.
constexpr uint8_t kAlphaNone = 0;
constexpr uint8_t kAlphaOneBit = 1;
constexpr uint8_t kAlphaFull = 2;

inline bool isPixelFormat(int format) { return format >= 0 && format < kPixelFormatCount; }
// 0 for a code that is no format.
int bytesPerPixel(int format);
uint8_t alphaKind(int format);

class PaletteLookup;

// Blue, green, red, alpha.
struct PixelColor {
    uint8_t b = 0, g = 0, r = 0, a = 0;

    // `palette` is the 256 entries (4 bytes each) that an Index8 pixel
    // indexes; a null palette gives opaque black. HiLo16 gives black.
    static inline PixelColor unpack(const uint8_t* pixel, int format, const uint8_t* palette);
    // Keeps each channel's top bits; Index8 takes the lookup's nearest index
    // (0 without a lookup). HiLo16 is left untouched.
    static inline void pack(PixelColor colour, uint8_t* pixel, int format, PaletteLookup* lookup);
    static PixelColor fromFloats(float r, float g, float b, float a);
};

// The lookup's nearest index, 0 without a lookup.
uint8_t nearestIndex(PaletteLookup* lookup, PixelColor colour);

inline PixelColor PixelColor::unpack(const uint8_t* p, int format, const uint8_t* palette) {
    auto from5 = [](unsigned c) { return uint8_t(c * 8 + 4); };
    auto from6 = [](unsigned c) { return uint8_t(c * 4 + 2); };
    auto from4 = [](unsigned c) { return uint8_t(c * 16 + 8); };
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
        const unsigned v = unsigned(p[0] | p[1] << 8);
        c = {from5(v & 0x1F), from5(v >> 5 & 0x1F), from5(v >> 10 & 0x1F), uint8_t(v & 0x8000 ? 255 : 0)};
        break;
    }
    case ARGB4444: {
        const unsigned v = unsigned(p[0] | p[1] << 8);
        c = {from4(v & 0xF), from4(v >> 4 & 0xF), from4(v >> 8 & 0xF), from4(v >> 12)};
        break;
    }
    case RGB565: {
        const unsigned v = unsigned(p[0] | p[1] << 8);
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

inline void PixelColor::pack(PixelColor c, uint8_t* p, int format, PaletteLookup* lookup) {
    unsigned v;
    switch (format) {
    case Index8:
        p[0] = nearestIndex(lookup, c);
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

// Converts `count` pixels between two formats through PixelColor. Neither
// side may be HiLo16 unless both are (then the bytes are copied).
void convertPixels(const uint8_t* source, int sourceFormat, const uint8_t* sourcePalette, uint8_t* dest,
                   int destFormat, PaletteLookup* lookup, int32_t count);
// True when the two formats can be converted: equal, or neither HiLo16.
bool canConvertPixels(int sourceFormat, int destFormat);
