// The sound system's debug displays drawn with a font the test builds, the
// way the game hands its own over: each line's glyphs show in its colour.
#include <sys/stat.h>

#include "engine/render/tests/pixel_frame.h"
#include "engine/runtime/shared/colour_font.h"
#include "engine/sound/sound_system.h"
#include "engine/sound/tests/sound_test_support.h"
#include "tests/support/solid_tga.h"
#include "vorn2/sound.h"

namespace {

class SoundDisplayPixels : public PixelFrame {
protected:
    SoundDisplayPixels() : PixelFrame(640, 480, "sound-display-pixels") {}
    void writeGameFiles() override {
        ::mkdir(folder.file("textures").c_str(), 0700);
        writeSolidTGA(folder.file("textures/white.tga"), 255, 255, 255);
    }
    // A parallel camera over the displays' screen: x from -320, y from -240
    // downwards, deep enough for the count lines' text depth.
    void beginDisplayFrame() { beginParallelFrame(-320, -240, 320, 240, -1000, 1000); }
    // The pixel of a display position.
    std::vector<int> at(float x, float y) const { return rgb(int(x + 320), int(y + 240)); }
};

TEST_F(SoundDisplayPixels, InstanceCountsInTheirColours) {
    MaterialRef* material =
        keptMaterial("@Material \"white\" { @Layer { @Map { filename = \"white\" mip_bias = 0 } } }");
    ASSERT_NE(material, nullptr);
    // Square glyphs of 10 texels, all from the white texture.
    FontGlyphRecord font;
    font.material = material;
    font.cellHeight = 10;
    font.characterWidth = 10;
    font.uScale = font.vScale = 1.0f / 8;
    for (uint16_t& w : font.widths) w = 10;

    soundtest::GameFolder sounds;
    sounds.write("sounds.god", "@Sound \"quiet\" { filename = \"a.wav\" }\n");
    sounds.write("sounds/a.wav", soundtest::wave8(std::vector<int>(100, 10)));
    plat::selectDeviceForm(plat::DeviceForm::null);
    qx_SoundSystem* system = soundtest::startedClient();
    plat::selectDeviceForm(plat::DeviceForm::automatic);

    beginDisplayFrame();
    qx_SoundSystem_instanceCounts(reinterpret_cast<qx_SoundSystemRef*>(system), &font, 0);
    endPixelFrame();
    system->deref();

    const std::vector<int> white{255, 255, 255}, grey{225, 225, 225}, black{0, 0, 0};
    EXPECT_PRED2(near, at(-315 + 3, -240 + 3), white);  // "INSTANCE COUNTS", 6 x 6 glyphs
    EXPECT_PRED2(near, at(-315 + 3, -225 + 3), grey);   // "quiet-0": no instance
    EXPECT_PRED2(near, at(0 + 3, -240 + 3), white);     // "Total 0"
    EXPECT_PRED2(near, at(-315 + 3, -225 + 12), black); // below the one sound's row
    EXPECT_PRED2(near, at(200, 100), black);
    EXPECT_EQ(font.depth, 320);  // the count lines' text depth stays set
}

}  // namespace
