// What a player model wears and shows beyond its weapon: armour pieces on
// its joints, the looping sounds and effects of active power-ups, the look
// angle its look-track joints follow, and the first-person view's hiding.
#include <numbers>

#include "tvx/combat/types/armour_model_type.h"
#include "tvx/effects/effect_type.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/unit_float.h"
#include "tvx/models/model_scene.h"
#include "tvx/models/model_type.h"
#include "tvx/models/model_type_record.h"
#include "tvx/models/puppet_controller.h"
#include "tvx/models/track_controller.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_player_mod.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tvx_scene.h"
#include "vorn2/wire_object.h"

namespace {

// Null and unbound objects are skipped. The object is marked non-synchronized before the game
// receives it, because armour pieces and their trackers are built locally by each model from the
// player's version.
void giveToWorld(wire_Object* object) {
    if (!object || !object->isBound()) return;
    wire_Object_setNonSynchronized(object->object());
    if (qx_Game* game = qx_Game::getGame()) game->giveObject(u_RefPtr<wire_Object>(object));
}

}  // namespace

void tvx_PlayerModel::playSpawnSound() {
    if (tvx_PlayerModelType* type = playerType()) givePlaySound(type->spawn_sound.get());
}

// Only the switch into first person touches the collision proxy; switching back does not rebuild
// it here. The followers are synced against hideAttachments, which this flag does not change.
void tvx_PlayerModel::setFirstPerson(bool flag) {
    firstPerson = flag;
    syncFollowers();
    if (flag) removeCollisionProxy();
}

// Rebuilds the controller from the type's joint list. The old one is destroyed first so that two
// never turn the same joints. Without a type the method returns early and the existing controller
// stays.
void tvx_PlayerModel::createLookController() {
    tvx_PlayerModelType* type = playerType();
    if (!type) return;
    if (!lookController.isDead()) lookController->destroy();
    lookController = nullptr;
    auto* c = new qx_PuppetController(this, true);
    // Takes over the reference that came with new, so the controller stays alive through the calls
    // below and that reference is dropped when the method returns.
    auto hold = u_RefPtr<qx_PuppetController>::adopt(c);
    for (const tvx_LookTrackJoint& j : type->lookTrackJoints) {
        // Joints this model does not have are skipped, so the controller may end up with fewer
        // joints than the type lists, or with none.
        if (j.jointId <= 0 || !findJointById(j.jointId)) continue;
        PuppetCurve curve;
        for (const tvx_LookTrackJoint::Angles& a : j.angles) curve.emplace_back(a.first, a.second);
        c->addPuppetJoint(j.joint.c_str(), curve);
    }
    if (c->isBound()) wire_Object_setNonSynchronized(c->object());
    addController(c);
    // A model that is not in a world yet keeps the controller to itself; setWorld hands it to the
    // game later.
    if (getWorld())
        if (qx_Game* game = qx_Game::getGame()) game->giveObject(u_RefPtr<wire_Object>(c));
    lookController = c;
}

void tvx_PlayerModel::setWorld(wire_World* world) {
    qx_CharacterModel::setWorld(world);
    // Catches up a look controller that was created before the model had a world. Testing the
    // controller's own world keeps one that is already placed from being given twice.
    if (world && !lookController.isDead() && !lookController->getWorld())
        if (qx_Game* game = qx_Game::getGame()) game->giveObject(u_RefPtr<wire_Object>(lookController.get()));
}

void tvx_PlayerModel::setLookControllerAngle(float a) {
    if (!lookController.isDead()) lookController->input = a;
}

// Takes radians. A living model turns its joints at once, on the owner and on replicas alike,
// while a dead, gibbed or passed-out replica ignores the angle altogether.
void tvx_PlayerModel::setLookAngle(float a) {
    const bool alive = !(stateFlags & (kDead | kGibbed | kPassedOut));
    if (alive && !lookController.isDead()) {
        targetLookAngle = lookAngle = a;
        setLookControllerAngle(a);
    }
    // From here on only the owner continues: it records the angle even when the joints no longer
    // follow it, and writes it to the version.
    if (isRemote()) return;
    targetLookAngle = lookAngle = a;
    // The angle travels as a fraction of a full turn packed into eight bits: a quarter turn, pi /
    // 2, becomes 0.25 before packing.
    if (tvx_PlayerModelVersion* v = state())
        v->lookAngle = uint8_t(packunitfloat(float(double(a) / (2.0 * std::numbers::pi)), 8));
}

// ---- power-ups

void tvx_PlayerModel::destroyModEffects(int32_t index) {
    // An index out of range is ignored here, so startModEffects and stopModEffects can pass the
    // mod's index without checking it first.
    if (index < 0 || index >= kModSlots) return;
    for (auto& e : modEffects[index])
        if (!e.isDead()) e->destroy();
    modEffects[index].clear();
}

void tvx_PlayerModel::destroyAllModEffects() {
    for (int32_t i = 0; i < kModSlots; ++i) destroyModEffects(i);
}

// Works on replicas only. All power-ups share the one modLoopSound, while each mod index has its
// own list of effects.
void tvx_PlayerModel::startModEffects(tvx_PlayerMod* mod) {
    if (!mod || !isRemote()) return;
    qx_SoundRef* loop = mod->loopingSound.get();
    // A loop that already comes from this mod's sound keeps playing without a restart. Any other
    // loop is stopped, even when this mod has none of its own; updateModSounds may then start one
    // from the active mods.
    if (qx_SoundInstanceRef* playing = modLoopSound.get()) {
        qx_SoundRef** parent = qx_SoundInstance_getParent(playing);
        if (!parent || *parent != loop) {
            modLoopSound.stop();
            if (loop) modLoopSound.adopt(playSound(loop));
        }
    } else if (loop) {
        modLoopSound.adopt(playSound(loop));
    }
    updateModSounds();
    // Clears the slot first, so starting the same power-up twice does not stack its effects.
    destroyModEffects(mod->index);
    qx_ModelType* type = modelType();
    if (mod->index < 0 || mod->index >= kModSlots || !type) return;
    // Entries that are not living effect types, or that spawn nothing, are passed over, so the
    // slot holds only effects that were really made.
    for (const tvx_PlayerMod::Effect& e : mod->effects)
        if (auto* effect = dynamic_cast<qx_EffectType*>(e.type.get()); effect && !effect->isDead())
            if (qx_Effect* made = effect->spawnAtJoint(this, type->findJointId(e.joint.c_str()), false, nullptr, true))
                modEffects[mod->index].emplace_back(made);
}

// The shared loop stops whichever mod it came from, and updateModSounds then picks one from the
// mods still active. The ending mod's bit in activeMods must be clear by then, or its loop can be
// chosen again.
void tvx_PlayerModel::stopModEffects(tvx_PlayerMod* mod) {
    if (!mod || !isRemote()) return;
    modLoopSound.stop();
    updateModSounds();
    destroyModEffects(mod->index);
}

void tvx_PlayerModel::playModExpireSound(tvx_PlayerMod* mod) {
    if (mod && isRemote()) givePlaySound(mod->expireSound.get());
}

// Rebuilds the accessory sounds from the player's activeMods. The list is emptied before the
// checks, so a model without a live player or scene ends up with none.
void tvx_PlayerModel::updateModSounds() {
    accessorySounds.clear();
    tvx_Player* p = livePlayer();
    auto* scene = dynamic_cast<tvx_Scene*>(getScene());
    if (!p || !p->state() || !scene) return;
    const int32_t count = std::min(scene->playerModCount(), kModSlots);
    for (int32_t i = 0; i < count; ++i) {
        // Bit i stands for the scene's mod i: an activeMods of 5, binary 101, selects mods 0 and
        // 2.
        if (!(p->state()->activeMods & (1u << i))) continue;
        auto* mod = dynamic_cast<tvx_PlayerMod*>(scene->getPlayerMod(i));
        if (!mod) continue;
        if (mod->fireSound.get()) {
            accessorySounds.emplace_back();
            accessorySounds.back().makeFrom(mod->fireSound.get());
        }
        // The first active mod with a looping sound wins, in index order; later ones find the slot
        // taken.
        if (!modLoopSound.get() && mod->loopingSound.get()) modLoopSound.adopt(playSound(mod->loopingSound.get()));
    }
}

// ---- armour

qx_TrackingController* tvx_PlayerModel::armourTracker(int32_t slot) {
    // A slot uses one tracker kind at a time: updateArmour clears both arrays before it fills one
    // of them.
    if (slot < 0 || slot >= kArmourSlots) return nullptr;
    if (!armourTrackers[slot].isDead()) return armourTrackers[slot].get();
    if (!armourMultiTrackers[slot].isDead()) return armourMultiTrackers[slot].get();
    return nullptr;
}

// Compares the type worn in each slot, as the player's version gives it, with the type of the
// piece shown, and rebuilds only the slots that differ. A gibbed model is left as it is.
void tvx_PlayerModel::updateArmour() {
    tvx_Player* p = livePlayer();
    auto* scene = dynamic_cast<tvx_Scene*>(getScene());
    tvx_PlayerModelType* type = playerType();
    if (!p || !p->state() || !scene || !type || (stateFlags & kGibbed)) return;
    const tvx_PlayerVersion* pv = p->state();
    const uint8_t worn[kArmourSlots] = {pv->armour0, pv->armour1, pv->armour2, pv->armour3, pv->armour4, pv->armour5};
    for (int32_t i = 0; i < kArmourSlots; ++i) {
        // The value 255 means that nothing is worn in the slot.
        wire_Object* wanted = worn[i] == 255 ? nullptr : scene->getArmourType(worn[i]);
        qx_TrackingController* tracker = armourTracker(i);
        qx_Model* piece = tracker ? tracker->getModel() : nullptr;
        // A dead piece counts as absent, so it is rebuilt even when the worn type has not changed.
        if (piece && piece->isDead()) piece = nullptr;
        wire_Object* shown = piece ? piece->type() : nullptr;
        if (shown == wanted && (piece || !wanted)) continue;
        // The slot is emptied completely before anything new is made, so each early continue below
        // leaves it bare rather than half attached.
        if (piece) piece->destroy();
        if (tracker) tracker->destroy();
        armourTrackers[i] = nullptr;
        armourMultiTrackers[i] = nullptr;
        auto* armour = dynamic_cast<tvx_ArmourModelType*>(wanted);
        if (!armour) continue;
        u_RefPtr<qx_Model> made = scene->newModelAt(armour, getFrame());
        if (!made) continue;
        giveToWorld(made.get());
        uint32_t options = (armour->record().flags & ModelTypeRecord::kTrackMask) >> ModelTypeRecord::kTrackShift;
        // Such a piece gives up these two tracking options and becomes a follower instead, so that
        // hideAttachments decides whether it shows.
        if (armour->hideInFirstPerson) {
            options &= ~uint32_t(kTrackHidden | kTrackFirstPerson);
            addFollower(made.get());
        }
        const std::vector<tvx_PlayerModelType::JointPair>* pairs = type->findAllowedArmourEntry(armour);
        const size_t count = pairs ? pairs->size() : 0;
        // Each joint id is resolved on the model it belongs to, the piece or the player; an
        // unknown id falls back to "Root".
        auto nameOf = [](qx_Model* m, int32_t id) -> std::string {
            qx_Joint* j = m->findJointById(id);
            return j ? j->name().c_str() : "Root";
        };
        // With no pair the piece's "Root" tracks the player's "Root", with one pair the named
        // joints are used, and two or more need the multi-track controller below.
        if (count < 2) {
            const std::string from = count ? nameOf(made.get(), (*pairs)[0].armourJoint) : "Root";
            const std::string to = count ? nameOf(this, (*pairs)[0].playerJoint) : "Root";
            auto* t = new qx_TrackController(made.get(), from.c_str(), this, to.c_str(), nullptr, nullptr, options, true);
            auto hold = u_RefPtr<qx_TrackController>::adopt(t);
            giveToWorld(t);
            made->addController(t);
            // The slot keeps the tracker and not the piece; later code reaches the piece through
            // the tracker's getModel.
            armourTrackers[i] = t;
        } else {
            auto* t = new qx_MultiTrackController(made.get(), this, options, true);
            auto hold = u_RefPtr<qx_MultiTrackController>::adopt(t);
            for (const tvx_PlayerModelType::JointPair& pair : *pairs)
                t->addTrackPair(nameOf(made.get(), pair.armourJoint).c_str(), nameOf(this, pair.playerJoint).c_str());
            giveToWorld(t);
            made->addController(t);
            armourMultiTrackers[i] = t;
        }
    }
}
