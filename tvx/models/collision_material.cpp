/*
 * Collects what a "Material" block declares and answers which effect a hit should show. Damage
 * types become a bit mask as soon as an entry is added, while effect names stay text until
 * getEventEffect first matches them. Both steps need the scene behind the weakly held owner, so
 * once it is dead new entries are ignored and lookups give null.
 */
#include "tvx/models/collision_material.h"

#include "tvx/models/text_case.h"

#include "tvx/models/model_scene.h"
#include "vorn2/sound.h"

qx_SoundRef* findSound(const char* name) {
    qx_SoundSystemRef** system = qx_SoundSystem_getSystem();
    if (!system || !*system || !name) return nullptr;
    qx_SoundRef** cell = qx_SoundSystem_getSound_pchar(*system, name);
    return cell ? *cell : nullptr;
}

qx_CollisionMat::qx_CollisionMat(const char* name, wire_Object* owner)
    : owner_(owner), name_(name ? name : ""), footstep_(findSound("footstep")) {}

qx_CollisionMat::~qx_CollisionMat() { release(); }

void qx_CollisionMat::release() {
    footstep_.set(nullptr);
    owner_.reset();
    effects_.clear();
}

wire_Object* qx_CollisionMat::liveOwner() {
    if (owner_.isDead()) owner_.reset();
    return owner_.get();
}

void qx_CollisionMat::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    if (!name || !value) return;
    if (textcase::compare(name, "absorb_projectiles") == 0 && kind == kGodNumber) {
        absorbProjectiles_ = value->number != 0.0f;
    } else if (textcase::compare(name, "foot_step_sound") == 0 && kind == kGodString) {
        // A name the sound system can't find sets null, so the default footstep sound is lost
        // rather than kept.
        footstep_.set(findSound(value->text));
    }
}

void qx_CollisionMat::call(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) {
    if (!name || textcase::compare(name, "addDamageEffect") != 0 || count != 2 || !values || !kinds) return;
    if (kinds[0] != kGodString || kinds[1] != kGodString) return;
    ModelScene* scene = ModelScene::of(liveOwner());
    if (!scene) return;
    DamageEffect entry;
    entry.mask = scene->damageTypeMask(values[0].text);
    entry.effectName = values[1].text ? values[1].text : "";
    effects_.push_back(std::move(entry));
}

wire_Object* qx_CollisionMat::getEventEffect(uint32_t mask) {
    ModelScene* scene = ModelScene::of(liveOwner());
    if (!scene) return nullptr;
    for (DamageEffect& entry : effects_) {
        // With entries masked 0x1 and 0x6, a mask of 0x4 skips the first and matches the second.
        if (!(entry.mask & mask)) continue;
        if (!entry.effectName.empty()) {
            entry.effect = u_WeakPtr<wire_Object>(scene->findEffectType(entry.effectName.c_str()));
            // The name is cleared even when nothing was found, so the lookup is not repeated.
            entry.effectName.clear();
        }
        if (!entry.effect.isDead()) return entry.effect.get();
    }
    return nullptr;
}
