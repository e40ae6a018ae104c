// Pickup items: a map item at its start joint, taken and back after its
// type's respawn time, one that never comes back, damage, its fuse and
// explosion, and which items clients receive.
#include <gtest/gtest.h>

#include <cmath>

#include "tvx/combat/items/item_controller.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/tests/object_records.h"
#include "tvx/rules/tests/spawn_level.h"
#include "tvx/rules/tvx_object_factory.h"
#include "tvx/scene/model_bound.h"
#include "vorn2/wire_object.h"

using spawn_level::Arena;

namespace {

// Four item types cover the cases: one that comes back, one that never does, one that explodes and
// one that blocks. item() puts an item of a type into the level, and the tests then take, damage
// or kill it and move its clock on with step(). Taking and destroying set the item's state at
// once, while coming back, going off and being removed happen in the steps that follow.
struct Items : Arena {
    void writeFiles() override {
        write("items.god",
              "@Item \"ammo_box\" { hit_points = 20 respawn_time = 5 give_ammo_type = 1 give_ammo_count = 30 }\n"
              "@Item \"medkit\" { health_count = 25 health_max = 100 respawn_time = 0 }\n"
              "@Item \"barrel\" { hit_points = 10 explosion_delay = 0 respawn_time = 0 }\n"
              "@Item \"statue\" { hit_points = 0 blocking = 1 }\n");
    }
    tvx_ItemController* item(const char* typeName, const vec3& at) {
        u_RefPtr<qx_ModelType> t = scene->getModelType(typeName, false);
        JointPose frame;
        frame.q = Quaternion{0, 0, 0, 1};
        frame.position = at;
        // An unknown type or a failed model leads to a null result and no controller is made, so
        // the tests assert on the returned item.
        u_RefPtr<qx_Model> m = t ? scene->newModelAt(t.get(), frame) : u_RefPtr<qx_Model>();
        tvx_ItemController* made = m ? game->createItemController() : nullptr;
        // The controller is created without knowing a type. The model brings it, and with it the
        // hit points and gives the tests look for.
        if (made) made->setModel(m.get());
        return made;
    }
    void step(tvx_ItemController* it, double seconds) {
        // Ages the controller alone. These items stand still, so their models need no motion.
        it->ageTo(it->targetStepTime() + u_Time(std::llround(seconds * gameClock().ticksPerSecond)));
        it->updateMotion();
    }
    bool hidden(tvx_ItemController* it) {
        qx_Model* m = it->getModel();
        // An item without a model counts as not hidden.
        return m && m->state() && (m->state()->state & qx_ModelVersion::kHidden);
    }
    static DamageRecord hit(float health) {
        DamageRecord d;
        d.typeMask = 1;
        d.amounts[0] = health;
        return d;
    }
};

}  // namespace

TEST_F(Items, AnItemTakesItsTypesGivesAndHitPointsAndOnlyBlockingOnesGoToClients) {
    tvx_ItemController* box = item("ammo_box", vec3{500, 0, 40});
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->hitPoints, 20.0f);
    EXPECT_EQ(box->giveAmmoType, 1);
    EXPECT_EQ(box->giveAmmoCount, 30);
    EXPECT_TRUE(box->respawns);
    EXPECT_EQ(box->respawnTime, 5.0);
    // The height at which the item was placed, the z of 40 passed above.
    EXPECT_EQ(box->spawnHeight, 40.0f);
    EXPECT_TRUE(box->getModel()->state()->state & qx_ModelVersion::kPickupDisplay);
    ASSERT_NE(box->bound(), nullptr);
    EXPECT_EQ(box->bound()->category, tvx_ItemController::kTouchCategory);
    EXPECT_TRUE(wire_Object_isNonSynchronized(box->object()));
    tvx_ItemController* statue = item("statue", vec3{-500, 0, 40});
    ASSERT_NE(statue, nullptr);
    // blocking = 1 changes two things against the ammo box: the item is synchronized to clients,
    // and its bound is solid instead of one for touching.
    EXPECT_FALSE(wire_Object_isNonSynchronized(statue->object()));
    ASSERT_NE(statue->bound(), nullptr);
    EXPECT_EQ(statue->bound()->category, tvx_ItemController::kSolidCategory);
    // A blocking item's bound goes while it is hidden.
    statue->getModel()->state()->setHidden(true);
    // bound() goes by the hidden flag at the time of the call, so callers have to expect null from
    // an item that had a bound a moment ago.
    EXPECT_EQ(statue->bound(), nullptr);
    statue->getModel()->state()->setHidden(false);
    EXPECT_NE(statue->bound(), nullptr);
}

TEST_F(Items, ATakenItemComesBackAfterItsRespawnTimeWithFullHitPoints) {
    tvx_ItemController* box = item("ammo_box", vec3{500, 0, 40});
    ASSERT_NE(box, nullptr);
    DamageRecord d = hit(5);
    box->takeDamage(&d);
    EXPECT_EQ(box->hitPoints, 15.0f);
    box->onPickedUp();
    EXPECT_TRUE(hidden(box));
    EXPECT_FALSE(box->available);
    EXPECT_TRUE(box->respawnPending);
    // Until it is back, hits change nothing.
    box->takeDamage(&d);
    EXPECT_EQ(box->hitPoints, 15.0f);
    // 4.0 s is short of the respawn time of 5. The next 1.5 s makes 5.5 and brings the item back.
    step(box, 4.0);
    EXPECT_TRUE(hidden(box));
    step(box, 1.5);
    EXPECT_FALSE(hidden(box));
    EXPECT_TRUE(box->available);
    // The full 20 of the type, not the 15 left when it was taken.
    EXPECT_EQ(box->hitPoints, 20.0f);
}

TEST_F(Items, AnItemOfNoRespawnTimeStaysHiddenForEver) {
    tvx_ItemController* kit = item("medkit", vec3{500, 0, 40});
    ASSERT_NE(kit, nullptr);
    u_WeakPtr<tvx_ItemController> held(kit);
    kit->onPickedUp();
    // A hundred seconds in all. A respawn time of 0 means never, not at once, and the controller
    // stays alive with its item hidden.
    for (int i = 0; i < 10; ++i) step(kit, 10.0);
    EXPECT_FALSE(held.isDead());
    EXPECT_TRUE(hidden(kit));
    EXPECT_FALSE(kit->available);
}

TEST_F(Items, ADestroyedItemGoesOffAtItsNextStepAndOneOfNoHitPointsOnlyByAKill) {
    tvx_ItemController* barrel = item("barrel", vec3{500, 0, 40});
    ASSERT_NE(barrel, nullptr);
    DamageRecord d = hit(12);
    barrel->takeDamage(&d);
    // 12 damage against 10 hit points stops at 0 and does not go below.
    EXPECT_EQ(barrel->hitPoints, 0.0f);
    EXPECT_FALSE(barrel->available);
    // The type's explosion_delay of 0 starts the fuse at 0. A fuse of -1 means that none is
    // burning, as after the explosion below.
    EXPECT_EQ(barrel->fuse, 0.0);
    // A step of no time does not set it off even with the fuse at 0. The first step in which time
    // passes does.
    step(barrel, 0.0);
    EXPECT_FALSE(hidden(barrel));
    step(barrel, 0.01);
    EXPECT_TRUE(hidden(barrel));
    EXPECT_EQ(barrel->fuse, -1.0);

    tvx_ItemController* statue = item("statue", vec3{-500, 0, 40});
    ASSERT_NE(statue, nullptr);
    // Hit points of 0 mean that damage cannot destroy the item, so the same hit of 12 leaves it
    // available. kill does not go by the hit points.
    statue->takeDamage(&d);
    EXPECT_TRUE(statue->available);
    statue->kill(nullptr);
    EXPECT_FALSE(statue->available);
    step(statue, 0.2);
    EXPECT_TRUE(hidden(statue));
}

TEST_F(Items, AOneShotItemGoesTwoStepsAfterItIsTakenAndAnUntakenOneAfterItsExpiry) {
    tvx_ItemController* taken = item("ammo_box", vec3{500, 0, 40});
    tvx_ItemController* left = item("ammo_box", vec3{-500, 0, 40});
    ASSERT_TRUE(taken && left);
    u_WeakPtr<tvx_ItemController> a(taken), b(left);
    for (tvx_ItemController* it : {taken, left}) {
        // The three settings that a dropped weapon has: one use, a limited life and a short time
        // in which hits do nothing.
        it->oneShot = true;
        it->expiryTimer = tvx_ItemController::kDroppedLifetime;
        it->setDamageImmunity(tvx_ItemController::kDroppedImmunity);
    }
    DamageRecord d = hit(5);
    taken->takeDamage(&d);
    // The hit comes within the immunity, so all 20 hit points remain.
    EXPECT_EQ(taken->hitPoints, 20.0f);
    taken->onPickedUp();
    step(taken, 0.1);
    EXPECT_FALSE(a.isDead());
    step(taken, 0.1);
    EXPECT_TRUE(a.isDead());
    // 29 s is still inside the lifetime. The up to four further steps run past it, and the isDead
    // check keeps an item that is gone from being stepped.
    for (int i = 0; i < 29; ++i) step(left, 1.0);
    EXPECT_FALSE(b.isDead());
    for (int i = 0; i < 4; ++i)
        if (!b.isDead()) step(left, 1.0);
    EXPECT_TRUE(b.isDead());
}

TEST_F(Items, TheSavedRecordComesBackAndEveryCutOfItFails) {
    tvx_ItemController* box = item("ammo_box", vec3{500, 0, 40});
    ASSERT_NE(box, nullptr);
    // Two names of different lengths, so the record holds a list and strings of varying size as
    // well as plain numbers.
    box->giveArmour = {"Vest", "Helmet"};
    box->jointName = "cache";
    box->jointId = 7;
    box->respawnTimer = 2.25;
    box->oneShot = true;
    const ObjectRecord record = recordOf(box, true);
    ASSERT_TRUE(record.whole);
    tvx_ObjectFactory factory;
    u_RefPtr<wire_Object> made = remake(factory, tvx_ItemController::kClassId, record, true);
    auto* back = dynamic_cast<tvx_ItemController*>(made.get());
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->getMainVersion(), nullptr);
    EXPECT_EQ(back->giveArmour, box->giveArmour);
    EXPECT_EQ(back->jointName, "cache");
    EXPECT_EQ(back->jointId, 7);
    // This count and the spawn height were not set by hand above but came from the type and the
    // placing, and the record has to carry them too.
    EXPECT_EQ(back->giveAmmoCount, 30);
    EXPECT_EQ(back->respawnTimer, 2.25);
    EXPECT_TRUE(back->oneShot);
    EXPECT_EQ(back->spawnHeight, 40.0f);
    back->destroy();
    for (size_t n = 0; n + 1 < record.bytes.size(); ++n) {
        u_RefPtr<wire_Object> cut = remake(factory, tvx_ItemController::kClassId, record, n, true);
        // Either outcome means refused: no object, or one that never got its main version and is
        // destroyed below.
        EXPECT_TRUE(!cut || !cut->getMainVersion()) << n;
        if (cut) cut->destroy();
    }
}
