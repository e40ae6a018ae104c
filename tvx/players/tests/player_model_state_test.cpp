// The player model's replicated state and life cycle: the scores of its
// one-byte groups, the creation a client receives (applied with the
// presentation reactions held back), updates and their reactions, the saved
// version record, the update-interval estimate and the smoothing of what
// the model shows.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "tvx/combat/tests/types_world.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/unit_float.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/class_ids.h"

namespace {

// Checks how a player model's state is compared, sent, saved and applied. Owner models are made on
// one shared type, their creation or saved records are taken as bytes, and copies are built from
// those bytes. Further updates go straight into a copy's version, whose changes set the reactions
// on the model that owns it. The later tests call the timing and smoothing methods directly with
// chosen times. The type must reach the client side before a model of it can arrive there.
struct PlayerModels : ::testing::Test, TypesWorld {
    tvx_PlayerModelType* type() {
        // Made on first use and then shared, so a second arrival finds the type already among the
        // client copies.
        if (!type_) type_ = make<tvx_PlayerModelType>("player");
        return type_;
    }
    tvx_PlayerModel* model() {
        const TransformRecord at{Quaternion{0, 0, 0, 1}, vec3{8, 16, 24}};
        auto m = u_RefPtr<tvx_PlayerModel>::adopt(new tvx_PlayerModel(type(), &at, true));
        // The fixture's reference keeps the model alive, since the tests get just a plain pointer.
        kept.push_back(m);
        return m.get();
    }
    // The client copy made from the model's creation data, as created.
    tvx_PlayerModel* arrived(tvx_PlayerModel* m, size_t length = SIZE_MAX) {
        if (!copies.count(type())) toClient(type());
        u_RefPtr<wire_Object> made = arrive(kPlayerModelClassId, recordOf(m, false), length);
        return dynamic_cast<tvx_PlayerModel*>(made.get());
    }
    static u_RefPtr<tvx_PlayerModelVersion> snapshot(tvx_PlayerModel* m) {
        // A clone, so a test can change it without touching the model's live state.
        return u_RefPtr<tvx_PlayerModelVersion>::adopt(static_cast<tvx_PlayerModelVersion*>(m->state()->clone()));
    }
    // An update of the groups in `mask` with the bytes given.
    static std::vector<char> update(uint32_t mask, std::initializer_list<int> bytes) {
        // Eight bytes are set aside for the packed mask, and the resize below cuts off what it did
        // not need.
        std::vector<char> b(8 + bytes.size());
        char* c = b.data();
        replica::putVarint(&c, mask);
        for (int x : bytes) *c++ = char(x);
        b.resize(size_t(c - b.data()));
        return b;
    }
    tvx_PlayerModelType* type_ = nullptr;
};

constexpr uint32_t group(int g) { return 1u << g; }

}  // namespace

TEST_F(PlayerModels, EachGroupIsScoredByItsMeasureAndSetsOnlyItsBit) {
    ASSERT_TRUE(ok);
    tvx_PlayerModel* m = model();
    ASSERT_NE(m->state(), nullptr);
    struct Case {
        const char* what;
        std::function<void(tvx_PlayerModelVersion&)> sent, now;
        double weight;
        uint32_t mask;
    };
    // The weight of one look step: 4 / 256 * 10 = 0.15625. The look case expects ten steps,
    // 1.5625, because 0x05 and 0x85 count as +5 and -5: the top bit is a sign and the rest a
    // magnitude.
    const double lookStep = 4.0 / 256.0 * 10.0;
    // Counters score the forward distance modulo 256: 255 to 0 is 1, but 0 to 255 is 255. Flag
    // bytes score the number of changed bits: 0x01 to 0x07 changes two. The slot and the death act
    // start at -1 and score 1 for being different, however far apart the values are.
    const Case cases[] = {
        {"a version against itself", nullptr, nullptr, 0.0, 0},
        {"shot counter 255 to 0", [](auto& v) { v.fireCount0 = 255; }, [](auto& v) { v.fireCount0 = 0; }, 1.0,
         group(7)},
        {"shot counter 0 to 255", [](auto& v) { v.fireCount1 = 0; }, [](auto& v) { v.fireCount1 = 255; }, 255.0,
         group(8)},
        {"movement flags 0x01 to 0x81", [](auto& v) { v.moveFlags = 0x01; }, [](auto& v) { v.moveFlags = int8_t(0x81); },
         1.0, group(5)},
        {"movement flags 0x01 to 0x07", [](auto& v) { v.moveFlags = 0x01; }, [](auto& v) { v.moveFlags = 0x07; }, 2.0,
         group(5)},
        {"look angles apart in the sign bit", [](auto& v) { v.lookAngle = 0x05; }, [](auto& v) { v.lookAngle = 0x85; },
         10 * lookStep, group(6)},
        {"trigger bits", nullptr, [](auto& v) { v.triggerFlags1 = 3; }, 2.0, group(11)},
        {"release byte by magnitude", nullptr, [](auto& v) { v.releaseByte = -3; }, 3.0, group(22)},
        {"weapon slot by inequality", nullptr, [](auto& v) { v.weaponSlot = 4; }, 1.0, group(16)},
        {"death act", nullptr, [](auto& v) { v.deathAct = 2; }, 1.0, group(24)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto sent = snapshot(m);
        if (c.sent) c.sent(*sent);
        auto now = snapshot(m);
        // The starting values go into both snapshots, so the change made next is the sole
        // difference between them.
        if (c.sent) c.sent(*now);
        if (c.now) c.now(*now);
        // The comparison marks changed groups in the sent version's own mask, so bits left from
        // earlier must be cleared first.
        sent->setGroupMask(0);
        EXPECT_NEAR(sent->diff(now.get()), c.weight, 1e-9);
        EXPECT_EQ(sent->groupMask(), c.mask);
    }
}

TEST_F(PlayerModels, ACreationAppliesItsBytesWithThePresentationHeldBack) {
    ASSERT_TRUE(ok);
    tvx_PlayerModel* m = model();
    tvx_PlayerModelVersion* v = m->state();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->state & qx_ModelVersion::kMoving, 0);
    EXPECT_EQ(m->hitDirection, tvx_PlayerModel::kNoHitYet);
    // This flag travels in the flags' varint ahead of the twenty bytes, and is expected on the
    // copy along with the replay flag that the act counter raises there.
    m->stateFlags = tvx_PlayerModel::kPassedOut;
    v->lookAngle = 0x40;
    v->fireCount0 = 3;
    v->jumpCount = 5;
    v->actCount = 2;
    v->reloadCount0 = 1;
    v->weaponSlot = 2;
    v->dryFireCount1 = 4;
    v->preFireCount0 = 6;
    v->relaxedHold = 1;
    v->releaseByte = 1;
    // False asks for the creation record, true for the saved one.
    const TypesWorld::Record r = recordOf(m, false);
    ASSERT_TRUE(r.whole);
    // The model version's creation and groups, the flags' varint, then the
    // twenty bytes in group order.
    ASSERT_GE(r.bytes.size(), 21u);
    const std::vector<char> tail(r.bytes.end() - 20, r.bytes.end());
    // Groups 5 to 24 in order, so a group's byte is at its number less 5: the look angle, group 6,
    // is at index 1 and the weapon slot, group 16, at index 11. The -1 entries are indices left at
    // none.
    EXPECT_EQ(tail, (std::vector<char>{0, 0x40, 3, 0, 5, 0, 0, 2, -1, 1, 0, 2, 0, 4, 6, 0, 1, 1, -1, -1}));

    tvx_PlayerModel* copy = arrived(m);
    ASSERT_NE(copy, nullptr);
    tvx_PlayerModelVersion* cv = copy->state();
    ASSERT_NE(cv, nullptr);
    EXPECT_EQ(cv->lookAngle, 0x40);
    EXPECT_EQ(cv->jumpCount, 5);
    EXPECT_EQ(cv->weaponSlot, 2);
    EXPECT_EQ(cv->relaxedHold, 1);
    EXPECT_EQ(cv->releaseByte, 1);
    // The holding back must end with the creation, or later updates would raise no reactions
    // either.
    EXPECT_FALSE(cv->suppressed());
    // Still set under the suppression: pending fire, act replay, look target.
    EXPECT_TRUE(copy->firePending[0]);
    EXPECT_FALSE(copy->firePending[1]);
    EXPECT_EQ(copy->stateFlags, tvx_PlayerModel::kPassedOut | tvx_PlayerModel::kActReplay);
    EXPECT_FLOAT_EQ(copy->targetLookAngle, float(double(unpackunitfloat(0x40, 8)) * 2 * std::numbers::pi));
    // Held back: the jump.
    EXPECT_FALSE(copy->jumpPending);
    EXPECT_TRUE(copy->arrivalSampled);

    // A creation cut anywhere inside its own bytes makes no model.
    for (size_t cut = r.bytes.size() - 21; cut < r.bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(arrived(m, cut), nullptr);
    }
}

TEST_F(PlayerModels, UpdatesRunTheirReactionsAndAnOlderOneConsumesANewerGroupsByte) {
    ASSERT_TRUE(ok);
    tvx_PlayerModel* copy = arrived(model());
    ASSERT_NE(copy, nullptr);
    tvx_PlayerModelVersion* v = copy->state();
    // The test holds its own reference, so the weapon can still be asked whether it is dead after
    // the model has let it go.
    u_RefPtr<qx_Model> weapon = held(new qx_Model(type(), false, nullptr, true));
    copy->weaponModel = weapon.get();
    {
        // The jump and a weapon slot of none, not held back now.
        const std::vector<char> u = update(group(9) | group(16) | group(21), {1, 255, 7});
        const char* at = u.data();
        // The copy arrived with no weapon slot, so without this the 255 in the update, read as -1,
        // would change nothing and the weapon would stay.
        v->weaponSlot = 3;
        ASSERT_TRUE(v->unserialize(0, &at, u.data() + u.size(), ~0u));
        EXPECT_EQ(at, u.data() + u.size());
        EXPECT_TRUE(copy->jumpPending);
        EXPECT_EQ(v->relaxedHold, 1);  // any non-zero byte
        EXPECT_TRUE(weapon->isDead());
        EXPECT_TRUE(copy->weaponModel.isDead() || !copy->weaponModel);
    }
    {
        // An older update whose group a newer one set: read past, not taken.
        const std::vector<char> u = update(group(5) | group(7), {0x03, 9});
        const char* at = u.data();
        // The last argument names the groups this update may still set. Group 7 is not among them,
        // so its 9 is skipped: the counter stays 0 and no shot becomes pending, yet the cursor
        // must reach the end for later data to be read from the right place.
        ASSERT_TRUE(v->unserialize(0, &at, u.data() + u.size(), group(5)));
        EXPECT_EQ(at, u.data() + u.size());
        EXPECT_EQ(v->moveFlags, 3);
        EXPECT_EQ(v->fireCount0, 0);
        EXPECT_FALSE(copy->firePending[0]);
    }
    {
        // Cut inside the own groups: false, the groups before the cut stay.
        const std::vector<char> u = update(group(12) | group(13), {4, 2});
        const char* at = u.data();
        // The end is given one byte early: the 4 for group 12 is read, the 2 for group 13 is
        // missing. Nothing is rolled back, so after a false return the version holds part of the
        // update.
        EXPECT_FALSE(v->unserialize(0, &at, u.data() + u.size() - 1, ~0u));
        EXPECT_EQ(v->actCount, 4);
        EXPECT_EQ(v->actIndex, -1);
    }
}

TEST_F(PlayerModels, TheSavedVersionRecordIsTheTwentyBytesAfterTheModelVersions) {
    ASSERT_TRUE(ok);
    tvx_PlayerModel* m = model();
    tvx_PlayerModelVersion* v = m->state();
    v->fireCount1 = 9;
    v->gibIndex = 1;
    v->deathAct = 0;
    // The qualified call bypasses the override and gives the base record's length, so the
    // difference is what this class adds.
    const int own = v->_saveSerializeLength() - v->qx_CharacterModelVersion::_saveSerializeLength();
    EXPECT_EQ(own, 20);
    const TypesWorld::Record r = recordOf(m, true);
    ASSERT_TRUE(r.whole);
    const std::vector<char> tail(r.bytes.end() - 20, r.bytes.end());
    // Index 3 is group 8, the second shot counter, and the last two are the gib index and the
    // death act. The death act is set to 0 because its default is -1, which shows that a zero is
    // stored as a value and not taken for none.
    EXPECT_EQ(tail, (std::vector<char>{0, 0, 0, 9, 0, 0, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1, 0}));
    tvx_ObjectFactory factory;
    const char* cursor = r.bytes.data();
    auto loaded = u_RefPtr<wire_Object>::adopt(
        factory.createObject(kPlayerModelClassId, &cursor, r.bytes.data() + r.bytes.size(), true));
    auto* lm = dynamic_cast<tvx_PlayerModel*>(loaded.get());
    ASSERT_NE(lm, nullptr);
    ASSERT_NE(lm->state(), nullptr);
    EXPECT_EQ(lm->state()->fireCount1, 9);
    EXPECT_EQ(lm->state()->gibIndex, 1);
    EXPECT_EQ(lm->state()->deathAct, 0);
    // Keeps the loaded model referenced by the fixture once the local pointer goes.
    kept.push_back(loaded);
}

TEST_F(PlayerModels, AReplicaArrivingDeadOrGibbedRecordsItOnly) {
    ASSERT_TRUE(ok);
    struct Case {
        const char* what;
        int8_t gib, death;
        uint32_t flags;
    };
    // Indices of 0 and above count as set and -1 as none. With both set the gib wins: the third
    // case expects the gibbed flag alone, without the dead one.
    for (const Case& c : {Case{"alive", -1, -1, 0}, Case{"dead", -1, 1, tvx_PlayerModel::kDead},
                          Case{"gibbed after death", 0, 1, tvx_PlayerModel::kGibbed}}) {
        SCOPED_TRACE(c.what);
        tvx_PlayerModel* m = model();
        m->state()->gibIndex = c.gib;
        m->state()->deathAct = c.death;
        tvx_PlayerModel* copy = arrived(m);
        ASSERT_NE(copy, nullptr);
        game->playClient(true);
        // Has to run while the game plays as a client. The mode is switched back at once so that
        // the next case builds its owner model as before.
        copy->createdFrom(nullptr);
        game->playClient(false);
        EXPECT_EQ(copy->stateFlags, c.flags);
        // The hit direction still reads as no hit, so arriving dead did not play out as a fresh
        // death.
        EXPECT_EQ(copy->hitDirection, tvx_PlayerModel::kNoHitYet);
    }
}

TEST_F(PlayerModels, TheMeanUpdateIntervalFollowsArrivalsAndStaysAtMostAQuarterSecond) {
    ASSERT_TRUE(ok);
    tvx_PlayerModel* m = model();
    const double tps = gameClock().ticksPerSecond;
    // Starts from the model's own last stamp and moves by chosen steps, so the intervals do not
    // depend on how fast the test runs.
    u_Time now = m->lastArrival;
    auto after = [&](double seconds) {
        now += u_Time(std::llround(seconds * tps));
        m->sampleUpdateInterval(now);
    };
    after(0.05);
    const double k = std::exp(-0.1);
    // The old mean of 0.1 s keeps a weight of exp(-0.1), about 0.905, and the new interval gets
    // the rest: 0.095 * 0.05 + 0.905 * 0.1 is about 0.0952 s.
    EXPECT_NEAR(m->meanInterval, (1 - k) * 0.05 + k * 0.1, 1e-6);
    EXPECT_EQ(m->expectedArrival, now + u_Time(std::llround(m->meanInterval * tps)));
    // A gap of half a minute would pull the mean far above the limit, so the result must be the
    // limit itself.
    after(30.0);
    EXPECT_DOUBLE_EQ(m->meanInterval, tvx_PlayerModel::kMaxMeanInterval);
    // An arrival stamped before the last one: nothing negative comes in.
    const double before = m->meanInterval;
    m->sampleUpdateInterval(now - u_Time(std::llround(0.2 * tps)));
    EXPECT_GE(m->meanInterval, 0.0);
    EXPECT_LE(m->meanInterval, before);
}

TEST_F(PlayerModels, TheShownPositionGoesTwoThirdsOfTheWayInAFrameOf72Milliseconds) {
    ASSERT_TRUE(ok);
    tvx_PlayerModel* m = model();
    tvx_PlayerModelVersion* v = m->state();
    // The model was created at another place, so the start is put at zero to make the expected
    // numbers plain.
    m->smoothedPosition.set(0, 0, 0);
    v->position.set(100, 0, -50);
    v->moveFlags = 0;
    m->smoothMotion(0.072f);
    // The share covered in a frame is 1 - exp(-t / 0.072), here 1 - 1/e = 0.63212: 100 gives
    // 63.212 and -50 gives -31.606. The velocity is the distance shown over the frame time, about
    // 878 per second.
    EXPECT_NEAR(m->smoothedPosition.x, 63.212f, 0.01f);
    EXPECT_NEAR(m->smoothedPosition.z, -31.606f, 0.01f);
    EXPECT_NEAR(m->smoothedVelocity.x, 63.212f / 0.072f, 0.2f);
    // Without the ground flag the frame time is added to the air time. The next step sets the
    // flag, which puts it back to zero.
    EXPECT_FLOAT_EQ(m->airTime, 0.072f);
    // A position that is no number is not followed.
    v->position.set(NAN, 0, 0);
    v->moveFlags = tvx_PlayerModelVersion::kOnGround;
    m->smoothMotion(0.072f);
    // Following the NaN even once would leave the shown position NaN for good, as each later step
    // builds on the last.
    EXPECT_NEAR(m->smoothedPosition.x, 63.212f, 0.01f);
    EXPECT_EQ(m->airTime, 0.0f);
    // The owner shows the look angle it was given; replicas smooth it.
    m->targetLookAngle = 1.0f;
    m->lookAngle = 0.0f;
    m->smoothLookAngle(0.1f);
    EXPECT_EQ(m->lookAngle, 1.0f);
}
