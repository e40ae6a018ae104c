// Damage over time and damage areas: their description keys, their steps
// and the records a saved game keeps of them.
#include <gtest/gtest.h>

#include <cmath>

#include "tvx/combat/tests/combat_level.h"
#include "tvx/combat/tvx_damage_types.h"
#include "tvx/effects/tests/memory_chunks.h"

namespace {

using combat_level::Level;

// Types are built from description text and handed to the scene, then their effects are run by
// hand against doubles that record what reaches them. Damage over time is stepped by calling apply
// on the instance, damage areas through the scene's updateDamageVolumes, and both end up as
// records in the victim's hits. The save test writes types and running effects into memory chunks
// and must read them back in the same order.
struct DamageOverTime : Level {
    u_RefPtr<tvx_TrackedDamageType> tracked(const std::string& text, const char* name = "burn") {
        auto type = u_RefPtr<tvx_TrackedDamageType>::adopt(new tvx_TrackedDamageType(name, scene));
        describe(*type, text);
        scene->addTrackedDamageType(type.get());
        return type;
    }
    // A test that calls this repeatedly with the default name hands the scene several types called
    // "gas". Such tests work with the returned reference and not with a lookup by name.
    u_RefPtr<tvx_DamageVolumeType> volumeType(const std::string& text, const char* name = "gas") {
        auto type = u_RefPtr<tvx_DamageVolumeType>::adopt(new tvx_DamageVolumeType(name, scene));
        describe(*type, text);
        scene->addDamageVolumeType(type.get());
        return type;
    }
    static JointPose at(float x, float y, float z) {
        // The quaternion 0, 0, 0, 1 is no rotation, so frames made here differ in position alone.
        return JointPose(Quaternion{0, 0, 0, 1}, vec3{x, y, z}, 0, 0, 0);
    }
};

TEST_F(DamageOverTime, TheKeysSetTheTypeExactlyAndWrongKindsChangeNothing) {
    // The last two lines must change nothing: keys are case-sensitive, so "Health_sec" leaves 4.5
    // in place, and a string given for the number duration leaves the 3 read before it.
    auto type = tracked(
        "health_sec = 4.5\nstamina_sec = 2\nduration = 3\nmax_tracked_effects = 2.9\ntrack_joint_base = 0\n"
        "Health_sec = 99\nduration = \"long\"\n");
    EXPECT_FLOAT_EQ(type->healthPerSecond, 4.5f);
    EXPECT_FLOAT_EQ(type->staminaPerSecond, 2.0f);
    EXPECT_FLOAT_EQ(type->duration, 3.0f);
    // The fraction is cut off, not rounded: 2.9 becomes 2.
    EXPECT_EQ(type->maxTrackedEffects, 2);
    EXPECT_FALSE(type->trackJointBase);
    // No key in the text sets the mask, so it keeps its default of all 32 bits.
    EXPECT_EQ(type->damageTypeMask, 0xFFFFFFFFu);

    // An empty description shows the defaults that a block without keys ends up with.
    auto fresh = tracked("", "plain");
    EXPECT_FLOAT_EQ(fresh->duration, 10.0f);
    EXPECT_TRUE(fresh->trackJointBase);
    EXPECT_EQ(fresh->maxTrackedEffects, 0);
}

// The third step asks for 0.4 s but just 0.2 s of the duration is left, so it deals a 0.2 share.
// With 10 health a second that is 4, 4 and 2, or 6, 6 and 3 for an attacker of 1.5. Whatever the
// step length, the total stays the rate times the duration.
TEST_F(DamageOverTime, OneSecondInStepsOfFourTenthsDealsPointFourPointFourPointTwo) {
    auto type = tracked("health_sec = 10\nstamina_sec = 5\nduration = 1.0\n");
    combat_doubles::Target* victim = target();
    struct Case {
        const char* what;
        float multiplier;  // the attacker's; 0 for no attacker
        float scale;
    } cases[] = {{"no attacker: unscaled", 0.0f, 1.0f}, {"an attacker of 1.5", 1.5f, 1.5f}};
    for (const Case& c : cases) {
        combat_doubles::Player* attacker = nullptr;
        if (c.multiplier != 0.0f) {
            attacker = player();
            // Health and stamina have a multiplier each. They are set alike here so that one scale
            // fits both amounts.
            attacker->offensiveHealth = attacker->offensiveStamina = c.multiplier;
        }
        victim->hits.clear();
        // A new instance for each case, because apply uses up its timeLeft.
        auto running = u_RefPtr<tvx_TrackedDamage>::adopt(new tvx_TrackedDamage(type.get(), attacker, -1));
        const float expected[] = {0.4f, 0.4f, 0.2f};
        for (float share : expected) {
            // The step that uses up the last of the time still returns true. The end shows at the
            // next call, which returns false and deals nothing.
            ASSERT_TRUE(running->apply(victim, 0.4f)) << c.what;
            EXPECT_NEAR(victim->hits.back().amounts[0], share * 10.0f * c.scale, 1e-4) << c.what;
            EXPECT_NEAR(victim->hits.back().amounts[1], share * 5.0f * c.scale, 1e-4) << c.what;
            // The credit goes to the attacker's controller, not to the player object, and is null
            // when there is no attacker.
            EXPECT_EQ(victim->hits.back().attacker, attacker ? attacker->controller : nullptr) << c.what;
        }
        EXPECT_FALSE(running->apply(victim, 0.4f)) << c.what << ": removed at the fourth step";
        EXPECT_EQ(victim->hits.size(), 3u) << c.what;
    }
}

TEST_F(DamageOverTime, InflictingHandsTheInstanceToTheVictimAndAStepWithoutAVictimStillCounts) {
    auto type = tracked("health_sec = 1\nduration = 2\n");
    combat_doubles::Player* victim = player();
    JointPose frame = at(1, 2, 3);
    u_RefPtr<tvx_TrackedDamage> running = type->inflict(victim, nullptr, frame, 3);
    ASSERT_EQ(victim->tracked.size(), 1u);
    // The returned reference and the victim's list share one instance, so a step taken through
    // either shortens the same timeLeft.
    EXPECT_EQ(victim->tracked[0].get(), running.get());
    EXPECT_EQ(running->joint, 3);
    // With no victim there is nobody to hit, but the time runs on: 2 - 1.5 leaves 0.5.
    EXPECT_TRUE(running->apply(nullptr, 1.5f));
    EXPECT_FLOAT_EQ(running->timeLeft, 0.5f);
    // A type gone ends its instances.
    type->destroy();
    // 0.5 s is left and the step takes 0.1, so the false comes from the missing type and not from
    // the time running out.
    EXPECT_FALSE(running->apply(victim->controller, 0.1f));
}

TEST_F(DamageOverTime, AVolumeTypeWithoutMinDistOrWithMinusOneTakesItsRadius) {
    // -1 stands for "not given" and is replaced by the radius once the block has been read, while
    // another negative value such as -2 is kept as it is. Because this waits for the end of the
    // block, the order of min_dist and radius makes no difference.
    struct Case {
        const char* text;
        float minDistance;
    } cases[] = {{"radius = 40\n", 40.0f},
                 {"radius = 40\nmin_dist = -1\n", 40.0f},
                 {"min_dist = 12\nradius = 40\n", 12.0f},
                 {"min_dist = -2\n", -2.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(volumeType(c.text)->minDistance, c.minDistance) << c.text;
    auto plain = volumeType("");
    EXPECT_FLOAT_EQ(plain->radius, 100.0f);
    EXPECT_FLOAT_EQ(plain->period, 0.5f);
    EXPECT_EQ(plain->maxWithinDistance, -1);
}

TEST_F(DamageOverTime, TheLimitCountsAreasOfTheTypeStrictlyWithinTheDistance) {
    // The count of standing areas is compared with the maximum before the new one is added, and a
    // count equal to the maximum still passes: with 2, a third area is accepted and a fourth
    // refused. With 0, one area may stand. -1 turns the limit off.
    struct Case {
        int32_t maximum;
        int standing;  // areas of the type within 10 units
        bool accepted;
    } cases[] = {{-1, 5, true}, {0, 0, true}, {0, 1, false}, {2, 2, true}, {2, 3, false}};
    for (const Case& c : cases) {
        // Takes away the areas of the case before, which would otherwise be counted again.
        scene->clearDamage();
        auto type = volumeType("min_dist = 10\nmax_within_dist = " + std::to_string(c.maximum) + "\n");
        auto other = volumeType("min_dist = 10\n", "other");
        // The areas lie at y = 0, 1, 2 and so on, at most 4 units from the tested point and so
        // well within min_dist = 10.
        for (int i = 0; i < c.standing; ++i) type->spawnVolume(at(1000, float(i), 0), nullptr);
        // Neither another type's area nor one exactly 10 away counts.
        other->spawnVolume(at(1000, 0, 0), nullptr);
        scene->addDamageVolume(
            u_RefPtr<tvx_DamageVolume>::adopt(new tvx_DamageVolume(type.get(), at(1010, 0, 0), nullptr)).get());
        EXPECT_EQ(scene->canAddDamageVolume(type.get(), vec3{1000, 0, 0}), c.accepted)
            << "max " << c.maximum << " with " << c.standing;
    }
}

TEST_F(DamageOverTime, AreasPulseByTheirPeriodWithTheGatheredTimeLimitedToTheDuration) {
    // The lowest corner, then the highest. The areas are spawned at 1000, 0, 0, the middle of this
    // box, so the distance to the victim is 0 and nothing is taken off the damage.
    const float box[6] = {990, -10, -10, 1010, 10, 10};
    combat_doubles::Target* victim = targetIn(box);
    // One step of dt gathers time and pulses for each whole period in it: 2.0 / 0.5 gives 4. With
    // a duration of 1.0 just 1.0 s of the 2.0 counts, which gives 2 pulses, and the area is then
    // gone. 0.3 s is less than a period, so nothing is dealt yet and the area stays.
    struct Case {
        const char* text;
        float dt;
        size_t pulses;
        bool stays;
    } cases[] = {
        {"period = 0.5\nduration = 10\nhealth = 8\nradius = 50\n", 2.0f, 4, true},
        {"period = 0.5\nduration = 1.0\nhealth = 8\nradius = 50\n", 2.0f, 2, false},
        {"period = 0.5\nduration = 10\nhealth = 8\nradius = 50\n", 0.3f, 0, true},
        // A period that is no positive number pulses once a step.
        {"period = 0\nduration = 10\nhealth = 8\nradius = 50\n", 2.0f, 1, true},
        {"period = -1\nduration = 10\nhealth = 8\nradius = 50\n", 2.0f, 1, true},
    };
    for (const Case& c : cases) {
        // Without this the areas of earlier cases that stay would pulse here too and break the
        // counts.
        scene->clearDamage();
        victim->hits.clear();
        auto type = volumeType(c.text);
        type->spawnVolume(at(1000, 0, 0), nullptr);
        ASSERT_EQ(scene->damageVolumes().size(), 1u);
        scene->updateDamageVolumes(c.dt);
        EXPECT_EQ(victim->hits.size(), c.pulses) << c.text;
        for (const DamageRecord& hit : victim->hits) EXPECT_FLOAT_EQ(hit.amounts[0], 8.0f) << "inside: full";
        EXPECT_EQ(scene->damageVolumes().size(), c.stays ? 1u : 0u) << c.text;
    }
}

TEST_F(DamageOverTime, AnAreaCreditsItsAttackerScaledAndOneWhoseTypeWentLivesOutItsTime) {
    const float box[6] = {990, -10, -10, 1010, 10, 10};
    combat_doubles::Target* victim = targetIn(box);
    combat_doubles::Player* attacker = player();
    attacker->offensiveHealth = 2.0f;
    auto type = volumeType("period = 1\nduration = 3\nhealth = 5\n");
    type->spawnVolume(at(1000, 0, 0), attacker);
    scene->updateDamageVolumes(1.0f);
    ASSERT_EQ(victim->hits.size(), 1u);
    // 5 health times the attacker's 2.0.
    EXPECT_FLOAT_EQ(victim->hits[0].amounts[0], 10.0f);
    EXPECT_EQ(victim->hits[0].attacker, attacker->controller);
    // One of the three seconds has passed. In the second step the area has no type to deal damage
    // by, yet its time runs on. The third step completes the duration of 3 and removes it.
    type->destroy();
    scene->updateDamageVolumes(1.0f);
    EXPECT_EQ(victim->hits.size(), 1u);
    EXPECT_EQ(scene->damageVolumes().size(), 1u);
    scene->updateDamageVolumes(1.0f);
    EXPECT_TRUE(scene->damageVolumes().empty());
}

TEST_F(DamageOverTime, SavedRecordsReadBackAndEveryCutIsRefused) {
    auto burn = tracked("health_sec = 3\nstamina_sec = 1.5\nduration = 4\nmax_tracked_effects = 2\n");
    auto gas = volumeType("health = 7\nperiod = 0.25\nmax_within_dist = 3\nradius = 30\n");
    combat_doubles::Player* attacker = player();

    MemoryChunks out;
    // Attackers are saved as references to objects. The reader below gets the same list, so that
    // the saved reference leads back to the same player.
    out.objects = {attacker};
    burn->save(out);
    gas->save(out);
    auto running = u_RefPtr<tvx_TrackedDamage>::adopt(new tvx_TrackedDamage(burn.get(), attacker, 4));
    // Differs from the type's duration of 4 that a new instance starts with, so a load that
    // skipped the field would show.
    running->timeLeft = 1.25f;
    running->save(out);
    auto area = u_RefPtr<tvx_DamageVolume>::adopt(new tvx_DamageVolume(gas.get(), at(5, 6, 7), attacker));
    area->pulseTimer = 0.125f;
    area->save(out);

    MemoryChunks in(out.bytes.data(), out.bytes.size());
    in.objects = out.objects;
    // The records carry on from one another in a single stream, so the loads must follow the order
    // of the saves: both types, then the tracked damage, then the area.
    auto burn2 = tvx_TrackedDamageType::load(in, scene);
    ASSERT_TRUE(burn2);
    EXPECT_EQ(burn2->name, "burn");
    EXPECT_FLOAT_EQ(burn2->staminaPerSecond, 1.5f);
    EXPECT_EQ(burn2->maxTrackedEffects, 2);
    auto gas2 = tvx_DamageVolumeType::load(in, scene);
    ASSERT_TRUE(gas2);
    // The text gave no min_dist. The 30 is the radius that was filled in when the block ended, and
    // it survives the round trip.
    EXPECT_FLOAT_EQ(gas2->minDistance, 30.0f);
    EXPECT_EQ(gas2->maxWithinDistance, 3);
    auto running2 = u_RefPtr<tvx_TrackedDamage>::adopt(new tvx_TrackedDamage);
    ASSERT_TRUE(running2->load(in, scene));
    EXPECT_FLOAT_EQ(running2->timeLeft, 1.25f);
    EXPECT_EQ(running2->attacker.get(), attacker);
    EXPECT_EQ(running2->joint, 4);
    // burn2 is a separate object made by the load above. The instance must link to the type that
    // the scene holds under the name, not to that copy.
    EXPECT_EQ(running2->type.get(), burn.get()) << "found again by name";
    auto area2 = tvx_DamageVolume::load(in, scene);
    ASSERT_TRUE(area2);
    EXPECT_FLOAT_EQ(area2->frame.position.z, 7.0f);
    EXPECT_FLOAT_EQ(area2->pulseTimer, 0.125f);
    EXPECT_EQ(area2->type.get(), gas.get());
    // Nothing left over means that the loads read exactly as many bytes as the saves wrote.
    EXPECT_EQ(in.remaining(), 0);

    // Every cut of the four records fails one of them.
    for (size_t cut = 0; cut < out.bytes.size(); ++cut) {
        MemoryChunks part(out.bytes.data(), cut);
        part.objects = out.objects;
        auto t = u_RefPtr<tvx_TrackedDamage>::adopt(new tvx_TrackedDamage);
        // The && stops at the first load that fails, so no later load starts in the middle of a
        // record. A cut inside the last record lets the first three succeed and must fail the
        // fourth.
        const bool all = tvx_TrackedDamageType::load(part, scene) && tvx_DamageVolumeType::load(part, scene) &&
                         t->load(part, scene) && tvx_DamageVolume::load(part, scene);
        EXPECT_FALSE(all) << cut;
    }
}

TEST_F(DamageOverTime, ASavedNameLongerThanATypesMayBeIsRefused) {
    MemoryChunks out;
    // Made without a type, so its record ends with an empty name, which is the single length byte
    // that pop_back removes below.
    auto running = u_RefPtr<tvx_TrackedDamage>::adopt(new tvx_TrackedDamage);
    running->save(out);
    // The empty name's length byte becomes 256 (two bytes) with 256 bytes.
    out.bytes.pop_back();
    // The length is stored seven bits to a byte, lowest first, with the top bit meaning that
    // another byte follows: 0x80 gives 0 and goes on, 0x02 gives 2 * 128 = 256.
    out.bytes.push_back(0x80);
    out.bytes.push_back(0x02);
    // The bytes promised by the length are really there, so the load fails because of the name's
    // length and not because the data runs out.
    out.bytes.insert(out.bytes.end(), 256, 'a');
    MemoryChunks in(out.bytes.data(), out.bytes.size());
    EXPECT_FALSE(running->load(in, scene));
}

}  // namespace
