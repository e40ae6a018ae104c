// The player controller's replicated state and life cycle: reset values,
// scores and groups of changes, what a peer's update may and may not
// change, clones, the saved records of the version and of the object.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tvx/framework/tests/object_records.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/framework/world_binding.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/rules/tvx_object_factory.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

namespace {

// Owns the engine world a test's controllers live in. Each test declares it first, so it is torn
// down last, after the reference pointers declared below it have let go of their controllers and
// versions.
struct World {
    World() : world(new wire_World) {
        u_Refcount_ref(world->engine);
        // A constructor cannot use ASSERT, so the result is kept here and each test checks it
        // before it makes a controller.
        ok = wire_World_construct(world->world());
    }
    ~World() {
        // The order matters: dead objects and pending additions and removals are dealt with while
        // the world still works, then it is destroyed. The reference taken in the constructor goes
        // last, because the calls before it still use the world.
        wire_World_delDeadObjects(world->world());
        wire_World_commitAddDel(world->world());
        wire_World_destroy(world->world());
        u_Refcount_deref(world->engine);
    }
    wire_World* world;
    bool ok = false;
};

using Version = tvx_PlayerControllerVersion;

// adopt takes over the reference that the new object starts with, so no second one is counted.
// Letting go of the pointer is not the same as ending the controller; the tests call destroy() for
// that.
u_RefPtr<tvx_PlayerController> newController(const std::string& name = "Ann") {
    return u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController(name, true));
}

// A copy of the live state as it is now. Two snapshots of one controller start out equal and can
// then be changed apart, which is how the tests play the version a peer has and the version it
// should get.
u_RefPtr<Version> snapshot(tvx_PlayerController* c) {
    return u_RefPtr<Version>::adopt(static_cast<Version*>(c->state()->clone()));
}

// The update `sent` would send to bring a peer to `now`, for `groups`: the
// group mask the world writes, then the version's part.
std::vector<char> update(Version* sent, Version* now, unsigned groups) {
    // The buffer is exactly as long as serializeLength says, without any slack. The check after
    // writing that the cursor stands at its end therefore proves that the computed length and the
    // bytes written agree, group mask included.
    std::vector<char> b(size_t(sent->serializeLength(now, groups)));
    // One slot more than counted, so that data() points at a real element even when the update has
    // no fixups.
    std::vector<char*> slots(size_t(sent->fixupCount(now, groups)) + 1);
    char* c = b.data();
    char** f = slots.data();
    // The mask must come first, as the reader learns from it which groups follow. Groups already
    // marked in `sent` are joined to the requested ones.
    writeVarUint(&c, sent->groupMask() | groups);
    EXPECT_TRUE(sent->_serializeVersion(now, &c, &f, nullptr, groups));
    EXPECT_EQ(c, b.data() + b.size());
    return b;
}

// `mask` picks the groups that may change the version; by default that is all of them. A group in
// the bytes but not in the mask still has to be read past. The result is false when the update
// does not read.
bool applyUpdate(Version* v, const std::vector<char>& b, unsigned mask = ~0u) {
    const char* at = b.data();
    return v->unserialize(0, &at, b.data() + b.size(), mask);
}

// Appends the values in argument order, each as a double, so that flags, enums, bytes and floats
// can share one list.
template <class... T>
void put(std::vector<double>& out, T... v) {
    (out.push_back(double(v)), ...);
}

// Every saved value of the controller and its version but the ages.
std::vector<double> valuesOf(tvx_PlayerController& o) {
    // The order is fixed, so two controllers are compared with a plain == on their lists. A new
    // saved field has to be added here too, or the record test cannot notice its loss. The names
    // and the entries of the queue are not in the list, only the queue's size; the record test
    // checks those apart.
    std::vector<double> out;
    put(out, o.aimAccuracy, o.impulseReplaces, o.simulateRemoteMoves, o.reposing, o.gravity,
                               o.jumpSpeed, o.walkSpeed, o.runSpeed, o.onGround, o.flying, o.airborne,
                               o.wasOnGround, double(o.climbing), double(o.climbAbility), double(o.boundShape),
                               o.jumpTimer, o.viewRotation.x, o.viewRotation.y, o.viewRotation.z, o.viewRotation.w,
                               o.requestedFireCount[0], o.requestedFireCount[1], o.fireTime[0], o.fireTime[1],
                               o.triggerTime[0], o.triggerTime[1], o.aiFire[0], o.aiFire[1], o.forcedCrouch,
                               o.autoSwitchDone, o.reloadRequested[0], o.reloadRequested[1], o.chargeUpTime[0],
                               o.chargeUpTime[1], o.detonationTimer, double(o.lastFireMode), o.switchTimer,
                               o.reloadTimer, o.chargeTime[0], o.chargeTime[1], o.frameTime, o.passedOutTime,
                               double(o.movementMode), o.sideSlope, o.lastMoveStamp, double(o.currentWeaponSlot),
                               o.zoomKeyWasDown, double(o.zoomState), o.desiredYaw, o.desiredPitch);
    for (const vec3* v : {&o.velocity, &o.pendingImpulse, &o.velocityBeforeClipping, &o.acceleration, &o.fallAnchor,
                          &o.fallDisplacement})
        out.insert(out.end(), {v->x, v->y, v->z});
    // Lists of differing length give results of differing length, so a lost or doubled entry fails
    // the comparison as well.
    for (const vec3& p : o.orderPositions) out.insert(out.end(), {p.x, p.y, p.z});
    for (const vec3& p : o.boundPoints) out.insert(out.end(), {p.x, p.y, p.z});
    // One index runs through three lists, which is only valid while they are equally long, as
    // addMoveTarget keeps them.
    for (size_t i = 0; i < o.orderFlags.size(); ++i) put(out, o.orderStepTimes[i], o.orderSpeeds[i], o.orderFlags[i]);
    const Version& v = *o.state();
    out.insert(out.end(), {double(v.fireCount0), double(v.fireCount1), double(v.triggerCount0),
                           double(v.triggerCount1), double(v.fireHeld0), double(v.fireHeld1), double(v.jumpCount),
                           double(v.reloadCount0), double(v.reloadCount1), double(v.movementState),
                           double(v.emptyClickCount0), double(v.emptyClickCount1), double(v.preFireCount0),
                           double(v.preFireCount1), double(v.suicideCount), double(v.weaponSlot),
                           double(v.reserved), double(v.ready), double(v.rulesValue), double(v.useCount),
                           double(v.queue.size())});
    return out;
}

}  // namespace

TEST(PlayerController, AFreshControllerHoldsItsResetValues) {
    World w;
    ASSERT_TRUE(w.ok);
    auto c = newController();
    Version* v = c->state();
    ASSERT_NE(v, nullptr);
    // Read as unsigned, a byte holding -1 is 255. For weaponSlot that is the value for no slot,
    // since 0 is a slot that can be chosen.
    EXPECT_EQ(uint8_t(v->weaponSlot), 255);
    EXPECT_EQ(uint8_t(v->ready), 255);
    EXPECT_EQ(v->useCount, 0);
    EXPECT_EQ(v->modelTypeName, "player");
    EXPECT_EQ(v->playerName, "Ann");
    EXPECT_TRUE(v->queue.isIdle());
    EXPECT_TRUE(c->isInputIdle());
    EXPECT_EQ(c->jumpSpeed, 300.0f);
    EXPECT_EQ(c->walkSpeed, 100.0f);
    EXPECT_EQ(c->airborne, 1);
    EXPECT_EQ(c->jumpTimer, 0.25f);
    EXPECT_EQ(c->triggerTime[1], -1.0f);
    EXPECT_EQ(c->currentWeaponSlot, -1);
    EXPECT_EQ(c->diffNew(), 300.0);
    EXPECT_EQ(c->getTypeId(), 0x49);
    EXPECT_TRUE(c->isKindOf("PlayerController"));
    EXPECT_TRUE(c->isKindOf("ModelController"));
    c->destroy();
}

// The table pairs a change of one field with whether the controller still counts as idle. Weapon
// slot 0 is not idle, because the reset value is -1 and not 0, and a pre-fire count of -1 shows
// that any value other than the reset one counts, not just positive ones.
TEST(PlayerController, InputIdleLooksAtTheActionBytesAlone) {
    World w;
    ASSERT_TRUE(w.ok);
    const struct {
        const char* what;
        std::function<void(Version&)> change;
        bool idle;
    } cases[] = {
        {"movement state", [](Version& v) { v.movementState = 8; }, true},
        {"suicide count", [](Version& v) { v.suicideCount = 1; }, true},
        {"rules value", [](Version& v) { v.rulesValue = 9; }, true},
        {"use byte", [](Version& v) { v.useCount = 1; }, false},
        {"weapon slot 0", [](Version& v) { v.weaponSlot = 0; }, false},
        {"fire count", [](Version& v) { v.fireCount1 = 1; }, false},
        {"pre-fire count", [](Version& v) { v.preFireCount0 = -1; }, false},
    };
    for (const auto& k : cases) {
        // A new controller for each case, so that no change carries over into the next.
        auto c = newController();
        k.change(*c->state());
        EXPECT_EQ(c->isInputIdle(), k.idle) << k.what;
        c->resetForRespawn();
        // Checked on its own, since isInputIdle() does not look at the movement state and would
        // not notice if the respawn left it at 8.
        EXPECT_EQ(c->state()->movementState, 0) << k.what;
        EXPECT_TRUE(c->isInputIdle()) << k.what;
        c->destroy();
    }
}

// diff() does two things at once: it returns how far the two versions are apart and marks in the
// older one the groups that have to be sent. A changed name scores 1 however small the change,
// even in case alone. Numbers score their plain distance: slot -1 to 3 gives 4, and a counter
// going from 255 to 0 gives 255, not the single step of a wrap. A move by 4 units scores 4.
TEST(PlayerController, ChangesScoreByTheirMeasureAndSendTheirGroupAlone) {
    World w;
    ASSERT_TRUE(w.ok);
    const struct {
        const char* what;
        std::function<void(Version&)> change;
        double weight;
        unsigned mask;
    } cases[] = {
        {"model type name", [](Version& v) { v.modelTypeName = "Player"; }, 1.0, 1u << 22},
        {"player name", [](Version& v) { v.playerName = "Bo"; }, 1.0, 1u << 19},
        {"shot counter wraps", [](Version& v) { v.fireCount0 = 0; }, 255.0, 1u << 1},
        {"signed slot", [](Version& v) { v.weaponSlot = 3; }, 4.0, 1u << 16},
        {"position", [](Version& v) { v.queue.record(vec3{0, 4, 0}, 0); v.queue.stamp = 0; },
         4.0, 1u << 0},
    };
    auto c = newController();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        auto sent = snapshot(c.get());
        // Both sides start at 255, so the counter adds nothing in the other cases and can wrap to
        // 0 in its own.
        sent->fireCount0 = 255;
        auto now = snapshot(c.get());
        now->fireCount0 = 255;
        // Equal stamps keep time out of the score, so that only the tested change is measured. The
        // position case sets its stamp back after recording for the same reason.
        sent->queue.stamp = now->queue.stamp = 0;
        EXPECT_EQ(sent->diff(now.get()), 0.0);
        // Cleared after the first diff, so that the bits checked below come from the second one
        // alone.
        sent->setGroupMask(0);
        k.change(*now);
        EXPECT_NEAR(sent->diff(now.get()), k.weight, 1e-9);
        // Compared for equality, not for one set bit: a change that marked a further group would
        // send more than it needs.
        EXPECT_EQ(sent->groupMask(), k.mask);
    }
    c->destroy();
}

// Goes the whole way from one controller's state through bytes into another's. A bad value in a
// field need not fail the update: the reserved value and slot 12 are not taken while the use byte
// beside them is. An overlong model type name does fail it.
TEST(PlayerController, APeersUpdateGoesThroughTheChecksOfEachField) {
    World w;
    ASSERT_TRUE(w.ok);
    auto owner = newController();
    auto peer = newController();
    auto sent = snapshot(owner.get());
    auto now = snapshot(owner.get());
    now->reserved = 42;
    // The hex escape ends before the `i`, which is no hex digit. Both control characters, \x01 and
    // the tab, are dropped before the name is cut to 32 bytes; cutting first would leave only 30
    // of them.
    now->playerName = std::string("Ev\x01il\tname that goes on and on past thirty-two bytes");
    now->weaponSlot = 12;
    now->useCount = 3;
    const std::vector<char> b = update(sent.get(), now.get(), (1u << 16) | (1u << 17) | (1u << 19) | (1u << 21));
    Version* v = peer->state();
    ASSERT_TRUE(applyUpdate(v, b));
    EXPECT_EQ(v->reserved, 0);
    EXPECT_EQ(v->playerName, "Evilname that goes on and on pas");
    // Slot 12 is one past the highest that is taken, so the version ends with no slot, yet the
    // update as a whole succeeds.
    EXPECT_EQ(v->weaponSlot, -1);
    EXPECT_EQ(v->useCount, 3);
    // A slot the player can have is taken.
    now->weaponSlot = 11;
    ASSERT_TRUE(applyUpdate(v, update(sent.get(), now.get(), 1u << 16)));
    EXPECT_EQ(v->weaponSlot, 11);
    // A model type name over 64 bytes does not read.
    now->modelTypeName.assign(65, 'm');
    // 65 bytes is one over the limit. Here the whole update is refused, and the name the peer had
    // stays.
    EXPECT_FALSE(applyUpdate(v, update(sent.get(), now.get(), 1u << 22)));
    EXPECT_EQ(v->modelTypeName, "player");
    owner->destroy();
    peer->destroy();
}

// The update carries the queue and, after it, the jump count. With the queue masked out its bytes
// must still be stepped over to the last one, or the jump count would be read from the wrong place
// and not come out as 7.
TEST(PlayerController, AQueueOutsideTheApplyMaskIsSkippedExactly) {
    World w;
    ASSERT_TRUE(w.ok);
    auto owner = newController();
    auto peer = newController();
    auto sent = snapshot(owner.get());
    auto now = snapshot(owner.get());
    now->queue.record(vec3{0, 0, 0}, 3);
    now->queue.record(vec3{16, 8, 1}, 0);
    now->jumpCount = 7;
    const std::vector<char> b = update(sent.get(), now.get(), 1u | (1u << 7));
    Version* v = peer->state();
    ASSERT_TRUE(applyUpdate(v, b, ~1u));
    EXPECT_TRUE(v->queue.isIdle());
    EXPECT_EQ(v->jumpCount, 7);
    // The same bytes without the mask: now both queue entries arrive, which shows that they were
    // in the update all along.
    ASSERT_TRUE(applyUpdate(v, b));
    EXPECT_EQ(v->queue.size(), 2);
    EXPECT_EQ(v->queue.newest().vector, (vec3{16, 8, 1}));
    owner->destroy();
    peer->destroy();
}

TEST(PlayerController, AClonesQueueIsFresh) {
    World w;
    ASSERT_TRUE(w.ok);
    auto c = newController();
    // Turned off in the source, so the flag found in the copy must have been set by the cloning
    // and not copied with the entries.
    c->state()->queue.fresh = false;
    c->state()->queue.record(vec3{1, 2, 3}, 0);
    auto copy = snapshot(c.get());
    EXPECT_TRUE(copy->queue.fresh);
    EXPECT_EQ(copy->queue.newest().vector, (vec3{1, 2, 3}));
    c->destroy();
}

TEST(PlayerController, MoveTargetsAreFourListsInStep) {
    World w;
    ASSERT_TRUE(w.ok);
    auto c = newController();
    // The arguments are position, step time, flags and speed. Each goes to its own list, and one
    // target is the same index in all four.
    c->addMoveTarget(vec3{1, 2, 3}, 0.5, tvx_PlayerController::kOrderJump, 200.0f);
    c->addMoveTarget(vec3{4, 5, 6}, 0.25, 0, 100.0f);
    EXPECT_EQ(c->orderPositions.size(), 2u);
    EXPECT_EQ(c->orderStepTimes.size(), 2u);
    EXPECT_EQ(c->orderSpeeds.size(), 2u);
    EXPECT_EQ(c->orderFlags.size(), 2u);
    c->clearMoveTargets();
    EXPECT_TRUE(c->orderPositions.empty() && c->orderStepTimes.empty() && c->orderSpeeds.empty() &&
                c->orderFlags.empty());
    c->destroy();
}

TEST(PlayerController, ADestroyedPlayerIsNotDeadButLetGo) {
    World w;
    ASSERT_TRUE(w.ok);
    auto c = newController();
    auto p = u_RefPtr<tvx_Player>::adopt(new tvx_Player(c.get(), true));
    c->setPlayer(p.get());
    // Set by hand, so that the test needs no damage to get a dead player.
    p->state()->flags = tvx_Player::kFlaggedDead;
    EXPECT_TRUE(c->isPlayerDead());
    p->destroy();
    // p still holds the object, so it is destroy() that cuts the link, not the freeing of memory.
    // Without a player the answer is false, although the dead flag was set a moment ago.
    EXPECT_FALSE(c->isPlayerDead());
    EXPECT_EQ(c->player.get(), nullptr);
    c->destroy();
}

// Fields get mostly running numbers, so that one left out of the record, or two read back in the
// wrong order, show up when the lists of values are compared.
TEST(PlayerController, TheSavedRecordsComeBackWithEveryField) {
    World w;
    ASSERT_TRUE(w.ok);
    auto c = newController("Cy");
    tvx_PlayerController& o = *c;
    o.aimAccuracy = 0.5f;
    o.velocity = vec3{1, 2, 3};
    o.pendingImpulse = vec3{4, 5, 6};
    o.velocityBeforeClipping = vec3{7, 8, 9};
    o.acceleration = vec3{10, 11, 12};
    o.addMoveTarget(vec3{13, 14, 15}, 16.0, 17, 18.0f);
    o.impulseReplaces = 19;
    o.simulateRemoteMoves = 20;
    o.reposing = 21;
    o.gravity = 22;
    o.jumpSpeed = 23;
    o.walkSpeed = 24;
    o.runSpeed = 25;
    o.onGround = 26;
    o.flying = 27;
    o.airborne = 28;
    o.wasOnGround = 29;
    o.climbing = 30;
    o.climbAbility = 31;
    o.boundShape = 2;
    o.jumpTimer = 33;
    o.viewRotation = Quaternion{0.1f, 0.2f, 0.3f, 0.4f};
    o.requestedFireCount[0] = 34;
    o.requestedFireCount[1] = 35;
    o.fireTime[0] = 36;
    o.fireTime[1] = 37;
    o.triggerTime[0] = 38;
    o.triggerTime[1] = 39;
    o.aiFire[0] = 40;
    o.aiFire[1] = 41;
    o.forcedCrouch = 42;
    o.autoSwitchDone = 43;
    o.reloadRequested[0] = 44;
    o.reloadRequested[1] = 45;
    o.chargeUpTime[0] = 46;
    o.chargeUpTime[1] = 47;
    o.detonationTimer = 48;
    o.lastFireMode = 49;
    o.switchTimer = 50;
    o.reloadTimer = 51;
    o.chargeTime[0] = 52;
    o.chargeTime[1] = 53;
    o.frameTime = 54;
    o.passedOutTime = 55;
    o.movementMode = 5;
    o.sideSlope = 56;
    o.fallAnchor = vec3{57, 58, 59};
    o.fallDisplacement = vec3{60, 61, 62};
    o.boundPoints = {vec3{63, 64, 65}, vec3{66, 67, 68}};
    o.lastMoveStamp = 69;
    o.currentWeaponSlot = 7;
    o.zoomKeyWasDown = 1;
    o.zoomState = 70;
    o.desiredYaw = 71;
    o.desiredPitch = 72;
    Version& v = *o.state();
    v.queue.record(vec3{0, 0, 0}, 3);
    v.queue.record(vec3{73, 74, 75}, 0);
    // The fields differ in signedness, so they are reached as raw bytes. The fifteen get 80 to 94,
    // which stays below 128 and so reads the same signed or unsigned.
    uint8_t* bytes[] = {&v.fireCount0, reinterpret_cast<uint8_t*>(&v.fireCount1),
                        reinterpret_cast<uint8_t*>(&v.triggerCount0), reinterpret_cast<uint8_t*>(&v.triggerCount1),
                        reinterpret_cast<uint8_t*>(&v.fireHeld0), reinterpret_cast<uint8_t*>(&v.fireHeld1),
                        &v.jumpCount, &v.reloadCount0, &v.reloadCount1,
                        reinterpret_cast<uint8_t*>(&v.movementState), &v.emptyClickCount0, &v.emptyClickCount1,
                        reinterpret_cast<uint8_t*>(&v.preFireCount0), reinterpret_cast<uint8_t*>(&v.preFireCount1),
                        reinterpret_cast<uint8_t*>(&v.suicideCount)};
    for (size_t i = 0; i < std::size(bytes); ++i) *bytes[i] = uint8_t(80 + i);
    v.weaponSlot = 9;
    v.reserved = 96;
    v.ready = 1;
    v.rulesValue = 97;
    v.useCount = 98;
    v.modelTypeName = "heavy";

    const ObjectRecord r = recordOf(c.get(), true);
    ASSERT_TRUE(r.whole);
    ASSERT_TRUE(r.slotsFilled);
    tvx_ObjectFactory factory;
    auto back = remake(factory, tvx_PlayerController::kClassId, r, true);
    // The factory is given only a class id, so the cast checks that it made a controller at all.
    auto* b = dynamic_cast<tvx_PlayerController*>(back.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(valuesOf(*b), valuesOf(o));
    // Guards the comparison above: two lists of reset values would be equal too, and would say
    // nothing about the record.
    EXPECT_NE(valuesOf(*b), valuesOf(*newController()));
    // From here on come the parts that valuesOf leaves out, the names and the newest queue entry,
    // and a few fields once more by value.
    EXPECT_EQ(b->state()->playerName, "Cy");
    EXPECT_EQ(b->state()->modelTypeName, "heavy");
    EXPECT_EQ(b->state()->queue.newest().vector, (vec3{73, 74, 75}));
    EXPECT_EQ(b->orderFlags, std::vector<int32_t>{17});
    EXPECT_EQ(b->desiredPitch, 72.0f);
    // Cut anywhere, neither record makes a controller.
    for (size_t n = 0; n < r.bytes.size(); n += 7)
        EXPECT_EQ(remake(factory, tvx_PlayerController::kClassId, r, n, true).get(), nullptr) << n;
    b->destroy();
    c->destroy();
}

TEST(PlayerController, ThePlayerItsPrivateHalfAndTheControllerLinkAndLetGo) {
    World w;
    ASSERT_TRUE(w.ok);
    auto c = newController("Dee");
    auto p = u_RefPtr<tvx_Player>::adopt(new tvx_Player(c.get(), true));
    // Constructing the player with a controller is enough to link them: no setPlayer is called,
    // yet the name, the private half and the pointers both ways are there.
    EXPECT_EQ(p->state()->name, "Dee");
    EXPECT_EQ(c->player.get(), p.get());
    ASSERT_NE(p->privatePlayer.get(), nullptr);
    EXPECT_EQ(c->privatePlayer.get(), p->privatePlayer.get());
    // A weak pointer, because a counted one would itself keep the private half alive and hide
    // whether the player let go of it.
    u_WeakPtr<tvx_PrivatePlayer> half(p->privatePlayer.get());
    // The player goes with its local controller and private half, and
    // none of the three holds another any longer.
    p->destroy();
    EXPECT_TRUE(half.isDead());
    EXPECT_EQ(c->player.get(), nullptr);
    EXPECT_EQ(c->privatePlayer.get(), nullptr);
    EXPECT_EQ(p->controller.get(), nullptr);
    EXPECT_EQ(p->privatePlayer.get(), nullptr);
    c->destroy();
}
