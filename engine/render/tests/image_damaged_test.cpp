// Damaged and hostile image files: each is refused with false and leaves no
// pixels behind.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include "engine/render/tests/image_test_support.h"

using namespace image_test;

namespace {

void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void putBE32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// A 4×2 24-bit bitmap; `extended` gives the 80-byte header (depth 1, one level).
Bytes bitmap(bool extended = false) {
    const uint32_t header = extended ? 80 : 40;
    Bytes b(14 + header + 2 * 12, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, uint32_t(b.size()));
    put32(b, 10, 14 + header);
    put32(b, 14, header);
    put32(b, 18, 4);
    put32(b, 22, 2);
    put16(b, 26, 1);
    put16(b, 28, 24);
    if (extended) {
        put32(b, 14 + 40, 1);
        put32(b, 14 + 44, 1);
    }
    for (size_t i = 14 + header; i < b.size(); ++i) b[i] = uint8_t(i);
    return b;
}

// A 2×2 32-bit TGA, optionally with the footer.
Bytes targa(bool footer = true) {
    Bytes b(18 + 16, 0);
    b[2] = 2;
    put16(b, 12, 2);
    put16(b, 14, 2);
    b[16] = 32;
    b[17] = 0x28;
    if (footer) {
        const char sig[] = "TRUEVISION-XFILE.";
        Bytes f(8, 0);
        f.insert(f.end(), sig, sig + 18);
        b.insert(b.end(), f.begin(), f.end());
    }
    return b;
}

// A colour-mapped TGA of 8-bit indices, two pixels wide and one high.
Bytes mappedTarga(uint32_t mapLength, uint8_t mapBits, const Bytes& map, const Bytes& indices) {
    Bytes b(18, 0);
    b[2] = 1;
    put16(b, 5, mapLength);
    b[7] = mapBits;
    put16(b, 12, 2);
    put16(b, 14, 1);
    b[16] = 8;
    b.insert(b.end(), map.begin(), map.end());
    b.insert(b.end(), indices.begin(), indices.end());
    return b;
}

// The TGA with an extension area of that size and attributes type before
// its footer.
Bytes targaWithExtension(uint32_t size, uint8_t attributes) {
    auto b = targa(false);
    const size_t at = b.size();
    b.resize(at + 495, 0);
    put16(b, at, size);
    b[at + 494] = attributes;
    auto f = targa();
    b.insert(b.end(), f.end() - 26, f.end());
    put32(b, b.size() - 26, uint32_t(at));
    return b;
}

Bytes chunk(const char* kind, const Bytes& data) {
    Bytes c(8, 0);
    putBE32(c, 0, uint32_t(data.size()));
    std::memcpy(&c[4], kind, 4);
    c.insert(c.end(), data.begin(), data.end());
    const uLong crc = crc32(crc32(0, nullptr, 0), &c[4], uInt(data.size() + 4));
    c.resize(c.size() + 4);
    putBE32(c, c.size() - 4, uint32_t(crc));
    return c;
}

// An RGB PNG of the given size whose rows are all zero.
Bytes png(uint32_t w, uint32_t h, size_t rowsToStore) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr(13, 0);
    putBE32(ihdr, 0, w);
    putBE32(ihdr, 4, h);
    ihdr[8] = 8;
    ihdr[9] = 2;
    const Bytes head = chunk("IHDR", ihdr);
    out.insert(out.end(), head.begin(), head.end());
    Bytes raw(rowsToStore * (1 + size_t(w) * 3), 0);
    Bytes packed(compressBound(uLong(raw.size())));
    uLongf packedSize = uLongf(packed.size());
    compress(packed.data(), &packedSize, raw.data(), uLong(raw.size()));
    packed.resize(packedSize);
    const Bytes idat = chunk("IDAT", packed);
    out.insert(out.end(), idat.begin(), idat.end());
    const Bytes end = chunk("IEND", {});
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

struct Damage {
    const char* what;
    int fileType;
    std::function<Bytes()> bytes;
    uint32_t flags = 0;
    int target = 0;
};

TEST(DamagedImages, AreRefusedAndLeaveNoPixels) {
    // The undamaged forms load.
    for (auto [type, bytes] : {std::pair{kImageBMP, bitmap()}, std::pair{kImageBMP, bitmap(true)},
                               std::pair{kImageTGA, targa()}, std::pair{kImageTGA, targaWithExtension(495, 3)},
                               std::pair{kImageTGA, mappedTarga(2, 24, {1, 2, 3, 4, 5, 6}, {1, 0})},
                               std::pair{kImagePNG, png(2, 2, 2)}}) {
        MemoryStream s(bytes);
        Pixmap image;
        EXPECT_TRUE(image.load(s.io, type, 0, 0)) << type;
    }
    const Damage cases[] = {
        {"bmp type", kImageBMP, [] { auto b = bitmap(); b[1] = 'A'; return b; }},
        {"bmp old header", kImageBMP, [] { auto b = bitmap(); put32(b, 14, 12); return b; }},
        {"bmp run-length", kImageBMP, [] { auto b = bitmap(); put32(b, 30, 1); return b; }},
        {"bmp 4-bit run-length", kImageBMP, [] { auto b = bitmap(); put32(b, 30, 2); return b; }},
        {"bmp depth 0", kImageBMP, [] { auto b = bitmap(true); put32(b, 54, 0); return b; }},
        {"bmp negative depth", kImageBMP, [] { auto b = bitmap(true); put32(b, 54, uint32_t(-2)); return b; }},
        {"bmp no levels", kImageBMP, [] { auto b = bitmap(true); put32(b, 58, 0); return b; }},
        {"bmp levels beyond the image's", kImageBMP, [] { auto b = bitmap(true); put32(b, 58, 4); return b; }},
        {"bmp levels not in the file", kImageBMP, [] { auto b = bitmap(true); put32(b, 58, 3); return b; }},
        {"bmp negative width", kImageBMP, [] { auto b = bitmap(); put32(b, 18, uint32_t(-4)); return b; }},
        {"bmp zero width", kImageBMP, [] { auto b = bitmap(); put32(b, 18, 0); return b; }},
        {"bmp width beyond 16 bits", kImageBMP, [] { auto b = bitmap(); put32(b, 18, 40000); return b; }},
        {"bmp height INT32_MIN", kImageBMP, [] { auto b = bitmap(); put32(b, 22, 0x80000000u); return b; }},
        {"bmp huge height", kImageBMP, [] { auto b = bitmap(); put32(b, 22, 30000); return b; }},
        {"bmp unknown bit count", kImageBMP, [] { auto b = bitmap(); put16(b, 28, 7); return b; }},
        {"bmp unknown 16-bit masks", kImageBMP,
         [] { auto b = bitmap(); put16(b, 28, 16); put32(b, 30, 3); put32(b, 54, 0x00F0); return b; }},
        {"bmp pixel offset beyond the file", kImageBMP, [] { auto b = bitmap(); put32(b, 10, 1000); return b; }},
        {"bmp header cut", kImageBMP, [] { auto b = bitmap(); b.resize(30); return b; }},
        {"bmp to Index8 without a palette", kImageBMP, [] { return bitmap(); }, kLoadTargetFormat, Index8},
        {"bmp to HiLo16", kImageBMP, [] { return bitmap(); }, kLoadTargetFormat, HiLo16},
        {"bmp to no format", kImageBMP, [] { return bitmap(); }, kLoadTargetFormat, 200},
        {"tga image type 9", kImageTGA, [] { auto b = targa(); b[2] = 9; return b; }},
        {"tga first map entry", kImageTGA, [] { auto b = targa(); put16(b, 3, 1); return b; }},
        {"tga map entry bits", kImageTGA, [] { auto b = targa(); b[7] = 12; return b; }},
        {"tga alpha bits", kImageTGA, [] { auto b = targa(); b[17] = 0x24; return b; }},
        {"tga depth", kImageTGA, [] { auto b = targa(); b[16] = 8; return b; }},
        {"tga mapped without a map", kImageTGA, [] { auto b = targa(); b[2] = 1; b[16] = 8; return b; }},
        {"tga map index beyond the map", kImageTGA, [] { return mappedTarga(2, 24, {1, 2, 3, 4, 5, 6}, {1, 2}); }},
        {"tga mapped 32-bit entries", kImageTGA, [] { return mappedTarga(1, 32, {1, 2, 3, 4}, {0, 0}); }},
        {"tga zero width", kImageTGA, [] { auto b = targa(); put16(b, 12, 0); return b; }},
        {"tga width beyond 16 bits", kImageTGA, [] { auto b = targa(); put16(b, 12, 40000); return b; }},
        {"tga shorter than its header", kImageTGA, [] { auto b = targa(false); b.resize(10); return b; }},
        {"tga short pixel data", kImageTGA, [] { auto b = targa(false); b.resize(30); return b; }},
        {"tga extension beyond the file", kImageTGA, [] { auto b = targa(); put32(b, b.size() - 26, 9999); return b; }},
        {"tga extension size", kImageTGA, [] { return targaWithExtension(494, 0); }},
        {"tga premultiplied alpha", kImageTGA, [] { return targaWithExtension(495, 4); }},
        {"tga run-length packet past the data", kImageTGA,
         [] {
             auto b = targa(false);
             b[2] = 10;
             b.resize(18);
             b.insert(b.end(), {0x01, 1, 2, 3, 4, 5, 6, 7, 8, 0x7F, 1, 2, 3, 4, 0x81});
             return b;
         }},
        {"tga to Index8", kImageTGA, [] { return targa(); }, kLoadTargetFormat, Index8},
        {"png width beyond 16 bits", kImagePNG, [] { return png(40000, 1, 1); }},
        {"png decompression bomb", kImagePNG, [] { return png(20000, 20000, 1); }},
        {"png rows missing", kImagePNG, [] { return png(8, 8, 3); }},
        {"png bad crc", kImagePNG, [] { auto b = png(2, 2, 2); b[b.size() - 20] ^= 1; return b; }},
        {"png signature", kImagePNG, [] { auto b = png(2, 2, 2); b[1] = 'Q'; return b; }},
        {"png to Index8 without a palette", kImagePNG, [] { return png(2, 2, 2); }, kLoadTargetFormat, Index8},
        {"png to HiLo16", kImagePNG, [] { return png(2, 2, 2); }, kLoadTargetFormat, HiLo16},
        {"detect nothing", kImageDetect, [] { return Bytes{'X', 'Y', 'Z'}; }},
        {"unknown file type", 4, [] { return bitmap(); }},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        MemoryStream s(d.bytes());
        Pixmap image;
        EXPECT_FALSE(image.load(s.io, d.fileType, d.flags, d.target));
        EXPECT_FALSE(image.hasPixels());
    }
}

TEST(DamagedImages, DetectionLeavesAnUnknownStreamAtItsStart) {
    MemoryStream s(Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0});
    Pixmap image;
    EXPECT_FALSE(image.load(s.io, kImageDetect, 0, 0));
    EXPECT_EQ(s.io.Tell(), 0);
    MemoryStream tiny(Bytes{'B'});
    EXPECT_FALSE(image.load(tiny.io, kImageDetect, 0, 0));
    EXPECT_EQ(tiny.io.Tell(), 0);
}

TEST(DamagedImages, TargaWithoutFooterIsNotDetectedButLoadsByType) {
    const Bytes b = targa(false);
    MemoryStream detect(b);
    Pixmap image;
    EXPECT_FALSE(image.load(detect.io, kImageDetect, 0, 0));
    MemoryStream named(b);
    EXPECT_TRUE(image.load(named.io, kImageTGA, 0, 0));
}

}  // namespace
