/*
 * Converts pixels by unpacking each one to a blue, green, red, alpha colour and packing that into
 * the destination format. A table built at compile time holds one loop per pair of the first eight
 * formats, and the format codes index it directly. Equal formats are normally copied as bytes,
 * while the ninth format, HiLo16, has no loop and can only be copied.
 */
#include "engine/render/shared/pixel_format.h"

#include <array>
#include <cstring>
#include <utility>

#include "engine/render/shared/palette_lookup.h"

namespace {

// Both tables are indexed by format code, so their order must follow the PixelFormat enumeration.
constexpr uint8_t kBytes[kPixelFormatCount] = {1, 2, 2, 2, 3, 4, 1, 1, 4};
constexpr uint8_t kAlpha[kPixelFormatCount] = {kAlphaFull, kAlphaOneBit, kAlphaFull, kAlphaNone, kAlphaNone,
                                               kAlphaFull, kAlphaNone,   kAlphaFull, kAlphaNone};

}  // namespace

int bytesPerPixel(int format) { return isPixelFormat(format) ? kBytes[format] : 0; }

uint8_t alphaKind(int format) { return isPixelFormat(format) ? kAlpha[format] : kAlphaNone; }

uint8_t nearestIndex(PaletteLookup* lookup, PixelColor colour) { return lookup ? lookup->nearest(colour) : 0; }

PixelColor PixelColor::fromFloats(float r, float g, float b, float a) {
    auto channel = [](float v) -> uint8_t {
        if (!(v > 0.0f)) return 0;  // NaN too
        // Clamping comes before the cast, since converting a float outside the range of uint8_t is
        // undefined. The cast truncates: 0.5 becomes 127.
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

namespace {

// With both formats as template constants, the compiler can settle the format switches in unpack
// and pack once per loop. Pixels must be contiguous, as nothing skips row padding.
template <int From, int To>
void convertRow(const uint8_t* source, const uint8_t* palette, uint8_t* dest, PaletteLookup* lookup, int32_t count) {
    for (int32_t i = 0; i < count; ++i, source += kBytes[From], dest += kBytes[To])
        PixelColor::pack(PixelColor::unpack(source, From, palette), dest, To, lookup);
}

using RowConverter = void (*)(const uint8_t*, const uint8_t*, uint8_t*, PaletteLookup*, int32_t);

// Every pair of the eight colour formats, each with its own loop.
template <int From, int... To>
constexpr std::array<RowConverter, 8> convertersFrom(std::integer_sequence<int, To...>) {
    return {&convertRow<From, To>...};
}
template <int... From>
constexpr std::array<std::array<RowConverter, 8>, 8> allConverters(std::integer_sequence<int, From...>) {
    return {convertersFrom<From>(std::make_integer_sequence<int, 8>())...};
}
// The source format comes first: kConverters[3][5] turns RGB565 into BGRA8888.
constexpr auto kConverters = allConverters(std::make_integer_sequence<int, 8>());

}  // namespace

void convertPixels(const uint8_t* source, int sourceFormat, const uint8_t* sourcePalette, uint8_t* dest,
                   int destFormat, PaletteLookup* lookup, int32_t count) {
    // A negative count would become a huge size in the copy below.
    if (count <= 0) return;
    // Index8 to Index8 with a lookup is not a plain copy: each index is turned into its colour by
    // the source palette, then into the nearest index of the lookup's palette.
    if (sourceFormat == destFormat && (sourceFormat != Index8 || !lookup)) {
        // An image blitted onto itself may overlap.
        std::memmove(dest, source, size_t(count) * size_t(bytesPerPixel(sourceFormat)));
        return;
    }
    // Both codes must be zero or more. HiLo16 paired with another format writes nothing.
    if (sourceFormat < HiLo16 && destFormat < HiLo16)
        kConverters[size_t(sourceFormat)][size_t(destFormat)](source, sourcePalette, dest, lookup, count);
}
