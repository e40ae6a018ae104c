// The readers against images written by independent encoders, the writer
// against Pillow's reader, and damaged files.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "engine/render/shared/image_bmp.h"
#include "engine/render/tests/image_test_support.h"
#include "platform/process.h"
#include "tests/support/scratch_folder.h"

using namespace image_test;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

std::string fixtureScript() { return std::string(VORN_SOURCE_DIR) + "/engine/render/tests/image_fixtures.py"; }

int runFixtures(const std::string& mode, const std::string& folder) {
    const std::string cmd = std::string(kPython) + " " + fixtureScript() + " " + mode + " " + folder;
    plat::Process p;
    if (plat::startProcess(cmd.c_str(), p) != 0) return -1;
    return plat::waitProcess(p);
}

struct FileCase {
    std::string name;
    int fileType, flags, target, format, width, height;
};

class EncodedImages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Made afresh for each run of the suite, as a repeat runs it again.
        scratch_ = std::make_unique<ScratchFolder>("images");
        folder_ = scratch_->path();
        cases_.clear();
        ASSERT_EQ(runFixtures("write", folder_), 0);
        std::istringstream lines(std::string(reinterpret_cast<const char*>(fileBytes(folder_ + "/cases.txt").data()),
                                             fileBytes(folder_ + "/cases.txt").size()));
        FileCase c;
        while (lines >> c.name >> c.fileType >> c.flags >> c.target >> c.format >> c.width >> c.height)
            cases_.push_back(c);
    }
    static void TearDownTestSuite() { scratch_.reset(); }
    static std::string path(const FileCase& c) { return folder_ + "/" + c.name; }

    static std::unique_ptr<ScratchFolder> scratch_;
    static std::string folder_;
    static std::vector<FileCase> cases_;
};

std::unique_ptr<ScratchFolder> EncodedImages::scratch_;
std::string EncodedImages::folder_;
std::vector<FileCase> EncodedImages::cases_;

TEST_F(EncodedImages, EveryFileLoadsWithExactlyTheEncodedPixels) {
    ASSERT_GE(cases_.size(), 30u);
    for (const FileCase& c : cases_) {
        SCOPED_TRACE(c.name);
        MemoryStream file(fileBytes(path(c)));
        Pixmap image;
        ASSERT_TRUE(image.load(file.io, c.fileType, uint32_t(c.flags), c.target));
        EXPECT_EQ(image.format(), c.format);
        EXPECT_EQ(image.width(), c.width);
        EXPECT_EQ(image.height(), c.height);
        EXPECT_EQ(image.selectedLevel(), 0);
        EXPECT_EQ(sliceBytes(image), fileBytes(path(c) + ".expect"));
        const Bytes palette = fileBytes(path(c) + ".pal");
        if (!palette.empty()) {
            ASSERT_NE(image.attachedPaletteEntries(), nullptr);
            EXPECT_EQ(Bytes(image.attachedPaletteEntries(), image.attachedPaletteEntries() + 1024), palette);
        }
        // Mip levels unless the flags said none.
        EXPECT_EQ(image.levelCount(), (c.flags & 0x14) ? 1 : Pixmap::mipLevelCount(c.width, c.height));

        // Header only: the description without pixels.
        MemoryStream again(fileBytes(path(c)));
        Pixmap header;
        ASSERT_TRUE(header.load(again.io, c.fileType, uint32_t(c.flags) | kLoadHeaderOnly, c.target));
        EXPECT_EQ(header.format(), c.format);
        EXPECT_EQ(header.width(), c.width);
        EXPECT_EQ(header.height(), c.height);
        EXPECT_FALSE(header.hasPixels());
        EXPECT_EQ(header.flags(), Pixmap::kCallerMemory | Pixmap::kDescribedOnly);
    }
}

TEST_F(EncodedImages, EveryCutShortFileIsRefusedWithoutReadingPastIt) {
    for (const FileCase& c : cases_) {
        SCOPED_TRACE(c.name);
        const Bytes whole = fileBytes(path(c));
        const bool tga = c.name.size() > 4 && c.name.substr(c.name.size() - 4) == ".tga";
        const int type = c.fileType ? c.fileType : (tga ? kImageTGA : c.name.back() == 'g' ? kImagePNG : kImageBMP);
        for (size_t n = 0; n < whole.size(); ++n) {
            MemoryStream cut(Bytes(whole.begin(), whole.begin() + ptrdiff_t(n)));
            Pixmap image;
            const bool loaded = image.load(cut.io, type, uint32_t(c.flags), c.target);
            // A TGA without its footer still holds all its pixels.
            if (!tga) {
                ASSERT_FALSE(loaded) << "cut at " << n;
                EXPECT_FALSE(image.hasPixels());
            }
        }
    }
}

TEST_F(EncodedImages, PaletteFileOntoAnAttachedPaletteKeepsOrTranslatesIndices) {
    const FileCase* c8 = nullptr;
    for (const FileCase& c : cases_)
        if (c.name == "short_palette8.bmp") c8 = &c;
    ASSERT_NE(c8, nullptr);
    const Bytes indices = fileBytes(path(*c8) + ".expect");
    Bytes entries = fileBytes(path(*c8) + ".pal");

    // The same palette: indices unchanged.
    {
        Pixmap image;
        Pixmap* pal = makePaletteBytes(entries);
        image.setAttachment(pal);
        MemoryStream file(fileBytes(path(*c8)));
        ASSERT_TRUE(image.load(file.io, kImageBMP, 0, 0));
        EXPECT_EQ(sliceBytes(image), indices);
        EXPECT_EQ(image.attachment(), pal);
    }
    // Entry 5 moved to slot 200 of the attached palette: only its pixels change.
    {
        Bytes moved = entries;
        std::memcpy(&moved[200 * 4], &entries[5 * 4], 4);
        moved[5 * 4] ^= 0x80;
        Pixmap image;
        image.setAttachment(makePaletteBytes(moved));
        MemoryStream file(fileBytes(path(*c8)));
        ASSERT_TRUE(image.load(file.io, kImageBMP, 0, 0));
        Bytes expect = indices;
        for (uint8_t& i : expect)
            if (i == 5) i = 200;
        EXPECT_EQ(sliceBytes(image), expect);
    }
    // An attachment that is no palette: the header still reads, the pixels
    // have nothing to map onto.
    {
        Pixmap image;
        Pixmap* grey = makeImage(Grey8, 1, 1, {0});
        image.setAttachment(grey);
        grey->deref();
        MemoryStream header(fileBytes(path(*c8)));
        ASSERT_TRUE(image.load(header.io, kImageBMP, kLoadHeaderOnly, 0));
        EXPECT_EQ(image.format(), Index8);
        MemoryStream file(fileBytes(path(*c8)));
        EXPECT_FALSE(image.load(file.io, kImageBMP, 0, 0));
        EXPECT_FALSE(image.hasPixels());
    }
    // Into true colour the file's own colours count, whatever is attached.
    {
        Pixmap image;
        image.setAttachment(makePaletteBytes(Bytes(1024, 9)));
        MemoryStream file(fileBytes(path(*c8)));
        ASSERT_TRUE(image.load(file.io, kImageBMP, kLoadTargetFormat | kLoadNoMipmaps, BGRA8888));
        Bytes expect;
        for (uint8_t i : indices) expect.insert(expect.end(), entries.begin() + i * 4, entries.begin() + i * 4 + 4);
        EXPECT_EQ(sliceBytes(image), expect);
    }
    // Load flag 0x04 replaces the attached palette with the file's.
    {
        Pixmap image;
        image.setAttachment(makePaletteBytes(Bytes(1024, 9)));
        MemoryStream file(fileBytes(path(*c8)));
        ASSERT_TRUE(image.load(file.io, kImageBMP, kLoadOwnPalette, 0));
        EXPECT_EQ(sliceBytes(image), indices);
        EXPECT_EQ(Bytes(image.attachedPaletteEntries(), image.attachedPaletteEntries() + 1024), entries);
    }
}

TEST(BitmapWriter, PlainFilesDecodeInPillowToTheSamePixels) {
    ScratchFolder scratch("images");
    const std::string folder = scratch.path();
    struct Written {
        const char* name;
        int format;
        Bytes pixels;        // level 0 of the image, 3×2
        Bytes expectRGBA;    // what Pillow must see
        int quantise;        // low bits that 16-bit formats lose
    };
    const std::vector<Written> cases = {
        {"bgr.bmp", BGR888, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},
         {3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255, 15, 14, 13, 255, 18, 17, 16, 255}, 0},
        {"bgra_as_bgr.bmp", BGRA8888, {10, 20, 30, 0, 40, 50, 60, 1, 70, 80, 90, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {30, 20, 10, 255, 60, 50, 40, 255, 90, 80, 70, 255, 3, 2, 1, 255, 7, 6, 5, 255, 11, 10, 9, 255}, 0},
        {"index.bmp", Index8, {0, 1, 2, 3, 255, 1}, {}, 0},
        {"rgb565.bmp", RGB565, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF, 0, 0, 0x55, 0xAA}, {}, 3},
    };
    for (const Written& w : cases) {
        Pixmap* image = makeImage(w.format, 3, 2, w.pixels);
        if (w.format == Index8)
            image->setAttachment(makePalette({{1, 2, 3, 255}, {40, 50, 60, 255}, {200, 100, 0, 255}, {9, 9, 9, 255}}));
        ArrayIO out;
        const bool asBGR = std::string(w.name) == "bgra_as_bgr.bmp";
        ASSERT_TRUE(image->save(out, kImageBMP, kSavePlain | (asBGR ? kSaveTargetFormat : 0), BGR888));
        writeFile(folder + "/" + w.name, streamBytes(out));
        image->deref();
    }
    ASSERT_EQ(runFixtures("decode", folder), 0);
    for (const Written& w : cases) {
        SCOPED_TRACE(w.name);
        const Bytes got = fileBytes(folder + "/" + w.name + ".rgba");
        ASSERT_EQ(got.size(), 8u + 3 * 2 * 4);
        EXPECT_EQ(got[0], 3);
        EXPECT_EQ(got[4], 2);
        Bytes rgba(got.begin() + 8, got.end());
        Bytes expect = w.expectRGBA;
        if (w.format == Index8) {
            const uint8_t pal[4][3] = {{3, 2, 1}, {60, 50, 40}, {0, 100, 200}, {9, 9, 9}};
            for (uint8_t i : w.pixels) {
                const uint8_t* e = i < 4 ? pal[i] : pal[0];
                expect.insert(expect.end(), {i < 4 ? e[0] : uint8_t(0), i < 4 ? e[1] : uint8_t(0), i < 4 ? e[2] : uint8_t(0), 255});
            }
        }
        if (w.format == RGB565) {
            // Compare the 5-6-5 fields of what Pillow decoded.
            for (size_t i = 0; i < 6; ++i) {
                const unsigned v = w.pixels[2 * i] | w.pixels[2 * i + 1] << 8;
                EXPECT_EQ(rgba[4 * i] >> 3, v >> 11) << i;
                EXPECT_EQ(rgba[4 * i + 1] >> 2, (v >> 5) & 0x3F) << i;
                EXPECT_EQ(rgba[4 * i + 2] >> 3, v & 0x1F) << i;
            }
            continue;
        }
        EXPECT_EQ(rgba, expect);
    }
}

TEST(BitmapWriter, SavingConvertsThroughThePaletteAndBack) {
    // Colours saved as Index8 take the nearest entries of the attached palette.
    Pixmap* colours = makeImage(BGR888, 3, 1, {250, 0, 0, 0, 0, 0, 10, 240, 10});
    colours->setAttachment(makePalette({{0, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}}));
    ArrayIO file;
    ASSERT_TRUE(colours->save(file, kImageBMP, kSavePlain | kSaveTargetFormat, Index8));
    file.Seek(0, 0);
    Pixmap indexed;
    ASSERT_TRUE(indexed.load(file, kImageBMP, kLoadNoMipmaps, 0));
    EXPECT_EQ(indexed.format(), Index8);
    EXPECT_EQ(sliceBytes(indexed), (Bytes{1, 0, 2}));

    // An Index8 image saved in a 16-bit format goes through its palette.
    ArrayIO sixteen;
    ASSERT_TRUE(indexed.save(sixteen, kImageBMP, kSavePlain | kSaveTargetFormat, ARGB4444));
    sixteen.Seek(0, 0);
    Pixmap back;
    ASSERT_TRUE(back.load(sixteen, kImageBMP, kLoadNoMipmaps, 0));
    EXPECT_EQ(back.format(), ARGB4444);
    EXPECT_EQ(sliceBytes(back), (Bytes{0x0F, 0xF0, 0x00, 0xF0, 0xF0, 0xF0}));

    // Without a palette there is nothing to write an Index8 file with.
    Pixmap bare;
    ASSERT_TRUE(bare.create(BGR888, 1, 1, 1, false));
    ArrayIO none;
    EXPECT_FALSE(bare.save(none, kImageBMP, kSaveTargetFormat, Index8));
    EXPECT_EQ(none.Size(), 0);
    colours->deref();
}

TEST(BitmapWriter, LevelsAFileDoesNotStoreAreBuiltFromTheLastItDoes) {
    Pixmap source;
    ASSERT_TRUE(source.create(BGRA8888, 8, 8, 2, true));
    for (int z = 0; z < 2; ++z)
        for (int32_t i = 0; i < source.sliceBytes(); ++i) source.slicePointer(z)[i] = uint8_t(i * 13 + z * 7);
    source.generateMipmaps(false);
    ArrayIO file;
    ASSERT_TRUE(source.save(file, kImageBMP, 0, 0));
    // The header now says two levels are stored.
    file.buffer()[14 + 44] = 2;
    file.Seek(0, 0);
    Pixmap back;
    ASSERT_TRUE(back.load(file, kImageBMP, 0, 0));
    ASSERT_EQ(back.levelCount(), 4);
    for (int L = 0; L < 4; ++L) {
        source.selectLevel(L);
        back.selectLevel(L);
        for (int z = 0; z < 2; ++z) EXPECT_EQ(sliceBytes(back, z), sliceBytes(source, z)) << L << " " << z;
    }
}

TEST(BitmapWriter, ExtendedHeaderKeepsDepthLevelsPixelsAndOrigin) {
    Pixmap source;
    ASSERT_TRUE(source.create(BGRA8888, 12, 5, 3, true));
    source.selectLevel(0);
    for (int L = 0; L < source.levelCount(); ++L) {
        source.selectLevel(L);
        for (int z = 0; z < 3; ++z)
            for (int32_t i = 0; i < source.sliceBytes(); ++i) source.slicePointer(z)[i] = uint8_t(L * 50 + z * 17 + i);
    }
    source.setOrigin(5, -6, 7);
    source.setFlags(0x1234);
    ArrayIO file;
    ASSERT_TRUE(source.save(file, kImageBMP, 0, 0));
    file.Seek(0, 0);
    Pixmap back;
    ASSERT_TRUE(back.load(file, kImageDetect, 0, 0));
    EXPECT_EQ(back.format(), BGRA8888);
    EXPECT_EQ(back.depth(), 3);
    ASSERT_EQ(back.levelCount(), source.levelCount());
    for (int L = 0; L < source.levelCount(); ++L) {
        source.selectLevel(L);
        back.selectLevel(L);
        for (int z = 0; z < 3; ++z) EXPECT_EQ(sliceBytes(back, z), sliceBytes(source, z)) << L << " " << z;
    }
    back.selectLevel(0);
    int x, y, z;
    back.getOrigin(x, y, z);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, -6);
    EXPECT_EQ(z, 7);
    EXPECT_EQ(back.flags(), 0u);
}

TEST(BitmapWriter, FileSizesAndScreenshotLayout) {
    Pixmap one;
    ASSERT_TRUE(one.create(BGR888, 1, 1, 1, false));
    one.fillBytes(7);
    ArrayIO file;
    ASSERT_TRUE(one.save(file, kImageBMP, kSavePlain, 0));
    const Bytes bytes = streamBytes(file);
    ASSERT_EQ(bytes.size(), 70u);
    EXPECT_EQ(bytes[2], 70);
    EXPECT_EQ(bytes[10], 66);

    // 641 columns: rows of 1923 bytes and one of padding.
    ArrayIO shot;
    auto reader = [](int32_t, int32_t, int32_t w, int32_t h, uint8_t* rows, void*) {
        for (int32_t i = 0; i < w * h * 3; ++i) rows[i] = uint8_t(i % 251);
    };
    ASSERT_TRUE(writeViewportBMP(shot, 0, 0, 641, 480, reader, nullptr));
    const Bytes s = streamBytes(shot);
    ASSERT_EQ(s.size(), 923586u);
    EXPECT_EQ(s[2] | s[3] << 8 | s[4] << 16, 923586);
    EXPECT_EQ(s[66 + 1922], uint8_t(1922 % 251));
    EXPECT_EQ(s[66 + 1923], 0);
    EXPECT_EQ(s[66 + 1924], uint8_t(1923 % 251));
    // And it reads back as the bottom-up 24-bit image it is.
    shot.Seek(0, 0);
    Pixmap back;
    ASSERT_TRUE(back.load(shot, kImageDetect, kLoadNoMipmaps, 0));
    EXPECT_EQ(back.width(), 641);
    EXPECT_EQ(back.pixelPointer(0, 479, 0)[0], 0);
    EXPECT_EQ(back.pixelPointer(1, 479, 0)[0], 3);
}

TEST(BitmapWriter, PNGWritingIsRefused) {
    Pixmap one;
    ASSERT_TRUE(one.create(BGR888, 1, 1, 1, false));
    ArrayIO file;
    EXPECT_FALSE(one.save(file, kImagePNG, 0, 0));
    EXPECT_FALSE(one.save(file, 7, 0, 0));
    EXPECT_EQ(file.Size(), 0);
}

}  // namespace
