/*
 * Copies a rectangle of pixels from one Pixmap to another. The Pixmap methods at the end only fill
 * in a PixmapBlit with a start position, steps and an extent, and hand it to blitPixels. That
 * function clips both axes with clipAxis, settles palettes, write mode and whether raw bytes can
 * be copied, and then runs the row loop. The loops do no bounds checks of their own, so they
 * depend on the clipping done before them.
 */
#include "engine/render/shared/pixmap_blit.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/render/shared/palette_lookup.h"
#include "engine/render/shared/pixmap.h"
#include "vorn2/runtime.h"

namespace {

constexpr int64_t kOne = 65536;

int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }

// Clips one axis: `pos` is the 16.16 source position at the first
// destination pixel, `size` the source size, `destSize` the destination's.
// Every sample taken afterwards lies inside the source. False when nothing
// is left.
bool clipAxis(int64_t& pos, int64_t step, int64_t& dest, int64_t& count, int64_t size, int64_t destSize) {
    const int64_t end = size * kOne;
    int64_t allowed;
    if (step >= 0) {
        if (pos < 0) {
            if (step == 0) return false;
            const int64_t k = ceilDiv(-pos, step);
            dest += k;
            count -= k;
            pos += k * step;
        }
        if (pos >= end) return false;
        // Counts the samples that fit up to the last position, end - 1. With size 4, pos 32768 and
        // step 65536, 229375 / 65536 rounds down to 3, plus 1 gives 4.
        allowed = step == 0 ? count : floorDiv(end - 1 - pos, step) + 1;
    } else {
        // pos is the exclusive upper bound of the first sample.
        if (pos > end) {
            const int64_t k = ceilDiv(pos - end, -step);
            dest += k;
            count -= k;
            pos += k * step;
        }
        // Moves from the exclusive bound to the first sample. A mirrored axis of size 4 starts at
        // pos 262144 with step -65536, samples first at 196608 (pixel 3) and is allowed 4 samples.
        pos += step;
        if (pos < 0) return false;
        allowed = floorDiv(pos, -step) + 1;
    }
    if (count > allowed) count = allowed;
    if (dest + count > destSize) count = destSize - dest;
    // Pixels before the destination's edge are dropped, but their source steps still count: dest
    // -3 at step 65536 moves pos on by 196608 and takes 3 from count.
    if (dest < 0) {
        pos -= step * dest;
        count += dest;
        dest = 0;
    }
    return count >= 1;
}

inline uint32_t rawValue(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

// Adding 127 rounds to the nearest value: s 200, d 100, a 128 gives 38427 / 255 = 150. An a of 255
// returns exactly s, and 0 exactly d.
inline uint8_t blend(uint8_t s, uint8_t d, int a) { return uint8_t((s * a + d * (255 - a) + 127) / 255); }

}  // namespace

int32_t toFixed(double value) {
    const double v = value * 65536.0;
    // Only a NaN differs from itself. It and out-of-range values are caught first, because
    // converting them to int32_t is undefined; the rest is cut towards zero, so 1.5 gives 98304.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

void blitPixels(PixmapBlit& b) {
    if (!b.source || !b.dest) return;
    Pixmap& src = *b.source;
    Pixmap& dst = *b.dest;
    if (b.sourceSlice < 0 || b.sourceSlice >= src.depth() || b.destSlice < 0 || b.destSlice >= dst.depth()) return;
    const uint8_t* srcBase = src.slicePointer(b.sourceSlice);
    uint8_t* dstBase = dst.slicePointer(b.destSlice);
    if (!srcBase || !dstBase) return;

    int64_t sx = b.sx, sy = b.sy, dx = b.dx, dy = b.dy, width = b.width, height = b.height;
    if (!clipAxis(sx, b.stepX, dx, width, src.width(), dst.width())) return;
    if (!clipAxis(sy, b.stepY, dy, height, src.height(), dst.height())) return;
    b.sx = int32_t(sx);
    b.sy = int32_t(sy);
    b.dx = int32_t(dx);
    b.dy = int32_t(dy);
    b.width = int32_t(width);
    b.height = int32_t(height);

    const int sf = src.format(), df = dst.format();
    if (!isPixelFormat(sf) || !isPixelFormat(df)) return;
    const uint8_t* srcPal = src.attachedPaletteEntries();
    // Without kBlitDestPalette the source's palette, if it has one, also stands for the
    // destination's, so Index8 to Index8 copies the indices unchanged. With the flag the two
    // palettes are compared, and differing ones cause a colour remap.
    const uint8_t* dstPal = ((b.modeFlags & kBlitDestPalette) || !srcPal) ? dst.attachedPaletteEntries() : srcPal;
    const bool alike = sf == df && (sf != Index8 || srcPal == dstPal ||
                                    (srcPal && dstPal && std::memcmp(srcPal, dstPal, 1024) == 0));
    const int32_t modeValue = b.modeValue < 0 ? 0 : b.modeValue > 255 ? 255 : b.modeValue;
    uint32_t mode = b.modeFlags & kBlitModeMask;
    if (mode == kBlitConstantAlpha && modeValue == 255) mode = kBlitCopy;
    const uint8_t sourceAlpha = alphaKind(sf);
    if (mode == kBlitSourceAlpha && sourceAlpha == kAlphaNone) mode = kBlitCopy;
    // One-bit alpha is left out: it only decides whether a pixel is written, so such pixels can
    // still be copied raw.
    const bool blending = mode == kBlitConstantAlpha || (mode == kBlitSourceAlpha && sourceAlpha == kAlphaFull);
    const bool rawCopy = alike && !blending;
    if (!rawCopy) {
        if (!canConvertPixels(sf, df) || sf == HiLo16) {
            slog("^1Image: no transfer from format %d to format %d", sf, df);
            return;
        }
        if ((sf == Index8 && !srcPal) || (df == Index8 && !dstPal)) {
            slog("^1Image: an Index8 image without a palette cannot be converted");
            return;
        }
    }

    PaletteLookup lookup;
    if (!rawCopy && df == Index8) lookup.buildFromEntries(dstPal);
    const int sb = bytesPerPixel(sf), db = bytesPerPixel(df);
    const int64_t stepX = b.stepX, stepY = b.stepY;
    const int32_t srcRowBytes = src.rowBytes(), dstRowBytes = dst.rowBytes();
    // The key takes the full modeValue, not the one clamped to 0..255 for alpha.
    const uint32_t key = uint32_t(b.modeValue);

    int64_t rowPos = sy;
    for (int64_t j = 0; j < height; ++j, rowPos += stepY) {
        const uint8_t* srow = srcBase + (rowPos >> 16) * srcRowBytes;
        uint8_t* drow = dstBase + (dy + j) * dstRowBytes + dx * db;
        // With a step of exactly one pixel the fraction of sx stays the same along the row, so the
        // source pixels are consecutive.
        if (mode == kBlitCopy && stepX == kOne) {
            // Whole rows: a copy, or one conversion loop per format pair.
            convertPixels(srow + (sx >> 16) * sb, sf, srcPal, drow, rawCopy ? sf : df, rawCopy ? nullptr : &lookup,
                          int32_t(width));
            continue;
        }
        int64_t colPos = sx;
        // drow moves on in the loop header, so a pixel skipped by the key or alpha test keeps its
        // old destination value.
        for (int64_t i = 0; i < width; ++i, colPos += stepX, drow += db) {
            const uint8_t* s = srow + (colPos >> 16) * sb;
            if (mode == kBlitColourKey && rawValue(s, sb) == key) continue;
            if (mode == kBlitSourceAlpha && sourceAlpha == kAlphaOneBit && !(s[1] & 0x80)) continue;
            if (rawCopy) {
                std::memcpy(drow, s, size_t(sb));
                continue;
            }
            PixelColor c = PixelColor::unpack(s, sf, srcPal);
            if (blending) {
                const int a = mode == kBlitConstantAlpha ? modeValue : c.a;
                const PixelColor d = PixelColor::unpack(drow, df, dstPal);
                c.b = blend(c.b, d.b, a);
                c.g = blend(c.g, d.g, a);
                c.r = blend(c.r, d.r, a);
                c.a = uint8_t(a > d.a ? a : d.a);
            }
            PixelColor::pack(c, drow, df, &lookup);
        }
    }
}

void Pixmap::blit(Pixmap& source, int32_t x, int32_t y, uint32_t modeFlags, int32_t modeValue) {
    PixmapBlit b;
    b.source = &source;
    b.dest = this;
    b.dx = x;
    b.dy = y;
    b.width = source.width();
    b.height = source.height();
    b.modeFlags = modeFlags;
    b.modeValue = modeValue;
    blitPixels(b);
}

void Pixmap::blitClipped(Pixmap& source, const int32_t point[2], const int32_t clip[4], uint32_t modeFlags,
                         int32_t modeValue) {
    // Intersects the placed source with clip, whose right and bottom are exclusive. With point x
    // 10, source width 16 and clip 12 to 20, x0 is 12, sx is 2 pixels and the width is 8.
    const int64_t x0 = clip[0] > point[0] ? clip[0] : point[0];
    const int64_t y0 = clip[1] > point[1] ? clip[1] : point[1];
    const int64_t x1 = std::min<int64_t>(int64_t(point[0]) + source.width(), clip[2]);
    const int64_t y1 = std::min<int64_t>(int64_t(point[1]) + source.height(), clip[3]);
    if (x1 <= x0 || y1 <= y0) return;
    PixmapBlit b;
    b.source = &source;
    b.dest = this;
    // The source's top-left pixel stays at the point.
    b.sx = int32_t((x0 - point[0]) * kOne);
    b.sy = int32_t((y0 - point[1]) * kOne);
    b.dx = int32_t(x0);
    b.dy = int32_t(y0);
    b.width = int32_t(x1 - x0);
    b.height = int32_t(y1 - y0);
    b.modeFlags = modeFlags;
    b.modeValue = modeValue;
    blitPixels(b);
}

void Pixmap::stretchBlit(Pixmap& source, uint32_t modeFlags, int32_t modeValue) {
    if (width() < 1 || height() < 1 || source.width() < 1 || source.height() < 1) return;
    PixmapBlit b;
    b.source = &source;
    b.dest = this;
    b.width = width();
    b.height = height();
    b.modeFlags = modeFlags;
    b.modeValue = modeValue;
    const double rx = double(source.width()) / width();
    // One step for both axes, the smaller ratio, fills the destination and crops the source
    // evenly. A 200×100 source on 100×100 has ratios 2 and 1, so k is 1 and sx starts 50 pixels
    // in.
    if (modeFlags & 0x20) {
        const float ry = float(source.height()) / float(height());
        const double k = rx < ry ? rx : double(ry);
        b.stepX = b.stepY = toFixed(k);
        b.sx = toFixed((source.width() - width() * k) * 0.5);
        b.sy = toFixed((source.height() - height() * k) * 0.5);
    } else {
        b.stepX = toFixed(rx);
        b.stepY = toFixed(double(source.height()) / height());
    }
    blitPixels(b);
}

// Pixels whose sample falls outside the source stay untouched. For a mirrored axis the origin is
// the exclusive upper bound, so step -1 with origin 8 samples pixel 7 first.
void Pixmap::transformBlit(Pixmap& source, float stepX, float originX, float stepY, float originY,
                           uint32_t modeFlags, int32_t modeValue) {
    PixmapBlit b;
    b.source = &source;
    b.dest = this;
    b.stepX = toFixed(stepX);
    b.stepY = toFixed(stepY);
    b.sx = toFixed(originX);
    b.sy = toFixed(originY);
    b.width = width();
    b.height = height();
    b.modeFlags = modeFlags;
    b.modeValue = modeValue;
    blitPixels(b);
}
