#pragma once
// The one routine that moves pixels between two images: clipping against
// both, nearest sampling at a 16.16 position with a fixed step per pixel and
// per row (scaling, mirroring with negative steps), format and palette
// conversion, and four write modes.
#include <cstdint>

class Pixmap;

constexpr uint32_t kBlitCopy = 0x00;
constexpr uint32_t kBlitColourKey = 0x40;
constexpr uint32_t kBlitSourceAlpha = 0x80;
constexpr uint32_t kBlitConstantAlpha = 0xC0;
constexpr uint32_t kBlitModeMask = 0xC0;
constexpr uint32_t kBlitDestPalette = 0x100;

struct PixmapBlit {
    int32_t sx = 0;           // source x at the first destination pixel, 16.16
    int32_t sy = 0;           // source y at the first destination row, 16.16
    int32_t sourceSlice = 0;
    int32_t stepX = 0x10000;  // source advance per destination pixel, 16.16
    int32_t stepY = 0x10000;  // source advance per destination row, 16.16
    Pixmap* source = nullptr;
    int32_t dx = 0;
    int32_t dy = 0;
    int32_t destSlice = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t modeValue = 0;  // alpha or colour key
    Pixmap* dest = nullptr;
    uint32_t modeFlags = 0;
};

inline int32_t fixMul(int32_t a, int32_t b) { return int32_t((int64_t(a) * b) >> 16); }
// 0 for a divisor of 0.
inline int64_t fixDiv(int64_t a, int64_t b) { return b ? a * 65536 / b : 0; }

// Clips and advances the block's words in place. Nothing is written when
// either slice has no pixel memory, when clipping leaves nothing, or when a
// step of 0 would have to be divided by.
void blitPixels(PixmapBlit& block);

// A float scale or position as 16.16, saturated to the 32-bit range.
int32_t toFixed(double value);
