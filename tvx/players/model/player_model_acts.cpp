// The player model's acts, its voice slot and its posing at the end of an
// animation.
#include <string>

#include "tvx/effects/effect_type.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/anim_controller.h"
#include "tvx/models/animation.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/model_scene.h"
#include "tvx/models/model_type.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/refcount.h"
#include "vorn2/sound.h"

// Snaps every joint that has keys in the named animation to its track's last key. Joints without a
// track keep their pose, and an unknown name changes nothing. Old poses are appended to saved,
// which is not cleared here, so that restoreJointPoses() can put them back.
void tvx_PlayerModel::poseAtAnimEnd(const char* name, std::vector<SavedPose>* saved) {
    qx_ModelType* type = modelType();
    if (!type || !name || !*name) return;
    const Animation* animation = type->animations().get(type->animations().find(name, true));
    if (!animation) return;
    for (const auto& track : animation->tracks) {
        if (!track || track->keys.empty()) continue;
        ModelJoint* joint = findJoint(track->name.c_str());
        if (!joint) continue;
        if (saved) {
            // The pose has to be read before setRigidPose() below overwrites it.
            SavedPose before{joint, JointPose()};
            joint->getPose(before.pose);
            saved->push_back(before);
        }
        JointPose last;
        jointpose::fromKey(last, joint->rotationCode(), track->keys.back());
        joint->setRigidPose(last);
    }
}

// Entries are applied front to back, so a joint saved twice ends at its later entry.
void tvx_PlayerModel::restoreJointPoses(const std::vector<SavedPose>& saved) {
    for (const SavedPose& s : saved)
        if (s.joint) s.joint->setRigidPose(s.pose);
}

// ---- held sounds

namespace {

qx_SoundSystemRef* soundSystem() {
    qx_SoundSystemRef** cell = qx_SoundSystem_getSystem();
    return cell ? *cell : nullptr;
}

}  // namespace

// Takes a further reference to an instance that someone else also holds. Sharing the instance
// already held returns early and leaves the count unchanged.
void tvx_HeldSound::share(qx_SoundInstanceRef* instance) {
    if (instance == instance_) return;
    if (instance) u_MTRefcount_ref(instance);
    release();
    instance_ = instance;
}

// Drops this holder's reference without stopping the sound; another holder of the instance keeps
// it. A second call does nothing.
void tvx_HeldSound::release() {
    if (instance_) u_MTRefcount_deref(instance_);
    instance_ = nullptr;
}

// Lets go of an instance that has died before answering, so even this query can empty the holder.
qx_SoundInstanceRef* tvx_HeldSound::get() {
    if (instance_ && u_MTRefcount_isDead(instance_)) release();
    return instance_;
}

// An empty holder counts as finished. Callers that must tell the two apart ask get() first, as
// voiceTaken() does.
bool tvx_HeldSound::finishedWithin(float fraction) {
    qx_SoundInstanceRef* i = get();
    return !i || qx_SoundInstance_isFinished(i, fraction);
}

bool tvx_HeldSound::playing() {
    qx_SoundInstanceRef* i = get();
    return i && qx_SoundInstance_isPlaying(i);
}

void tvx_HeldSound::stop() {
    if (qx_SoundInstanceRef* i = get())
        if (qx_SoundSystemRef* system = soundSystem()) qx_SoundSystem_stop_rSIAPI(system, i);
    release();
}

// The old instance is released, not stopped. No reference is added for the new one although
// release() will drop one, so the holder takes over the reference it receives.
void tvx_HeldSound::makeFrom(qx_SoundRef* sound) {
    release();
    qx_SoundSystemRef* system = soundSystem();
    if (!sound || !system) return;
    qx_SoundInstanceRef** cell = qx_SoundSystem_newInstance_rSAPI(system, sound);
    instance_ = cell ? *cell : nullptr;
}

// ---- acts and the voice slot

void tvx_PlayerModel::playAct(int32_t n) {
    // playActByName() passes the result of findAct() straight in, so a negative index ends here.
    if (n < 0) return;
    if (!isRemote()) {
        tvx_Game* game = tvx_Game::get();
        if (!game) return;
        // A 32-bit varint needs at most five bytes, at seven bits each, so eight are enough.
        char buffer[8];
        char* at = buffer;
        writeSignedVarint32(&at, n);
        game->broadcastHandleCommand(this, kPlayActCommand, reinterpret_cast<const uint8_t*>(buffer),
                                     int32_t(at - buffer), 0, nullptr, 5, 0);
        return;
    }
    tvx_PlayerModelType* type = playerType();
    // Level 4 is the highest that stopAct() and stopVoice() still end; anything above it plays on.
    if (tvx_PlayerAct* act = type ? type->getAct(n) : nullptr) runAct(*act, 4, true);
}

void tvx_PlayerModel::playActByName(const char* name) {
    tvx_PlayerModelType* type = playerType();
    if (isRemote() || !type || !name) return;
    playAct(type->findAct(name));
}

void tvx_PlayerModel::stopAct() {
    if (voiceLevel > 4) return;
    if (!isRemote())
        if (tvx_Game* game = tvx_Game::get()) game->broadcastHandleCommand(this, kStopActCommand, nullptr, 0, 0, nullptr, 5, 0);
    stopVoice();
}

void tvx_PlayerModel::finishActAnimation() {
    if (!actAnimController.isDead()) actAnimController->finish();
    actAnimController = nullptr;
}

void tvx_PlayerModel::stopVoice() {
    if (voiceLevel > 4) return;
    finishActAnimation();
    voiceSound.stop();
    voiceLevel = 0;
}

// A held sound keeps the slot until it counts as finished at 0.9, unless the newcomer has a higher
// level. Before that point a level 4 voice refuses another 4 but yields to 5; after it even level
// 1 gets in.
bool tvx_PlayerModel::voiceTaken(int32_t level) {
    return voiceSound.get() && !voiceSound.finishedWithin(0.9f) && level <= voiceLevel;
}

void tvx_PlayerModel::playVoice(qx_SoundRef* sound, int32_t level) {
    if (!isRemote() || !sound || voiceTaken(level)) return;
    voiceSound.stop();
    voiceLevel = level;
    voiceSound.adopt(playSound(sound));
    finishActAnimation();
}

void tvx_PlayerModel::playVoiceInstance(tvx_HeldSound& instance, int32_t level) {
    qx_SoundInstanceRef* i = instance.get();
    if (!isRemote() || !i || voiceTaken(level)) return;
    // The stamina loop offers the same instance again and again, so it must not be stopped when it
    // already fills the slot.
    if (voiceSound.get() != i) voiceSound.stop();
    voiceLevel = level;
    playSoundInstance(i);
    voiceSound.share(i);
    finishActAnimation();
}

void tvx_PlayerModel::runAct(const tvx_PlayerAct& act, int32_t level, bool playAnim) {
    // The voice goes first because playVoice() finishes the running act animation; in the other
    // order it would end the one started below. A refused voice does not hold back the animation
    // or the effects.
    if (act.sound.get()) playVoice(act.sound.get(), level);
    if (playAnim && !act.anim.empty()) {
        finishActAnimation();
        actAnimController = playAnimation(act.anim.c_str(), 1.0f);
    }
    if (!isRemote()) return;
    ModelScene* scene = getScene();
    qx_ModelType* type = modelType();
    for (const std::string& text : act.effects) {
        // "effect" or "effect,joint"; names are bounded by the type's reader.
        const size_t comma = text.find(',');
        // Without a comma the count is npos and the whole text is the name: "dust" spawns at Root,
        // "dust,Head" at Head.
        const std::string effectName = text.substr(0, comma);
        const std::string joint = comma == std::string::npos ? "Root" : text.substr(comma + 1);
        auto* effect = scene ? dynamic_cast<qx_EffectType*>(scene->findEffectType(effectName.c_str())) : nullptr;
        if (!effect || !type) continue;
        effect->spawnAtJoint(this, type->findJointId(joint.c_str()), false, nullptr, true);
    }
}

// While a voice is held, the act lasts as long as its sound, and stopVoice() then ends both.
// Without one, the controller is just forgotten once it is dead.
void tvx_PlayerModel::actEndCheck() {
    if (!voiceSound.get()) {
        if (actAnimController.isDead()) actAnimController = nullptr;
        return;
    }
    if (!voiceSound.finishedWithin(1.0f)) return;
    if (voiceLevel <= 4) stopVoice();
}

void tvx_PlayerModel::chooseStaminaLoop() {
    // Cleared first, so that a missing player, type or range leaves no loop wanted.
    wantedStaminaLoop.set(nullptr);
    tvx_Player* p = livePlayer();
    tvx_PlayerModelType* type = playerType();
    if (!p || !type || !p->state()) return;
    if (tvx_StaminaRange* range = type->getStaminaRange(int32_t(p->state()->staminaState)))
        wantedStaminaLoop.set(range->looping_sound.get());
}

// Works on what chooseStaminaLoop() last picked. A change to another loop waits until the current
// one is finished at 0.9, while wanting none drops the instance at once.
void tvx_PlayerModel::updateStaminaLoop() {
    qx_SoundRef* wanted = wantedStaminaLoop.get();
    if (!staminaLoopInstance.get()) {
        if (wanted) {
            staminaLoopInstance.makeFrom(wanted);
            currentStaminaLoop = wantedStaminaLoop;
        }
    } else if (currentStaminaLoop.get() != wanted) {
        if (!wanted) {
            staminaLoopInstance.release();
        } else if (staminaLoopInstance.finishedWithin(0.9f)) {
            staminaLoopInstance.makeFrom(wanted);
            currentStaminaLoop = wantedStaminaLoop;
        }
    }
    if (!staminaLoopInstance.get()) currentStaminaLoop = wantedStaminaLoop;
    // Offered on every call at level 1: voiceTaken() turns it away while the slot is busy, and
    // once the loop itself nears its end the same instance is played again.
    if (staminaLoopInstance.get()) playVoiceInstance(staminaLoopInstance, 1);
}
