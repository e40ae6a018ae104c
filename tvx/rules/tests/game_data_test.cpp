// A server's data for a level: the game folder's description files or the
// level's own copies, the player types in the sequencer's order, and the
// stock digest that says whether they are the stock ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/working_folder.h"
#include "tvx/framework/tests/log_file.h"
#include "tvx/rules/tests/described_types.h"
#include "tvx/rules/tests/game_steps.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/scene/tests/level_pack_builder.h"

namespace {

struct GameData : ::testing::Test {
    void SetUp() override {
        DescribedType::standIn();
        DescribedType::read().clear();
        ASSERT_TRUE(packs.build("keep", kKeep));
        write("weapons.god", "@Weapon \"pistol\" { damage = 3 }\n");
        write("items.god", "@Item \"crate\" { mass = 40 }\n");
        write("pickups.god", "@Item \"medkit\" { mass = 1 }\n");
        write("models/players/grunt.god", "@Player \"grunt\" { copy(\"base\") speed = 2 }\n");
        write("models/players/zbase.god", "@Player \"base\" { speed = 1 }\n");
    }
    void TearDown() override { DescribedType::withdraw(); }
    void write(const std::string& name, const std::string& text) {
        const std::string path = packs.scratch.file(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // One server's load of the level; whether its data were stock.
    bool load(bool makeStock, const char* level = "keep", bool* loaded = nullptr) {
        InFolder in(packs.scratch.path());
        DescribedType::read().clear();
        EXPECT_STREQ(rules_init((serverOptions() + " --makestock " + (makeStock ? "1" : "0")).c_str()), "Varnholt");
        tvx_Game* game = tvx_Game::get();
        const bool result = game->loadGameData(level);
        if (loaded) *loaded = result;
        const bool stock = game->isStockData();
        names = game->playerTypeNames();
        scene = dynamic_cast<tvx_Scene*>(game->getScene()) != nullptr;
        rules_uninit();
        return stock;
    }

    static constexpr const char* kKeep = "scene name Keep\n";
    LevelPacks packs{"gamedata"};
    std::vector<std::string> names;
    bool scene = false;
};

using Lines = std::vector<std::string>;

TEST_F(GameData, TheStockFileSaysWhetherTheDataAreTheStockOnes) {
    EXPECT_FALSE(load(false)) << "no stock file yet";
    EXPECT_TRUE(load(true));
    EXPECT_EQ(std::filesystem::file_size(packs.scratch.file("kcots")), 16u);
    EXPECT_TRUE(scene);
    // "grunt" copies from "base", whose file sorts after its own.
    EXPECT_EQ(names, (std::vector<std::string>{"base", "grunt"}));
    EXPECT_TRUE(load(false));
    write("weapons.god", "@Weapon \"pistol\" { damage = 4 }\n");
    EXPECT_FALSE(load(false));
    write("weapons.god", "@Weapon \"pistol\" { damage = 3 }\n");
    EXPECT_TRUE(load(false));
    // An edited item counts as well: every type feeds the digest.
    write("items.god", "@Item \"crate\" { mass = 41 }\n");
    EXPECT_FALSE(load(false));
    write("items.god", "@Item \"crate\" { mass = 40 }\n");
    EXPECT_TRUE(load(false));
    // A stock file cut short is no stock file.
    std::filesystem::resize_file(packs.scratch.file("kcots"), 10);
    EXPECT_FALSE(load(false));
}

TEST_F(GameData, ALevelsOwnCopyReplacesTheFileOutsideTheDigest) {
    ASSERT_TRUE(load(true));
    EXPECT_EQ(DescribedType::read(), (Lines{"pistol.damage=3", "base.speed=1", "grunt.speed=2"}));
    ASSERT_TRUE(packs.build("keep", std::string(kKeep) + "datafile weapons.god\n@Weapon \"rifle\" { damage = 9 }\nend\n"));
    EXPECT_FALSE(load(false)) << "the general file is not read, so it is missing from the digest";
    EXPECT_EQ(DescribedType::read(), (Lines{"rifle.damage=9", "base.speed=1", "grunt.speed=2"}));
    // Made with the copy in place, the stock digest leaves it out.
    ASSERT_TRUE(load(true));
    write("levels/keep/weapons.god", "@Weapon \"rifle\" { damage = 10 }\n");
    EXPECT_TRUE(load(false));
    EXPECT_EQ(DescribedType::read(), (Lines{"rifle.damage=10", "base.speed=1", "grunt.speed=2"}));
}

TEST_F(GameData, ALevelsPickupsAddToTheGeneralOnes) {
    ASSERT_TRUE(load(true));
    write("levels/keep/pickups.god", "@Weapon \"pickup_gun\" { damage = 1 }\n");
    EXPECT_TRUE(load(false)) << "the level's pickups are not digested";
    EXPECT_EQ(DescribedType::read(), (Lines{"pistol.damage=3", "pickup_gun.damage=1", "base.speed=1", "grunt.speed=2"}));
}

TEST_F(GameData, LevelNamesAreNamesNotPaths) {
    LogFile log("gamedata-names");
    for (const char* level : {"../keep", "levels/keep", "levels\\keep", ".keep", "c:keep", "", "nowhere"}) {
        bool loaded = true;
        load(false, level, &loaded);
        EXPECT_FALSE(loaded) << level;
        EXPECT_FALSE(scene) << level;
    }
    EXPECT_EQ(log.count("No level \""), 7) << log.text();
    bool loaded = false;
    load(false, "keep.tvs", &loaded);
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(scene);
}

}  // namespace
