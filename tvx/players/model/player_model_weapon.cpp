// The weapon in the player model's hand: the weapon model of the shown
// slot on its hand joint, the switch through the holster animation on a
// replica, the weapon's times the controller asks for, and the fire modes'
// presentation on replicas (fire, empty clicks, pre-fire, reloads and the
// trigger phases with their looping sounds and effects).
#include <algorithm>

#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/effects/effect_type.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/models/anim_controller.h"
#include "tvx/models/animation.h"
#include "tvx/models/controller_scene.h"
#include "tvx/models/model_controller.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/model_scene.h"
#include "tvx/models/model_type.h"
#include "tvx/models/model_type_record.h"
#include "tvx/models/track_controller.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/scene/model_bound.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_object.h"

namespace {

// The collision category of the weapon an owner holds.
constexpr uint32_t kWeaponBoundCategory = 0x40;

// Without a game there are no settings to ask, and the answer is false.
bool verbose() {
    tvx_Game* game = tvx_Game::get();
    return game && game->settings().verbose;
}

// The track options sit inside the type's flags word: the mask picks out their bits and the shift
// brings them down to bit 0. A null type has none.
uint32_t trackOptionsOf(qx_ModelType* type) {
    return type ? (type->record().flags & ModelTypeRecord::kTrackMask) >> ModelTypeRecord::kTrackShift : 0u;
}

// Null when there is no type. The callers take a null result as a missing animation and fall back
// to a fixed time.
const Animation* animationOf(tvx_PlayerModelType* type, const std::string& name) {
    return type ? type->animations().get(type->animations().find(name.c_str(), true)) : nullptr;
}

// Where the animation's first key lies: its tracks may start late.
double startTime(const Animation* a) {
    // The length serves as the mark for no key found. With a length of 1.2 and tracks starting at
    // 0.5 and 0.3 the result is 0.3; with no keys at all start stays 1.2 and the result is 0.
    // Taking the front key of a track relies on its keys being in time order.
    double start = a->length;
    for (const auto& t : a->tracks)
        if (t && !t->keys.empty()) start = std::min(start, t->keys.front().time);
    return start < a->length ? start : 0.0;
}

// A type whose model folder loaded has meshes, whether or not this peer
// draws them: a server builds its weapon models for their collision too.
bool hasMeshes(qx_ModelType* type) { return type && type->hasJoints(); }

// Both low bits must be set: 3 and 7 count as pressed, 1 and 2 do not. phaseTransition treats a
// low pair of 2 as a case of its own.
bool pressed(int8_t flags) { return (flags & 3) == 3; }

// Hands a locally made object to the game. Null and unbound objects are passed over, so callers
// need not test first.
void giveToWorld(wire_Object* object) {
    if (!object || !object->isBound()) return;
    // Marked before the game receives it, so that the game does not get it as a synchronized
    // object.
    wire_Object_setNonSynchronized(object->object());
    if (qx_Game* game = qx_Game::getGame()) game->giveObject(u_RefPtr<wire_Object>(object));
}

}  // namespace

// ---- times

tvx_WeaponModelType* tvx_PlayerModel::weaponTypeOf(int32_t slot) {
    // A negative slot means no weapon and gives null, as does a missing player type. The callers
    // here test the result instead of the slot.
    tvx_PlayerModelType* type = playerType();
    return type && slot >= 0 ? type->getWeaponType(slot) : nullptr;
}

tvx_WeaponModelType* tvx_PlayerModel::shownWeaponType() { return weaponTypeOf(shownWeaponSlot); }

// The first source that applies decides: no such mode gives 0, a weapon_reload_time of 0 or more
// is taken as milliseconds (1500 gives 1.5), then the length of the reload animation, then 1
// second. A set time of 0 is therefore an instant reload, and a negative one means the animation
// decides.
float tvx_PlayerModel::getReloadTime(int32_t slot, int32_t mode) {
    tvx_WeaponModelType* w = weaponTypeOf(slot);
    tvx_fireMode* m = w ? w->getFireMode(mode) : nullptr;
    if (!m) return 0.0f;
    if (m->weapon_reload_time >= 0) return float(m->weapon_reload_time) * 0.001f;
    if (const Animation* a = animationOf(playerType(), m->getUpperBodyReloadAnimName())) return float(a->length);
    if (verbose()) slog("Reload anim not found can't calc reload time");
    return 1.0f;
}

// Chooses its source as getReloadTime does, but the time before the animation's first key does not
// count: a length of 1.2 whose first key lies at 0.3 gives 0.9 seconds. Without an animation it is
// a quarter of a second.
float tvx_PlayerModel::getHolsterTime(int32_t slot) {
    tvx_WeaponModelType* w = weaponTypeOf(slot);
    if (!w) return 0.0f;
    if (w->holster_time >= 0) return float(w->holster_time) * 0.001f;
    if (const Animation* a = animationOf(playerType(), w->getHolsterAnimName())) return float(a->length - startTime(a));
    if (verbose()) slog("Holster anim not found can't calc holster time");
    return 0.25f;
}

// Unlike getHolsterTime it takes the whole length of the animation, including a late start.
float tvx_PlayerModel::getUnholsterTime(int32_t slot) {
    tvx_WeaponModelType* w = weaponTypeOf(slot);
    if (!w) return 0.0f;
    if (w->unholster_time >= 0) return float(w->unholster_time) * 0.001f;
    if (const Animation* a = animationOf(playerType(), w->getUnholsterAnimName())) return float(a->length);
    if (verbose()) slog("Unholster anim not found can't calc unholster time");
    return 0.25f;
}

// ---- presenting the weapon

void tvx_PlayerModel::removeWeaponModel() {
    // Each reference is tested before use, because the objects may have died on their own. The
    // method can therefore run on a half-built weapon, as presentWeapon and buildWeaponBound need,
    // or when there is none.
    if (!weaponController.isDead()) weaponController->destroy();
    weaponController = nullptr;
    if (!weaponModel.isDead()) weaponModel->destroy();
    weaponModel = nullptr;
    // These are plain pointers to joints of the weapon model, so they have to be dropped together
    // with it.
    launchJoint[0] = launchJoint[1] = nullptr;
    if (!weaponTrackController.isDead()) weaponTrackController->destroy();
    weaponTrackController = nullptr;
}

// Lets go of the sounds that belong to the shown weapon, for both modes. The accessory, voice and
// stamina sounds are not touched.
void tvx_PlayerModel::releaseModeSounds() {
    for (int32_t m = 0; m < 2; ++m) releaseFireModeSounds(m);
    for (tvx_HeldSound* s : {&selectSound, &holsterSoundInstance, &unholsterSoundInstance}) s->release();
    for (int32_t m = 0; m < 2; ++m) releasePhaseSounds(m);
}

void tvx_PlayerModel::releaseFireModeSounds(int32_t mode) {
    // The sound arrays have two entries, one per mode, so another index is ignored.
    if (mode < 0 || mode > 1) return;
    for (tvx_HeldSound* s : {&fireSound[mode], &dryFireSound[mode], &preFireSound[mode], &reloadSound[mode]})
        s->release();
}

// Prepares the instances without playing them; firePresentation, dryFire, preFire and
// reloadPresentation start them later. The first four sounds of a mode are, in order, fire, empty
// click, pre-fire and reload. If the mode does not exist the slots stay as they are, which
// presentWeapon covers by releasing them beforehand.
void tvx_PlayerModel::makeModeSounds(int32_t mode) {
    tvx_WeaponModelType* w = shownWeaponType();
    tvx_fireMode* m = w ? w->getFireMode(mode) : nullptr;
    if (!m) return;
    fireSound[mode].makeFrom(m->sounds[0].get());
    dryFireSound[mode].makeFrom(m->sounds[1].get());
    preFireSound[mode].makeFrom(m->sounds[2].get());
    reloadSound[mode].makeFrom(m->sounds[3].get());
}

// Makes a model of the given type and ties its "Root" joint to the named joint of this model. It
// returns null when the object is not a live model type, when there is no scene, when this model
// lacks the joint or when the scene makes no model. The callers keep the result in a list of their
// own.
qx_Model* tvx_PlayerModel::attachAccessory(wire_Object* typeObject, const std::string& joint) {
    auto* t = dynamic_cast<qx_ModelType*>(typeObject);
    ModelScene* scene = getScene();
    if (!t || t->isDead() || !scene || !findJoint(joint.c_str())) return nullptr;
    u_RefPtr<qx_Model> made = scene->newModelAtByName(t->name().c_str(), getFrame());
    if (!made) return nullptr;
    giveToWorld(made.get());
    auto* track = new qx_TrackController(made.get(), "Root", this, joint.c_str(), nullptr, nullptr, trackOptionsOf(t), true);
    // Takes over the reference the new controller starts with and drops it at the end of the
    // method. After that the controller lives by the references others hold.
    auto hold = u_RefPtr<qx_TrackController>::adopt(track);
    giveToWorld(track);
    made->addController(track);
    // The accessory starts out hidden or visible like this model. The flag is copied once here, so
    // a later change has to be passed on separately.
    if (qx_ModelVersion* mine = state(); mine && made->state()) made->state()->setHidden(mine->state & qx_ModelVersion::kHidden);
    return made.get();
}

void tvx_PlayerModel::attachWeaponAccessories() {
    // Clearing first means that a repeated call replaces the set instead of adding a second one.
    removeWeaponAccessories();
    tvx_WeaponModelType* w = shownWeaponType();
    if (!w) return;
    for (const tvx_WeaponModelType::Accessory& a : w->accessories)
        if (qx_Model* m = attachAccessory(a.type.isDead() ? nullptr : a.type.get(), a.joint)) weaponAccessories.emplace_back(m);
}

void tvx_PlayerModel::attachPlayerAccessories() {
    // This one only adds to playerAccessories, so calling it twice would attach two sets.
    tvx_PlayerModelType* type = playerType();
    if (!type) return;
    for (const tvx_PlayerModelType::Accessory& a : type->accessories)
        if (qx_Model* m = attachAccessory(a.modelType.isDead() ? nullptr : a.modelType.get(), a.joint))
            playerAccessories.emplace_back(m);
}

void tvx_PlayerModel::removeWeaponAccessories() {
    for (auto& m : weaponAccessories)
        if (!m.isDead()) m->destroy();
    weaponAccessories.clear();
}

// Starts putting the shown weapon away and returns whether a holster is under way. A call during a
// running holster changes nothing and returns true. False means there is no weapon or its
// animation did not start, so there is nothing for weaponSwitchStep to wait for.
bool tvx_PlayerModel::startHolster() {
    if (weaponSwitchState == kHolstering) return true;
    tvx_WeaponModelType* w = shownWeaponType();
    if (!w) return false;
    qx_AnimController* c = playAnimation(w->getHolsterAnimName().c_str(), 1.0f);
    if (!c) return false;
    holsterAnimController = c;
    // The holster sound is played on replicas only, while the animation and the state are set on
    // the owner too.
    if (isRemote()) holsterSoundInstance.adopt(playSound(w->holster_sound.get()));
    weaponSwitchState = kHolstering;
    return true;
}

// Carries a weapon switch forward. While holstering it waits for the animation and then shows the
// version's slot; otherwise it shows that slot as soon as it differs from the one on display.
void tvx_PlayerModel::weaponSwitchStep(const u_Time& time) {
    tvx_PlayerModelVersion* v = state();
    if (!v) return;
    if (weaponSwitchState == kHolstering) {
        if (!holsterAnimController.isDead()) {
            // Brought up to the given time first, so that the state tested next is current. The
            // wait ends when the animation is done, is missing, or its controller has died, and a
            // lost controller therefore cannot leave the model holstering for good.
            holsterAnimController->ageTo(time);
            if (holsterAnimController->animation() && holsterAnimController->state() < qx_AnimController::kDone) return;
        }
        holsterAnimController = nullptr;
        presentWeapon(true);
        return;
    }
    if (v->shownSlot() != shownWeaponSlot) presentWeapon(true);
}

// Replaces the weapon on display with the one in the version's slot. The old sounds and model go
// first, then the new model is made, tied to the hand and given to the world. Replicas add sounds,
// accessories and effects; the owner gets a controller with a collision bound instead.
void tvx_PlayerModel::presentWeapon(bool withUnholster) {
    tvx_PlayerModelVersion* v = state();
    if (!v || isDead() || destroyed_) return;
    const int8_t wanted = v->shownSlot();
    // The slot is already on display, for instance when the player switched back during the
    // holster. Nothing is rebuilt, but the holstering state has to end or weaponSwitchStep would
    // keep coming back here.
    if (shownWeaponSlot == wanted) {
        if (weaponSwitchState == kHolstering) weaponSwitchState = 0;
        return;
    }
    const bool remote = isRemote();
    // Set before anything else, because shownWeaponType and shownMode read it: the phase resets
    // and accessories below must already see the new weapon.
    shownWeaponSlot = wanted;
    releaseModeSounds();
    if (remote) {
        phaseReset(0, v->triggerFlags0);
        phaseReset(1, v->triggerFlags1);
        attachWeaponAccessories();
    }
    removeWeaponModel();
    weaponSwitchState = 0;
    tvx_WeaponModelType* w = shownWeaponType();
    ModelScene* scene = getScene();
    if (!w) {
        resolveAnimations();
        return;
    }
    if (scene && hasMeshes(w)) weaponModel = scene->newModelAtByName(w->name().c_str(), getFrame()).get();
    resolveAnimations();
    updateMovementAnimation(0);
    if (!weaponModel.isDead()) {
        qx_Model* weapon = weaponModel.get();
        // removeWeaponModel has cleared both joints, so a mode that names no launch joint leaves
        // its entry null.
        for (int32_t m = 0; m < 2; ++m)
            if (tvx_fireMode* mode = w->getFireMode(m); mode && !mode->launch_joint.empty())
                launchJoint[m] = weapon->findJoint(mode->launch_joint.c_str());
        if (qx_ModelVersion* wv = weapon->state()) wv->resetMotion();
        qx_ModelType* own = modelType();
        // The hand joint's id has to be above 0, so a missing joint and joint 0 are both refused.
        // Without the track controller the weapon model is removed again further down.
        if (own && own->findJointId(w->track_to_joint.c_str()) > 0 && hasMeshes(own) && hasMeshes(w)) {
            auto* track = new qx_TrackController(weapon, w->track_joint.c_str(), this, w->track_to_joint.c_str(), nullptr,
                                                 nullptr, remote ? trackOptionsOf(w) : 0u, true);
            auto hold = u_RefPtr<qx_TrackController>::adopt(track);
            giveToWorld(track);
            weapon->addController(track);
            weaponTrackController = track;
        }
        giveToWorld(weapon);
        if (qx_ModelVersion* mine = state(); mine && weapon->state())
            weapon->state()->setHidden(mine->state & qx_ModelVersion::kHidden);
        if (!remote) buildWeaponController();
        // A weapon that is not tied to the hand would stay where it was made, so it is taken away.
        // A bound refused in buildWeaponController has already removed model and track controller,
        // and then this finds nothing left to destroy.
        if (weaponTrackController.isDead()) removeWeaponModel();
    }
    // Asked again, since the steps above may have removed the model. Without it the switch state
    // stays 0 and no select or unholster sound is played.
    if (!weaponModel.isDead()) {
        weaponSwitchState = v->relaxedHold ? kShownRelaxed : kShown;
        if (remote) {
            selectSound.adopt(playSound(w->weapon_select_sound.get()));
            for (int32_t m = 0; m < 2; ++m) makeModeSounds(m);
        }
        // A dead, gibbed or passed-out player does not draw the weapon; it simply appears.
        if (withUnholster && !(stateFlags & (kDead | kGibbed | kPassedOut))) {
            playAnimation(w->getUnholsterAnimName().c_str(), 1.0f);
            if (remote) unholsterSoundInstance.adopt(playSound(w->unholster_sound.get()));
        }
        if (remote)
            for (int32_t m = 0; m < 2; ++m) showIdleMuzzleEffect(m);
    }
    if (remote)
        for (int32_t m = 0; m < 2; ++m) {
            // A trigger may be held across the switch, so its effects are set from the current
            // flags and not left to the next change.
            const bool down = pressed(m ? v->triggerFlags1 : v->triggerFlags0);
            showTriggerMuzzleEffect(down, m);
            showTriggerPlayerEffect(down, m);
        }
}

// The owner's weapon gets a controller so that it can carry a collision bound. If the controller
// does not accept the model it is destroyed and the weapon stays without one.
void tvx_PlayerModel::buildWeaponController() {
    if (weaponModel.isDead()) return;
    auto* c = new qx_ModelController(true);
    // Keeps c valid to the end of the method, even when buildWeaponBound removes the weapon and
    // destroys the controller.
    auto hold = u_RefPtr<qx_ModelController>::adopt(c);
    if (!c->setModel(weaponModel.get())) {
        c->destroy();
        return;
    }
    if (c->isBound()) wire_Object_setNonSynchronized(c->object());
    weaponController = c;
    buildWeaponBound();
    // A refused bound has cleared weaponController by now, and a destroyed controller must not go
    // to the game.
    if (!weaponController.isDead())
        if (qx_Game* game = qx_Game::getGame()) game->giveObject(u_RefPtr<wire_Object>(c));
}

// The owner's weapon in the collision system: the weapon type's box at the
// weapon model, with its hit mesh and damage effects. It blocks nothing and
// reports nothing; shots find it through its category. A refused bound
// takes the weapon model with it.
void tvx_PlayerModel::buildWeaponBound() {
    tvx_WeaponModelType* w = shownWeaponType();
    if (weaponModel.isDead() || weaponController.isDead() || !w || !weaponModel->state()) return;
    // Until the weapon model has joined a scene with collision (a level
    // loaded) there is nothing to place it in; the owner's ageing asks again.
    ControllerScene* scene = weaponModel->scene();
    if (!scene || !scene->collisionSystem()) return;
    qx_ModelController* c = weaponController.get();
    // Pairs of maximum and minimum for each axis, so the loops below pick box[0 or 1], box[2 or 3]
    // and box[4 or 5]. That gives 8 corners of 3 floats, starting with the corner of the three
    // maxima.
    const int32_t* box = w->record().box;  // max x, min x, max y, min y, max z, min z
    std::vector<float> corners;
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y)
            for (int z = 0; z < 2; ++z) corners.insert(corners.end(), {float(box[x]), float(box[2 + y]), float(box[4 + z])});
    auto* bound = new qx_ModelIsotheticBound(corners, 0, kWeaponBoundCategory, 0, 0);
    bound->setOwner(c, false);
    const vec3 p = weaponModel->state()->position;
    BoundTransform place;
    const float at[3] = {p.x, p.y, p.z};
    place.setPosition(at);
    bound->setTransform(&place, true, false);
    // The method can run again for the same controller, so an earlier bound is taken off before
    // the new one is set.
    c->removeBound();
    if (!c->setBound(bound)) {
        // The controller takes over the bound only when it accepts it, so a refused one is deleted
        // here.
        delete bound;
        removeWeaponModel();
        return;
    }
    c->loadHitMesh();
    std::vector<qx_ModelController::DamageEffect> effects;
    for (const auto& e : w->damageEffects()) effects.push_back({e.mask, e.effect});
    c->setDamageEffects(effects);
    // The hidden flag depends on the trigger, which may already be held when the bound is built.
    applyWeaponVisibility();
}

// The owner hides its weapon model but while a defensive mode's trigger is
// held.
void tvx_PlayerModel::applyWeaponVisibility() {
    tvx_PlayerModelVersion* v = state();
    tvx_WeaponModelType* w = shownWeaponType();
    if (!v || weaponModel.isDead() || !weaponModel->state()) return;
    // One defensive mode with its trigger held is enough to show the weapon. Without a weapon type
    // the loop does not run and the model is hidden.
    bool shown = false;
    for (int32_t m = 0; w && m < 2; ++m)
        if (tvx_fireMode* mode = w->getFireMode(m); mode && mode->weapon_type == tvx_fireMode::kDefensive)
            shown = shown || pressed(m ? v->triggerFlags1 : v->triggerFlags0);
    weaponModel->state()->setHidden(!shown);
}

// ---- fire-mode events

void tvx_PlayerModel::firePresentation(int32_t m) {
    // Shows one shot on a replica: animations, muzzle effect, sound and discharge effects. The
    // owner, a suppressed version and an empty slot are left out. Each part has its own condition,
    // so the fire sound still plays when the weapon model is missing.
    tvx_PlayerModelVersion* v = state();
    if (!v || !isRemote() || v->suppressed() || shownWeaponSlot < 0) return;
    tvx_WeaponModelType* w = shownWeaponType();
    tvx_fireMode* mode = w ? w->getFireMode(m) : nullptr;
    if (!mode) return;
    qx_Model* weapon = weaponModel.isDead() ? nullptr : weaponModel.get();
    if (mesh() && weapon) {
        // The two fire animations start together, one on the player's upper body and one on the
        // weapon, and need both the player's mesh and the weapon model.
        startAnimationAuto(upperBodyFireAnim[m], 1.0f);
        weapon->startAnimationAuto(weaponFireAnim[m], 1.0f);
    }
    if (weapon)
        if (auto* e = dynamic_cast<qx_EffectType*>(mode->muzzle_effect.get()); e && !e->isDead())
            e->spawnAtJoint(weapon, mode->muzzleJointId, false, nullptr, true);
    if (qx_SoundInstanceRef* s = fireSound[m].get()) playSoundInstance(s);
    if (mode->modeFlags & tvx_fireMode::kPlayModsOnFired) playAccessorySounds();
    if (weapon)
        for (const tvx_fireMode::DischargeEffect& d : mode->dischargeEffects)
            if (auto* e = dynamic_cast<qx_EffectType*>(d.effect.get()); e && !e->isDead())
                e->spawnAtJoint(weapon, d.joint, false, nullptr, true);
}

void tvx_PlayerModel::dryFire(int32_t m) {
    tvx_HeldSound& s = dryFireSound[m];
    // A click still playing is left to finish, so that repeated attempts do not keep restarting
    // it.
    if (qx_SoundInstanceRef* i = s.get(); i && !s.playing()) playSoundInstance(i);
}

void tvx_PlayerModel::preFire(int32_t m) {
    if (qx_SoundInstanceRef* i = preFireSound[m].get()) playSoundInstance(i);
    // An index of -1 stands for no pre-fire animation.
    if (upperBodyPreFireAnim[m] != -1) startAnimation(upperBodyPreFireAnim[m], 1.0f);
}

void tvx_PlayerModel::reloadPresentation(int32_t m) {
    tvx_WeaponModelType* w = shownWeaponType();
    tvx_fireMode* mode = w ? w->getFireMode(m) : nullptr;
    // The reload sound was prepared by makeModeSounds, so it needs no look at the mode; the
    // animations take their names from the mode and come after the test.
    if (qx_SoundInstanceRef* i = reloadSound[m].get()) playSoundInstance(i);
    if (!mode) return;
    playAnimation(mode->getUpperBodyReloadAnimName().c_str(), 1.0f);
    if (!weaponModel.isDead()) weaponModel->playAnimation(mode->getReloadAnimName().c_str(), 1.0f);
}

// Takes a new trigger value for one mode and passes it on to effects, sounds and weapon
// visibility. Modes other than 0 and 1 are ignored.
void tvx_PlayerModel::setTriggerFlags(int32_t m, int8_t value) {
    tvx_PlayerModelVersion* v = state();
    if (!v || m < 0 || m > 1) return;
    int8_t& flags = m ? v->triggerFlags1 : v->triggerFlags0;
    const bool remote = isRemote();
    // Has to run before the assignment, because it compares the old value with the new one.
    if (remote) phaseTransition(flags, value, m);
    flags = value;
    // Has to run after the assignment, because it reads the trigger from the version.
    if (!remote && !weaponModel.isDead()) applyWeaponVisibility();
    phaseStep(m);
}

tvx_fireMode* tvx_PlayerModel::shownMode(int32_t m) {
    tvx_WeaponModelType* w = shownWeaponType();
    return w ? w->getFireMode(m) : nullptr;
}

// Phases are 0 for silence, 1 idle, 2 trigger going down, 3 held and 4 coming up. The two passing
// phases exist only with a sound of their own: without a down sound phase 2 becomes 3, and without
// an up sound 4 becomes 1. An unknown phase or a missing mode gives 0.
int32_t tvx_PlayerModel::mapPhase(int32_t m, int32_t p) {
    tvx_fireMode* mode = shownMode(m);
    if (!mode) return 0;
    switch (p) {
        case 1: return 1;
        case 2: return mode->sounds[kDownPhaseSound].get() ? 2 : 3;
        case 3: return 3;
        case 4: return mode->sounds[kUpPhaseSound].get() ? 4 : 1;
        default: return 0;
    }
}

void tvx_PlayerModel::phaseTransition(int8_t old, int8_t now, int32_t m) {
    showTriggerMuzzleEffect(pressed(now), m);
    showTriggerPlayerEffect(pressed(now), m);
    // Flags going from 0 to 3 ask for phase 2 and from 3 to 0 for phase 4. Old flags whose low
    // pair is 2 ask for phase 0 whatever the new value is.
    int32_t requested = 1;
    if (pressed(old))
        requested = pressed(now) ? 1 : 4;
    else if ((old & 3) == 2)
        requested = 0;
    else
        requested = pressed(now) ? 2 : 1;
    requestedPhase[m] = mapPhase(m, requested);
}

void tvx_PlayerModel::releasePhaseSounds(int32_t m) {
    for (tvx_HeldSound* s : {&idlePhaseSound[m], &downPhaseSound[m], &activePhaseSound[m], &upPhaseSound[m]})
        s->release();
}

void tvx_PlayerModel::phaseReset(int32_t m, int8_t flags) {
    // Cleared so that phaseStep sees a change. With phase 1 left over from the last weapon, a
    // request for 1 would be taken as done and the new idle sound would not start.
    phase[m] = 0;
    releasePhaseSounds(m);
    // A trigger already held enters at phase 2, or at 3 when the mode has no down sound.
    requestedPhase[m] = mapPhase(m, pressed(flags) ? 2 : 1);
    phaseStep(m);
}

void tvx_PlayerModel::playAccessorySounds() {
    for (auto it = accessorySounds.begin(); it != accessorySounds.end();) {
        if (qx_SoundInstanceRef* i = it->get()) {
            playSoundInstance(i);
            ++it;
        } else {
            // Empty entries are removed on the way. erase returns the next position, so the
            // iterator moves on by that and not by ++.
            it = accessorySounds.erase(it);
        }
    }
}

// Moves a mode's sounds towards its requested phase. A request that must wait for a sound stays in
// requestedPhase and is tried again at the next call. A full press runs so: request 2 plays the
// down sound and leaves request 3, which starts the held sound; letting go requests 4, which plays
// the up sound and leaves request 1 for idle.
void tvx_PlayerModel::phaseStep(int32_t m) {
    if (m < 0 || m > 1) return;
    tvx_fireMode* mode = shownMode(m);
    auto start = [&](tvx_HeldSound& slot, int which) {
        slot.release();
        if (mode) slot.adopt(playSound(mode->sounds[which].get()));
    };
    // Counts as busy until finishedWithin(0.95f) holds, so the next phase can start without
    // waiting for the sound's full end. An empty slot is not busy.
    auto busy = [](tvx_HeldSound& s) { return s.get() && !s.finishedWithin(0.95f); };
    const uint32_t flags = mode ? mode->modeFlags : 0u;
    switch (requestedPhase[m]) {
        case 0:
            releasePhaseSounds(m);
            break;
        case 1:
            // Already idle, or the up sound is still running. In the second case the request
            // stands until a later call.
            if (phase[m] == 1 || busy(upPhaseSound[m])) break;
            releasePhaseSounds(m);
            phase[m] = 1;
            start(idlePhaseSound[m], kIdlePhaseSound);
            break;
        case 2:
            releasePhaseSounds(m);
            phase[m] = 2;
            // The held phase follows by itself: the next calls find request 3 and wait for the
            // down sound.
            requestedPhase[m] = 3;
            start(downPhaseSound[m], kDownPhaseSound);
            if (flags & tvx_fireMode::kPlayModsOnDown) playAccessorySounds();
            break;
        case 3:
            // Once phase 3 has been reached further calls stop here, so the held sound is not
            // restarted at each step.
            if (busy(downPhaseSound[m]) || phase[m] == 3) break;
            releasePhaseSounds(m);
            phase[m] = 3;
            start(activePhaseSound[m], kActivePhaseSound);
            if (flags & tvx_fireMode::kPlayModsOnActive) playAccessorySounds();
            break;
        case 4:
            // After a short tap the down sound is heard out before the up sound begins.
            if (busy(downPhaseSound[m])) break;
            releasePhaseSounds(m);
            phase[m] = 4;
            requestedPhase[m] = 1;
            start(upPhaseSound[m], kUpPhaseSound);
            if (flags & tvx_fireMode::kPlayModsOnUp) playAccessorySounds();
            break;
        default:
            break;
    }
}

// The old effect is ended whatever show says, so a call with false switches it off and a call with
// true starts a new one. It needs the weapon model, because the effect sits on the weapon's muzzle
// joint.
void tvx_PlayerModel::showTriggerMuzzleEffect(bool show, int32_t m) {
    if (!triggerMuzzleEffects[m].isDead()) triggerMuzzleEffects[m]->stop();
    triggerMuzzleEffects[m] = nullptr;
    tvx_fireMode* mode = shownMode(m);
    if (!show || !mode || weaponModel.isDead()) return;
    if (auto* e = dynamic_cast<qx_EffectType*>(mode->trigger_down_muzzle_effect.get()); e && !e->isDead())
        triggerMuzzleEffects[m] = e->spawnAtJoint(weaponModel.get(), mode->muzzleJointId, false, nullptr, true);
}

// This effect sits on a joint of the player model itself, so unlike the muzzle effects it also
// appears without a weapon model.
void tvx_PlayerModel::showTriggerPlayerEffect(bool show, int32_t m) {
    if (!triggerPlayerEffects[m].isDead()) triggerPlayerEffects[m]->destroy();
    triggerPlayerEffects[m] = nullptr;
    tvx_fireMode* mode = shownMode(m);
    if (!show || !mode) return;
    if (auto* e = dynamic_cast<qx_EffectType*>(mode->triggerDownPlayerEffect.get()); e && !e->isDead())
        triggerPlayerEffects[m] = e->spawnAtJoint(this, mode->triggerDownPlayerJoint, false, nullptr, true);
}

// Replaces the idle effect at the muzzle with that of the shown mode. With no mode or no weapon
// model the old effect is removed and nothing takes its place.
void tvx_PlayerModel::showIdleMuzzleEffect(int32_t m) {
    if (!idleMuzzleEffects[m].isDead()) idleMuzzleEffects[m]->destroy();
    idleMuzzleEffects[m] = nullptr;
    tvx_fireMode* mode = shownMode(m);
    if (!mode || weaponModel.isDead()) return;
    if (auto* e = dynamic_cast<qx_EffectType*>(mode->idle_muzzle_effect.get()); e && !e->isDead())
        idleMuzzleEffects[m] = e->spawnAtJoint(weaponModel.get(), mode->muzzleJointId, false, nullptr, true);
}
