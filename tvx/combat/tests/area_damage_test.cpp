// Explosions and the level's area damage: who is reached, by how much,
// through what, and what the players are told; and the level's list of
// dead bodies.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tvx/combat/tests/combat_level.h"
#include "tvx/combat/tvx_damage_types.h"
#include "tvx/combat/tvx_explosion_type.h"
#include "tvx/effects/tests/memory_chunks.h"

namespace {

using combat_level::Level;
using combat_doubles::Target;

// The fixture for blasts in the hall. Its helpers give a test a registered explosion type, a pose
// to set it off at, and a victim with hit boxes. Targets come in two sorts, and the tests below
// expect them judged differently: a bare body by the distance to its box, a body with hit boxes by
// those boxes.
struct AreaDamage : Level {
    // The text is read before the type is added to the scene. The caller holds a reference as
    // well, so a test can go on using the type by its pointer.
    u_RefPtr<tvx_ExplosionType> explosion(const std::string& text, const char* name = "blast") {
        auto type = u_RefPtr<tvx_ExplosionType>::adopt(new tvx_ExplosionType(name, scene));
        describe(*type, text);
        scene->addExplosionType(type.get());
        return type;
    }
    // The rotation is the identity, so a test chooses nothing but the place of the blast.
    static JointPose at(float x, float y, float z) {
        return JointPose(Quaternion{0, 0, 0, 1}, vec3{x, y, z}, 0, 0, 0);
    }
    // A target with n hit boxes on a circle of the radius round the point,
    // in a body round them.
    Target* boxedTarget(const vec3& centre, float radius, int n) {
        // One unit wider than the circle in x and y, so the body encloses every hit box whatever n
        // is. With a radius of 0 it is still two units across.
        const float box[6] = {centre.x - radius - 1, centre.y - radius - 1, centre.z - 1,
                              centre.x + radius + 1, centre.y + radius + 1, centre.z + 1};
        Target* t = targetIn(box);
        for (int i = 0; i < n; ++i) {
            // The boxes start on the +x side and go round in equal steps: for n = 4 and radius 50
            // they lie at (50,0), (0,50), (-50,0) and (0,-50) from the centre. Each box takes its
            // index i as its bound id, which a hit later names as its part. A radius of 0 puts a
            // single box on the centre itself.
            const float a = float(i) * 6.2831853f / float(n);
            t->addBox(vec3{centre.x + radius * std::cos(a), centre.y + radius * std::sin(a), centre.z}, i);
        }
        return t;
    }
};

TEST_F(AreaDamage, AnExplosionReadsItsKeysAndNotifiesByDefault) {
    // The last two lines must change nothing: a key in another case is not the key, and a word
    // given to a number leaves the earlier 50 in place.
    auto type = explosion("health = 50\nstamina = 20\nradius = 120\nflash_time = 2\nRadius = 9\nhealth = \"x\"\n");
    EXPECT_FLOAT_EQ(type->health, 50.0f);
    EXPECT_FLOAT_EQ(type->stamina, 20.0f);
    EXPECT_FLOAT_EQ(type->radius, 120.0f);
    EXPECT_FLOAT_EQ(type->flashTime, 2.0f);
    EXPECT_TRUE(type->impactNotify);
    EXPECT_EQ(type->damageTypeMask, 0xFFFFFFFFu);
    EXPECT_FALSE(explosion("impact_notify = 0\n", "quiet")->impactNotify);
    // Anything but zero counts as set. Cutting -0.5 to a whole number first would give 0 and fail
    // here.
    EXPECT_TRUE(explosion("impact_notify = -0.5\n", "loud")->impactNotify);
}

TEST_F(AreaDamage, DamageFallsOffWithDistanceAfterTheCallersScale) {
    // With the centre at x = 1000, the near box starts 40 away, the second contains the centre,
    // and the far one starts 101 away. Even with a unit to spare the far one is 100 off, where the
    // falloff leaves nothing.
    const float nearBox[6] = {1040, -10, -10, 1060, 10, 10}, inside[6] = {990, -5, -5, 1010, 5, 5},
                farBox[6] = {1101, -10, -10, 1120, 10, 10};
    Target* near = targetIn(nearBox);
    // The broad phase keeps a unit to spare round the box.
    const float d = float(bodies.back()->bound->integerBox()[0] - 1000);
    // The distance is read from the bound's whole-number box and not taken as 40. It must be read
    // before the next targetIn, since bodies.back() is the newest body.
    ASSERT_NEAR(d, 40.0f, 1.0f);
    Target* within = targetIn(inside);
    Target* outside = targetIn(farBox);
    combat_doubles::Player* shooter = player();
    auto type = explosion("health = 10\nstamina = 4\nradius = 100\n");
    // The two factors scale health and stamina apart: health 10 x 2 = 20, stamina 4 x 1 = 4. At a
    // distance of 40 the falloff is 0.6, giving 12 and 2.4.
    type->explode(at(1000, 0, 0), shooter, 2.0f, 1.0f);
    ASSERT_EQ(near->hits.size(), 1u);
    EXPECT_FLOAT_EQ(near->hits[0].amounts[0], 20.0f * (1.0f - d / 100.0f));
    EXPECT_FLOAT_EQ(near->hits[0].amounts[1], 4.0f * (1.0f - d / 100.0f));
    EXPECT_EQ(near->hits[0].attacker, shooter->controller) << "the shooter is credited";
    ASSERT_EQ(within->hits.size(), 1u);
    // A centre inside the box is at distance 0, so the scaled damage arrives whole.
    EXPECT_FLOAT_EQ(within->hits[0].amounts[0], 20.0f);
    EXPECT_TRUE(outside->hits.empty());
}

TEST_F(AreaDamage, ARadiusOfZeroHurtsOnlyWhatContainsTheCentre) {
    // The second box starts three units from the centre, clear of the unit the broad phase adds.
    const float inside[6] = {990, -5, -5, 1010, 5, 5}, beside[6] = {1003, -5, -5, 1010, 5, 5};
    Target* containing = targetIn(inside);
    Target* touching = targetIn(beside);
    // The body contains the centre, but its one hit box is what counts: its distance 0 is not
    // below the radius 0.
    Target* boxed = boxedTarget(vec3{1000, 0, 0}, 0.0f, 1);
    auto type = explosion("health = 10\nradius = 0\n");
    type->explode(at(1000, 0, 0), nullptr, 1.0f, 1.0f);
    ASSERT_EQ(containing->hits.size(), 1u);
    EXPECT_FLOAT_EQ(containing->hits[0].amounts[0], 10.0f);
    EXPECT_TRUE(touching->hits.empty());
    EXPECT_TRUE(boxed->hits.empty()) << "hit boxes need a distance below the radius";
}

TEST_F(AreaDamage, FourHitBoxesAtHalfTheRadiusTakeHalfTheDamageInAll) {
    Target* victim = boxedTarget(vec3{1000, 0, 0}, 50.0f, 4);
    auto type = explosion("health = 80\nstamina = 40\nradius = 100\n");
    type->explode(at(1000, 0, 0), nullptr, 1.0f, 1.0f);
    ASSERT_EQ(victim->hits.size(), 4u);
    for (const DamageRecord& hit : victim->hits) {
        // Each of the four boxes carries a quarter of the damage, and 50 of 100 units leaves half:
        // 0.25 x 0.5 x 80 = 10 health and 5 stamina a hit. The sums below, 40 and 20, show that
        // more boxes do not mean more damage.
        EXPECT_NEAR(hit.amounts[0], 0.25f * 0.5f * 80.0f, 1e-3);
        EXPECT_TRUE(hit.hasHitPose);
    }
    EXPECT_NEAR(victim->healthTaken(), 40.0f, 1e-3);
    EXPECT_NEAR(victim->staminaTaken(), 20.0f, 1e-3);
    // Each hit names its box.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(victim->hits[size_t(i)].part, i);
}

TEST_F(AreaDamage, ANotifyingBlastReportsPushesAndStartsScaledDamageOverTime) {
    auto burn = u_RefPtr<tvx_TrackedDamageType>::adopt(new tvx_TrackedDamageType("burn", scene));
    describe(*burn, "health_sec = 10\nduration = 5\n");
    // Added before the explosion is read, because the tracked_damage key looks the type up by name
    // at that moment.
    scene->addTrackedDamageType(burn.get());
    // One box at the body's centre, 60 units along +x from the blast: the falloff is 0.4 and the
    // push has no y part.
    Target* body = boxedTarget(vec3{1060, 0, 0}, 0.0f, 1);
    // The body needs a player: the doubles note a hit report only for a target that has one, and
    // the damage over time goes to the player record.
    combat_doubles::Player* victim = player(body);
    combat_doubles::Player* shooter = player();
    auto type = explosion("health = 30\nradius = 100\ntracked_damage = \"burn\"\n");
    ASSERT_EQ(type->trackedDamage.get(), burn.get());
    type->explode(at(1000, 0, 0), shooter, 2.0f, 1.0f);
    ASSERT_EQ(body->hits.size(), 1u);
    const float falloff = 1.0f - 60.0f / 100.0f;
    // 30 x 2 x 0.4 = 24 health, so the push expected below is 72.
    EXPECT_NEAR(body->hits[0].amounts[0], 60.0f * falloff, 1e-3);
    ASSERT_EQ(body->hitReports.size(), 1u);
    EXPECT_NEAR(body->hitReports[0], 60.0f * falloff, 1e-3);
    // Pushed away from the blast by three times the damage.
    ASSERT_EQ(body->pushes.size(), 1u);
    EXPECT_NEAR(body->pushes[0].x, 3.0f * 60.0f * falloff, 1e-2);
    EXPECT_NEAR(body->pushes[0].y, 0.0f, 1e-3);
    // The damage over time is scaled by the falloff alone, and credits the
    // shooter.
    ASSERT_EQ(victim->tracked.size(), 1u);
    // 10 x 0.4 = 4 a second; the caller's factor of 2 is left out. The attacker here is the
    // shooter's player record, while a direct hit names the shooter's controller.
    EXPECT_NEAR(victim->tracked[0]->healthPerSecond, 10.0f * falloff, 1e-4);
    EXPECT_EQ(victim->tracked[0]->attacker.get(), shooter);

    // Without notifying: no report and no push.
    auto quiet = explosion("health = 30\nradius = 100\nimpact_notify = 0\n", "quiet");
    // The same body is hit again, so the hits grow to two while reports and pushes stay at the one
    // from the first blast.
    quiet->explode(at(1000, 0, 0), shooter, 1.0f, 1.0f);
    EXPECT_EQ(body->hits.size(), 2u);
    EXPECT_EQ(body->hitReports.size(), 1u);
    EXPECT_EQ(body->pushes.size(), 1u);
}

TEST_F(AreaDamage, AHeadHitBlindsARemoteHumanAndFromBehindAtMostSevenSeconds) {
    // The angle is in radians from the line of view. For h = 10000 the root is 100: at 3.0 the
    // scale leaves about 26 seconds, which the cap cuts to 7, and at 1.5 about 52 seconds stand.
    struct Case {
        float h, factor, angle, seconds;
    } cases[] = {
        {16, 1.0f, 0.5f, 4.0f},                          // in view: sqrt(h) x factor
        {16, 1.0f, 1.5707964f, 4.0f * 0.5f},             // a quarter turn past: scaled by (pi/4)/a
        {10000, 1.0f, 3.0f, 7.0f},                       // from behind: at most 7
        {10000, 1.0f, 1.5f, 100.0f * 0.7853982f / 1.5f}, // beside, not behind: no cap
    };
    for (const Case& c : cases)
        EXPECT_NEAR(tvx_Scene::blindSeconds(c.h, c.factor, c.angle), c.seconds, 1e-3) << c.h << " at " << c.angle;

    // Boxes 0 and 1 both lie within the radius, so both are hit, but box 1 is named the head. The
    // double reports a remote head only when player, remoteHuman and headId all agree.
    Target* body = boxedTarget(vec3{1000, 0, 0}, 10.0f, 2);
    player(body);
    body->headId = 1;
    body->remoteHuman = true;
    body->viewAngle = 3.0f;
    // The health is made so large that the cap for a blast from behind decides the time, whatever
    // the falloff.
    auto type = explosion("health = 100000\nradius = 20\nflash_time = 1\n");
    type->explode(at(1000, 0, 0), nullptr, 1.0f, 1.0f);
    ASSERT_EQ(body->blindTimes.size(), 1u) << "the head box only";
    EXPECT_FLOAT_EQ(body->blindTimes[0], 7.0f);
}

TEST_F(AreaDamage, BehindTheWallOnlyWhatTheGapShowsIsHurt) {
    // The wall stands between x = 50 and 60, open between y = 20 and 40.
    const float throughGap[6] = {90, 25, -5, 110, 35, 5}, behindWall[6] = {90, -10, -5, 110, 10, 5};
    // From a blast at (0,30) the line to this box runs at y = 30 through the opening. The line to
    // the nearest corner of the hidden box, (90,10), is at y = 18.9 when it meets the wall at x =
    // 50, just below the gap.
    Target* seen = targetIn(throughGap);
    Target* hidden = targetIn(behindWall);
    Target* boxedHidden = boxedTarget(vec3{100, -30, 0}, 5.0f, 2);
    Target* boxedSeen = boxedTarget(vec3{100, 30, 0}, 2.0f, 2);
    auto type = explosion("health = 50\nradius = 200\n");
    type->explode(at(0, 30, 0), nullptr, 1.0f, 1.0f);
    EXPECT_EQ(seen->hits.size(), 1u);
    EXPECT_TRUE(hidden->hits.empty());
    EXPECT_TRUE(boxedHidden->hits.empty());
    EXPECT_EQ(boxedSeen->hits.size(), 2u);
    // A centre inside a body hurts it through anything.
    type->explode(at(100, 0, 0), nullptr, 1.0f, 1.0f);
    // The count of 1 comes from the second blast alone, whose centre (100,0,0) lies in the hidden
    // box.
    EXPECT_EQ(hidden->hits.size(), 1u);
}

TEST_F(AreaDamage, ACentreOrRadiusThatIsNoNumberOrOutOfRangeIsRefused) {
    // The box holds the origin, so a bad radius let through there would leave a hit.
    const float inside[6] = {-10, -10, -10, 10, 10, 10};
    Target* victim = targetIn(inside);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Besides the values that are no number, infinite or negative, 3e9 is past what a 32-bit
    // integer holds, and a radius of 2e9 is refused while 1e9 passes below.
    struct Case {
        vec3 centre;
        float radius;
    } cases[] = {{{nan, 0, 0}, 10}, {{0, inf, 0}, 10}, {{0, 0, 0}, nan}, {{0, 0, 0}, inf},
                 {{0, 0, 0}, -1}, {{3e9f, 0, 0}, 10}, {{0, 0, 0}, 2e9f}};
    for (const Case& c : cases)
        EXPECT_FALSE(scene->applyRadiusDamage(~0u, c.centre, c.radius, 5, 5, false, nullptr, 0, nullptr, nullptr));
    EXPECT_TRUE(victim->hits.empty());
    EXPECT_TRUE(scene->applyRadiusDamage(~0u, vec3{0, 0, 0}, 1e9f, 5, 5, false, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(victim->hits.size(), 1u);
}

TEST_F(AreaDamage, BoxDistancesAreSquaredInSixtyFourBits) {
    // The closest point is the given point clamped to the box on each axis, so a point inside or
    // on a face is its own closest and gives 0. (13,14,0) clamps to (10,10,0): 3 and 4 away, 25
    // squared. The last case sums to about 8e18, which still fits a signed 64-bit integer.
    const int32_t box[6] = {-10, -10, -10, 10, 10, 10};
    struct Case {
        int32_t p[3];
        int64_t squared;
        int32_t closest[3];
    } cases[] = {{{0, 0, 0}, 0, {0, 0, 0}},
                 {{10, -10, 10}, 0, {10, -10, 10}},
                 {{13, 0, 0}, 9, {10, 0, 0}},
                 {{13, 14, 0}, 9 + 16, {10, 10, 0}},
                 {{2000000000, -2000000000, 0}, 2 * int64_t(1999999990) * 1999999990, {10, -10, 0}}};
    for (const Case& c : cases) {
        int32_t closest[3];
        EXPECT_EQ(tvx_Scene::boxDistanceSquared(box, c.p, closest), c.squared);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(closest[k], c.closest[k]);
    }
}

TEST_F(AreaDamage, AnExplosionRecordReadsBackAndACutOneIsRefused) {
    auto burn = u_RefPtr<tvx_TrackedDamageType>::adopt(new tvx_TrackedDamageType("burn", scene));
    scene->addTrackedDamageType(burn.get());
    auto type = explosion("health = 12\nradius = 64\ntracked_damage = \"burn\"\nimpact_notify = 0\n");
    auto missing = explosion("tracked_damage = \"nothing\"\n", "plain");
    // An unknown name leaves the reference empty, and the record must bring that back too.
    EXPECT_FALSE(missing->trackedDamage);
    MemoryChunks out;
    type->save(out);
    missing->save(out);
    // The two records lie end to end in one stream, so they are loaded in the order they were
    // saved.
    MemoryChunks in(out.bytes.data(), out.bytes.size());
    auto back = tvx_ExplosionType::load(in, scene);
    auto plain = tvx_ExplosionType::load(in, scene);
    ASSERT_TRUE(back && plain);
    EXPECT_EQ(back->name, "blast");
    EXPECT_FLOAT_EQ(back->radius, 64.0f);
    EXPECT_EQ(back->trackedDamage.get(), burn.get());
    EXPECT_FALSE(back->impactNotify);
    EXPECT_FALSE(plain->trackedDamage);
    // Every length short of the whole is tried. The second load runs only if the first succeeds,
    // so a cut in the first record fails there and a cut in the second fails at the second load.
    for (size_t cut = 0; cut < out.bytes.size(); ++cut) {
        MemoryChunks part(out.bytes.data(), cut);
        EXPECT_FALSE(tvx_ExplosionType::load(part, scene) && tvx_ExplosionType::load(part, scene)) << cut;
    }
}

// A body of the level's list: any object that can be destroyed.
class Body : public wire_Object {
public:
    int getTypeId() override { return 0x47; }
};

TEST_F(AreaDamage, DeadBodiesBeyondTheLimitAreDestroyedOldestFirst) {
    struct Case {
        int32_t limit;
        size_t kept;
    } cases[] = {{0, 0}, {2, 2}, {5, 3}};
    for (const Case& c : cases) {
        scene->deadBodyMax = c.limit;
        // The test's own references keep the bodies readable after the scene has destroyed them.
        std::vector<u_RefPtr<Body>> bodies;
        for (int i = 0; i < 3; ++i) {
            bodies.push_back(u_RefPtr<Body>::adopt(new Body));
            scene->addDeadBody(bodies.back().get());
        }
        ASSERT_EQ(scene->deadBodies().size(), c.kept) << c.limit;
        // With a limit of 2, one body must go, and it is body 0, the first added.
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(wire_Object_isDestroyed_const(bodies[i]->object()), i < 3 - c.kept) << c.limit << " body " << i;
        if (c.kept) {
            EXPECT_EQ(scene->deadBodies().front().get(), bodies.back().get()) << "newest first";
        }
        // Empties the list between cases; otherwise the two bodies kept under limit 2 would still
        // count under limit 5.
        scene->clearDamage();
    }
}

}  // namespace
