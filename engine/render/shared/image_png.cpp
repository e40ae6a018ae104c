// PNG images through libpng, always delivered as 8-bit blue-green-red with
// or without alpha, then converted when another format is asked for.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/render/shared/image_stream.h"
#include "engine/render/shared/palette_lookup.h"
#include "engine/render/shared/pixmap.h"
#include "vorn2/runtime.h"

namespace {

// No decompression bombs: the decoded image stays within this many pixels.
constexpr int64_t kMaxPNGPixels = int64_t(1) << 26;

struct PNGHeader {
    uint32_t width = 0, height = 0;
    int channels = 0;
    bool keepAlpha = false;
};

// What the reader keeps across libpng's jump: plain data only, so a jump
// never skips a destructor.
struct PNGState {
    GenericIO* stream;
    char message[160];
};

void pngReadCallback(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<PNGState*>(png_get_io_ptr(png));
    if (!image_io::readExact(*state->stream, data, int64_t(length))) png_error(png, "file ends early");
}

void pngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PNGState*>(png_get_io_ptr(png));
    if (state) std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Reads the header and sets up the transformations. Only C calls and plain
// data between setjmp and the jumps.
bool readHeader(png_structp png, png_infop info, uint32_t loadFlags, int targetFormat, PNGHeader& out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_user_limits(png, Pixmap::kMaxSide, Pixmap::kMaxSide);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    bool keepAlpha = (loadFlags & kLoadTargetFormat)
                         ? (targetFormat == ARGB1555 || targetFormat == ARGB4444 || targetFormat == BGRA8888)
                         : (colourType & PNG_COLOR_MASK_ALPHA) != 0;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_expand(png);
        colourType = PNG_COLOR_TYPE_RGB;
    }
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand(png);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (transparency) png_set_expand(png);
    if (bitDepth == 16) png_set_strip_16(png);
    if ((loadFlags & kLoadTargetFormat) && !keepAlpha) png_set_strip_alpha(png);
    if (colourType == PNG_COLOR_TYPE_RGB || colourType == PNG_COLOR_TYPE_RGB_ALPHA) png_set_bgr(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out.width = width;
    out.height = height;
    out.channels = png_get_channels(png, info);
    out.keepAlpha = keepAlpha;
    if (png_get_bit_depth(png, info) != 8 || (out.channels != 3 && out.channels != 4) ||
        png_get_rowbytes(png, info) != size_t(width) * size_t(out.channels)) {
        std::snprintf(static_cast<PNGState*>(png_get_io_ptr(png))->message, 160, "unexpected row layout");
        return false;
    }
    return true;
}

bool readRows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

struct PNGReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PNGReader() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

bool refuse(const PNGState& state) {
    slog("^1PNG: %s", state.message[0] ? state.message : "unreadable image");
    return false;
}

}  // namespace

bool Pixmap::readPNG(GenericIO& stream, uint32_t loadFlags, int targetFormat) {
    const bool mipmaps = !(loadFlags & (kLoadNoMipmaps | kLoadOwnPalette));
    PNGState state{&stream, {}};
    PNGReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!reader.png) return false;
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info) return false;
    png_set_read_fn(reader.png, &state, pngReadCallback);

    PNGHeader header;
    if (!readHeader(reader.png, reader.info, loadFlags, targetFormat, header)) return refuse(state);
    if (int64_t(header.width) * header.height > kMaxPNGPixels) {
        std::snprintf(state.message, sizeof state.message, "%ux%u is too large", header.width, header.height);
        return refuse(state);
    }
    const int decoded = header.channels == 3 ? BGR888 : BGRA8888;
    const int resultFormat = (loadFlags & kLoadTargetFormat) ? targetFormat : decoded;
    if (!canConvertPixels(decoded, resultFormat) || (resultFormat == Index8 && !attachedPaletteEntries())) {
        std::snprintf(state.message, sizeof state.message, "no conversion to format %d", resultFormat);
        return refuse(state);
    }
    const int32_t width = int32_t(header.width), height = int32_t(header.height);
    if (loadFlags & kLoadHeaderOnly) return setImage(nullptr, resultFormat, width, height, 1, mipmaps);

    if (!create(resultFormat, width, height, 1, mipmaps)) return false;
    // Rows land straight in level 0 when it has the decoded layout, else in
    // a buffer of that layout that is converted afterwards.
    std::vector<uint8_t> buffer;
    uint8_t* target = levelData();
    const size_t decodedRow = size_t(width) * size_t(header.channels);
    if (resultFormat != decoded) {
        buffer.resize(decodedRow * size_t(height));
        target = buffer.data();
    }
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int32_t r = 0; r < height; ++r) rows[size_t(r)] = target + decodedRow * size_t(r);
    if (!readRows(reader.png, reader.info, rows.data())) {
        freePixels();
        return refuse(state);
    }
    if (resultFormat != decoded) {
        PaletteLookup lookup;
        if (resultFormat == Index8) lookup.buildFromEntries(attachedPaletteEntries());
        for (int32_t r = 0; r < height; ++r)
            convertPixels(rows[size_t(r)], decoded, nullptr, pixelPointer(0, r, 0), resultFormat, &lookup, width);
    }
    if (mipmaps) generateMipmaps(loadFlags & kLoadNormalMap);
    selectLevel(0);
    return true;
}
