// What makes a model look and sound alive on every peer: sounds that follow
// it, its spin, and the random numbers of its presentation.
#include <bit>
#include <cmath>

#include "tvx/framework/random.h"
#include "tvx/models/eighth_grid.h"
#include "tvx/models/model.h"
#include "vorn2/refcount.h"
#include "vorn2/sound.h"

namespace {

qx_SoundSystemRef* soundSystem() {
    qx_SoundSystemRef** cell = qx_SoundSystem_getSystem();
    return cell ? *cell : nullptr;
}

qx_SoundInstanceRef* objectOf(qx_SoundInstanceRef** cell) { return cell ? *cell : nullptr; }

}  // namespace

qx_SoundInstanceRef* qx_Model::playSound(qx_SoundRef* sound) {
    qx_ModelVersion* main = state();
    qx_SoundSystemRef* system = soundSystem();
    if (!sound || !main || !system) return nullptr;
    const float at[3] = {main->position.x, main->position.y, main->position.z};
    qx_SoundInstanceRef* instance = objectOf(qx_SoundSystem_play_qxsnd_rp3(system, sound, at));
    if (instance) {
        u_MTRefcount_weakRef(instance);
        sounds_.push_back(instance);
    }
    return instance;
}

qx_SoundInstanceRef* qx_Model::playSoundInstance(qx_SoundInstanceRef* instance) {
    qx_ModelVersion* main = state();
    qx_SoundSystemRef* system = soundSystem();
    if (!instance || !main || !system) return nullptr;
    const float at[3] = {main->position.x, main->position.y, main->position.z};
    qx_SoundInstanceRef* playing = objectOf(qx_SoundSystem_play_rSIAPI_rP3(system, instance, at));
    if (playing) {
        u_MTRefcount_weakRef(playing);
        sounds_.push_back(playing);
    }
    return playing;
}

void qx_Model::givePlaySound(qx_SoundRef* sound) {
    qx_ModelVersion* main = state();
    qx_SoundSystemRef* system = soundSystem();
    if (!sound || !main || !system) return;
    qx_SoundInstanceRef* instance = objectOf(qx_SoundSystem_newInstance_rSAPI(system, sound));
    if (!instance) return;
    const float at[3] = {main->position.x, main->position.y, main->position.z};
    qx_SoundRef** parent = qx_SoundInstance_getParent(instance);
    const bool looping = parent && *parent && qx_Sound_looping(*parent);
    qx_SoundInstanceRef* playing = nullptr;
    if (looping) {
        // Only the model keeps a looping one-shot alive: it ends with the
        // model. The new instance's reference becomes the model's.
        playing = objectOf(qx_SoundSystem_play_rSIAPI_rP3(system, instance, at));
        heldSounds_.push_back(instance);
    } else {
        playing = objectOf(qx_SoundSystem_givePlay_psndinst_rP3(system, instance, at));
        u_MTRefcount_deref(instance);
    }
    if (playing) {
        u_MTRefcount_weakRef(playing);
        sounds_.push_back(playing);
    }
}

void qx_Model::updateSoundPositions() {
    qx_ModelVersion* main = state();
    const float at[3] = {main ? main->position.x : 0, main ? main->position.y : 0, main ? main->position.z : 0};
    size_t kept = 0;
    for (qx_SoundInstanceRef* instance : sounds_) {
        if (!instance) continue;
        if (u_MTRefcount_isDead(instance)) {
            u_MTRefcount_weakDeref(instance);
            continue;
        }
        if (main) qx_SoundInstance_setPosition(instance, at);
        sounds_[kept++] = instance;
    }
    sounds_.resize(kept);
}

void qx_Model::releaseSounds() {
    for (qx_SoundInstanceRef* instance : sounds_) u_MTRefcount_weakDeref(instance);
    sounds_.clear();
    for (qx_SoundInstanceRef* instance : heldSounds_) u_MTRefcount_deref(instance);
    heldSounds_.clear();
}

vec3 qx_Model::setSpin(const vec3& axis, float rate) {
    vec3 spin{0, 0, 0};
    const double length = std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
    if (length > 0) {
        const double k = 10.0 / length * rate;
        spin = vec3{float(axis.x * k), float(axis.y * k), float(axis.z * k)};
    }
    if (hasScene() && isSynchronized()) snapToEighth(spin);
    if (qx_ModelVersion* main = state()) main->spin = spin;
    return spin;
}

float qx_Model::randomUniform(qx_Random& random, float max) {
    const uint32_t v = uint32_t(random.next());
    const float r = std::bit_cast<float>((v >> 8) | 0x3F800000u) - 1.0f;
    return r * max;
}

qx_Random& qx_Model::presentationRandom() {
    static qx_Random generator;
    return generator;
}
