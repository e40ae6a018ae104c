/*
 * Runs a texture factory on small one-colour images written into a scratch game folder and checks
 * the slots it hands out. The fixture sets the game path before a test builds its factory, because
 * the search path comes from it. A load turns a name into a slot index, through which the tests
 * then reach flags, sizes, reference counts and pixels. Slots 0 and 1 are built in, so a real load
 * gives 2 or more, a failed one gives 0, and live counts start at 2.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/render/shared/pixmap.h"
#include "engine/render/tests/log_capture.h"
#include "engine/render/texture_factory.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/runtime.h"

namespace {

// An uncompressed 24-bit TGA of one colour (blue, green, red bytes).
void writeTGA(const std::string& path, int width, int height, uint8_t b, uint8_t g, uint8_t r) {
    // The 18 bytes are the whole TGA header. Fields left at zero mean no identifier, no colour map
    // and an origin at 0, 0.
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;
    // Sizes are stored low byte first: 256 becomes the bytes 0 and 1.
    bytes[12] = uint8_t(width), bytes[13] = uint8_t(width >> 8);
    bytes[14] = uint8_t(height), bytes[15] = uint8_t(height >> 8);
    bytes[16] = 24;
    for (int i = 0; i < width * height; ++i) bytes.insert(bytes.end(), {b, g, r});
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A plain 24-bit bitmap of one colour.
void writeBMP(const std::string& path, int width, int height, uint8_t b, uint8_t g, uint8_t r) {
    // Bitmap rows are padded to a multiple of four bytes. A width of 2 needs 6 bytes and gets a
    // stride of 8; a width of 4 needs 12 and gets no padding.
    int stride = (width * 3 + 3) & ~3;
    // The pixels follow a 14-byte file header and a 40-byte info header, 54 in all. A 2 by 2 image
    // therefore takes 54 + 16 = 70 bytes.
    uint32_t size = 54 + uint32_t(stride * height);
    std::vector<uint8_t> bytes(54, 0);
    // Writes the value byte by byte, lowest first, so the result does not depend on the byte order
    // of the host.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
    };
    bytes[0] = 'B', bytes[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    bytes[26] = 1;
    bytes[28] = 24;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) bytes.insert(bytes.end(), {b, g, r});
        bytes.insert(bytes.end(), size_t(stride - width * 3), 0);
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Keeps the type and texture index of each event in order of arrival. The cast is unchecked, so
// attach it only to a source that sends TextureFactory_OE events.
struct Recorder : EventSink {
    std::vector<std::pair<int32_t, int32_t>> events;
    void handleEvent(Event& e) override {
        events.emplace_back(e.typeId, static_cast<TextureFactory_OE&>(e).index);
    }
};

class TextureFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::mkdir(folder.file("textures").c_str(), 0700);
        vorn_set_game_path(folder.path().c_str());
    }
    void TearDown() override { vorn_set_game_path(""); }
    ScratchFolder folder{"textures"};
};

TEST(TextureFactoryEvents, TypesRegisteredInOrder) {
    EXPECT_EQ(TextureFactory_OE::NOT_TEXTURE_REMOVED, TextureFactory_OE::NOT_TEXTURE_ADDED + 1);
    EXPECT_EQ(TextureFactory_OE::NOT_TEXTURE_MODIFIED, TextureFactory_OE::NOT_TEXTURE_ADDED + 2);
    // Registering the same pair of names again gives back the existing id instead of a new one.
    EXPECT_EQ(registerEventType("TextureFactory_OE", "not_texture_added"), TextureFactory_OE::NOT_TEXTURE_ADDED);
}

TEST_F(TextureFactoryTest, SearchPathAndExtensionOrder) {
    TextureFactory factory;
    EXPECT_EQ(factory.searchPath(), folder.path() + "\\textures\\;.\\;" + folder.path() + ";");
    // The wall exists in both formats, so the extension order decides which file wins. The floor
    // lies outside the textures folder, so finding it takes a later entry of the search path.
    writeTGA(folder.file("textures/wall.tga"), 4, 4, 0, 0, 255);
    writeBMP(folder.file("textures/wall.bmp"), 4, 4, 255, 0, 0);
    writeBMP(folder.file("floor.bmp"), 2, 2, 0, 255, 0);
    struct { const char* name; const char* foundFile; } cases[] = {
        {"Wall", "wall.tga"},          // no extension: TGA first
        {"wall.png", "wall.tga"},      // not there: the other extensions in order
        {"  floor.bmp trailing", "floor.bmp"},  // first word, its own extension, in the game folder
        {"FLOOR", "floor.bmp"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh factory for each case keeps a texture loaded by an earlier one from answering in
        // place of the file search.
        TextureFactory f;
        int32_t index = f.load(c.name, 0, 0x1, nullptr);
        ASSERT_GE(index, 2);
        const TextureEntry* e = f.entry(index);
        ASSERT_NE(e, nullptr);
        // The path keeps the name's spelling; the file system's case is
        // found when it is opened.
        std::string path = e->path;
        for (char& ch : path) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_NE(path.find(c.foundFile), std::string::npos) << path << " in " << f.searchPath();
        EXPECT_EQ(e->flags & TextureFactory::kFileTexture, TextureFactory::kFileTexture);
    }
    LogCapture log;
    // A failed load returns 0, which is also the index of the built-in red texture, and takes up
    // no slot.
    EXPECT_EQ(factory.load("nothere", 0, 0x1, nullptr), 0);
    EXPECT_TRUE(log.has("Couldn't find texture nothere"));
    EXPECT_EQ(factory.liveCount(), 2);
}

TEST_F(TextureFactoryTest, PowerOfTwoRuleWithItsMessages) {
    writeTGA(folder.file("textures/tall.tga"), 256, 100, 1, 2, 3);
    writeTGA(folder.file("textures/wide.tga"), 100, 256, 1, 2, 3);
    // 4096 is itself a power of two, so this case shows an upper size limit that is reported with
    // the same message.
    writeTGA(folder.file("textures/huge.tga"), 4096, 1, 1, 2, 3);
    TextureFactory factory;
    LogCapture log;
    EXPECT_EQ(factory.load("tall", 0, 0x1, nullptr), 0);
    EXPECT_TRUE(log.has("Error: tall is not a power of two high [100]"));
    EXPECT_EQ(factory.load("wide", 0, 0x1, nullptr), 0);
    EXPECT_TRUE(log.has("Error: wide is not a power of two wide [100]"));
    EXPECT_EQ(factory.load("huge", 0, 0x1, nullptr), 0);
    EXPECT_TRUE(log.has("Error: huge is not a power of two wide [4096]"));
    EXPECT_EQ(factory.liveCount(), 2);
}

TEST_F(TextureFactoryTest, SharedByNameCountedAndRemovedOnTheLastRelease) {
    writeTGA(folder.file("textures/stone.tga"), 8, 4, 10, 20, 30);
    TextureFactory factory;
    Recorder sink;
    factory.setSink(&sink);
    const uint8_t border[4] = {1, 2, 3, 4};
    int32_t a = factory.load("stone", 2, 0x1 | 0x4 | 0x10 | 0x20, border);
    // The second load finds the entry by name and its own arguments have no effect: the flags and
    // the mip level of 2 checked below come from the first load.
    int32_t b = factory.load("stone", 0, 0, nullptr);
    ASSERT_GE(a, 2);
    EXPECT_EQ(a, b);
    const TextureEntry* e = factory.entry(a);
    EXPECT_EQ(e->flags, (0x1u | 0x4u | TextureFactory::kFileTexture));  // 0x10 and 0x20 are not kept
    EXPECT_EQ(e->mipLevel, 2);
    EXPECT_EQ(e->width, 8);
    EXPECT_EQ(e->height, 4);
    EXPECT_EQ(e->borderColour[3], 4);
    int32_t w = 0, h = 0;
    // Level 1 halves both sides, from 8 by 4 to 4 by 2.
    factory.getSize(&w, &h, a, 1);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    // Loading takes no reference: after two loads the first addRef still returns 1.
    EXPECT_EQ(factory.addRef(a), 1);
    EXPECT_EQ(factory.addRef(a), 2);
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0], std::make_pair(TextureFactory_OE::NOT_TEXTURE_ADDED, a));
    EXPECT_EQ(factory.release(a), 1);
    EXPECT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(factory.release(a), 0);
    ASSERT_EQ(sink.events.size(), 2u);
    EXPECT_EQ(sink.events[1], std::make_pair(TextureFactory_OE::NOT_TEXTURE_REMOVED, a));
    EXPECT_FALSE(factory.isValid(a));
    // The freed slot is the next one handed out.
    EXPECT_EQ(factory.load("stone", 0, 0x1, nullptr), a);

    // Built-in slots are not counted; outside indices are refused.
    EXPECT_EQ(factory.release(0), 0);
    EXPECT_EQ(factory.addRef(1), 0);
    EXPECT_TRUE(factory.isValid(0));
    for (int32_t bad : {-1, -1024, 999}) {
        EXPECT_EQ(factory.getImage(bad, 0, false), nullptr);
        EXPECT_EQ(factory.getFlags(bad), 0u);
        EXPECT_FALSE(factory.isValid(bad));
        // On the first pass w still holds 4 from the earlier call, so a 0 shows that getSize
        // overwrites it for a refused index.
        factory.getSize(&w, &h, bad, 0);
        EXPECT_EQ(w, 0);
    }
    // The sink was declared after the factory and is destroyed first. The factory still holds a
    // texture, so it must not keep a pointer to the sink.
    factory.setSink(nullptr);
}

TEST_F(TextureFactoryTest, HeaderOnlyImagesAreReadWhenAskedForAndDroppedAfterUpload) {
    writeTGA(folder.file("textures/late.tga"), 4, 4, 10, 20, 30);
    TextureFactory factory;
    int32_t index = factory.load("late", 0, 0x1 | TextureFactory::kHeaderOnly, nullptr);
    ASSERT_GE(index, 2);
    // With true as the last argument the image comes back as it stands; with false, as in the next
    // call, its pixels are read first.
    EXPECT_FALSE(factory.getImage(index, 0, true)->hasPixels());
    Pixmap* image = factory.getImage(index, 0, false);
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(image->hasPixels());
    // The third byte is the red value 30 from the file, so pixels stay in blue, green, red order.
    EXPECT_EQ(image->levelData()[2], 30);
    factory.dropImages(index);
    EXPECT_EQ(factory.entry(index)->images[0], nullptr);
    // Dropping the images keeps the entry, so asking again brings the image back. Index 1 gives
    // null because this texture has a single image.
    EXPECT_NE(factory.getImage(index, 0, false), nullptr);
    EXPECT_EQ(factory.getImage(index, 1, false), nullptr);
}

TEST_F(TextureFactoryTest, BuiltInTexturesAndStockTextures) {
    TextureFactory factory;
    Pixmap* red = factory.getImage(0, 0, false);
    Pixmap* grid = factory.getImage(1, 0, false);
    ASSERT_TRUE(red && grid);
    red->selectLevel(0);
    grid->selectLevel(0);
    EXPECT_EQ(red->width(), 64);
    EXPECT_GT(red->levelCount(), 1);
    const uint8_t* p = red->pixelPointer(5, 5, 0);
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{0, 0, 255}));
    // Marked cells are set beside plain neighbours, such as 4, 4 against 5, 4 and 16, 16 against
    // 17, 16, so a grid shifted sideways by one pixel fails.
    struct { int x, y; bool marked; } cells[] = {
        {0, 0, true}, {63, 0, true}, {0, 63, true}, {0, 5, true}, {1, 5, false}, {4, 4, true},
        {8, 4, true}, {5, 4, false}, {16, 16, true}, {17, 16, false}, {3, 12, true}, {12, 12, true},
    };
    for (auto& c : cells) {
        const uint8_t* q = grid->pixelPointer(c.x, c.y, 0);
        // Grey 0.5 packs to 127.
        std::vector<int> want = c.marked ? std::vector<int>{128, 128, 192} : std::vector<int>{127, 127, 127};
        EXPECT_EQ((std::vector<int>{q[0], q[1], q[2]}), want) << c.x << "," << c.y;
    }

    auto* a = new Pixmap;
    a->create(5, 2, 2, 1, false);
    a->setFlags(0x4 | 0x180);
    int32_t stock = factory.createStockTexture(a, "stock");
    ASSERT_GE(stock, 2);
    EXPECT_EQ(factory.createStockTexture(a, "stock"), stock);
    // The call takes no flags; the entry gets them from the pixmap.
    EXPECT_EQ(factory.getFlags(stock), 0x4u | 0x180u);
    EXPECT_EQ(factory.createStockTexture2(nullptr, 0, "empty"), 0);
    EXPECT_EQ(factory.createStockTexture(nullptr, "none"), 0);
}

TEST_F(TextureFactoryTest, BumpMapsAreBakedOnceWhenTheSwitchIsOn) {
    // A normal pointing along the light gives the brightest bake.
    writeTGA(folder.file("textures/bump.tga"), 4, 4, 255, 0, 255);
    writeTGA(folder.file("textures/flat.tga"), 4, 4, 128, 128, 255);
    TextureFactory factory;
    // Has to be set before the loads, since baking happens during load.
    factory.bakeSwitch = 1;
    int32_t index = factory.load("bump", 0, 0x1 | 0x8 | TextureFactory::kHeaderOnly, nullptr);
    ASSERT_GE(index, 2);
    int32_t baked = factory.find("#baked#bump");
    ASSERT_GE(baked, 2);
    // Two built-in slots, the bump map and its baked copy make 4.
    EXPECT_EQ(factory.liveCount(), 4);
    Pixmap* image = factory.getImage(baked, 0, false);
    ASSERT_NE(image, nullptr);
    image->selectLevel(0);
    const uint8_t* p = image->pixelPointer(1, 1, 0);
    // Leaves room for a rounding step below 255. The equal channels checked next mean the bake is
    // grey.
    EXPECT_GE(p[0], 254);
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
    int32_t flat = factory.load("flat", 0, 0x1 | 0x8, nullptr);
    Pixmap* flatBaked = factory.getImage(factory.find("#baked#flat"), 0, false);
    ASSERT_TRUE(flat && flatBaked);
    flatBaked->selectLevel(0);
    // Checks the smaller levels too, so that brightness is not lost on the way down.
    for (int l = 0; l < flatBaked->levelCount(); ++l) {
        flatBaked->selectLevel(l);
        const uint8_t* q = flatBaked->levelData();
        EXPECT_GE(q[0], 127);
    }
    // Loading the bump map again bakes nothing more.
    factory.release(index);
    // The count was 6 with both pairs loaded. Nobody had taken a reference to the bump map, so one
    // release removes it, while its baked copy stays. The reload finds that copy and adds one
    // slot, giving 6 and not 7.
    EXPECT_EQ(factory.liveCount(), 5);
    EXPECT_EQ(factory.load("bump", 0, 0x1 | 0x8, nullptr), index);
    EXPECT_EQ(factory.liveCount(), 6);
}

}  // namespace
