// The player record and its replicated state: the creation layout a peer
// receives, the scores of changes, cheats and states, the saved record, and
// the strong links between a player and its controller.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tvx/framework/api_clock.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/tests/object_records.h"
#include "tvx/framework/world_binding.h"
#include "tvx/players/tvx_player.h"
#include "tvx/rules/tests/gauge_class.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

namespace {

// Stands in for the player controller: it holds its player strongly, as the
// real one does, and lets go of it when it is destroyed.
struct ControllerDouble : wire_Object {
    ControllerDouble() { u_Refcount_createUnlock(engine); }
    int getTypeId() override { return 0x49; }
    void destroy() override {
        ++destroyed;
        player = nullptr;
        wire_Object::destroy();
    }
    u_RefPtr<tvx_Player> player;
    int destroyed = 0;
};

struct World {
    World() : world(new wire_World) {
        u_Refcount_ref(world->engine);
        ok = wire_World_construct(world->world());
    }
    ~World() {
        wire_World_delDeadObjects(world->world());
        wire_World_commitAddDel(world->world());
        wire_World_destroy(world->world());
        u_Refcount_deref(world->engine);
    }
    wire_World* world;
    bool ok = false;
};

u_RefPtr<tvx_Player> newPlayer(wire_Object* controller = nullptr) {
    return u_RefPtr<tvx_Player>::adopt(new tvx_Player(controller, true));
}

u_RefPtr<tvx_PlayerVersion> snapshot(tvx_Player* p) {
    return u_RefPtr<tvx_PlayerVersion>::adopt(static_cast<tvx_PlayerVersion*>(p->state()->clone()));
}

std::vector<char> wire(std::initializer_list<int> list) {
    std::vector<char> b;
    for (int x : list) b.push_back(char(x));
    return b;
}

}  // namespace

TEST(Player, AFreshPlayerIsCreatedWithItsInitialValues) {
    World w;
    ASSERT_TRUE(w.ok);
    auto p = newPlayer();
    ASSERT_NE(p->state(), nullptr);
    const ObjectRecord r = recordOf(p.get(), false);
    ASSERT_TRUE(r.whole);
    ASSERT_TRUE(r.slotsFilled);
    EXPECT_EQ(r.references, 4);
    // No controller, and the private half the player made.
    const char* slot = r.bytes.data();
    wire_Object* named[2] = {};
    ASSERT_TRUE(readObjectRef(&slot, slot + 8, named[0]) && readObjectRef(&slot, slot + 4, named[1]));
    EXPECT_EQ(named[0], nullptr);
    ASSERT_NE(p->privatePlayer.get(), nullptr);
    EXPECT_EQ(named[1], p->privatePlayer.get());
    EXPECT_NE(p->privatePlayer->state(), nullptr);
    EXPECT_EQ(std::vector<char>(r.bytes.begin() + 8, r.bytes.end()),
              wire({255, 255, 255, 255, 255, 255, 255, 0,  // stamina state, armour, flags
                              0, 0, 0, 0, 0, 0, 0,                   // groups 8 to 14
                              0, 0, 0, 0, 0, 0, 0, 0,                // model, scene
                              0, 6, 'p', 'l', 'a', 'y', 'e', 'r',    // cheats, name
                              0, 0xCE, 0x0F, 0}));                   // team, ping 999, state
    EXPECT_EQ(p->fireRateMul, 1.0f);
    EXPECT_EQ(p->respawnTimer, -1.0f);
    EXPECT_EQ(p->respawnOnDeath, 1);
    EXPECT_EQ(p->requestedModelTypeName, "player");
    EXPECT_EQ(p->diffNew(), 300.0);
    EXPECT_STREQ(p->getTypeName(), "tvx_Player");
    p->destroy();
}

TEST(Player, ChangesScoreByTheirMeasureAndSendTheirGroupAlone) {
    World w;
    ASSERT_TRUE(w.ok);
    struct Case {
        const char* what;
        std::function<void(tvx_PlayerVersion&)> change;
        double weight;
        unsigned mask;
    };
    const Case cases[] = {
        {"team", [](tvx_PlayerVersion& v) { v.team = 3; }, 1.0, 1u << 19},
        {"name in other case", [](tvx_PlayerVersion& v) { v.name = "Player"; }, 1.0, 1u << 18},
        {"frags by magnitude", [](tvx_PlayerVersion& v) { v.frags = -4; }, 4.0, 1u << 8},
        {"stamina state signed", [](tvx_PlayerVersion& v) { v.staminaState = 2; }, 3.0, 1u << 0},
        {"two flag bits", [](tvx_PlayerVersion& v) { v.flags = 6; }, 2.0, 1u << 7},
        {"toggle bit", [](tvx_PlayerVersion& v) { v.modToggles = 1u << 15; }, 1.0, 1u << 14},
        {"ping", [](tvx_PlayerVersion& v) { v.ping = 40; }, 1.0, 1u << 20},
    };
    auto p = newPlayer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto sent = snapshot(p.get());
        auto now = snapshot(p.get());
        c.change(*now);
        EXPECT_NEAR(sent->diff(now.get()), c.weight, 1e-9);
        EXPECT_EQ(sent->groupMask(), c.mask);
    }
    p->destroy();
}

TEST(Player, CheatsToggleClearAndSetOnlyOnTheLocalPlayer) {
    World w;
    ASSERT_TRUE(w.ok);
    struct Case {
        uint32_t before, bits;
        int mode;
        uint32_t after;
    };
    const uint32_t godFly = tvx_Player::kGod | tvx_Player::kFly;
    const Case cases[] = {
        {tvx_Player::kGod, godFly, -1, 0},  // one of them set: all cleared
        {0, godFly, -1, godFly},
        {godFly | tvx_Player::kGhost, godFly, 0, tvx_Player::kGhost},
        {tvx_Player::kGhost, tvx_Player::kNoclip, 7, tvx_Player::kGhost | tvx_Player::kNoclip},
    };
    auto p = newPlayer();
    for (const Case& c : cases) {
        p->state()->cheats = c.before;
        EXPECT_TRUE(p->setCheat(c.bits, c.mode));
        EXPECT_EQ(p->state()->cheats, c.after) << c.before << " " << c.bits << " " << c.mode;
    }
    p->destroy();
}

TEST(Player, WatchingStatesMarkThePlayerObserving) {
    World w;
    ASSERT_TRUE(w.ok);
    auto p = newPlayer();
    for (int s = 0; s <= 10; ++s) {
        EXPECT_EQ(p->setState(s), p->state());
        EXPECT_EQ(p->state()->rulesState, s);
        EXPECT_EQ(p->state()->observing, s == 6 || s == 7 ? 1 : 0) << s;
    }
    p->destroy();
}

TEST(Player, PeerDataStopsAtALongNameAndTakesNoSceneOfAnotherClass) {
    World w;
    ASSERT_TRUE(w.ok);
    auto p = newPlayer();
    tvx_PlayerVersion* v = p->state();
    // Group 18 with a name one over the bound.
    std::vector<char> update = {char(0x80), char(0x80), char(0x10), char(tvx_PlayerVersion::kMaxNameLength + 1)};
    update.resize(update.size() + tvx_PlayerVersion::kMaxNameLength + 1, 'x');
    const char* at = update.data();
    EXPECT_FALSE(v->unserialize(0, &at, update.data() + update.size(), ~0u));
    EXPECT_EQ(v->name, "player");

    auto gauge = u_RefPtr<Gauge>::adopt(new Gauge(nullptr, 0));
    std::vector<char> slot(4);
    std::vector<char*> fixups(1);
    char* c = slot.data();
    char** f = fixups.data();
    writeObjectRef(&c, &f, gauge.get());
    const char* in = slot.data();
    ASSERT_TRUE((replica::Field<&tvx_PlayerVersion::scene, replica::reference(16)>::read(*v, &in, in + 4, true)));
    EXPECT_EQ(p->getScene(), nullptr);
    gauge->destroy();
    p->destroy();
}

TEST(Player, TheSavedRecordComesBackWithEveryField) {
    World w;
    ASSERT_TRUE(w.ok);
    auto controller = u_RefPtr<ControllerDouble>::adopt(new ControllerDouble);
    w.world->giveObject(controller);
    wire_World_commitAddDel(w.world->world());
    auto p = newPlayer(controller.get());
    p->fireRateMul = 2.0f;
    p->moveSpeedMul = 3.0f;
    p->jumpMul = 4.0f;
    p->timeAlive = 5.0f;
    p->respawnTimer = 6.0f;
    p->materialMapName = "skin";
    p->armourJoints = {{1, 7}, {-2, 300}};
    p->requestedModelTypeName = "grunt";
    p->spawnInfoName = "heavy";
    p->respawnOnDeath = 0;
    tvx_PlayerVersion* m = p->state();
    m->staminaState = 2;
    m->armour0 = 1, m->armour1 = 2, m->armour2 = 3, m->armour3 = 4, m->armour4 = 5, m->armour5 = 6;
    m->flags = 7;
    m->frags = 8, m->secondScore = 9, m->thirdCounter = 10, m->observing = 11, m->fifthCounter = 12;
    m->activeMods = 13, m->modToggles = 14;
    m->cheats = 17;
    m->name = "ann";
    m->team = 19, m->ping = 20, m->rulesState = 21;
    const ObjectRecord r = recordOf(p.get(), true);
    ASSERT_TRUE(r.whole);
    ASSERT_TRUE(r.slotsFilled);
    EXPECT_EQ(r.references, 4);
    for (size_t cut = 0; cut < r.bytes.size(); ++cut) {
        const char* at = r.bytes.data();
        EXPECT_EQ(createFromStream<tvx_Player>(&at, r.bytes.data() + cut, true), nullptr) << cut;
    }
    // A record that did not read ends nothing it names.
    EXPECT_FALSE(controller->isDead());
    const char* at = r.bytes.data();
    auto back = u_RefPtr<tvx_Player>::adopt(static_cast<tvx_Player*>(createFromStream<tvx_Player>(&at, r.bytes.data() + r.bytes.size(), true)));
    ASSERT_TRUE(back && back->state());
    EXPECT_EQ(at, r.bytes.data() + r.bytes.size());
    EXPECT_EQ(back->controller.get(), controller.get());
    EXPECT_EQ(back->fireRateMul, 2.0f);
    EXPECT_EQ(back->moveSpeedMul, 3.0f);
    EXPECT_EQ(back->jumpMul, 4.0f);
    EXPECT_EQ(back->timeAlive, 5.0f);
    EXPECT_EQ(back->respawnTimer, 6.0f);
    EXPECT_EQ(back->materialMapName, "skin");
    EXPECT_EQ(back->armourJoints, p->armourJoints);
    EXPECT_EQ(back->requestedModelTypeName, "grunt");
    EXPECT_EQ(back->spawnInfoName, "heavy");
    EXPECT_EQ(back->respawnOnDeath, 0);
    tvx_PlayerVersion* v = back->state();
    const int bytes[] = {v->staminaState, v->armour0, v->armour1, v->armour2, v->armour3,
                         v->armour4,      v->armour5, v->flags};
    const int expected[] = {2, 1, 2, 3, 4, 5, 6, 7};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], expected[i]) << i;
    EXPECT_EQ(v->frags, 8);
    EXPECT_EQ(v->secondScore, 9);
    EXPECT_EQ(v->thirdCounter, 10);
    EXPECT_EQ(v->observing, 11);
    EXPECT_EQ(v->fifthCounter, 12);
    EXPECT_EQ(v->activeMods, 13u);
    EXPECT_EQ(v->modToggles, 14u);
    EXPECT_EQ(v->cheats, 17u);
    EXPECT_EQ(v->name, "ann");
    EXPECT_EQ(v->team, 19);
    EXPECT_EQ(v->ping, 20);
    EXPECT_EQ(v->rulesState, 21);
    back->destroy();
    p->destroy();
    controller->destroy();
}

TEST(Player, DestroyingThePlayerEndsItsLocalControllerAndTheirCycle) {
    World w;
    ASSERT_TRUE(w.ok);
    auto controller = u_RefPtr<ControllerDouble>::adopt(new ControllerDouble);
    auto p = newPlayer(controller.get());
    controller->player = p;
    // Ageing to the same time does nothing, even with the controller gone.
    controller->destroy();
    EXPECT_EQ(controller->destroyed, 1);
    p->ageTo(p->lastUpdate);
    EXPECT_NE(p->controller.get(), nullptr);
    // Later, the local player without a controller ends itself.
    p->ageTo(p->lastUpdate + u_Time(gameClock().ticksPerSecond));
    EXPECT_EQ(p->controller.get(), nullptr);
    EXPECT_TRUE(p->isDead());

    auto c2 = u_RefPtr<ControllerDouble>::adopt(new ControllerDouble);
    auto p2 = newPlayer(c2.get());
    c2->player = p2;
    p2->destroy();
    EXPECT_EQ(c2->destroyed, 1);
    EXPECT_EQ(c2->player.get(), nullptr);
    EXPECT_EQ(p2->controller.get(), nullptr);
}
