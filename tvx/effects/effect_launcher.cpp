// The launcher itself: its particle system made at the start with the
// first burst, launches at random intervals, follow effects riding the
// particles and launched effects where they end.
#include "tvx/effects/effect_launcher.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iostream>

#include "tvx/effects/effect_bytes.h"
#include "tvx/effects/particle_system_type.h"
#include "tvx/effects/save_chunks.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/random.h"
#include "tvx/framework/saved_game.h"
#include "tvx/framework/wire_bytes.h"
#include "vorn2/runtime.h"

using namespace effectbytes;

namespace {

bool isClientGame() { return qx_Game::getGame() && qx_Game::getGame()->isClient(); }
bool isServerGame() { return qx_Game::getGame() && qx_Game::getGame()->isServer(); }

// u in [0, 1) from one draw of the effect generator.
float effectUnit() {
    const std::uint32_t bits = (std::uint32_t(effectRandom().next()) >> 8) | 0x3F800000u;
    return std::bit_cast<float>(bits) - 1.0f;
}

}  // namespace

struct qx_EffectLauncher::LaunchParms : qx_PSysFuncParms {
    explicit LaunchParms(qx_EffectLauncher* l) : launcher(l) {}
    qx_EffectLauncher* launcher;
};

qx_EffectLauncher::qx_EffectLauncher(qx_EffectLauncherType* type, const JointPose& frame, qx_Model* parent,
                                     std::int32_t joint, bool makeVersion)
    : qx_Effect(NoVersion{}, type, frame, parent, joint) {
    finishConstruction(makeVersion);
}

qx_EffectLauncher::qx_EffectLauncher(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_Effect(NoVersion{}, cursor, end, fromSave) {
    finishStreamConstruction(cursor, end, fromSave, makeVersion);
}

qx_EffectLauncher::~qx_EffectLauncher() = default;

int qx_EffectLauncher::getTypeId() { return kClassEffectLauncher; }

void qx_EffectLauncher::constructObject() {
    qx_Effect::constructObject();
    launchTimer_ = launchingTime_ = 0;
}

qx_EffectLauncherType* qx_EffectLauncher::launcherType() { return dynamic_cast<qx_EffectLauncherType*>(type()); }

std::int32_t qx_EffectLauncher::startCapacity() {
    qx_EffectLauncherType* t = launcherType();
    if (!t) return 0;
    std::int32_t capacity = std::max(t->particleCount(), 0);
    qx_ParticleSystemType* systemType = t->particleSystemType();
    if (systemType && t->intervalMin() > 0) {
        double life = 0;
        if (auto* exp = dynamic_cast<qx_ExpParticleSystemType*>(systemType); exp && exp->derived[5] > 0)
            life = exp->derived[5];
        qx_EffectType* follow = t->followEffect();
        if (!(life > 0) && follow && follow->lifeSpan() > 0)
            life = (double(follow->lifeSpan()) + follow->startDelay()) * 0.001;
        if (!(life > 0) && t->lifeSpan() > 0) life = t->lifeSpan() * 0.001;
        if (life > 0) {
            const double wanted = std::trunc(life / (t->intervalMin() * 0.001) + t->particleCount() + 1);
            if (wanted > double(qx_EffectLauncherType::kMaxCapacity)) {
                slog("^1Effect %s: %g particles at once, cut to %d", t->name().c_str(), wanted,
                     qx_EffectLauncherType::kMaxCapacity);
                capacity = qx_EffectLauncherType::kMaxCapacity;
            } else {
                capacity = std::int32_t(wanted);
            }
        } else {
            std::cerr << "Number of additional particles can't be computed for effect " << systemType->name()
                      << std::endl;
        }
    }
    return std::min(capacity, qx_EffectLauncherType::kMaxCapacity);
}

void qx_EffectLauncher::drawInterval() {
    qx_EffectLauncherType* t = launcherType();
    if (!t) return;
    const float u = effectUnit();
    const float low = float(t->intervalMin() * 0.001), high = float(t->intervalMax() * 0.001);
    nextInterval_ = high + (low - high) * u;
}

void qx_EffectLauncher::placeSystem() {
    if (!system_) return;
    system_->setOrigin(frame());
    system_->emitterVelocity = velocity();
}

bool qx_EffectLauncher::start() {
    if (!qx_Effect::start() || !isClientGame()) return false;
    qx_EffectLauncherType* t = launcherType();
    if (!t) return false;
    const std::int32_t capacity = startCapacity();
    if (qx_ParticleSystemType* systemType = t->particleSystemType())
        system_ = systemType->createSystem(capacity, qx_ParticleSystem::kOrientations);
    if (system_) {
        for (std::int32_t i = 0; i < t->particleCount(); ++i) launchOne();
        placeSystem();
        system_->advance(0.0f, nullptr, nullptr);
    }
    drawInterval();
    return true;
}

void qx_EffectLauncher::launchOne() {
    qx_EffectLauncherType* t = launcherType();
    if (!t) return;
    qx_EffectType* follow = t->followEffect();
    if (!system_) {
        if (follow) follow->spawnAt(frame(), false, nullptr, false);
        return;
    }
    Particle* particle = system_->emit(nullptr, 0);
    if (!particle || !follow) return;
    qx_Effect* follower = follow->spawnAt(frame(), false, nullptr, false);
    if (!follower) return;
    follower->followParticle(particle);
    followers_.emplace_back(follower);
}

void qx_EffectLauncher::runLaunchTiming(float dt) {
    qx_EffectLauncherType* t = launcherType();
    if (!t || isStopping() || t->intervalMin() == -1 || t->intervalMax() == -1) return;
    if (t->endTime() > 0) {
        const float end = float(t->endTime() * 0.001);
        if (launchingTime_ >= end) return;
        launchingTime_ += dt;
        if (launchingTime_ >= end) return;
    }
    launchTimer_ += dt;
    if (launchTimer_ > nextInterval_) {
        drawInterval();
        launchTimer_ = 0;
        launchOne();
    }
}

void qx_EffectLauncher::onParticle(Particle* particle, qx_PSysFuncParms* context) {
    auto* parms = static_cast<LaunchParms*>(context);
    if (!particle || !parms || particle->life != 0.0f) return;
    qx_EffectLauncherType* t = parms->launcher->launcherType();
    qx_EffectType* launched = t ? t->launchedEffect() : nullptr;
    if (!launched) return;
    const JointPose at(particle->orientation(), particle->position, 0, 0, 0);
    launched->spawnAt(at, false, nullptr, false);
}

void qx_EffectLauncher::sweepFollowers() {
    std::vector<u_WeakPtr<qx_Effect>> kept;
    for (auto& f : followers_) {
        if (f.isDead()) continue;
        Particle* p = f->followedParticle();
        if (!p || !p->alive) {
            f->releaseFollowedParticle();
            f->destroy();
            continue;
        }
        kept.push_back(f);
    }
    followers_ = std::move(kept);
}

void qx_EffectLauncher::ageTo(const u_Time& time) {
    const float dt = float(double(u_Time_diff(time, lastTime())) * gameClock().secondsPerTick);
    const bool agedBefore = hasAged();
    qx_Effect::ageTo(time);
    if (isServerGame() || (dt <= 0 && agedBefore) || isDead() || !type() || !hasStarted()) return;
    if (isBound() && wire_Object_isDestroyed_const(object())) return;
    if (system_) {
        placeSystem();
        runLaunchTiming(dt);
        LaunchParms parms(this);
        system_->advance(dt, onParticle, &parms);
        sweepFollowers();
        if (isStopping() && system_->deadCount() == system_->capacity()) destroy();
    } else {
        runLaunchTiming(dt);
    }
}

void qx_EffectLauncher::stop() {
    setStopping();
    if (system_) system_->restart = false;
}

void qx_EffectLauncher::destroy() {
    if (!isBound() || wire_Object_isDestroyed_const(object())) return;
    qx_EffectLauncherType* t = launcherType();
    const bool destroyFollowers = t && t->hasFlag(qx_EffectType::kDestroySubEffects);
    for (auto& f : followers_) {
        if (f.isDead()) continue;
        if (destroyFollowers) {
            f->destroy();
            continue;
        }
        Particle* p = f->followedParticle();
        if (!p || !p->alive)
            f->releaseFollowedParticle();
        else
            f->setVelocity(p->velocity);
    }
    followers_.clear();
    system_.reset();
    qx_Effect::destroy();
}

// ---- saved state

int qx_EffectLauncher::_saveFixupCount() { return qx_Effect::_saveFixupCount() + int(followers_.size()); }

int qx_EffectLauncher::_saveSerializeLength() {
    return qx_Effect::_saveSerializeLength() + 12 + varUintSize(std::uint32_t(followers_.size())) +
           kObjectRefBytes * int(followers_.size());
}

bool qx_EffectLauncher::_saveSerialize(char** cursor, char*** fixups) {
    if (!qx_Effect::_saveSerialize(cursor, fixups)) return false;
    putF32(cursor, launchTimer_);
    putF32(cursor, launchingTime_);
    writeVarUint(cursor, std::uint32_t(followers_.size()));
    for (auto& f : followers_) writeObjectRef(cursor, fixups, f.isDead() ? nullptr : f.get());
    putF32(cursor, nextInterval_);
    return true;
}

bool qx_EffectLauncher::readSave(const char** cursor, const char* end) {
    if (!qx_Effect::readSave(cursor, end)) return false;
    std::uint32_t count = 0;
    if (!getF32(cursor, end, launchTimer_) || !getF32(cursor, end, launchingTime_) ||
        !readVarUint(cursor, end, count) || count > std::uint32_t((end - *cursor) / kObjectRefBytes))
        return false;
    followers_.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        wire_Object* o = nullptr;
        if (!readObjectRef(cursor, end, o)) return false;
        // Never the launcher itself: ending its followers would end it again
        // without end, and sweeping them would end it at once.
        if (o != this) followers_.emplace_back(dynamic_cast<qx_Effect*>(o));
    }
    return getF32(cursor, end, nextInterval_);
}

void qx_EffectLauncher::postSave(wire_SavedGame* saver) {
    qx_Effect::postSave(saver);
    if (!saver) return;
    SavedGameChunks chunks(saver);
    writeChunkVarInt(chunks, system_ ? system_->serial() : -1);
}

bool qx_EffectLauncher::postLoad(wire_SavedGame* loader, int phase) {
    if (!qx_Effect::postLoad(loader, phase)) return false;
    if (phase != 1 || !loader) return true;
    SavedGameChunks chunks(loader);
    const std::int32_t serial = readChunkVarInt(chunks);
    qx_EffectLauncherType* t = launcherType();
    if (serial != -1 && t)
        if (qx_ParticleSystemType* systemType = t->particleSystemType()) systemType->claimSystem(serial, system_);
    return true;
}

wire_Object* createEffectLauncherObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_EffectLauncher>(cursor, end, fromSave);
}
