// The private player: health and stamina in their 15-bit codes, the hit
// report its owner receives, the pickups a received state announces, and
// its creation and saved records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tvx/framework/tests/log_file.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/tests/object_records.h"
#include "tvx/framework/world_binding.h"
#include "tvx/players/tvx_private_player.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

namespace {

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

u_RefPtr<tvx_PrivatePlayer> newPrivatePlayer() {
    return u_RefPtr<tvx_PrivatePlayer>::adopt(new tvx_PrivatePlayer(nullptr, true));
}

const tvx_PackRange kRange{-10.0f, 200.0f};

// An update of the groups in `mask`, as the server's main version writes it.
std::vector<char> updateOf(tvx_PrivatePlayerVersion* from, unsigned mask) {
    auto sent = u_RefPtr<tvx_PrivatePlayerVersion>::adopt(static_cast<tvx_PrivatePlayerVersion*>(from->clone()));
    sent->setGroupMask(0);
    std::vector<char> bytes(size_t(sent->serializeLength(from, mask)));
    std::vector<char*> fixups(size_t(sent->fixupCount(from, mask)) + 1);
    char* c = bytes.data();
    char** f = fixups.data();
    writeVarUint(&c, mask);
    sent->_serializeVersion(from, &c, &f, from, mask);
    bytes.resize(size_t(c - bytes.data()));
    return bytes;
}

}  // namespace

TEST(PrivatePlayer, HealthAndStaminaPackOverTheTypesRange) {
    struct Case {
        float value;
        uint16_t code;
    };
    const Case cases[] = {
        {200.0f, 0x2000},           // the maximum: +1
        {-10.0f, 0x4000 | 0x2000},  // the minimum: the sign and 1
        {95.0f, 0},                 // the middle
        {1000.0f, 0x2000},          // clamped first
        {-50.0f, 0x6000},
    };
    for (const Case& c : cases) EXPECT_EQ(tvx_PrivatePlayerVersion::pack(c.value, &kRange), c.code) << c.value;
    // Without a model there is no range: 0 codes.
    EXPECT_EQ(tvx_PrivatePlayerVersion::pack(200.0f, nullptr), 0);
    EXPECT_NEAR(tvx_PrivatePlayerVersion::unpack(0x2000, kRange), 200.0f, 1e-3);
    EXPECT_NEAR(tvx_PrivatePlayerVersion::unpack(0x6000, kRange), -10.0f, 1e-3);
}

TEST(PrivatePlayer, SettersHoldStaminaForCheatsAndKeepTheLastNumber) {
    World w;
    ASSERT_TRUE(w.ok);
    auto pp = newPrivatePlayer();
    tvx_PrivatePlayerVersion* v = pp->state();
    ASSERT_NE(v, nullptr);
    v->setStamina(30.0f, &kRange, 4);  // fly
    EXPECT_EQ(v->stamina, 100.0f);
    v->setStamina(30.0f, &kRange, 2);  // god
    EXPECT_EQ(v->stamina, 100.0f);
    v->setStamina(30.0f, &kRange, 8 | 64);
    EXPECT_EQ(v->stamina, 30.0f);
    v->setHealth(150.0f, &kRange);
    const uint16_t code = v->healthPacked;
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        v->setHealth(bad, &kRange);
        v->setStamina(bad, &kRange, 0);
        EXPECT_EQ(v->health, 150.0f);
        EXPECT_EQ(v->healthPacked, code);
        EXPECT_EQ(v->stamina, 30.0f);
    }
    // The owner's own copy reads its floats.
    EXPECT_EQ(v->getHealth(&kRange), 150.0f);
    pp->destroy();
}

TEST(PrivatePlayer, AChangeBelowOnePackingStepSendsNothing) {
    World w;
    ASSERT_TRUE(w.ok);
    auto pp = newPrivatePlayer();
    tvx_PrivatePlayerVersion* v = pp->state();
    v->setHealth(95.0f, &kRange);
    auto sent = u_RefPtr<tvx_PrivatePlayerVersion>::adopt(static_cast<tvx_PrivatePlayerVersion*>(v->clone()));
    v->setHealth(95.001f, &kRange);
    EXPECT_EQ(sent->diff(v), 0.0);
    EXPECT_EQ(sent->groupMask(), 0u);
    v->setHealth(200.0f, &kRange);
    EXPECT_NEAR(sent->diff(v), 100.0, 1e-3);
    EXPECT_EQ(sent->groupMask(), 1u << 1);
    pp->destroy();
}

TEST(PrivatePlayer, HitReportsCarryTheDirectionsCommandAndTheStrength) {
    World w;
    ASSERT_TRUE(w.ok);
    struct Case {
        uint32_t direction;
        float damage;
        int32_t command;
        uint8_t strength;
    };
    const Case cases[] = {
        {2, 40.0f, 1, 102}, {2, 150.0f, 1, 255}, {1, 10.0f, 3, 25}, {4, 1.0f, 2, 2},
        {32, 100.0f, 4, 255}, {8, 0.5f, 5, 1}, {16, 50.0f, 6, 127},
        {64, 40.0f, 0, 102},  // none: nothing to send
        {0, 0.0f, 0, 0},
    };
    auto pp = newPrivatePlayer();
    for (const Case& c : cases) {
        pp->hitDirection = c.direction;
        pp->hitDamage = c.damage;
        const tvx_HitReport r = pp->takeHitReport();
        EXPECT_EQ(r.command, c.command) << c.direction;
        EXPECT_EQ(r.strength, c.strength) << c.direction << " " << c.damage;
        // Whatever was sent, the hits are cleared.
        EXPECT_EQ(pp->hitDirection, 0u);
        EXPECT_EQ(pp->hitDamage, 0.0f);
    }
    pp->destroy();
}

TEST(PrivatePlayer, ReceivedPickupsAreAnnouncedUnlessSilentOrLower) {
    World w;
    ASSERT_TRUE(w.ok);
    LogFile log("privateplayer-pickups");
    auto server = newPrivatePlayer();
    auto client = newPrivatePlayer();
    tvx_PrivatePlayerVersion* s = server->state();
    tvx_PrivatePlayerVersion* c = client->state();
    const auto deliver = [&](unsigned mask) {
        const std::vector<char> u = updateOf(s, mask);
        const char* at = u.data();
        ASSERT_TRUE(c->unserialize(0, &at, u.data() + u.size(), ~0u));
        ASSERT_EQ(at, u.data() + u.size());
    };
    s->ammo3 = 20 * 2 + 1;  // silently, as a loadout gives it
    deliver(1u << 5);
    EXPECT_EQ(c->ammo3, 40);  // kept without the silent bit
    EXPECT_EQ(log.count("Picked up"), 0);
    s->ammo3 = 30 * 2;
    deliver(1u << 5);
    EXPECT_EQ(log.count("Picked up Ammo3"), 1);
    s->armourLevel2 = 50;
    deliver(1u << 26);
    EXPECT_EQ(log.count("Picked up Armor2"), 1);
    s->armourLevel2 = 20;  // worn down: no pickup
    deliver(1u << 26);
    EXPECT_EQ(c->armourLevel2, 20);
    EXPECT_EQ(log.count("Picked up"), 2);
    server->destroy();
    client->destroy();
}

TEST(PrivatePlayer, WeaponMaskAndSelectionKeepToTheSlotsAPlayerHas) {
    World w;
    ASSERT_TRUE(w.ok);
    auto pp = newPrivatePlayer();
    tvx_PrivatePlayerVersion* v = pp->state();
    struct Case {
        int32_t slot;
        int32_t kept;
    };
    const Case cases[] = {{3, 3}, {12, 3}, {-1, -1}, {-2, -1}, {11, 11}, {1 << 30, 11}};
    for (const Case& c : cases) {
        v->changeSelectedSlot(c.slot);
        EXPECT_EQ(v->selectedSlot, c.kept) << c.slot;
    }
    v->changeOwnedWeapons(0xFFFFFA0Fu);
    EXPECT_EQ(v->ownedWeapons, 0xA0Fu);
    pp->destroy();
}

TEST(PrivatePlayer, CreationAndSavedRecordsComeBack) {
    World w;
    ASSERT_TRUE(w.ok);
    auto pp = newPrivatePlayer();
    tvx_PrivatePlayerVersion* m = pp->state();
    const ObjectRecord created = recordOf(pp.get(), false);
    ASSERT_TRUE(created.whole);
    EXPECT_EQ(created.references, 1);
    // The controller, then 31 one-byte groups of zeros, the counter and
    // the selected slot -1.
    std::vector<char> expected(4 + 2 + 10 + 24 + 6 + 1, 0);
    expected.push_back(0);
    expected.push_back(1);
    EXPECT_EQ(created.bytes, expected);

    pp->hitDirection = 2;
    pp->hitDamage = 3.0f;
    pp->staminaSpeedFactor = 0.5f;
    pp->staminaJumpFactor = 0.25f;
    m->staminaPacked = 0x1111;
    m->healthPacked = 0x2222;
    for (int k = 0; k < 10; ++k) m->ammoWord(k) = 100 + k;
    m->rounds0a = 7, m->rounds0b = 8, m->rounds11a = 9, m->rounds11b = 300;
    for (int s = 0; s < 6; ++s) m->armourLevel(s) = uint8_t(20 + s);
    m->ownedWeapons = 0x5A5;
    m->respawnCounter = 42;
    m->selectedSlot = 6;
    m->stamina = 61.0f;
    m->health = 62.0f;
    m->staminaFresh = 0;
    m->healthFresh = 0;
    const ObjectRecord r = recordOf(pp.get(), true);
    ASSERT_TRUE(r.whole);
    ASSERT_TRUE(r.slotsFilled);
    for (size_t cut = 0; cut < r.bytes.size(); ++cut) {
        const char* at = r.bytes.data();
        EXPECT_EQ(createFromStream<tvx_PrivatePlayer>(&at, r.bytes.data() + cut, true), nullptr) << cut;
    }
    const char* at = r.bytes.data();
    auto back =
        u_RefPtr<tvx_PrivatePlayer>::adopt(static_cast<tvx_PrivatePlayer*>(createFromStream<tvx_PrivatePlayer>(&at, r.bytes.data() + r.bytes.size(), true)));
    ASSERT_TRUE(back && back->state());
    tvx_PrivatePlayerVersion* v = back->state();
    EXPECT_EQ(back->hitDirection, 2u);
    EXPECT_EQ(back->hitDamage, 3.0f);
    EXPECT_EQ(back->staminaSpeedFactor, 0.5f);
    EXPECT_EQ(back->staminaJumpFactor, 0.25f);
    EXPECT_EQ(v->staminaPacked, 0x1111);
    EXPECT_EQ(v->healthPacked, 0x2222);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(v->ammoWord(k), 100 + k);
    EXPECT_EQ(v->rounds0a, 7);
    EXPECT_EQ(v->rounds0b, 8);
    EXPECT_EQ(v->rounds11a, 9);
    EXPECT_EQ(v->rounds11b, 300);
    for (int s = 0; s < 6; ++s) EXPECT_EQ(v->armourLevel(s), 20 + s);
    EXPECT_EQ(v->ownedWeapons, 0x5A5u);
    EXPECT_EQ(v->respawnCounter, 42);
    EXPECT_EQ(v->selectedSlot, 6);
    EXPECT_EQ(v->stamina, 61.0f);
    EXPECT_EQ(v->health, 62.0f);
    EXPECT_EQ(v->staminaFresh, 0);
    EXPECT_EQ(v->healthFresh, 0);
    back->destroy();
    pp->destroy();
}
