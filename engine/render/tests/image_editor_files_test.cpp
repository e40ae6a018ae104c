// Files as image editors write them: bitmaps with the 108- and 124-byte
// headers and bit-field masks of any layout, TGA images stored right to
// left; and the reasons the TGA reader gives for what it does not read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/tests/image_test_support.h"
#include "engine/render/tests/log_capture.h"

using namespace image_test;

namespace {

struct Builder {
    Bytes b;
    Builder& u8(uint32_t v) {
        b.push_back(uint8_t(v));
        return *this;
    }
    Builder& u16(uint32_t v) { return u8(v).u8(v >> 8); }
    Builder& u32(uint32_t v) { return u16(v).u16(v >> 16); }
    Builder& raw(const Bytes& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
};

// A bitmap of 2 x 1 pixels (one row of `row` bytes, padded) with an
// information header of `headerSize` bytes; the masks sit in the header
// when it is larger than 40 bytes, else after it.
Bytes bitmap(uint32_t headerSize, int bits, uint32_t compression, const std::vector<uint32_t>& masks,
             const Bytes& row) {
    Builder info;
    info.u32(headerSize).u32(2).u32(1).u16(1).u16(uint32_t(bits)).u32(compression).u32(0).u32(0).u32(0).u32(0).u32(0);
    Builder after;
    if (headerSize > 40) {
        for (size_t i = 0; i < 4; ++i) info.u32(i < masks.size() ? masks[i] : 0);
        info.b.resize(headerSize, 0);
    } else {
        for (uint32_t m : masks) after.u32(m);
    }
    Bytes pixels = row;
    pixels.resize((pixels.size() + 3) / 4 * 4, 0);
    const uint32_t offset = 14 + headerSize + uint32_t(after.b.size());
    Builder file;
    file.u8('B').u8('M').u32(offset + uint32_t(pixels.size())).u32(0).u32(offset);
    return file.raw(info.b).raw(after.b).raw(pixels).b;
}

Bytes words(const std::vector<uint32_t>& pixels, int bytes) {
    Builder b;
    for (uint32_t p : pixels) bytes == 4 ? b.u32(p) : bytes == 2 ? b.u16(p) : b.u16(p).u8(p >> 16);
    return b.b;
}

bool load(const Bytes& file, int type, Pixmap& image) {
    MemoryStream in(file);
    return image.load(in.io, type, kLoadNoMipmaps, 0);
}

TEST(EditorImages, LargerBitmapHeadersAndTheirMasks) {
    struct Case {
        const char* what;
        Bytes file;
        int format;
        Bytes pixels;  // the image's row
    };
    const std::vector<uint32_t> bgra = {0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
    const Case cases[] = {
        {"124-byte header, B G R A", bitmap(124, 32, 3, bgra, words({0x80112233, 0x00445566}, 4)), BGRA8888,
         {0x33, 0x22, 0x11, 0x80, 0x66, 0x55, 0x44, 0x00}},
        {"108-byte header, R G B A", bitmap(108, 32, 3, {0xFF, 0xFF00, 0xFF0000, 0xFF000000u},
                                            words({0x80112233, 0x00445566}, 4)),
         BGRA8888, {0x11, 0x22, 0x33, 0x80, 0x44, 0x55, 0x66, 0x00}},
        {"124-byte header without an alpha mask", bitmap(124, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0},
                                                         words({0x00112233, 0x00445566}, 4)),
         BGRA8888, {0x33, 0x22, 0x11, 0xFF, 0x66, 0x55, 0x44, 0xFF}},
        // The plain header has no alpha mask: only the engine's own layout,
        // B G R, keeps its fourth byte as alpha; any other is opaque.
        {"plain header, B G R masks after it", bitmap(40, 32, 3, {0xFF0000, 0xFF00, 0xFF},
                                                      words({0x80112233, 0x00445566}, 4)),
         BGRA8888, {0x33, 0x22, 0x11, 0x80, 0x66, 0x55, 0x44, 0x00}},
        {"plain header, R G B masks in the high bytes", bitmap(40, 32, 3, {0xFF000000u, 0xFF0000, 0xFF00},
                                                               words({0x112233C0, 0x44556601}, 4)),
         BGRA8888, {0x33, 0x22, 0x11, 0xFF, 0x66, 0x55, 0x44, 0xFF}},
        {"plain header, masks leaving bits apart", bitmap(40, 32, 3, {0x7F000000, 0xFF0000, 0xFF},
                                                          words({0xFF112233u, 0x00445566}, 4)),
         BGRA8888, {0x33, 0x11, 0xFF, 0xFF, 0x66, 0x44, 0x00, 0xFF}},
        {"10-bit colours and 2-bit alpha", bitmap(124, 32, 3, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u},
                                                  words({0xFFF00000u, 0x400FFC01}, 4)),
         BGRA8888, {0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x55}},
        {"124-byte header, plain 24-bit", bitmap(124, 24, 0, {}, words({0x112233, 0x445566}, 3)), BGR888,
         {0x33, 0x22, 0x11, 0x66, 0x55, 0x44}},
        {"108-byte header, 16-bit 5-6-5", bitmap(108, 16, 3, {0xF800, 0x7E0, 0x1F, 0}, words({0xF800, 0x001F}, 2)),
         RGB565, {0x00, 0xF8, 0x1F, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pixmap image;
        ASSERT_TRUE(load(c.file, kImageBMP, image));
        EXPECT_EQ(image.format(), c.format);
        EXPECT_EQ(sliceBytes(image), c.pixels);
        Pixmap detected;
        EXPECT_TRUE(load(c.file, kImageDetect, detected));
    }
    LogCapture log;
    Pixmap split;
    EXPECT_FALSE(load(bitmap(124, 32, 3, {0xF0F000, 0xFF00, 0xFF, 0}, words({0, 0}, 4)), kImageBMP, split));
    EXPECT_NE(log.find("^1BMP: a bit-field mask is not one run of bits"), "");
}

// A 2 x 2 true-colour TGA of 24-bit pixels in file order.
Bytes targa(int type, int depth, int descriptor, const Bytes& data) {
    Builder b;
    b.u8(0).u8(0).u8(uint32_t(type)).u16(0).u16(0).u8(0).u16(0).u16(0).u16(2).u16(2).u8(uint32_t(depth));
    b.u8(uint32_t(descriptor));
    return b.raw(data).b;
}

TEST(EditorImages, TargaStoredRightToLeft) {
    // File pixels a b / c d, 24-bit.
    const Bytes a = {1, 1, 1}, bb = {2, 2, 2}, c = {3, 3, 3}, d = {4, 4, 4};
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Bytes plain = cat({a, bb, c, d});
    const Bytes packets = cat({Bytes{0x01}, a, bb, Bytes{0x81}, c});  // a b, then c twice
    struct Case {
        const char* what;
        Bytes file;
        Bytes top;  // the image's rows, top first
    };
    const Case cases[] = {
        {"left to right, bottom up", targa(2, 24, 0x00, plain), cat({c, d, a, bb})},
        {"right to left, bottom up", targa(2, 24, 0x10, plain), cat({d, c, bb, a})},
        {"right to left, top down", targa(2, 24, 0x30, plain), cat({bb, a, d, c})},
        {"right to left, run-length coded", targa(10, 24, 0x30, packets), cat({bb, a, c, c})},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Pixmap image;
        ASSERT_TRUE(load(k.file, kImageTGA, image));
        EXPECT_EQ(sliceBytes(image), k.top);
    }
}

TEST(EditorImages, TargaRefusalsNameTheirCause) {
    struct Case {
        Bytes file;
        const char* line;
    };
    const Case cases[] = {
        {targa(2, 8, 0, Bytes(4, 0)), "^1TGA: a pixel size of 8 bits is not read for image type 2"},
        {targa(3, 16, 0, Bytes(8, 0)), "^1TGA: a pixel size of 16 bits is not read for image type 3"},
        {targa(9, 8, 0, Bytes(4, 0)), "^1TGA: image type 9 is not read (only 1, 2, 3 and 10)"},
        {targa(2, 32, 0x04, Bytes(16, 0)), "^1TGA: 4 alpha bits (only 0 or 8)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        LogCapture log;
        Pixmap image;
        EXPECT_FALSE(load(c.file, kImageTGA, image));
        EXPECT_TRUE(log.has(c.line));
    }
}

}  // namespace
