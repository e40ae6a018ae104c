// Texture slots, uploads of every format and the disk cache. Needs a
// display: runs under Xvfb with Mesa's software renderer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/render/gl_table.h"
#include "engine/render/renderer.h"
#include "engine/render/shared/pixmap.h"
#include "engine/render/tests/log_capture.h"
#include "engine/render/tests/pixel_frame.h"
#include "engine/render/texture_factory.h"
#include "engine/render/texture_slots.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/engine.h"
#include "vorn2/runtime.h"

namespace {

void writeAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void writeTGA(const std::string& path, int width, int height, const std::vector<uint8_t>& bgr) {
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;
    bytes[12] = uint8_t(width), bytes[13] = uint8_t(width >> 8);
    bytes[14] = uint8_t(height), bytes[15] = uint8_t(height >> 8);
    bytes[16] = 24;
    bytes.insert(bytes.end(), bgr.begin(), bgr.end());
    writeAll(path, bytes);
}

// Dates the file the given seconds from now.
void dateFile(const std::string& path, std::time_t fromNow) {
    const struct utimbuf when = {std::time(nullptr) + fromNow, std::time(nullptr) + fromNow};
    ::utime(path.c_str(), &when);
}

std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Red, green and blue of a texel kept blue first.
std::vector<int> texelRGB(const uint8_t* texel) { return {texel[2], texel[1], texel[0]}; }

uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

class TextureUpload : public PixelFrame {
protected:
    TextureUpload() : PixelFrame(32, 32, "texture-upload") {}

    void writeGameFiles() override { ::mkdir(folder.file("textures").c_str(), 0700); }
    void SetUp() override {
        PixelFrame::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NE(textureFactory, nullptr);
    }
    void TearDown() override {
        if (window) Engine_set(e, 13, 0);
        PixelFrame::TearDown();
    }
    // The texture bound now, read back as RGBA rows.
    std::vector<uint8_t> readBack(GLenum target, int width, int height) {
        std::vector<uint8_t> rgba(size_t(width) * height * 4);
        vgl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
        vgl->glGetTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }
    // An 8 x 8 texture "wall" worth compressing, dated well before now, with
    // the texture cache on; its file's path.
    std::string writeCompressibleWall() {
        std::vector<uint8_t> texels;
        for (int i = 0; i < 64; ++i) texels.insert(texels.end(), {uint8_t(i * 4), 100, 200});
        const std::string source = folder.file("textures/wall.tga");
        writeTGA(source, 8, 8, texels);
        dateFile(source, -1000);
        Engine_set(e, 13, 1);
        return source;
    }
    Pixmap* image(int format, int size, std::initializer_list<uint8_t> texel) {
        auto* p = new Pixmap;
        p->create(format, size, size, 1, false);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                uint8_t* q = p->pixelPointer(x, y, 0);
                size_t i = 0;
                for (uint8_t v : texel) q[i++] = v;
            }
        return p;
    }
};

TEST_F(TextureUpload, EveryFormatAndACubeMapReachGL) {
    struct { int format; std::initializer_list<uint8_t> texel; std::vector<int> rgba; } cases[] = {
        {4, {10, 20, 30}, {30, 20, 10, 255}},          // blue, green, red in memory
        {5, {10, 20, 30, 40}, {30, 20, 10, 40}},
        {6, {77}, {77, 0, 0, 255}},  // luminance reads back as red
        {7, {99}, {0, 0, 0, 99}},
    };
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.format);
        std::string name = "stock" + std::to_string(n++);
        ASSERT_TRUE(rcore::createStockTexture(image(c.format, 2, c.texel), name.c_str()));
        int32_t index = textureFactory->find(name.c_str());
        const rcore::TextureSlot* slot = rcore::textureSlot(index);
        ASSERT_NE(slot->name, 0u);
        EXPECT_EQ(slot->target, uint32_t(GL_TEXTURE_2D));
        ASSERT_TRUE(rcore::bindTexture(index));
        std::vector<uint8_t> rgba = readBack(GL_TEXTURE_2D, 2, 2);
        EXPECT_EQ((std::vector<int>{rgba[12], rgba[13], rgba[14], rgba[15]}), c.rgba);
    }
    // A second stock texture of a name in use elsewhere is refused.
    int32_t first = textureFactory->find("stock0");
    textureFactory->addRef(first);
    Pixmap* refused = image(4, 2, {1, 2, 3});
    EXPECT_FALSE(rcore::createStockTexture(refused, "stock0"));
    delete refused;  // a refused image stays the caller's
    textureFactory->release(first);

    Pixmap* faces[6];
    for (int f = 0; f < 6; ++f) faces[f] = image(4, 4, {uint8_t(f * 40), 0, 0});
    ASSERT_TRUE(rcore::createStockTexture2(faces, 6, "sky"));
    int32_t sky = textureFactory->find("sky");
    EXPECT_EQ(rcore::textureSlot(sky)->target, uint32_t(GL_TEXTURE_CUBE_MAP_ARB));
    ASSERT_TRUE(rcore::bindTexture(sky));
    std::vector<uint8_t> face3 = readBack(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y_ARB, 4, 4);
    EXPECT_EQ(face3[2], 120);

    // Numbers without an uploaded texture, in the table or past it, bind
    // nothing, quietly.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(rcore::bindTexture(5000));
    EXPECT_FALSE(rcore::bindTexture(-1));
    EXPECT_FALSE(rcore::bindTexture(900));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    GLint bound = -1;
    vgl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
}

// The slot table grows with the factory's numbers: textures past the
// first 1024 are uploaded and bound like the others.
TEST_F(TextureUpload, TexturesNumberedPast1023AreUploaded) {
    int32_t last = 0;
    for (int n = 0; last < rcore::kTextureSlots + 8; ++n) {
        const std::string name = "many" + std::to_string(n);
        ASSERT_TRUE(rcore::createStockTexture(image(4, 1, {uint8_t(n), 2, 3}), name.c_str()));
        last = textureFactory->find(name.c_str());
    }
    const rcore::TextureSlot* slot = rcore::textureSlot(last);
    ASSERT_NE(slot, nullptr);
    EXPECT_NE(slot->name, 0u);
    ASSERT_TRUE(rcore::bindTexture(last));
    std::vector<uint8_t> rgba = readBack(GL_TEXTURE_2D, 1, 1);
    EXPECT_EQ(rgba[1], 2);
    rcore::releaseAllTextures();
    EXPECT_EQ(rcore::textureSlot(last)->name, 0u);
}

TEST_F(TextureUpload, TexturedQuadShowsItsTexelsInASavedFrame) {
    // 2 x 2 texels, bottom row first as the file keeps them.
    writeTGA(folder.file("textures/quad.tga"), 2, 2, {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255});
    int32_t index = textureFactory->load("Textures\\QUAD", 0, 0, nullptr);
    ASSERT_GE(index, 2);
    Pixmap* img = textureFactory->getImage(index, 0, false);
    ASSERT_NE(img, nullptr);
    ASSERT_TRUE(Engine_beginFrame(e, 0, true));
    vgl->glMatrixMode(GL_PROJECTION);
    vgl->glLoadIdentity();
    vgl->glOrtho(0, 32, 32, 0, -1, 1);
    vgl->glMatrixMode(GL_MODELVIEW);
    vgl->glLoadIdentity();
    vgl->glDisable(GL_CULL_FACE);
    vgl->glEnable(GL_TEXTURE_2D);
    vgl->glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    ASSERT_TRUE(rcore::bindTexture(index));
    // One texel to a quarter of the window, unblended.
    vgl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    vgl->glBegin(GL_QUADS);
    vgl->glTexCoord2f(0, 0), vgl->glVertex2f(0, 0);
    vgl->glTexCoord2f(1, 0), vgl->glVertex2f(32, 0);
    vgl->glTexCoord2f(1, 1), vgl->glVertex2f(32, 32);
    vgl->glTexCoord2f(0, 1), vgl->glVertex2f(0, 32);
    vgl->glEnd();
    endPixelFrame();
    // The image's first row in memory is t = 0, at the top of the window
    // here; each quarter of the window shows one texel.
    img->selectLevel(0);
    for (auto [tx, ty] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}})
        EXPECT_EQ(rgb(8 + 16 * tx, 8 + 16 * ty), texelRGB(img->pixelPointer(tx, ty, 0))) << tx << "," << ty;
}

TEST_F(TextureUpload, CompressedTexturesAreCachedAndTheCacheIsTrustedOnlyWhenSound) {
    if (!vgl->glCompressedTexImage2DARB) GTEST_SKIP() << "no texture compression";
    const std::string source = writeCompressibleWall();
    LogCapture log;
    auto loadOnce = [&] {
        log.lines().clear();
        int32_t index = textureFactory->load("wall", 0, 0x1 | 0x4, nullptr);
        EXPECT_GE(index, 2);
        EXPECT_NE(rcore::textureSlot(index)->name, 0u);
        textureFactory->release(index);
        return log.has("Caching wall");
    };
    ASSERT_TRUE(loadOnce());
    std::string cache = folder.file("cache/textures/wall.ct");
    std::vector<uint8_t> b = readAll(cache);
    ASSERT_GE(b.size(), 20u);
    // Read by the layout: header, then per level a record and its data.
    EXPECT_EQ(get32(b, 4), 4u);           // 8, 4, 2, 1
    EXPECT_EQ(get32(b, 8), 0x0DE1u);      // GL_TEXTURE_2D
    EXPECT_EQ(get32(b, 16), b.size());
    size_t at = 20;
    uint32_t largest = 0;
    for (uint32_t level = 0, side = 8; level < 4; ++level, side /= 2) {
        ASSERT_LE(at + 24, b.size());
        EXPECT_EQ(get32(b, at), side);
        EXPECT_EQ(get32(b, at + 4), side);
        EXPECT_EQ(get32(b, at + 8), 1u);
        EXPECT_GT(get32(b, at + 16), 4u);  // a compressed format
        uint32_t size = get32(b, at + 20);
        largest = std::max(largest, size);
        at += 24 + size;
    }
    EXPECT_EQ(at, b.size());
    EXPECT_EQ(get32(b, 12), largest);

    // The second start takes the cache as it is.
    EXPECT_FALSE(loadOnce());
    // A newer source makes it stale.
    dateFile(source, 1000);
    EXPECT_TRUE(loadOnce());
    dateFile(source, -1000);
    EXPECT_FALSE(loadOnce());
    // A cut file is refused, said so, and made again.
    std::vector<uint8_t> cut = readAll(cache);
    cut.resize(cut.size() - 5);
    writeAll(cache, cut);
    EXPECT_TRUE(loadOnce());
    EXPECT_NE(log.find("^1texture cache of wall is damaged"), "");
    EXPECT_EQ(readAll(cache).size(), b.size());

    std::string path;
    EXPECT_TRUE(rcore::makeTextureCachePath(path, "a/b/c.tga", false));
    EXPECT_EQ(path.substr(path.size() - 9), "\\a\\b\\c.ct");
    for (const char* refused : std::initializer_list<const char*>{"#baked#x", "c:\\x.tga", "..\\up.tga", "", nullptr})
        EXPECT_FALSE(rcore::makeTextureCachePath(path, refused, false)) << (refused ? refused : "null");
}

TEST_F(TextureUpload, CacheRecordsUnlikeTheImageOrOutOfRangeAreRefusedAndMadeAgain) {
    if (!vgl->glCompressedTexImage2DARB) GTEST_SKIP() << "no texture compression";
    writeCompressibleWall();
    LogCapture log;
    auto loadOnce = [&] {
        log.lines().clear();
        int32_t index = textureFactory->load("wall", 0, 0x1 | 0x4, nullptr);
        EXPECT_GE(index, 2);
        textureFactory->release(index);
        return log.has("Caching wall");
    };
    ASSERT_TRUE(loadOnce());
    const std::string cache = folder.file("cache/textures/wall.ct");
    const std::vector<uint8_t> good = readAll(cache);
    ASSERT_GT(good.size(), 20u + 24u);
    const size_t second = 20 + 24 + get32(good, 20 + 20);  // the second level's record
    ASSERT_LT(second + 24, good.size());
    auto put = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
    } cases[] = {
        // A smaller second level whose block bytes still add up.
        {"second level 2 x 2", second, 2},
        {"second level 2 x 2, height", second + 4, 2},
        {"first format word", 20 + 16, 0xFFFFFFFFu},
        {"second format word", second + 16, 4},
        {"border 2", 20 + 12, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = good;
        put(bad, c.at, c.value);
        if (c.at == second) put(bad, second + 4, 2);
        writeAll(cache, bad);
        EXPECT_TRUE(loadOnce());
        EXPECT_NE(log.find("^1texture cache of wall is damaged"), "");
        EXPECT_EQ(readAll(cache), good);
    }
    EXPECT_FALSE(loadOnce());
}

TEST_F(TextureUpload, StockTexturesCopyTheGamesPixelBlocks) {
    // The engine keeps a copy: a static block stays the caller's, and so
    // does one changed or freed after the call.
    static uint8_t pixels[2 * 2 * 3];
    for (int i = 0; i < 12; ++i) pixels[i] = uint8_t(i * 20);
    StockImageDesc desc = {pixels, 4, 2, 2, 1, 0};
    ASSERT_TRUE(Engine_createStockTexture(e, &desc, "game stock"));
    pixels[3] = 0;
    int32_t index = textureFactory->find("game stock");
    ASSERT_GE(index, 2);
    ASSERT_TRUE(rcore::bindTexture(index));
    std::vector<uint8_t> rgba = readBack(GL_TEXTURE_2D, 2, 2);
    EXPECT_EQ((std::vector<int>{rgba[4], rgba[5], rgba[6]}), (std::vector<int>{100, 80, 60}));

    // The same name again replaces the renderer's own texture.
    std::vector<uint8_t> again(4 * 4 * 4, 7);
    StockImageDesc second = {again.data(), 5, 4, 4, 1, 0};
    ASSERT_TRUE(Engine_createStockTexture(e, &second, "game stock"));
    int32_t w = 0, h = 0;
    textureFactory->getSize(&w, &h, textureFactory->find("game stock"), 0);
    EXPECT_EQ(w, 4);

    // A refused image leaves nothing behind.
    uint8_t caller[12] = {};
    StockImageDesc bad = {caller, 99, 2, 2, 1, 0};
    EXPECT_FALSE(Engine_createStockTexture(e, &bad, "bad"));
    StockImageDesc pair[2] = {{caller, 4, 2, 2, 1, 0}, bad};
    EXPECT_FALSE(Engine_createStockTexture_int(e, pair, 2, "bad pair"));
    EXPECT_EQ(textureFactory->find("bad"), 0);
}

TEST_F(TextureUpload, StockTexturesWithoutPixelsAreClearedTexels) {
    for (int32_t side : {1, 2, 16}) {
        SCOPED_TRACE(side);
        StockImageDesc desc = {nullptr, 5, side, side, 1, 1};
        const std::string name = "blank" + std::to_string(side);
        ASSERT_TRUE(Engine_createStockTexture(e, &desc, name.c_str()));
        ASSERT_TRUE(rcore::bindTexture(textureFactory->find(name.c_str())));
        EXPECT_EQ(readBack(GL_TEXTURE_2D, side, side), std::vector<uint8_t>(size_t(side) * side * 4, 0));

        StockImageDesc faces[6];
        for (StockImageDesc& f : faces) f = {nullptr, 4, side, side, 1, 1};
        const std::string cube = "blank cube" + std::to_string(side);
        ASSERT_TRUE(Engine_createStockTexture_int(e, faces, 6, cube.c_str()));
        ASSERT_TRUE(rcore::bindTexture(textureFactory->find(cube.c_str())));
        std::vector<uint8_t> face = readBack(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB, side, side);
        for (size_t i = 0; i < face.size(); i += 4)
            EXPECT_EQ((std::vector<int>{face[i], face[i + 1], face[i + 2]}), (std::vector<int>{0, 0, 0})) << i;
    }
}

TEST_F(TextureUpload, TexturedQuadThroughTheEngineExports) {
    // 8 x 8 texels in four blocks of one colour, so that filtering inside a
    // block gives the block's colour; bottom row first as the file keeps it.
    // A texture-only material skips one mip level, so 4 x 4 texels are drawn.
    std::vector<uint8_t> bgr;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            bool right = x >= 4, top = y >= 4;
            uint8_t b = right ? 255 : 0, g = top ? 255 : 0, r = right != top ? 0 : 255;
            bgr.insert(bgr.end(), {b, g, r});
        }
    writeTGA(folder.file("textures/quad.tga"), 8, 8, bgr);
    MaterialRef* material = Engine_findMaterial(e, "quad", true);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(Engine_findMaterial(e, "quad", true), material);  // made once
    EXPECT_STREQ(Engine_getMaterialName(e, material), "quad");
    int32_t size[2] = {0, 0};
    EXPECT_TRUE(Engine_getMaterialDimensions(e, size, material));
    EXPECT_EQ(size[0], 4);
    Engine_refMaterial(e, material);

    beginPixelFrame();
    Engine_disable(e, 2);
    ASSERT_TRUE(Engine_selectMaterial(e, material, true));
    // Immediate-mode texture coordinates are in texels of the material.
    const float tw = float(size[0]), th = float(size[1]);
    struct { float xyz[3]; float uv[2]; uint8_t rgba[4]; } corners[4] = {
        {{0, 0, 0}, {0, 0}, {255, 255, 255, 255}},
        {{32, 0, 0}, {tw, 0}, {255, 255, 255, 255}},
        {{32, 32, 0}, {tw, th}, {255, 255, 255, 255}},
        {{0, 32, 0}, {0, th}, {255, 255, 255, 255}},
    };
    int32_t v[4];
    for (int i = 0; i < 4; ++i) v[i] = Engine_allocVertex(e, &corners[i]);
    const int32_t quad[6] = {v[0], v[1], v[2], v[0], v[2], v[3]};
    Engine_drawPrimitives(e, quad, 6);
    Engine_flushPrimitives(e);
    endPixelFrame();
    // Each quarter of the window shows one block of the texture, whose
    // first row in memory is at v = 0, the top of the window here.
    Pixmap* img = textureFactory->getImage(textureFactory->find("quad"), 0, false);
    ASSERT_NE(img, nullptr);
    img->selectLevel(0);
    const int half = int(img->width()) / 2;
    for (auto [qx, qy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}})
        EXPECT_EQ(rgb(8 + 16 * qx, 8 + 16 * qy), texelRGB(img->pixelPointer(half * qx, half * qy, 0)))
            << qx << "," << qy;
    Engine_derefMaterial(e, material);
    EXPECT_FALSE(Engine_isMaterialValid(e, material));
}

TEST_F(TextureUpload, QualityAndPrecisionChooseTheInternalFormat) {
    struct { double quality; uint32_t imageFlags; GLint internal; } cases[] = {
        {0, 0, GL_RGBA4}, {1, 0, 4}, {2, 0, GL_RGBA8}, {0, 0x2000, GL_RGBA8},
    };
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(n);
        Engine_set(e, 14, c.quality);
        Pixmap* img = image(5, 2, {1, 2, 3, 4});
        img->setFlags(c.imageFlags);
        std::string name = "quality" + std::to_string(n++);
        ASSERT_TRUE(rcore::createStockTexture(img, name.c_str()));
        ASSERT_TRUE(rcore::bindTexture(textureFactory->find(name.c_str())));
        GLint internal = 0;
        vgl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
        EXPECT_EQ(internal, c.internal);
    }
    Engine_set(e, 14, 1);
}

}  // namespace
