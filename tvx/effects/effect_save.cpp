// An effect in a saved game: its record (type, placement, children, clock,
// frames, parent, flags, timers, velocity) and, after every object is read,
// its links (scene, followed particle, sequence position, joint and sound).
#include <cmath>

#include "tvx/effects/effect.h"
#include "tvx/effects/effect_bytes.h"
#include "tvx/effects/effect_type.h"
#include "tvx/effects/particle_system.h"
#include "tvx/effects/particle_system_type.h"
#include "tvx/effects/save_chunks.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/saved_game.h"
#include "tvx/framework/sound_services.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/model.h"
#include "tvx/models/transform_record.h"
#include "vorn2/wire_saved_game.h"

using namespace effectbytes;

namespace {

constexpr int kChunkId = 0;
constexpr int kFixedSaveBytes = 120;

void putPose(char** cursor, const JointPose& pose) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(*cursor);
    writeTransformRecord(TransformRecord{pose.q, pose.position}, &bytes);
    *cursor = reinterpret_cast<char*>(bytes);
}

bool getPose(const char** cursor, const char* end, JointPose& pose) {
    TransformRecord r;
    auto* bytes = reinterpret_cast<const std::uint8_t*>(*cursor);
    if (!readTransformRecord(r, &bytes, reinterpret_cast<const std::uint8_t*>(end))) return false;
    *cursor = reinterpret_cast<const char*>(bytes);
    pose.q = r.rotation;
    pose.position = r.position;
    return true;
}

template <class T>
bool getRef(const char** cursor, const char* end, u_WeakPtr<T>& out) {
    wire_Object* o = nullptr;
    if (!readObjectRef(cursor, end, o)) return false;
    out = u_WeakPtr<T>(dynamic_cast<T*>(o));
    return true;
}

template <class T>
wire_Object* live(const u_WeakPtr<T>& p) {
    return p.isDead() ? nullptr : p.get();
}

bool isClientGame() { return qx_Game::getGame() && qx_Game::getGame()->isClient(); }

void putSavedByte(wire_SavedGame* saver, std::uint8_t b) { saver->write(&b, 1); }

qx_SoundSystem& sounds() {
    static qx_SoundSystem system;
    return system;
}

}  // namespace

int qx_Effect::_saveFixupCount() {
    return wire_Object::_saveFixupCount() + int(spawned_.size()) + int(timers_.size()) + 4;
}

int qx_Effect::_saveSerializeLength() {
    return wire_Object::_saveSerializeLength() + placement_.byteLength() + varUintSize(std::uint32_t(spawned_.size())) +
           kObjectRefBytes * int(spawned_.size()) + signedVarint32Size(jointId_) +
           varUintSize(std::uint32_t(timers_.size())) + 12 * int(timers_.size()) + kFixedSaveBytes;
}

bool qx_Effect::_saveSerialize(char** cursor, char*** fixups) {
    if (!wire_Object::_saveSerialize(cursor, fixups)) return false;
    writeObjectRef(cursor, fixups, live(type_));
    placement_.writeBytes(cursor, fixups);
    writeVarUint(cursor, std::uint32_t(spawned_.size()));
    for (const auto& e : spawned_) writeObjectRef(cursor, fixups, live(e));
    writeObjectRef(cursor, fixups, live(currentSequenced_));
    putF32(cursor, orientationOffset_.x);
    putF32(cursor, orientationOffset_.y);
    putF32(cursor, orientationOffset_.z);
    putF32(cursor, orientationOffset_.w);
    putF64(cursor, double(u_Time_diff(gameClock().sample(), lastTime_)) * gameClock().secondsPerTick);
    putF64(cursor, remainingLife_);
    putPose(cursor, localFrame_);
    putPose(cursor, frame_);
    writeObjectRef(cursor, fixups, live(parent_));
    writeSignedVarint32(cursor, jointId_);
    for (bool b : {attached_, aged_, started_, stopping_}) putU8(cursor, b ? 1 : 0);
    putF32(cursor, startDelayLeft_);
    writeVarUint(cursor, std::uint32_t(timers_.size()));
    for (const PeriodicTimer& t : timers_) {
        writeObjectRef(cursor, fixups, live(t.type));
        putF32(cursor, t.period);
        putF32(cursor, t.elapsed);
    }
    putF32(cursor, velocity_.x);
    putF32(cursor, velocity_.y);
    putF32(cursor, velocity_.z);
    return true;
}

bool qx_Effect::readSave(const char** cursor, const char* end) {
    if (!getRef(cursor, end, type_) || !placement_.readBytes(cursor, end)) return false;
    std::uint32_t count = 0;
    if (!readVarUint(cursor, end, count) || count > std::uint32_t((end - *cursor) / kObjectRefBytes)) return false;
    spawned_.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        u_WeakPtr<qx_Effect> e;
        if (!getRef(cursor, end, e)) return false;
        spawned_.push_back(e);
    }
    double since = 0;
    if (!getRef(cursor, end, currentSequenced_) || !getF32(cursor, end, orientationOffset_.x) ||
        !getF32(cursor, end, orientationOffset_.y) || !getF32(cursor, end, orientationOffset_.z) ||
        !getF32(cursor, end, orientationOffset_.w) || !getF64(cursor, end, since) ||
        !getF64(cursor, end, remainingLife_) || !getPose(cursor, end, localFrame_) || !getPose(cursor, end, frame_) ||
        !getRef(cursor, end, parent_) || !readSignedVarint32(cursor, end, jointId_))
        return false;
    // The clock runs on from the save's age; an age that is no number or
    // beyond 32 bits of ticks restores "now".
    const double ticks = since * gameClock().ticksPerSecond;
    lastTime_ = gameClock().sample() - (std::isfinite(ticks) && std::fabs(ticks) < 4294967296.0 ? u_Time(std::int64_t(ticks)) : 0);
    std::uint8_t flags[4];
    for (std::uint8_t& f : flags)
        if (!getU8(cursor, end, f)) return false;
    attached_ = flags[0] != 0;
    aged_ = flags[1] != 0;
    started_ = flags[2] != 0;
    stopping_ = flags[3] != 0;
    if (!getF32(cursor, end, startDelayLeft_) || !readVarUint(cursor, end, count) ||
        count > std::uint32_t((end - *cursor) / 12))
        return false;
    timers_.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        PeriodicTimer t;
        if (!getRef(cursor, end, t.type) || !getF32(cursor, end, t.period) || !getF32(cursor, end, t.elapsed))
            return false;
        timers_.push_back(t);
    }
    return getF32(cursor, end, velocity_.x) && getF32(cursor, end, velocity_.y) && getF32(cursor, end, velocity_.z);
}

void qx_Effect::postSave(wire_SavedGame* saver) {
    wire_Object::postSave(saver);
    if (!saver) return;
    wire_GameSaver(*saver).writePointer(live(scene_));
    if (followed_ && !followed_->alive) releaseFollowedParticle();
    qx_ParticleSystem* system = followed_ ? followed_->owner : nullptr;
    qx_ParticleSystemType* systemType = system ? system->getType() : nullptr;
    putSavedByte(saver, systemType ? 1 : 0);
    if (systemType) {
        wire_GameSaver(*saver).writePointer(systemType);
        SavedGameChunks chunks(saver);
        qx_ParticleSystemType::saveParticleRef(followed_, chunks);
    }
    wire_GameSaver_beginChunk(saver->saved(), kChunkId);
    char chunk[10];
    char* c = chunk;
    writeSignedVarint32(&c, sequencePosition_);
    if (parent()) writeSignedVarint32(&c, joint_ ? jointId_ : -1);
    saver->write(chunk, int(c - chunk));
    wire_GameSaver_endChunk(saver->saved(), kChunkId);
    sounds().writeSound(saver, sound_);
}

bool qx_Effect::postLoad(wire_SavedGame* loader, int phase) {
    if (!wire_Object::postLoad(loader, phase)) return false;
    if (phase != 1 || !loader) return true;
    u_RefPtr<wire_Object> scene = wire_GameLoader(*loader).readObjectPointer();
    scene_ = u_WeakPtr<wire_Object>(scene.get());
    std::uint8_t follows = 0;
    int got = 0;
    if (!loader->read(&follows, 1, &got) || got != 1) return false;
    if (follows == 1) {
        u_RefPtr<wire_Object> held = wire_GameLoader(*loader).readObjectPointer();
        auto* systemType = dynamic_cast<qx_ParticleSystemType*>(held.get());
        SavedGameChunks chunks(loader);
        if (systemType) {
            if (Particle* particle = systemType->loadParticleRef(chunks)) followParticle(particle);
        } else if (readChunkVarInt(chunks) >= 0) {
            // The type did not load: its reference is passed over.
            readChunkVarInt(chunks);
        }
    }
    if (isClientGame() && started_) createLights();
    char* begin = nullptr;
    const char* end = nullptr;
    if (!wire_GameLoader_readChunk_rpchar_crpchar(loader->saved(), &begin, &end) || !begin || end < begin)
        return false;
    const char* cursor = begin;
    std::int32_t position = 0;
    bool ok = readSignedVarint32(&cursor, end, position);
    joint_ = nullptr;
    if (ok && parent()) {
        std::int32_t id = -1;
        ok = readSignedVarint32(&cursor, end, id);
        if (ok) resolveJoint(id);
    }
    wire_GameLoader_freeChunk(loader->saved());
    if (!ok) return false;
    qx_EffectType* t = type();
    const std::int32_t n = t ? std::int32_t(t->sequencedEffects().size()) : 0;
    sequencePosition_ = position >= 0 && position < n ? position : n;
    releaseSound();
    sound_ = sounds().readSound(loader);
    if (sound_) u_MTRefcount_ref(sound_);
    return true;
}
