// Particle-system types from a description read by the game: an
// "ExpParticleSystem" block becomes a type of the current scene whose
// ranges follow the keys the block set.
#include <gtest/gtest.h>

#include <string>

#include "engine/runtime/shared/god_reader.h"
#include "tvx/effects/particle_system_type.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/tests/level_pack_builder.h"
#include "vorn2/wire_world.h"

namespace {

class ParticleGame : public qx_Game {
public:
    ParticleGame() {
        server_ = true;
        displayEnabled_ = false;
    }
    bool startServer() override { return true; }
    bool startClient() override { return true; }
    bool createDisplay(int, int, int) override { return true; }
    void commit() { wire_World_commitAddDel(world()); }
};

}  // namespace

TEST(ParticleGame, AnExpParticleSystemBlockBecomesATypeOfTheCurrentScene) {
    auto game = u_RefPtr<ParticleGame>::adopt(new ParticleGame);
    ASSERT_TRUE(game->init("--game particles --tp none"));
    LevelPacks packs("particle_game");
    ASSERT_TRUE(packs.build("hall", kTwoRoomLevel));
    ASSERT_TRUE(game->loadScene(packs.pack("hall").c_str()));
    game->commit();
    qx_Scene* scene = game->getScene();
    ASSERT_NE(scene, nullptr);
    const std::string text =
        "@ExpParticleSystem \"sparks\" { duration = \"1,3\"\n wld_acc = \"g\"\n clip_particle = 1 }\n"
        "@OtherParticleSystem \"none\" { duration = \"2\" }\n";
    GodFileReader reader;
    reader.readBuffer(game.get(), text.data(), int32_t(text.size()));
    game->commit();
    auto* type = dynamic_cast<qx_ExpParticleSystemType*>(scene->getParticleSystemType("sparks"));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(scene->getParticleSystemType("none"), nullptr);
    EXPECT_FLOAT_EQ(type->derived[4], 1.0f);
    EXPECT_FLOAT_EQ(type->derived[5], 3.0f);
    EXPECT_TRUE(type->varyBits & qx_ExpParticleSystemType::kVaryLife);
    EXPECT_EQ(type->worldAcceleration.z, -800.0f);
    EXPECT_EQ(type->flags, qx_ExpParticleSystemType::kClipParticle);
    EXPECT_EQ(type->levelScene(), scene);
    game->uninit();
}
