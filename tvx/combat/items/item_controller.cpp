/*
 * Carries one item through its life: lying in the level, being touched or damaged, vanishing, and
 * coming back or being destroyed. setModel copies what the item gives from the model's type, then
 * builds a box bound; contacts with that bound lead to the game rules, which decide what a touch
 * does. updateMotion runs the timers on the local object, so damage only lights a fuse there and
 * the blast follows in a later step. A run-out expiry and a burnt fuse both end in onPickedUp,
 * which starts removal for a one-shot item and otherwise hides the model. The saved record, the
 * linked objects and the bound are restored at separate stages of loading.
 */
#include "tvx/combat/items/item_controller.h"

#include <algorithm>
#include <cmath>

#include "tvx/combat/tvx_explosion_type.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/saved_game.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/character_model_type.h"
#include "tvx/models/model.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/model_version.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/model_interaction.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_object.h"
#include "vorn2/wire_saved_game.h"

namespace {

// Gives null when there is no game yet or the game has no rules, so callers test the result before
// using it.
tvx_Rules* rules() {
    tvx_Game* game = tvx_Game::get();
    return game ? game->getRules() : nullptr;
}

// A flag takes one byte and any value but zero counts as true; on a failed read the output keeps
// its old value.
bool readFlag(const char** cursor, const char* end, bool& out) {
    uint8_t b = 0;
    if (!readU8(cursor, end, b)) return false;
    out = b != 0;
    return true;
}

// A saved name: at most the item's limit of characters.
bool readName(const char** cursor, const char* end, std::string& out) {
    // The length is peeked at through a copy of the cursor, because readVarintString has to read
    // that same length again from the original position.
    const char* at = *cursor;
    uint32_t length = 0;
    if (!readVarUint(&at, end, length) || length > tvx_ItemController::kMaxSavedName) return false;
    return readVarintString(cursor, end, out);
}

}  // namespace

// The base is told not to make a version, as the one built here must be of this class.
tvx_ItemController::tvx_ItemController(bool makeVersion) : qx_ModelController(false) {
    if (makeVersion && isBound()) finishConstruction(new tvx_ItemControllerVersion(this), false);
}

tvx_ItemController::tvx_ItemController(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_ModelController(cursor, end, fromSave, false) {
    // The record can only be read after the base's part and before the version's, as all three
    // come off the same cursor. A stream that fails at either point still gets a version, through
    // constructReceivedVersion without data.
    bool read = streamRead();
    if (read && fromSave && !readRecord(cursor, end)) {
        slog("^1tvx_ItemController: the saved record is damaged");
        read = false;
    }
    if (!makeVersion || !isBound()) return;
    if (!read) {
        constructReceivedVersion(this, nullptr);
        return;
    }
    finishConstruction(fromSave ? new tvx_ItemControllerVersion(this, cursor, end)
                                : new tvx_ItemControllerVersion(this, 0.0f, cursor, end),
                       fromSave);
}

// The starting values double as "none" marks: hit points of -1 mean the item can't be damaged,
// ammunition kind -1 gives nothing, a negative fuse is unlit, and a zero expiryTimer runs no
// countdown.
void tvx_ItemController::constructObject() {
    hitPoints = -1.0f;
    expireExplosion.reset();
    giveAmmoType = giveAmmoType2 = -1;
    giveAmmoCount = giveAmmoCount2 = 0;
    jointId = 0;
    reportMask = 0;
    available = true;
    respawnPending = respawns = oneShot = false;
    respawnTime = 10.0;
    respawnTimer = 0.0;
    fuse = -1.0;
    damageImmunity = 0.0;
    expiryTimer = 0.0;
    removeCountdown = 0;
    spawnHeight = 0.0f;
    qx_ModelController::constructObject();
}

void tvx_ItemController::destroy() {
    if (destroyed_) return;
    // Set before the base call, so that a second destroy from inside it returns at once;
    // updateMotion also tests this flag.
    destroyed_ = true;
    qx_ModelController::destroy();
}

void tvx_ItemController::finalize() {
    attacker.reset();
    expireExplosion.reset();
    qx_ModelController::finalize();
}

qx_ModelType* tvx_ItemController::liveType() {
    qx_Model* model = getModel();
    return model ? model->modelType() : nullptr;
}

bool tvx_ItemController::isBlocking() {
    qx_ModelType* type = liveType();
    return type && type->blocking;
}

// ---- the model and its bound

bool tvx_ItemController::setModel(qx_Model* model) {
    // A null model is a valid call that only detaches, so it succeeds without building a bound.
    if (!qx_ModelController::setModel(model)) return false;
    if (!model) return true;
    if (wire_Object_isLocal(object())) {
        qx_ModelType* type = model->modelType();
        auto* character = dynamic_cast<qx_CharacterModelType*>(type);
        if (type) {
            respawnTime = type->respawnTime;
            // A type time of zero leaves respawns as it was, so such an item stays hidden once
            // taken unless something else set the flag.
            if (respawnTime != 0.0) respawns = true;
        }
        if (qx_ModelVersion* mv = model->state(); mv && !(mv->state & qx_ModelVersion::kPickupDisplay))
            mv->setPickupMode(true);
        if (character) {
            hitPoints = character->hitPoints;
            auto* scene = dynamic_cast<tvx_Scene*>(character->scene());
            expireExplosion = u_WeakPtr<tvx_ExplosionType>(
                scene ? dynamic_cast<tvx_ExplosionType*>(scene->findExplosionType(character->expireExplosion.c_str()))
                      : nullptr);
        }
        // These are the item's own copies, which can be changed without touching the type.
        // dropWeapon lowers the ammunition counts after setModel, since earlier values would be
        // overwritten here.
        if (type) {
            giveWeapon = type->giveWeapon;
            giveArmour = type->giveArmour;
            giveAmmoType = type->giveAmmoType;
            giveAmmoCount = type->giveAmmoCount;
            giveAmmoType2 = type->giveAmmoType2;
            giveAmmoCount2 = type->giveAmmoCount2;
            giveMod = type->giveMod;
            healthCount = type->healthCount;
            healthMax = type->healthMax;
            staminaCount = type->staminaCount;
            staminaMax = type->staminaMax;
        }
        if (!type || !type->blocking) wire_Object_setNonSynchronized(object());
        if (model->state()) spawnHeight = model->state()->position.z;
    }
    buildBound();
    // The bound itself is tested rather than buildBound's result, because buildBound also returns
    // false when a bound is already in place.
    return bound() != nullptr;
}

bool tvx_ItemController::buildBound() {
    qx_Model* model = getModel();
    if (!model || bound()) return false;
    qx_ModelType* type = model->modelType();
    const int32_t* box = type ? type->record().box : ModelTypeRecord::kDefaultBox;  // max x, min x, ...
    // The type's box lists the maximum before the minimum for each axis, while the bound wants all
    // minimums first: 16, -16, 16, -16, 32, -24 becomes -16, -16, -24, 16, 16, 32.
    const float corners[6] = {float(box[1]), float(box[3]), float(box[5]), float(box[0]), float(box[2]), float(box[4])};
    const bool touched = wire_Object_isLocal(object()) && !isBlocking();
    // Only a local, non-blocking item gets the touch category. The report mask is passed by value
    // here, so it has to be set before setModel, as dropWeapon does.
    auto* made = new qx_ModelIsotheticBound(corners, 0, touched ? kTouchCategory : kSolidCategory, kInteractsWith,
                                            uint32_t(reportMask));
    // onTouch tells the item's side of a contact from the toucher's by this owner.
    made->setOwner(this, true);
    BoundTransform t;
    // The root joint supplies both rotation and position; a model without one supplies only its
    // position.
    if (ModelJoint* root = model->rootJoint()) {
        const TransformPair& world = root->world();
        const float* r = world.forward.rotation.m;
        t.setRotation(r);
        const float p[3] = {world.forward.position.x, world.forward.position.y, world.forward.position.z};
        t.setPosition(p);
    } else if (model->state()) {
        const vec3 at = model->state()->position;
        const float p[3] = {at.x, at.y, at.z};
        t.setPosition(p);
    }
    made->setTransform(&t, true, false);
    removeBound();
    // On failure the bound has not been taken over, so it is freed here.
    if (!setBound(made)) {
        delete made;
        return false;
    }
    return true;
}

void tvx_ItemController::onHiddenChanged(bool hidden) {
    if (!wire_Object_isLocal(object())) {
        if (hidden) {
            // The local player controllers that touched it lose its planes.
            std::vector<u_WeakPtr<tvx_PlayerController>> touching;
            // The touching controllers are gathered while the bound still exists, since its
            // interaction list can't be walked after removeBound. Weak pointers cover a controller
            // that goes away before its planes are rebuilt.
            if (qx_ModelBound* b = bound())
                for (qx_ModelInteraction* i = b->solid; i; i = i->nextIn(b))
                    if (auto* pc = dynamic_cast<tvx_PlayerController*>(i->other(b)->owner()); pc && pc->isLocal())
                        touching.emplace_back(pc);
            removeBound();
            for (u_WeakPtr<tvx_PlayerController>& pc : touching)
                if (!pc.isDead()) pc->rebuildContactPlanes();
        } else {
            buildBound();
        }
        return;
    }
    // Hiding removes the bound only from a blocking item. A non-blocking one keeps it, and onTouch
    // turns contacts away while available is false. Repeated calls do no harm, as buildBound stops
    // at an existing bound.
    if (!isBlocking() || !hidden)
        buildBound();
    else
        removeBound();
}

// ---- the step

void tvx_ItemController::updateMotion() {
    // The base step may end this object, so the weak pointer is tested before any member is read
    // again.
    u_WeakPtr<tvx_ItemController> hold(this);
    // Worked out before the base step, so nothing that step does to the step times can change this
    // interval.
    const double dt = double(int64_t(u_Time_diff(targetStepTime(), lastStepTime()))) * gameClock().secondsPerTick;
    qx_ModelController::updateMotion();
    if (hold.isDead() || destroyed_) return;
    if (attacker.isDead()) attacker.reset();
    if (!getModel() || !wire_Object_isLocal(object()) || dt == 0.0) return;
    // Once removal has begun the other timers stand still. The count goes from 2 to 1 in one step
    // and the object is destroyed in the next.
    if (removeCountdown != 0) {
        if (removeCountdown == 1)
            destroy();
        else
            --removeCountdown;
        return;
    }
    if (damageImmunity != 0.0) damageImmunity = std::max(0.0, damageImmunity - dt);
    if (respawnPending) {
        // If respawn finds no model state it leaves respawnPending set, and the timer, already at
        // or below zero, makes the next step try again.
        respawnTimer -= dt;
        if (respawnTimer <= 0.0) respawn();
    }
    if (expiryTimer != 0.0) {
        expiryTimer -= dt;
        if (expiryTimer <= 0.0) {
            // Zero switches the timer off, so the expiry fires once.
            expiryTimer = 0.0;
            onPickedUp();
        }
    }
    burnFuse(dt);
}

// Burns down a lit fuse and sets off the explosion when it reaches zero. With a fuse of 0.5 and
// steps of 0.25, the first step leaves 0.25 and the second fires; a fuse of 0 fires in the first
// step with time in it.
void tvx_ItemController::burnFuse(double dt) {
    qx_Model* model = getModel();
    if (!model || fuse < 0.0) return;
    fuse -= dt;
    if (fuse > 0.0) return;
    // Unlit again before the blast, so later steps don't repeat it.
    fuse = -1.0;
    if (attacker.isDead()) attacker.reset();
    if (!expireExplosion.isDead()) {
        JointPose frame;
        model->getTransform(frame.q, frame.position);
        auto* by = dynamic_cast<tvx_PlayerController*>(attacker.get());
        // The blast is credited to the player who last damaged the item, or to nobody if that
        // controller is gone.
        tvx_Player* player = by ? by->livePlayer() : nullptr;
        expireExplosion->explode(frame, player, 1.0f, 1.0f);
    }
    onPickedUp();
}

void tvx_ItemController::onPickedUp() {
    available = false;
    if (oneShot) {
        // Removal is left to updateMotion, so callers can still use the object when this returns.
        removeCountdown = 2;
        return;
    }
    qx_Model* model = getModel();
    if (!model || !model->state()) return;
    if (!(model->state()->state & qx_ModelVersion::kHidden)) model->state()->setHidden(true);
    if (respawns) setPaused(true);
}

void tvx_ItemController::respawn() {
    qx_Model* model = getModel();
    if (!model || !model->state()) return;
    if (model->state()->state & qx_ModelVersion::kHidden) model->state()->setHidden(false);
    available = true;
    respawnPending = false;
    auto* character = dynamic_cast<qx_CharacterModelType*>(model->modelType());
    // Damage taken before is undone; a type without hit points gets -1 and can't be damaged.
    hitPoints = character ? character->hitPoints : -1.0f;
}

// Turning this on starts the respawn countdown, and a repeated call doesn't restart it. Turning it
// off cancels the countdown but doesn't show the item.
void tvx_ItemController::setPaused(bool on) {
    if (!on) {
        respawnPending = false;
    } else if (!respawnPending) {
        respawnPending = true;
        respawnTimer = respawnTime;
    }
}

// ---- touches and damage

void tvx_ItemController::onTouch(qx_ModelInteraction* interaction) {
    if (!interaction || !wire_Object_isLocal(object()) || isBlocking() || !available || !getModel()) return;
    qx_ModelBound* first = interaction->a;
    qx_ModelBound* second = interaction->b;
    BoundOwner* owner = first ? first->owner() : nullptr;
    // The item may be on either side of the interaction, so if the first owner is this item the
    // second is the toucher.
    if (owner == this) owner = second ? second->owner() : nullptr;
    auto* toucher = dynamic_cast<tvx_PlayerController*>(owner);
    tvx_Player* player = toucher ? toucher->livePlayer() : nullptr;
    if (!player || toucher->isPlayerDead()) return;
    u_WeakPtr<tvx_ItemController> hold(this);
    if (tvx_Rules* r = rules()) r->onItemTouched(player, this);
}

// The rules hear of every record, even one with no damage. The attacker is stored before the
// immunity test and becomes null when the damage didn't come from a player controller.
void tvx_ItemController::takeDamage(const DamageRecord* damage) {
    if (!damage) return;
    if (tvx_Rules* r = rules()) r->onItemDamaged(this, damage);
    if (damage->amounts[0] == 0.0f) return;
    attacker = u_WeakPtr<wire_Object>(dynamic_cast<tvx_PlayerController*>(damage->attacker));
    qx_ModelController::takeDamage(damage);
    if (damageImmunity != 0.0 || hitPoints <= 0.0f || !available) return;
    auto* character = dynamic_cast<qx_CharacterModelType*>(liveType());
    // The type's adjustment scales the hit: 20 hit points, an amount of 50 and an adjustment of
    // 0.5 take off 25, leaving -5, which is set to 0 and lights the fuse.
    const float amount = (character ? character->getDamageAdjust(damage->typeMask) : 1.0f) * damage->amounts[0];
    if (amount == 0.0f) return;
    hitPoints -= amount;
    if (hitPoints > 0.0f) return;
    available = false;
    hitPoints = 0.0f;
    fuse = character ? character->explosionDelay : 0.0;
    if (tvx_Rules* r = rules()) r->onItemDestroyed(this);
}

// Ends the item as lethal damage would, but skips the immunity, hit point and availability tests
// and leaves the stored attacker alone.
void tvx_ItemController::kill(wire_Object*) {
    available = false;
    hitPoints = 0.0f;
    auto* character = dynamic_cast<qx_CharacterModelType*>(liveType());
    fuse = character ? character->explosionDelay : 0.0;
    if (tvx_Rules* r = rules()) r->onItemDestroyed(this);
}

bool tvx_ItemController::resolveMove(JointPose&, double) {
    qx_Model* model = getModel();
    if (!model || !model->state()) return true;
    qx_ModelVersion* mv = model->state();
    vec3 normal;
    // On a surface too steep to be a floor the item slides on with its velocity clipped. On a
    // floor, or with no contact normal, it stops for good and returns to the pickup display that
    // dropWeapon switched off.
    if (getContactNormal(normal) && normal.z < kFloorNormalZ) {
        clipMoveToContacts(mv->velocity);
    } else {
        mv->acceleration.setZero();
        mv->velocity.setZero();
        if (!(mv->state & qx_ModelVersion::kPickupDisplay)) mv->setPickupMode(true);
    }
    mv->resetMotion();
    return true;
}

// ---- saved games

int tvx_ItemController::_saveFixupCount() { return qx_ModelController::_saveFixupCount(); }

int tvx_ItemController::_saveSerializeLength() {
    // The fixed part is 52 bytes: 4 for hit points, 4 flags, 40 for five doubles and 4 for the
    // spawn height. A field added to _saveSerialize must be counted here too.
    int n = qx_ModelController::_saveSerializeLength() + 4 + varintStringSize(giveWeapon) +
            serializeLengthStringList(giveArmour) + varintStringSize(giveMod) + varintStringSize(jointName) + 4 +
            5 * 8 + 4;
    for (int32_t v : {giveAmmoType, giveAmmoCount, giveAmmoType2, giveAmmoCount2, healthCount, healthMax, staminaCount,
                      staminaMax, jointId, reportMask, removeCountdown})
        n += signedVarint32Size(v);
    return n;
}

// The field order must match readRecord exactly, as the record carries no tags. The attacker and
// the explosion are left to postSave.
bool tvx_ItemController::_saveSerialize(char** cursor, char*** fixups) {
    if (!qx_ModelController::_saveSerialize(cursor, fixups)) return false;
    writeFloat(cursor, hitPoints);
    writeVarintString(cursor, giveWeapon);
    serializeStringList(cursor, giveArmour);
    for (int32_t v : {giveAmmoType, giveAmmoCount, giveAmmoType2, giveAmmoCount2}) writeSignedVarint32(cursor, v);
    writeVarintString(cursor, giveMod);
    for (int32_t v : {healthCount, healthMax, staminaCount, staminaMax, jointId}) writeSignedVarint32(cursor, v);
    writeVarintString(cursor, jointName);
    writeSignedVarint32(cursor, reportMask);
    for (bool b : {available, respawnPending, respawns, oneShot}) writeU8(cursor, b ? 1 : 0);
    for (double d : {respawnTime, respawnTimer, fuse, damageImmunity, expiryTimer}) writeDouble(cursor, d);
    writeSignedVarint32(cursor, removeCountdown);
    writeFloat(cursor, spawnHeight);
    return true;
}

// Fields are filled as they are read, so a false result can leave some of them changed.
bool tvx_ItemController::readRecord(const char** cursor, const char* end) {
    if (!readFloat(cursor, end, hitPoints) || !readName(cursor, end, giveWeapon)) return false;
    {
        // Each armour name takes a byte at least: a count the record cannot
        // hold is refused before anything is kept.
        const char* at = *cursor;
        uint32_t count = 0;
        if (!readVarUint(&at, end, count) || count > uint32_t(end - at)) return false;
        *cursor = at;
        giveArmour.clear();
        for (uint32_t i = 0; i < count; ++i) {
            std::string name;
            if (!readName(cursor, end, name)) return false;
            giveArmour.push_back(std::move(name));
        }
    }
    for (int32_t* v : {&giveAmmoType, &giveAmmoCount, &giveAmmoType2, &giveAmmoCount2})
        if (!readSignedVarint32(cursor, end, *v)) return false;
    if (!readName(cursor, end, giveMod)) return false;
    for (int32_t* v : {&healthCount, &healthMax, &staminaCount, &staminaMax, &jointId})
        if (!readSignedVarint32(cursor, end, *v)) return false;
    if (!readName(cursor, end, jointName) || !readSignedVarint32(cursor, end, reportMask)) return false;
    for (bool* b : {&available, &respawnPending, &respawns, &oneShot})
        if (!readFlag(cursor, end, *b)) return false;
    for (double* d : {&respawnTime, &respawnTimer, &fuse, &damageImmunity, &expiryTimer})
        if (!readDouble(cursor, end, *d)) return false;
    if (!readSignedVarint32(cursor, end, removeCountdown) || !readFloat(cursor, end, spawnHeight)) return false;
    // The ammunition kinds index the ten ammunition words.
    for (int32_t kind : {giveAmmoType, giveAmmoType2})
        if (kind < -1 || kind > 9) return false;
    return true;
}

void tvx_ItemController::postSave(wire_SavedGame* saver) {
    qx_ModelController::postSave(saver);
    if (!saver) return;
    if (attacker.isDead()) attacker.reset();
    // postLoad reads the pointer and then the name, so this order is fixed. The explosion type is
    // saved by name and looked up again in the scene.
    wire_GameSaver(*saver).writePointer(attacker.get());
    const std::string name = expireExplosion.isDead() ? std::string() : expireExplosion->name;
    wire_GameSaver_writeString(saver->saved(), name.c_str());
}

bool tvx_ItemController::postLoad(wire_SavedGame* loader, int phase) {
    if (!qx_ModelController::postLoad(loader, phase)) return false;
    if (!loader) return true;
    // The bound once the model is in its scene again: not before every
    // object is in the world.
    if (phase == 3) {
        // Goes through onHiddenChanged so that a blocking item saved while hidden comes back
        // without a bound.
        if (qx_Model* model = getModel(); model && model->state())
            onHiddenChanged((model->state()->state & qx_ModelVersion::kHidden) != 0);
        return true;
    }
    if (phase != 1) return true;
    attacker = u_WeakPtr<wire_Object>(wire_GameLoader(*loader).readObjectPointer().get());
    expireExplosion.reset();
    char name[kMaxSavedName + 1] = {};
    wire_GameLoader_readString_pchar_int(loader->saved(), name, int(sizeof name));
    qx_Model* model = getModel();
    // The scene is reached through the model's type, so without a model in this phase the item
    // keeps no explosion.
    if (name[0] && model)
        if (auto* scene = dynamic_cast<tvx_Scene*>(model->modelType() ? model->modelType()->scene() : nullptr))
            expireExplosion = u_WeakPtr<tvx_ExplosionType>(dynamic_cast<tvx_ExplosionType*>(scene->findExplosionType(name)));
    return true;
}
