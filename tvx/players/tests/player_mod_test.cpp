// Power-up kinds: their description keys, the creation data peers receive
// once and the saved record, and how a player's timers and multipliers
// follow the mods it is given.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "tvx/effects/effect_type.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/tests/object_records.h"
#include "tvx/models/model_type.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_player_mod.h"
#include "vorn2/refcount.h"

namespace {

// A game that plays the server with no display. Both overrides report success without doing
// anything, so the fixture needs neither a network port nor a window.
class ServerGame : public qx_Game {
public:
    ServerGame() {
        server_ = true;
        displayEnabled_ = false;
    }
    bool startServer() override { return true; }
    bool createDisplay(int, int, int) override { return true; }
};

// Each test gets a fresh game, scene and one effect type. Mods made through newMod belong to the
// fixture, and copies read back from records belong to the test, which must destroy them itself.
struct PlayerMods : ::testing::Test {
    void SetUp() override {
        game = u_RefPtr<ServerGame>::adopt(new ServerGame);
        ASSERT_TRUE(game->init("--game tvxmods --tp none"));
        scene = u_RefPtr<tvx_Scene>::adopt(new tvx_Scene(game.get(), "x", true));
        sparks = u_RefPtr<qx_EffectType>::adopt(new qx_EffectType("Sparks", scene.get(), nullptr, true));
        // add_effect finds its type by name among those registered here. Without this line
        // "Sparks" would be as unknown as "Nothing" below and no mod would get an effect.
        scene->registerEffectType(sparks.get());
    }
    // Users go before what they use: mods before the scene they point to, the scene before the
    // effect type registered in it, the game last. destroy() ends an object, while clearing the
    // pointer only drops the fixture's reference, so both steps are needed.
    void TearDown() override {
        for (auto& m : mods) m->destroy();
        mods.clear();
        scene->destroy();
        scene.reset();
        sparks->destroy();
        sparks.reset();
        game->uninit();
        game.reset();
    }
    // Makes a mod and reads `text` into it as its description; an empty text leaves the defaults.
    // The returned pointer stays valid when the vector grows, because only the holders move. The
    // mod is not in the level's table until AddNewPlayerMod is called.
    tvx_PlayerMod* newMod(const char* name, const std::string& text = "") {
        mods.push_back(u_RefPtr<tvx_PlayerMod>::adopt(new tvx_PlayerMod(name, scene.get(), true)));
        GodFileReader reader;
        reader.readBuffer(mods.back().get(), text.data(), int32_t(text.size()));
        return mods.back().get();
    }
    u_RefPtr<ServerGame> game;
    u_RefPtr<tvx_Scene> scene;
    u_RefPtr<qx_EffectType> sparks;
    std::vector<u_RefPtr<tvx_PlayerMod>> mods;
};

}  // namespace

TEST_F(PlayerMods, TheDescriptionSetsTheKeysItNamesExactly) {
    const tvx_PlayerMod* plain = newMod("plain");
    EXPECT_EQ(plain->duration, 10.0f);
    // A multiplier of 1 is neutral, so a mod changes only what its description names.
    for (float m : {plain->moveSpeedMul, plain->fireRateMul, plain->jumpMul, plain->offensiveDamageMul,
                    plain->offensiveStaminaMul, plain->defensiveDamageMul, plain->defensiveStaminaMul})
        EXPECT_EQ(m, 1.0f);
    EXPECT_EQ(plain->healthRegenRate, 0.0f);
    EXPECT_EQ(plain->staminaRegenRate, 0.0f);
    // No place in the level's table yet.
    EXPECT_EQ(plain->index, -1);

    const tvx_PlayerMod* mod = newMod("haste",
                                      "duration = 4\nDuration = 99\njump_mul = 2\nhealth_regen_rate = 3\n"
                                      "add_effect = \"Sparks\"\nadd_effect = \"Sparks,Hand\"\n"
                                      "add_effect = \"Nothing,Hand\"\nduration = \"5\"\n");
    EXPECT_EQ(mod->duration, 4.0f);  // neither the other case nor a text changes it
    EXPECT_EQ(mod->jumpMul, 2.0f);
    EXPECT_EQ(mod->healthRegenRate, 3.0f);
    // Three add_effect lines give two effects. The first names no joint and gets "Root", the
    // second gets "Hand", and the third names an effect type that is not registered and is
    // dropped.
    ASSERT_EQ(mod->effects.size(), 2u);
    EXPECT_EQ(mod->effects[0].type.get(), sparks.get());
    EXPECT_EQ(mod->effects[0].joint, "Root");
    EXPECT_EQ(mod->effects[1].joint, "Hand");
    // A name past the bound adds nothing.
    const tvx_PlayerMod* longName =
        newMod("long", "add_effect = \"Sparks," + std::string(tvx_PlayerMod::kMaxNameLength + 1, 'j') + "\"\n");
    EXPECT_TRUE(longName->effects.empty());
}

// A pickup's "give_mod" names the mod the level finds.
TEST_F(PlayerMods, TheLevelFindsAModByItsExactName) {
    for (const char* name : {"Haste", "Fury"}) {
        int32_t index = -1;
        ASSERT_TRUE(scene->AddNewPlayerMod(newMod(name), index));
    }
    // Mods are kept in the order they were made: "Haste" is mods[0] and "Fury" is mods[1].
    EXPECT_EQ(scene->findPlayerMod("Fury"), mods[1].get());
    EXPECT_EQ(scene->findPlayerMod("Haste"), mods[0].get());
    // Another case, a longer name, a mere prefix and the empty name must all miss.
    for (const char* other : {"fury", "Furyx", "Fur", ""}) EXPECT_EQ(scene->findPlayerMod(other), nullptr) << other;
}

TEST_F(PlayerMods, PeersReceiveTheModOnceWithoutItsDamageMultipliers) {
    // Both multipliers are set away from 1 so that their absence shows: the copy below comes back
    // with 1 for each, while expire_time arrives as 2.
    tvx_PlayerMod* mod = newMod("haste", "offensive_damage_mul = 2\ndefensive_stamina_mul = 3\nexpire_time = 2\n");
    int32_t index = -1;
    ASSERT_TRUE(scene->AddNewPlayerMod(mod, index));
    // The record carries this place, and the reading side puts the copy there. Left at -1, the
    // record would be refused, as the end of this test shows.
    mod->index = int8_t(index);
    const ObjectRecord plain = recordOf(mod, false);
    ASSERT_TRUE(plain.whole);
    EXPECT_EQ(plain.bytes.size(), 33u + 1 + 5 + 3 + 1);
    EXPECT_EQ(plain.references, 1);

    newMod("other", "add_effect = \"Sparks,Hand\"\n");
    tvx_PlayerMod* withEffect = mods.back().get();
    withEffect->index = 1;
    const ObjectRecord r = recordOf(withEffect, false);
    ASSERT_TRUE(r.whole);
    ASSERT_TRUE(r.slotsFilled);
    // 52 bytes against the 43 of the plain mod, whose name is just as long: one effect with its
    // joint adds 9 bytes and one reference.
    EXPECT_EQ(r.bytes.size(), 33u + 1 + 5 + 3 + 1 + 4 + 1 + 4);
    EXPECT_EQ(r.references, 2);

    const char* at = plain.bytes.data();
    // The last argument must match the one given to recordOf: false for the form peers receive,
    // true for the saved one.
    auto back = u_RefPtr<tvx_PlayerMod>::adopt(static_cast<tvx_PlayerMod*>(createFromStream<tvx_PlayerMod>(&at, plain.bytes.data() + plain.bytes.size(), false)));
    ASSERT_TRUE(back && back->state());
    EXPECT_EQ(back->name, "haste");
    EXPECT_EQ(back->expireTime, 2.0f);
    EXPECT_EQ(back->offensiveDamageMul, 1.0f);
    EXPECT_EQ(back->defensiveStaminaMul, 1.0f);
    // It takes its place in the level's table.
    EXPECT_EQ(scene->getPlayerMod(0), back.get());
    // A mod changed after it was made has nothing to send.
    auto sent = u_RefPtr<wire_Version>::adopt(mod->state()->clone());
    mod->duration = 1.0f;
    // The clone was taken at duration 10 and the mod now has 1, yet the difference is 0.
    EXPECT_EQ(sent->diff(mod->state()), 0.0);
    back->destroy();

    // A place outside the sixteen is refused.
    for (int bad : {-1, 16, 127}) {
        // -1 and 16 lie just outside 0 to 15, and 127 is the largest value the field holds.
        // Writing such a record works; it is the reading that returns null.
        mod->index = int8_t(bad);
        const ObjectRecord o = recordOf(mod, false);
        const char* c = o.bytes.data();
        EXPECT_EQ(createFromStream<tvx_PlayerMod>(&c, o.bytes.data() + o.bytes.size(), false), nullptr) << bad;
    }
}

TEST_F(PlayerMods, TheSavedRecordComesBackWithEveryField) {
    // Every number differs from the others, so two fields swapped between writing and reading
    // would show.
    tvx_PlayerMod* mod = newMod("all",
                                "duration = 11\nmove_speed_mul = 2\nfire_rate_mul = 3\njump_mul = 4\n"
                                "expire_time = 5\nhealth_regen_rate = 6\nstamina_regen_rate = 7\n"
                                "offensive_damage_mul = 8\noffensive_stamina_mul = 9\n"
                                "defensive_damage_mul = 10\ndefensive_stamina_mul = 12\n"
                                "add_effect = \"Sparks,Hand\"\n");
    mod->index = 3;
    const ObjectRecord r = recordOf(mod, true);
    ASSERT_TRUE(r.whole);
    ASSERT_TRUE(r.slotsFilled);
    // Every proper prefix, from no bytes to one short of the whole, must give null rather than a
    // half-filled mod.
    for (size_t cut = 0; cut < r.bytes.size(); ++cut) {
        const char* at = r.bytes.data();
        EXPECT_EQ(createFromStream<tvx_PlayerMod>(&at, r.bytes.data() + cut, true), nullptr) << cut;
    }
    const char* at = r.bytes.data();
    auto back = u_RefPtr<tvx_PlayerMod>::adopt(static_cast<tvx_PlayerMod*>(createFromStream<tvx_PlayerMod>(&at, r.bytes.data() + r.bytes.size(), true)));
    ASSERT_TRUE(back && back->state());
    EXPECT_EQ(back->index, 3);
    EXPECT_EQ(back->scene.get(), scene.get());
    EXPECT_EQ(back->name, "all");
    const float got[] = {back->duration,           back->moveSpeedMul,       back->fireRateMul,
                         back->jumpMul,            back->expireTime,         back->healthRegenRate,
                         back->staminaRegenRate,   back->offensiveDamageMul, back->offensiveStaminaMul,
                         back->defensiveDamageMul, back->defensiveStaminaMul};
    // In the order of `got`. The 11 stands first, for the duration, which is why 10 is followed by
    // 12.
    const float want[] = {11, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12};
    for (size_t i = 0; i < 11; ++i) EXPECT_EQ(got[i], want[i]) << i;
    ASSERT_EQ(back->effects.size(), 1u);
    EXPECT_EQ(back->effects[0].type.get(), sparks.get());
    EXPECT_EQ(back->effects[0].joint, "Hand");
    back->destroy();
}

// Drives one mod through its whole life by ageing the player, then restarts it the way a peer's
// copy does.
TEST_F(PlayerMods, AModRunsItsTimeAtTwiceThePaceInItsWarningAndEnds) {
    tvx_PlayerMod* mod = newMod("haste", "duration = 10\nexpire_time = 2\njump_mul = 3\n");
    int32_t index = -1;
    ASSERT_TRUE(scene->AddNewPlayerMod(mod, index));
    auto model = u_RefPtr<qx_Model>::adopt(new qx_Model(nullptr, false, nullptr, true));
    auto player = u_RefPtr<tvx_Player>::adopt(new tvx_Player(nullptr, true));
    tvx_PlayerVersion* v = player->state();
    // The player's bits and timers know a mod only by its place; the scene turns that place into
    // the mod with its duration and multipliers.
    player->setScene(scene.get());
    v->model = model.get();
    // A living player: one whose health runs out dies as it ages.
    player->privatePlayer->state()->setHealth(100.0f, nullptr);
    // Bit i of activeMods and entry i of modTimers belong to the mod at place i. Both are set by
    // hand here, so the mod starts with its full 10 s.
    v->activeMods = 1u << index;
    player->modTimers[index] = 10.0f;
    // Half a second of the clock's ticks, rounded up: a step a hair short
    // would leave the timer over the warning's start after 8 s.
    const u_Time second = u_Time(std::ceil(gameClock().ticksPerSecond / 2));
    // 8 s at the normal pace, then the last 2 s of the timer in 1 s.
    for (int i = 0; i < 18; ++i) player->ageTo(player->lastUpdate + second);
    EXPECT_NEAR(player->modTimers[index], 0.0f, 1e-2);
    EXPECT_EQ(player->modExpired[index], 1);
    // Reaching zero does not yet end the mod. The next step that has time in it clears the active
    // bit and flips the toggle.
    EXPECT_EQ(v->activeMods, 1u << index);
    // Ageing to the same time does nothing.
    player->ageTo(player->lastUpdate);
    EXPECT_EQ(v->activeMods, 1u << index);
    player->ageTo(player->lastUpdate + second);
    EXPECT_EQ(v->activeMods, 0u);
    EXPECT_EQ(v->modToggles, 1u << index);

    // A peer's copy restarts the mod when its toggle flips, even while it
    // stays active, and takes its multipliers; bits past the sixteen name
    // nothing.
    player->modTimers[index] = 0.5f;
    v->activeMods = 1u << index;
    // Flips this mod's bit together with all sixteen upper bits; only the lower one may have an
    // effect.
    v->changeModToggles(v->modToggles ^ (1u << index) ^ 0xFFFF0000u);
    EXPECT_EQ(player->modTimers[index], 10.0f);
    EXPECT_EQ(player->modExpired[index], 0);
    EXPECT_EQ(player->jumpMul, 3.0f);
    EXPECT_EQ(player->fireRateMul, 1.0f);
    player->destroy();
    model->destroy();
}

// Ages the player in steps of one second, so each step adds the mod's rates once: 20 health and 10
// stamina.
TEST_F(PlayerMods, AModRegeneratesTheLocalPlayerUpTo100AndNotTheHealthOfTheDead) {
    tvx_PlayerMod* mod = newMod("mend", "duration = 10\nhealth_regen_rate = 20\nstamina_regen_rate = 10\n");
    int32_t index = -1;
    ASSERT_TRUE(scene->AddNewPlayerMod(mod, index));
    // Health and stamina between -10 and 200.
    auto type = u_RefPtr<tvx_PlayerModelType>::adopt(new tvx_PlayerModelType("player", nullptr, true));
    // Unlike the model in the test above, this one has a type, because health is packed over that
    // type's span.
    auto model = u_RefPtr<qx_Model>::adopt(new qx_Model(type.get(), false, nullptr, true));
    auto player = u_RefPtr<tvx_Player>::adopt(new tvx_Player(nullptr, true));
    tvx_PlayerVersion* v = player->state();
    tvx_PrivatePlayerVersion* pv = player->privatePlayer->state();
    player->setScene(scene.get());
    v->model = model.get();
    v->activeMods = 1u << index;
    player->modTimers[index] = 10.0f;
    const tvx_PackRange range{-10, 200};
    pv->setHealth(50.0f, &range);
    pv->setStamina(95.0f, &range, 0);
    const u_Time second = u_Time(std::ceil(gameClock().ticksPerSecond));
    player->ageTo(player->lastUpdate + second);
    // 50 + 20 gives 70. Stamina would reach 95 + 10 = 105 and is held at 100, although the range
    // goes on to 200.
    EXPECT_NEAR(pv->health, 70.0f, 0.1f);
    EXPECT_EQ(pv->stamina, 100.0f);
    // Packed over the type's span.
    EXPECT_EQ(pv->healthPacked, tvx_PrivatePlayerVersion::pack(pv->health, &range));
    // Health goes from 70 to 90, would pass 100 on the second step and is held there, and the
    // third step leaves it alone.
    for (int i = 0; i < 3; ++i) player->ageTo(player->lastUpdate + second);
    EXPECT_EQ(pv->health, 100.0f);
    pv->setHealth(10.0f, &range);
    pv->setStamina(10.0f, &range, 0);
    // Death stops only the health: it stays at 10 while stamina still goes from 10 to 20.
    v->flags = tvx_Player::kFlaggedDead;
    player->ageTo(player->lastUpdate + second);
    EXPECT_EQ(pv->health, 10.0f);
    EXPECT_NEAR(pv->stamina, 20.0f, 0.1f);
    // The player goes before the model it points to, and the model before its type.
    player->destroy();
    model->destroy();
    type->destroy();
}
