/*
 * Turns a list of model names and counts into models that follow the particles of a particle
 * system. On the type, setProperty queues the names, resolveReferences turns them into model types
 * with counts at the same index, and the kind-field methods carry both lists through a stream. On
 * the effect, start places the models and then calls createParticles, which pairs each entry with
 * a particle; ageTo steps the system before it moves, fades and culls the models. A particle kept
 * in an entry is held, and clearEntry gives that hold back. Saving writes the system's serial and
 * the pairs, and restoreModels reads them in the same order.
 */
#include "tvx/effects/mm_particle_effect.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tvx/effects/effect_bytes.h"
#include "tvx/effects/effect_fade.h"
#include "tvx/effects/effect_scene.h"
#include "tvx/effects/model_in_view.h"
#include "tvx/effects/particle_system_type.h"
#include "tvx/effects/save_chunks.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/tokeniser.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/model.h"
#include "tvx/models/model_type.h"
#include "tvx/scene/level_scene.h"
#include "vorn2/geometry.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_object.h"

using namespace effectbytes;

namespace {

// False when no game exists, and so is isServerGame: start then makes no models, while ageTo still
// runs.
bool isClientGame() { return qx_Game::getGame() && qx_Game::getGame()->isClient(); }
bool isServerGame() { return qx_Game::getGame() && qx_Game::getGame()->isServer(); }

// Lighting level 4: the mesh's ambient intensity is its opacity.
constexpr std::int32_t kFadeLightingLevel = 4;

// Only the upper end is cut: 5000 becomes 4096, while 0 or a negative count passes through and
// makes start's loop place nothing.
std::int32_t boundedCount(std::int32_t count, const std::string& type) {
    if (count <= qx_MMParticleEffectType::kMaxModels) return count;
    slog("^1Effect %s: %d models, cut to %d", type.c_str(), count, qx_MMParticleEffectType::kMaxModels);
    return qx_MMParticleEffectType::kMaxModels;
}

}  // namespace

// ---- the type

qx_MMParticleEffectType::qx_MMParticleEffectType(const char* name, wire_Object* scene, qx_EffectType* templateType,
                                                 bool makeVersion)
    : qx_EffectType(NoVersion{}, name, scene, templateType) {
    // Called from this body and not from the base constructor, because virtual calls reach this
    // class's overrides only once the base part is built. The other constructors here follow the
    // same pattern.
    finishConstruction(makeVersion);
}

qx_MMParticleEffectType::qx_MMParticleEffectType(const char** cursor, const char* end, bool fromSave,
                                                 bool makeVersion)
    : qx_EffectType(NoVersion{}, cursor, end, fromSave) {
    finishStreamConstruction(cursor, end, fromSave, makeVersion);
}

qx_MMParticleEffectType::~qx_MMParticleEffectType() { particleType_.reset(); }

int qx_MMParticleEffectType::getTypeId() { return kClassMMParticleEffectType; }

void qx_MMParticleEffectType::destroy() {
    if (!isBound() || wire_Object_isDestroyed_const(object())) return;
    particleType_.reset();
    pending_.clear();
    modelTypes_.clear();
    modelCounts_.clear();
    qx_EffectType::destroy();
}

qx_Effect* qx_MMParticleEffectType::newEffect(const JointPose& transform, qx_Model* parent, std::int32_t joint) {
    return new qx_MMParticleEffect(this, transform, parent, joint, true);
}

// Types and counts are appended together, so one index serves both lists. A name the scene doesn't
// know is dropped with its count. Without a scene the pending names stay, ready for a later call.
void qx_MMParticleEffectType::resolveReferences() {
    qx_EffectType::resolveReferences();
    // A dead scene is let go of by scene() itself.
    auto* s = dynamic_cast<qx_Scene*>(scene());
    if (!s) return;
    for (const PendingModel& p : pending_) {
        u_RefPtr<qx_ModelType> type = s->getModelType(p.name.c_str(), true);
        if (!type) continue;
        modelTypes_.emplace_back(type.get());
        modelCounts_.push_back(p.count);
    }
    // Emptied so that a second call doesn't append the same models again.
    pending_.clear();
}

// Names handled here end at digest; other names, and a null name, which strcmp can't take, go to
// the base and return. A known name with a value of the wrong kind changes no field through the
// number and text tests, yet is still digested.
void qx_MMParticleEffectType::setProperty(const char* name, const v_GODValue* value, std::int32_t kind) {
    const bool number = kind == kGodNumber && value, text = kind == kGodString && value && value->text;
    if (!name) {
        qx_EffectType::setProperty(name, value, kind);
        return;
    }
    if (std::strcmp(name, "add_model") == 0) {
        if (text) {
            Tokeniser tokens(RefString(value->text), RefString(","));
            // Pending and resolved entries count together, so the limit also holds for properties
            // set after resolveReferences has run.
            if (tokens.count() > 0 && pending_.size() + modelTypes_.size() >= kMaxListEntries) {
                slog("^1Effect %s: more than %u add_model entries, the rest left out", this->name().c_str(),
                     kMaxListEntries);
            } else if (tokens.count() > 0) {
                // "shard,12" asks for 12 models and "shard" for 1; "shard,x" gives 0, since atoi
                // finds no digits, and places none.
                const std::int32_t count = tokens.count() > 1 ? std::atoi(tokens.getToken(1).c_str()) : 1;
                pending_.push_back(PendingModel{tokens.getToken(0).c_str(), boundedCount(count, this->name())});
            }
        }
    } else if (std::strcmp(name, "fade_out") == 0) {
        fade_ = parseFadeOut(value, kind, fade_);
    } else if (std::strcmp(name, "particle_system") == 0) {
        if (text)
            if (qx_EffectScene* s = effectSceneOf(scene()))
                particleType_ = u_RefPtr<qx_ParticleSystemType>(
                    dynamic_cast<qx_ParticleSystemType*>(s->getParticleSystemType(value->text)));
    } else if (std::strcmp(name, "orient_to_camera") == 0) {
        // Only the one bit changes; the base's other flags are kept.
        if (number) setFlags(value->number != 0 ? flags() | kOrientToCamera : flags() & ~kOrientToCamera);
    } else if (std::strcmp(name, "cull_hidden_time") == 0) {
        if (number) cullHiddenTime_ = secondsToMilliseconds(value->number, name);
    } else {
        qx_EffectType::setProperty(name, value, kind);
        return;
    }
    digest(name, value, kind);
}

// Must add up exactly what writeKindFields writes, field for field; a change to one needs the same
// change in the other and in readKindFields.
int qx_MMParticleEffectType::kindFieldsLength() {
    int n = kObjectRefBytes + varUintSize(std::uint32_t(modelTypes_.size())) +
            kObjectRefBytes * int(modelTypes_.size()) + varUintSize(std::uint32_t(modelCounts_.size()));
    for (std::int32_t c : modelCounts_) n += signedVarint32Size(c);
    return n + signedVarint32Size(std::int8_t(fade_)) + signedVarint32Size(cullHiddenTime_);
}

// One for the particle rules and one for each model type, dead ones included, to match the
// writeObjectRef calls in writeKindFields.
int qx_MMParticleEffectType::kindFieldsFixups() { return 1 + int(modelTypes_.size()); }

void qx_MMParticleEffectType::writeKindFields(char** cursor, char*** fixups) {
    writeObjectRef(cursor, fixups, particleType_.get());
    writeVarUint(cursor, std::uint32_t(modelTypes_.size()));
    // A dead type is written as null, not left out, so that the types after it keep their index
    // beside the counts.
    for (const auto& t : modelTypes_) writeObjectRef(cursor, fixups, t.isDead() ? nullptr : t.get());
    writeVarUint(cursor, std::uint32_t(modelCounts_.size()));
    for (std::int32_t c : modelCounts_) writeSignedVarint32(cursor, c);
    // The byte travels as a signed value: 200 is written as -56, and readKindFields casts it back
    // to 200. The length is reckoned with the same cast.
    writeSignedVarint32(cursor, std::int8_t(fade_));
    writeSignedVarint32(cursor, cullHiddenTime_);
}

bool qx_MMParticleEffectType::readKindFields(const char** cursor, const char* end) {
    wire_Object* rules = nullptr;
    if (!readObjectRef(cursor, end, rules)) return false;
    particleType_ = u_RefPtr<qx_ParticleSystemType>(dynamic_cast<qx_ParticleSystemType*>(rules));
    std::uint32_t types = 0;
    // Checked before the loop: each reference takes kObjectRefBytes, so a count that the remaining
    // bytes can't hold is refused at once.
    if (!readVarUint(cursor, end, types) || types > std::uint32_t(end - *cursor) / kObjectRefBytes) return false;
    if (types > kMaxListEntries)
        slog("^1Effect %s: %u model types, the first %u kept", name().c_str(), types, kMaxListEntries);
    modelTypes_.clear();
    for (std::uint32_t i = 0; i < types; ++i) {
        wire_Object* type = nullptr;
        // Entries past the limit are still read, though not kept, so that the cursor ends at the
        // list of counts.
        if (!readObjectRef(cursor, end, type)) return false;
        // A reference that names no model type keeps its place, so the
        // counts stay beside their types.
        if (i < kMaxListEntries) modelTypes_.emplace_back(dynamic_cast<qx_ModelType*>(type));
    }
    std::uint32_t counts = 0;
    // A varint takes at least one byte, so there can't be more counts than bytes left.
    if (!readVarUint(cursor, end, counts) || counts > std::uint32_t(end - *cursor)) return false;
    modelCounts_.clear();
    for (std::uint32_t i = 0; i < counts; ++i) {
        std::int32_t c = 0;
        if (!readSignedVarint32(cursor, end, c)) return false;
        if (i < kMaxListEntries) modelCounts_.push_back(boundedCount(c, name()));
    }
    std::int32_t fade = 0;
    if (!readSignedVarint32(cursor, end, fade) || !readSignedVarint32(cursor, end, cullHiddenTime_)) return false;
    fade_ = std::uint8_t(fade);
    return true;
}

wire_Object* createMMParticleEffectTypeObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_MMParticleEffectType>(cursor, end, fromSave);
}

// ---- the effect

qx_MMParticleEffect::qx_MMParticleEffect(qx_MMParticleEffectType* type, const JointPose& frame, qx_Model* parent,
                                         std::int32_t joint, bool makeVersion)
    : qx_Effect(NoVersion{}, type, frame, parent, joint) {
    finishConstruction(makeVersion);
}

qx_MMParticleEffect::qx_MMParticleEffect(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_Effect(NoVersion{}, cursor, end, fromSave) {
    finishStreamConstruction(cursor, end, fromSave, makeVersion);
}

// Drops the weak references and the holds but destroys no model; that is done in destroy().
qx_MMParticleEffect::~qx_MMParticleEffect() {
    clearEntries();
    system_.reset();
}

int qx_MMParticleEffect::getTypeId() { return kClassMMParticleEffect; }

// Null when the type is absent or of another class; callers test for it.
qx_MMParticleEffectType* qx_MMParticleEffect::modelsType() { return dynamic_cast<qx_MMParticleEffectType*>(type()); }

// Pairs with the hold() taken in createParticles or restoreModels. Clearing the pointer makes a
// second call harmless. The model itself lives on, so ageTo destroys a culled one first.
void qx_MMParticleEffect::clearEntry(Entry& entry) {
    entry.model.reset();
    if (entry.particle) entry.particle->releaseHold();
    entry.particle = nullptr;
}

void qx_MMParticleEffect::clearEntries() {
    for (Entry& e : entries_) clearEntry(e);
    entries_.clear();
}

bool qx_MMParticleEffect::start() {
    // The base start runs on every machine; only what follows is for clients.
    if (!qx_Effect::start() || !isClientGame()) return false;
    qx_MMParticleEffectType* t = modelsType();
    if (!t) return true;
    auto* scene = dynamic_cast<qx_Scene*>(t->scene());
    const auto& types = t->modelTypes();
    const auto& counts = t->modelCounts();
    const bool fade = t->fadeFunction() != kFadeNone;
    std::int32_t made = 0;
    // The two lists can differ in length when they come from a stream, so the shorter one bounds
    // the loop.
    for (size_t i = 0; i < std::min(types.size(), counts.size()) && scene; ++i) {
        if (types[i].isDead()) continue;
        for (std::int32_t n = 0; n < counts[i]; ++n) {
            // Counts attempts over all types. Attempts 1 to 4096 pass; the next one finds made at
            // 4096, raises it to 4097 and leaves the inner loop, and the test after that loop then
            // ends the outer one. Exactly 4096 models give no message.
            if (made++ == qx_MMParticleEffectType::kMaxModels) {
                slog("^1Effect %s: more than %d models, the rest left out", t->name().c_str(),
                     qx_MMParticleEffectType::kMaxModels);
                break;
            }
            u_RefPtr<qx_Model> model = scene->newModelAt(types[i].get(), frame());
            // A model that couldn't be made has still used up one of the attempts.
            if (!model) continue;
            if (qx_ModelVersion* v = model->state()) v->state &= std::uint8_t(~qx_ModelVersion::kMoving);
            if (void* mesh = model->mesh(); mesh && fade) {
                v_Mesh_setLightingLevel(mesh, kFadeLightingLevel);
                // Starts fully opaque; later fadeModel changes only the fourth value.
                v_Mesh_setAmbientLightLevel(mesh, 1.0f, 1.0f, 1.0f, 1.0f);
            }
            // Each client places its own models, so they are kept out of synchronization.
            if (model->isBound()) wire_Object_setNonSynchronized(model->object());
            if (qx_ModelVersion* v = model->state()) v->resetMotion();
            entries_.push_back(Entry{u_WeakPtr<qx_Model>(model.get()), nullptr});
        }
        if (made > qx_MMParticleEffectType::kMaxModels) break;
    }
    // Comes after the loop because the number of entries becomes the system's capacity.
    createParticles();
    return true;
}

// Without particle rules there is no system: the entries keep null particles, so the models stay
// where start put them but still fade and can be culled.
void qx_MMParticleEffect::createParticles() {
    qx_MMParticleEffectType* t = modelsType();
    qx_ParticleSystemType* rules = t ? t->particleSystemType() : nullptr;
    if (!rules) return;
    // One particle per entry. Orientations are left out for a camera-facing type, since placeModel
    // turns those models itself.
    system_ = rules->createSystem(std::int32_t(entries_.size()),
                                  t->hasFlag(qx_EffectType::kOrientToCamera) ? 0 : qx_ParticleSystem::kOrientations);
    if (!system_) return;
    // Origin and velocity are set before the emit calls, so they are in place when the particles
    // are born.
    system_->setOrigin(frame());
    system_->emitterVelocity = velocity();
    for (Entry& e : entries_) {
        Particle* p = system_->emit(nullptr, 0);
        // Any earlier hold is released before the pointer is replaced; emit's result is tested for
        // null, and such an entry simply has no particle.
        if (e.particle) e.particle->releaseHold();
        e.particle = p;
        if (p) p->hold();
    }
    system_->advance(0.0f, nullptr, nullptr);
}

void qx_MMParticleEffect::placeModel(qx_Model* model, Particle* particle) {
    if (!model || !particle) return;
    model->setFrame(JointPose(particle->orientation(), particle->position, 0, 0, 0));
    qx_MMParticleEffectType* t = modelsType();
    if (t && t->hasFlag(qx_EffectType::kOrientToCamera)) {
        // Must follow setFrame, which sets the whole pose and would undo the turn.
        model->orientToCamera();
        if (qx_ModelVersion* v = model->state()) v->resetMotion();
    }
}

void qx_MMParticleEffect::fadeModel(qx_Model* model, double elapsed) {
    qx_MMParticleEffectType* t = modelsType();
    void* mesh = model->mesh();
    if (!t || !mesh || t->fadeFunction() == kFadeNone) return;
    // The life span is in milliseconds and elapsed in seconds: 2500 becomes 2.5.
    v_Mesh_setAmbientLightLevel(mesh, 1.0f, 1.0f, 1.0f, fadeLevel(t->fadeFunction(), elapsed, t->lifeSpan() * 0.001));
}

void qx_MMParticleEffect::ageTo(const u_Time& time) {
    // The step and hasAged() are read before the base call, which brings the effect's own age up
    // to date.
    const double dt = double(u_Time_diff(time, lastTime())) * gameClock().secondsPerTick;
    const bool agedBefore = hasAged();
    qx_Effect::ageTo(time);
    // A step of zero is skipped except on the first call, so new models reach their particles at
    // once. isDead() is asked after the base call, which may have ended the effect.
    if (isServerGame() || (dt <= 0 && agedBefore) || isDead()) return;
    qx_MMParticleEffectType* t = modelsType();
    if (!t) return;
    // The system moves first, so the models below take this step's positions.
    if (system_) {
        system_->setOrigin(frame());
        system_->emitterVelocity = velocity();
        system_->advance(float(dt), nullptr, nullptr);
    }
    // Seconds since the start: a span of 5000 ms with 3.5 s left gives 1.5.
    const double elapsed = t->lifeSpan() * 0.001 - remainingLife();
    for (Entry& e : entries_) {
        if (e.model.isDead()) {
            // A model destroyed elsewhere gives up its particle once; on later passes the entry is
            // already empty. Entries stay in the list either way.
            if (e.model) clearEntry(e);
            continue;
        }
        qx_Model* model = e.model.get();
        fadeModel(model, elapsed);
        placeModel(model, e.particle);
        // Zero turns culling off. With 2000, a model out of view stays at 1.5 s (1500) and goes at
        // 2.25 s (2250).
        if (t->cullHiddenTime() != 0 && t->cullHiddenTime() < elapsed * 1000 && !isModelInCameraView(model)) {
            model->destroy();
            clearEntry(e);
        }
    }
    // Stays last, as destroy() drops the system. An effect without a system isn't ended by this
    // test.
    if (system_ && isStopping() && system_->deadCount() == system_->capacity()) destroy();
}

// Only marks the effect and turns off the system's restart; the end comes from the last test in
// ageTo.
void qx_MMParticleEffect::stop() {
    setStopping();
    if (system_) system_->restart = false;
}

void qx_MMParticleEffect::destroy() {
    if (destroyed_ || !isBound() || wire_Object_isDestroyed_const(object())) return;
    // Set before the models are destroyed, so that a nested call returns at once.
    destroyed_ = true;
    for (Entry& e : entries_)
        if (!e.model.isDead()) e.model->destroy();
    system_.reset();
    qx_Effect::destroy();
}

// Without a system, -1 stands alone and no models are written. Otherwise the order is serial,
// count, then a model and a particle for each entry, which restoreModels must follow.
void qx_MMParticleEffect::saveModels(SaveChunkWriter& out) {
    writeChunkVarInt(out, system_ ? system_->serial() : -1);
    if (!system_) return;
    writeChunkVarInt(out, std::int32_t(entries_.size()));
    for (Entry& e : entries_) {
        // Reset so that a null pointer is written; the entry still takes its place in the count.
        if (e.model.isDead()) e.model.reset();
        out.writePointer(e.model.get());
        qx_ParticleSystemType::saveParticleRef(e.particle, out);
    }
}

bool qx_MMParticleEffect::restoreModels(SaveChunkReader& in) {
    const std::int32_t serial = readChunkVarInt(in);
    if (serial == -1) return true;
    qx_MMParticleEffectType* t = modelsType();
    if (t && t->particleSystemType()) t->particleSystemType()->claimSystem(serial, system_);
    // The list follows whenever a system was saved: without one to take
    // the particles it is read past, so what follows stays in step.
    const std::int32_t count = readChunkVarInt(in);
    // Each entry takes at least one byte, so a count above the bytes left can't be real. The false
    // makes postLoad fail.
    if (count < 0 || count > qx_MMParticleEffectType::kMaxModels || count > in.remaining()) {
        slog("^1Effect %s: a saved list of %d models refused", t ? t->name().c_str() : "", count);
        return false;
    }
    clearEntries();
    qx_ParticleSystemType* rules = system_ ? system_->getType() : nullptr;
    for (std::int32_t i = 0; i < count; ++i) {
        u_RefPtr<wire_Object> model = in.readObjectPointer();
        Particle* p = nullptr;
        if (rules) {
            // A particle reference is one number, followed by a second only when the first isn't
            // negative: 7, 3 takes two reads, -1 takes one. The branch below skips it by the same
            // rule.
            p = rules->loadParticleRef(in);
        } else if (readChunkVarInt(in) >= 0) {
            readChunkVarInt(in);
        }
        // Skips only after the whole entry has been read.
        if (!system_) continue;
        // A reference may name a particle of any system of the rules; an
        // entry rides only one of the effect's own.
        if (p && p->owner != system_.get()) p = nullptr;
        // Taken anew for the loaded entry; clearEntry releases it.
        if (p) p->hold();
        entries_.push_back(Entry{u_WeakPtr<qx_Model>(dynamic_cast<qx_Model*>(model.get())), p});
    }
    return true;
}

void qx_MMParticleEffect::postSave(wire_SavedGame* saver) {
    // The base writes its part first, and postLoad lets the base read first to match.
    qx_Effect::postSave(saver);
    if (!saver) return;
    SavedGameChunks out(saver);
    saveModels(out);
}

bool qx_MMParticleEffect::postLoad(wire_SavedGame* loader, int phase) {
    if (!qx_Effect::postLoad(loader, phase)) return false;
    // The list is read in phase 1 alone; a second read would take data that belongs to what
    // follows.
    if (phase != 1 || !loader) return true;
    SavedGameChunks in(loader);
    return restoreModels(in);
}

wire_Object* createMMParticleEffectObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_MMParticleEffect>(cursor, end, fromSave);
}
