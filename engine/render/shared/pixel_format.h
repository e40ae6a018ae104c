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
    static PixelColor unpack(const uint8_t* pixel, int format, const uint8_t* palette);
    // Keeps each channel's top bits; Index8 takes the lookup's nearest index
    // (0 without a lookup). HiLo16 is left untouched.
    static void pack(PixelColor colour, uint8_t* pixel, int format, PaletteLookup* lookup);
    static PixelColor fromFloats(float r, float g, float b, float a);
};

// Converts `count` pixels between two formats through PixelColor. Neither
// side may be HiLo16 unless both are (then the bytes are copied).
void convertPixels(const uint8_t* source, int sourceFormat, const uint8_t* sourcePalette, uint8_t* dest,
                   int destFormat, PaletteLookup* lookup, int32_t count);
// True when the two formats can be converted: equal, or neither HiLo16.
bool canConvertPixels(int sourceFormat, int destFormat);
