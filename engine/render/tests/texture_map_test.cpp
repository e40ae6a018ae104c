/*
 * Builds static and animated texture maps through their string-keyed setProperty and call entries,
 * then checks the flags, names, frame choice and texture references that result. Each value
 * travels with a kind number: here 1 goes with numbers, 4 with file and frame names, 2 with other
 * words. The first two tests work on map state without a texture factory. The loading tests use a
 * fixture that writes small images into a scratch game folder and creates the global
 * textureFactory, where prepare takes references and release returns them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/render/tests/log_capture.h"
#include "engine/render/texture_factory.h"
#include "engine/render/texture_map.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/runtime.h"

namespace {

v_GODValue number(float f) {
    v_GODValue v;
    v.number = f;
    return v;
}
v_GODValue text(const char* t) {
    v_GODValue v;
    v.text = t;
    return v;
}

// Writes an uncompressed 24-bit TGA: an 18-byte header, then width * height * 3 bytes of value 90.
// Each size is stored in its low byte alone, so width and height must stay below 256.
void writeTGA(const std::string& path, int width, int height) {
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;
    bytes[12] = uint8_t(width), bytes[14] = uint8_t(height);
    bytes[16] = 24;
    bytes.resize(18 + size_t(width) * height * 3, 90);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

TEST(TextureMapItems, AsATable) {
    // The value is truncated, wrapped to a byte and held to 0..3: 2.7 gives 2, 257 wraps to 1, 5
    // stops at 3 and -2 at 0. The upper-case name leaves the default of 1 in place.
    struct { const char* item; float value; int mipBias; } biases[] = {
        {"mip_bias", 5, 3}, {"mip_bias", -2, 0}, {"mip_bias", 2.7f, 2}, {"mip_bias", 257, 1}, {"MIP_BIAS", 0, 1},
    };
    for (auto& b : biases) {
        s_StaticTextureMap map(0x1);
        v_GODValue v = number(b.value);
        map.setProperty(b.item, &v, 1);
        EXPECT_EQ(map.mipBias, b.mipBias) << b.item << " " << b.value;
    }
    s_StaticTextureMap map(0x1);
    v_GODValue mode = text("edge_clamped");
    map.setProperty("Clamping", &mode, 2);
    EXPECT_EQ(map.textureFlags & s_TextureMap::kWrapBits, 0x1500u);
    // An unknown word leaves the wrap bits as they were, while TILED below clears them.
    mode = text("WOBBLY");
    map.setProperty("clamping", &mode, 2);
    EXPECT_EQ(map.textureFlags & s_TextureMap::kWrapBits, 0x1500u);
    mode = text("TILED");
    map.setProperty("clamping", &mode, 2);
    EXPECT_EQ(map.textureFlags & s_TextureMap::kWrapBits, 0u);
    v_GODValue one = number(1), zero = number(0);
    map.setProperty("Allow_Compression", &one, 1);
    map.setProperty("high_precision", &one, 1);
    // Compared whole: 0x1 comes from the constructor, 0x4 from compression and 0x2000 from
    // precision, and TILED has left no wrap bit behind.
    EXPECT_EQ(map.textureFlags, 0x1u | 0x4u | 0x2000u);
    map.setProperty("allow_compression", &zero, 1);
    map.setProperty("adjustable_detail", &zero, 1);
    EXPECT_EQ(map.textureFlags & 0x4, 0u);
    EXPECT_EQ(map.adjustableDetail, 0);

    const int32_t numbers[4] = {1, 1, 1, 1};
    // Components wrap to a byte, so 300 becomes 300 - 256 = 44. Three arguments set alpha to 255,
    // four take it from the last, and a call with two leaves alpha at 40.
    v_GODValue rgb[4] = {number(10), number(20), number(300), number(40)};
    map.call("BORDER_COLOR", 3, rgb, numbers);
    EXPECT_EQ((std::vector<int>(map.borderColour, map.borderColour + 4)), (std::vector<int>{10, 20, 44, 255}));
    map.call("border_color", 4, rgb, numbers);
    EXPECT_EQ(map.borderColour[3], 40);
    map.call("border_color", 2, rgb, numbers);
    EXPECT_EQ(map.borderColour[3], 40);

    v_GODValue file = text("sky");
    const int32_t strings[1] = {4};
    map.call("cubemap", 1, &file, strings);
    EXPECT_EQ(map.textureFlags & s_TextureMap::kCubeMap, s_TextureMap::kCubeMap);
    EXPECT_EQ(map.fileName(), "sky");
    v_GODValue plain = text("wall.tga");
    // A plain file name also drops the cube map flag that the cubemap call set.
    map.setProperty("filename", &plain, 4);
    EXPECT_EQ(map.textureFlags & s_TextureMap::kCubeMap, 0u);
    map.prefixName("#baked#");
    EXPECT_EQ(map.fileName(), "#baked#wall.tga");
    s_TextureMap* copy = map.clone();
    EXPECT_EQ(static_cast<s_StaticTextureMap*>(copy)->fileName(), "#baked#wall.tga");
    EXPECT_EQ(copy->textureFlags, map.textureFlags);
    EXPECT_EQ(copy->loaded, 0);
    delete copy;
}

TEST(TextureMapItems, AnimatedFramesAtMaterialTimes) {
    s_AnimatedTextureMap map(0x1);
    const int32_t strings[1] = {4};
    for (const char* name : {"a", "b", "c", "d"}) {
        v_GODValue v = text(name);
        map.call("addFrame", 1, &v, strings);
    }
    v_GODValue rate = number(10);
    map.setProperty("frame_rate", &rate, 1);
    // At 10 frames a second over 4 frames, 1.25 is step 12, and 12 % 4 = 0; 1.35 is step 13, frame
    // 1; 0.41 is step 4, which wraps to frame 0.
    struct { float t; int frame; } cases[] = {{1.25f, 0}, {1.35f, 1}, {0.0f, 0}, {0.39f, 3}, {0.41f, 0}};
    for (auto& c : cases) EXPECT_EQ(map.frameAt(c.t), c.frame) << c.t;

    LogCapture log;
    EXPECT_EQ(map.frameAt(-3.0f), 0);
    EXPECT_NE(log.find("^1AnimMap: material time -3 has no frame"), "");
    // A rate of 0 or of the wrong kind keeps the period.
    v_GODValue zero = number(0), word = text("fast");
    map.setProperty("frame_rate", &zero, 1);
    map.setProperty("frame_rate", &word, 2);
    EXPECT_FLOAT_EQ(map.framePeriod, 0.1f);
    EXPECT_NE(log.find("^1AnimMap: frame_rate needs a number above 0"), "");
    EXPECT_EQ(map.clone(), nullptr);
}

class TextureMapLoading : public ::testing::Test {
protected:
    void SetUp() override {
        ::mkdir(folder.file("textures").c_str(), 0700);
        writeTGA(folder.file("textures/wall.tga"), 16, 8);
        writeTGA(folder.file("textures/f1.tga"), 4, 4);
        vorn_set_game_path(folder.path().c_str());
        textureFactory = new TextureFactory;
    }
    void TearDown() override {
        // The factory and the game path are global, so both are reset for the tests that follow.
        delete textureFactory;
        textureFactory = nullptr;
        vorn_set_game_path("");
    }
    ScratchFolder folder{"texture-maps"};
};

TEST_F(TextureMapLoading, MapsShareTexturesAndCountTheirReferences) {
    v_GODValue file = text("wall");
    s_StaticTextureMap a(0x1), b(0x1);
    a.setProperty("filename", &file, 4);
    b.setProperty("filename", &file, 4);
    a.prepare();
    b.prepare();
    ASSERT_NE(a.textureIndex(), 0);
    EXPECT_EQ(a.textureIndex(), b.textureIndex());
    EXPECT_EQ(textureFactory->entry(a.textureIndex())->refCount, 2);
    int32_t w = 0, h = 0;
    EXPECT_TRUE(a.getDimensions(&w, &h));
    EXPECT_EQ(w, 8);  // mip bias 1 by default
    EXPECT_EQ(h, 4);
    a.prepare();  // once per release
    EXPECT_EQ(textureFactory->entry(a.textureIndex())->refCount, 2);
    // Kept aside because the slot is looked up again after the map has released it.
    int32_t index = a.textureIndex();
    a.release();
    EXPECT_EQ(textureFactory->entry(index)->refCount, 1);
    b.release();
    EXPECT_FALSE(textureFactory->isValid(index));
    EXPECT_TRUE(a.loaded);  // the size stays known

    s_StaticTextureMap missing(0x1);
    v_GODValue none = text("nothing");
    missing.setProperty("filename", &none, 4);
    LogCapture log;
    missing.prepare();
    EXPECT_EQ(missing.textureIndex(), 0);
    EXPECT_FALSE(missing.getDimensions(&w, &h));
    EXPECT_TRUE(log.has("Couldn't find texture nothing"));
}

TEST_F(TextureMapLoading, AnimatedFramesLoadAndRelease) {
    s_AnimatedTextureMap map(0x1);
    const int32_t strings[1] = {4};
    // The missing file in the middle keeps its place in the list with index 0, so the frames after
    // it do not move up.
    for (const char* name : {"f1", "missing", "wall"}) {
        v_GODValue v = text(name);
        map.call("addFrame", 1, &v, strings);
    }
    LogCapture log;
    map.prepare();
    ASSERT_EQ(map.frames().size(), 3u);
    EXPECT_NE(map.frames()[0].index, 0);
    EXPECT_EQ(map.frames()[1].index, 0);
    EXPECT_NE(map.frames()[2].index, 0);
    int32_t w = 0, h = 0;
    EXPECT_TRUE(map.getDimensions(&w, &h));
    EXPECT_EQ(w, 2);  // the first frame's level 1
    int32_t first = map.frames()[0].index;
    map.release();
    EXPECT_FALSE(textureFactory->isValid(first));
    EXPECT_EQ(map.frames()[0].index, 0);
}

}  // namespace
