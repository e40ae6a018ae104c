#include "tvx/effects/explosion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tvx/effects/effect_bytes.h"
#include "tvx/effects/save_chunks.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/engine_services.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/mat3.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/random.h"
#include "tvx/framework/tools.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/model.h"
#include "tvx/models/model_type.h"
#include "tvx/scene/level_scene.h"
#include "vorn2/geometry.h"
#include "vorn2/wire_object.h"

using namespace effectbytes;

namespace {

qx_Game* game() { return qx_Game::getGame(); }
bool isClientGame() { return game() && game()->isClient(); }
bool isServerGame() { return game() && game()->isServer(); }

// A description number in thousandths, truncated toward zero.
std::int32_t thousandths(float value, const char* key) { return boundedInteger(value * 1000.0f, INT32_MIN, INT32_MAX, key); }

// r in [0, 1) from one draw of the effect generator.
float randomUnit() {
    const std::uint32_t bits = (std::uint32_t(effectRandom().next()) >> 8) | 0x3F800000u;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f - 1.0f;
}

// Whole degrees of an angle, truncated toward zero (negative ones stay
// negative: the sine table folds them into 0 to 359). Angles past what 64
// bits hold are reduced modulo 360 first; one that is no number is 0.
std::int64_t wholeDegrees(double angle) {
    if (std::fabs(angle) < 9.0e18) return std::int64_t(angle);
    if (!std::isfinite(angle)) return 0;
    return std::int64_t(std::fmod(std::trunc(angle), 360.0));
}

}  // namespace

// ---- the type

qx_ExplosionType::qx_ExplosionType(const char* name, wire_Object* scene, qx_EffectType* templateType, bool makeVersion)
    : qx_ModelEffectType(NoVersion{}, name, scene, templateType) {
    finishConstruction(makeVersion);
}

qx_ExplosionType::qx_ExplosionType(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_ModelEffectType(NoVersion{}, cursor, end, fromSave) {
    finishStreamConstruction(cursor, end, fromSave, makeVersion);
}

int qx_ExplosionType::getTypeId() { return kClassExplosionType; }

qx_Effect* qx_ExplosionType::newEffect(const JointPose& transform, qx_Model* parent, std::int32_t joint) {
    return new qx_Explosion(this, transform, parent, joint, true);
}

void qx_ExplosionType::setProperty(const char* name, const v_GODValue* value, std::int32_t kind) {
    static const struct {
        const char* key;
        std::int32_t qx_ExplosionType::*field;
    } kThousandths[] = {
        {"random_growth", &qx_ExplosionType::randomGrowth_},     {"growth_factor", &qx_ExplosionType::growthFactor_},
        {"pulse_frequency", &qx_ExplosionType::pulseFrequency_}, {"pulse_amplitude", &qx_ExplosionType::pulseAmplitude_},
        {"pulse_lumpiness", &qx_ExplosionType::pulseLumpiness_}, {"explosion_scale", &qx_ExplosionType::explosionScale_},
        {"min_scale", &qx_ExplosionType::minScale_},
    };
    if (!name || !value) {
        qx_ModelEffectType::setProperty(name, value, kind);
        return;
    }
    const bool number = kind == kGodNumber;
    bool known = false;
    for (const auto& k : kThousandths) {
        if (std::strcmp(name, k.key) != 0) continue;
        known = true;
        if (number) this->*k.field = thousandths(value->number, name);
    }
    if (std::strcmp(name, "max_size") == 0) {
        known = true;
        if (number) maxSize_ = boundedInteger(value->number, INT32_MIN, INT32_MAX, name);
    } else if (std::strcmp(name, "preserve_volume") == 0 || std::strcmp(name, "clip_model") == 0) {
        known = true;
        const std::uint8_t bit = name[0] == 'p' ? kPreserveVolume : kClipModel;
        if (number) explosionFlags_ = value->number != 0 ? explosionFlags_ | bit : explosionFlags_ & ~bit;
    }
    if (!known) {
        qx_ModelEffectType::setProperty(name, value, kind);
        return;
    }
    digest(name, value, kind);
}

void qx_ExplosionType::end() {
    qx_ModelEffectType::end();
    if (!(explosionFlags_ & kClipModel)) explosionFlags_ &= std::uint8_t(~kPreserveVolume);
}

int qx_ExplosionType::kindFieldsLength() {
    return qx_ModelEffectType::kindFieldsLength() + 1 + signedVarint32Size(maxSize_) +
           signedVarint32Size(randomGrowth_) + signedVarint32Size(growthFactor_) + signedVarint32Size(pulseFrequency_) +
           signedVarint32Size(pulseAmplitude_) + signedVarint32Size(pulseLumpiness_) +
           signedVarint32Size(explosionScale_) + signedVarint32Size(minScale_);
}

void qx_ExplosionType::writeKindFields(char** cursor, char*** fixups) {
    qx_ModelEffectType::writeKindFields(cursor, fixups);
    putU8(cursor, explosionFlags_);
    for (std::int32_t v : {maxSize_, randomGrowth_, growthFactor_, pulseFrequency_, pulseAmplitude_, pulseLumpiness_,
                           explosionScale_, minScale_})
        writeSignedVarint32(cursor, v);
}

bool qx_ExplosionType::readKindFields(const char** cursor, const char* end) {
    if (!qx_ModelEffectType::readKindFields(cursor, end) || !getU8(cursor, end, explosionFlags_)) return false;
    for (std::int32_t* v : {&maxSize_, &randomGrowth_, &growthFactor_, &pulseFrequency_, &pulseAmplitude_,
                            &pulseLumpiness_, &explosionScale_, &minScale_})
        if (!readSignedVarint32(cursor, end, *v)) return false;
    return true;
}

wire_Object* createExplosionTypeObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_ExplosionType>(cursor, end, fromSave);
}

// ---- the explosion

qx_Explosion::qx_Explosion(qx_ExplosionType* type, const JointPose& frame, qx_Model* parent, std::int32_t joint,
                           bool makeVersion)
    : qx_ModelEffect(NoVersion{}, type, frame, parent, joint) {
    finishConstruction(makeVersion);
    resetBlink();
}

qx_Explosion::qx_Explosion(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_ModelEffect(NoVersion{}, cursor, end, fromSave) {
    finishStreamConstruction(cursor, end, fromSave, makeVersion);
    if (!fromSave) resetBlink();
}

int qx_Explosion::getTypeId() { return kClassExplosion; }

qx_ExplosionType* qx_Explosion::explosionType() { return dynamic_cast<qx_ExplosionType*>(type()); }

void qx_Explosion::constructObject() {
    qx_ModelEffect::constructObject();
    clearDeformation();
}

void qx_Explosion::clearDeformation() {
    source_ = nullptr;
    clip_.clear();
    scales_.clear();
    lumpStep_ = pulseRate_ = 0;
    pointCount_ = 0;
    inverseCount_ = 0;
    pool_ = 0;
}

bool qx_Explosion::start() {
    if (!qx_ModelEffect::start() || !isClientGame()) return false;
    prepareMesh();
    return true;
}

void qx_Explosion::destroy() {
    if (isDestroyed()) return;
    clearDeformation();
    qx_ModelEffect::destroy();
}

float qx_Explosion::clipFactor(qx_ExplosionType* t, const float* point) {
    mat3 r;
    frame().q.toMatrix(r);
    const float* m = r.m;
    const vec3 v{m[0] * point[0] + m[1] * point[1] + m[2] * point[2], m[3] * point[0] + m[4] * point[1] + m[5] * point[2],
                 m[6] * point[0] + m[7] * point[1] + m[8] * point[2]};
    const float maxSize = float(t->maxSize());
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    const float reach = std::min(length * float(t->explosionScale()) * 0.001f, maxSize);
    if (!(reach > 0)) return 1.0f;
    auto* level = dynamic_cast<qx_Scene*>(t->scene());
    qx_ScenePS* walls = level ? level->collisionSystem() : nullptr;
    if (!walls) return 1.0f;
    const vec3& p = frame().position;
    const float from[3] = {p.x + v.x * (3.0f / length), p.y + v.y * (3.0f / length), p.z + v.z * (3.0f / length)};
    const float to[3] = {p.x + v.x * (maxSize / length), p.y + v.y * (maxSize / length), p.z + v.z * (maxSize / length)};
    RayCastResult result;
    if (walls->castRay(result, from, to, 1u, false, nullptr, nullptr, nullptr)) return 1.0f;
    const float f = result.hit.fraction;
    if (f == 0) return 0.0f;
    const float x = f * maxSize;
    return reach - x <= 0 ? 1.0f : x / reach;
}

void qx_Explosion::prepareMesh() {
    clearDeformation();
    qx_ExplosionType* t = explosionType();
    qx_Model* m = model();
    void* mesh = m ? m->mesh() : nullptr;
    if (!t || !mesh || !v_Mesh_isolatePointList(mesh)) return;
    v_Mesh_enable(mesh, 1, false);
    std::int32_t count = 0;
    float* own = nullptr;
    if (!v_Mesh_getPointList(mesh, &count, &own) || !own || count <= 0) return;
    qx_ModelType* modelType = m->modelType();
    MeshRef* loaded = modelType ? Engine().getMesh(modelType->filename().c_str()) : nullptr;
    std::int32_t sourceCount = 0;
    float* source = nullptr;
    if (!loaded || !v_Mesh_getPointList(loaded, &sourceCount, &source) || !source || sourceCount <= 0) return;
    // Only the points both lists have are grown.
    pointCount_ = std::min(count, sourceCount);
    source_ = source;
    lumpStep_ = float(t->pulseLumpiness()) * 0.001f * 360.0f / float(pointCount_);
    pulseRate_ = float(t->pulseFrequency()) * 0.001f * 360.0f;
    inverseCount_ = 1.0f / float(pointCount_);
    clip_.assign(size_t(pointCount_), 1.0f);
    scales_.assign(size_t(pointCount_), 0.0f);
    // The rays follow the shape's own directions: before its first draw the
    // instance's points are not placed yet.
    if (t->explosionFlags() & qx_ExplosionType::kClipModel)
        for (std::int32_t i = 0; i < pointCount_; ++i) clip_[size_t(i)] = clipFactor(t, source_ + 4 * i);
    clearPointList();
}

void qx_Explosion::ageTo(const u_Time& time) {
    const double dt = double(u_Time_diff(time, lastTime())) * gameClock().secondsPerTick;
    qx_ModelEffect::ageTo(time);
    if (isServerGame() || dt <= 0 || isDead() || isDestroyed()) return;
    qx_ExplosionType* t = explosionType();
    void* mesh = modelMesh();
    if (!t || !mesh) return;
    const double elapsed = t->lifeSpan() * 0.001 - remainingLife();
    std::int32_t count = 0;
    float* points = nullptr;
    if (!v_Mesh_getPointList(mesh, &count, &points) || !points || !source_) return;
    const std::int32_t n = std::min(count, pointCount_);

    const float explosionScale = float(t->explosionScale()) * 0.001f;
    const float growth = float(t->growthFactor()) * 0.001f;
    const float amplitude = float(t->pulseAmplitude()) * 0.001f;
    const float jitter = float(t->randomGrowth()) * 0.001f;
    const float minScale = float(t->minScale()) * 0.001f;
    const bool preserve = (t->explosionFlags() & qx_ExplosionType::kPreserveVolume) != 0;
    const bool pulses = t->pulseFrequency() != 0;
    const float seconds = float(dt);
    // Locals, so that the writes through the arrays leave them in registers.
    float pool = pool_;
    float* scales = scales_.data();
    const float* clip = clip_.data();
    const float* source = source_;
    for (std::int32_t i = 0; i < n; ++i) {
        float s = scales[i];
        const float target = explosionScale * clip[i];
        float g = 1.0f;
        if (s < target && pool != 0) {
            const float share = inverseCount_ * pool;
            pool -= share;
            if (pool < 0) pool = 0;
            g = std::min(1.0f + 0.8f * share, 3.0f * growth);
        }
        float step = g * growth * seconds;
        if (s < target && pulses) {
            const float h = target * amplitude * seconds * 0.5f;
            const double angle = (double(i) * lumpStep_ + elapsed) * pulseRate_;
            step += h * (1.0f + Tools::sinDegrees(wholeDegrees(angle)));
        }
        if (jitter != 0) step += 2.0f * (randomUnit() - 0.5f) * s * jitter;
        s += step;
        if (s > target) {
            s = target;
            if (preserve) pool += growth;
        }
        if (s < 0) s = 0;
        scales[i] = s;
        const float shown = std::max(s, minScale);
        const float* p = source + 4 * i;
        float* q = points + 4 * i;
        q[0] = p[0] * shown;
        q[1] = p[1] * shown;
        q[2] = p[2] * shown;
    }
    pool_ = pool;
}

// ---- saved games

void qx_Explosion::saveDeformation(SaveChunkWriter& out) {
    savePointList(out);
    writeChunkVarInt(out, std::int32_t(clip_.size()));
    writeChunkFloats(out, clip_.data(), clip_.size());
    writeChunkFloats(out, scales_.data(), scales_.size());
}

bool qx_Explosion::readDeformation(SaveChunkReader& in) {
    loadedClip_.clear();
    loadedScales_.clear();
    bool read = readPointList(in, loadedPoints_);
    const std::int32_t count = read ? readChunkVarInt(in) : 0;
    if (count > 0) {
        read = std::int64_t(count) <= std::max<std::int64_t>(0, in.remaining()) / 8;
        loadedClip_.resize(read ? size_t(count) : 0);
        loadedScales_.resize(read ? size_t(count) : 0);
        read = read && readChunkFloats(in, loadedClip_.data(), loadedClip_.size()) &&
               readChunkFloats(in, loadedScales_.data(), loadedScales_.size());
    }
    // Nothing of a cut deformation is applied.
    if (!read) {
        loadedPoints_.clear();
        loadedClip_.clear();
        loadedScales_.clear();
    }
    return read;
}

void qx_Explosion::applyDeformation() {
    prepareMesh();
    applyPointList(loadedPoints_);
    if (!clip_.empty() && loadedClip_.size() == clip_.size()) {
        clip_ = loadedClip_;
        scales_ = loadedScales_;
    }
    loadedPoints_.clear();
    loadedClip_.clear();
    loadedScales_.clear();
}

bool qx_Explosion::loadDeformation(SaveChunkReader& in) {
    const bool read = readDeformation(in);
    applyDeformation();
    return read;
}

void qx_Explosion::postSave(wire_SavedGame* saver) {
    qx_ModelEffect::postSave(saver);
    if (!saver) return;
    SavedGameChunks out(saver);
    saveDeformation(out);
}

bool qx_Explosion::postLoad(wire_SavedGame* loader, int phase) {
    if (!qx_ModelEffect::postLoad(loader, phase)) return false;
    // The model builds its mesh in the first phase too, perhaps after this.
    if (phase == 2) applyDeformation();
    if (phase != 1 || !loader) return true;
    SavedGameChunks in(loader);
    return readDeformation(in);
}

wire_Object* createExplosionObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_Explosion>(cursor, end, fromSave);
}
