#include "tvx/effects/particle_system_type.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "tvx/effects/save_chunks.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/tools.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/packed_vector.h"
#include "tvx/scene/level_scene.h"
#include "vorn2/runtime.h"
#include "vorn2/sound.h"
#include "vorn2/wire_object.h"

namespace {

uint32_t getU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putVector(char** cursor, const vec3& v) {
    *cursor = reinterpret_cast<char*>(writePackedVector(v, reinterpret_cast<uint8_t*>(*cursor)));
}

bool takeVector(const char** cursor, const char* end, vec3& v) {
    auto* c = reinterpret_cast<const uint8_t*>(*cursor);
    if (!readPackedVector(v, &c, reinterpret_cast<const uint8_t*>(end))) return false;
    *cursor = reinterpret_cast<const char*>(c);
    return true;
}

// The stored whole numbers in the order of the creation data.
template <class Type>
auto wholeNumbers(Type& t) {
    return std::array<decltype(&t.spinXMin), 9>{&t.spinXMin,  &t.spinXMax,           &t.spinZMin,
                                               &t.spinZMax,  &t.lifeMin,            &t.lifeMax,
                                               &t.originAcceleration, &t.originSpeedMin, &t.originSpeedMax};
}

void digest(const char* name, const v_GODValue* value, int32_t kind) {
    if (qx_Game* game = qx_Game::getGame()) game->digestProperty(name, value, kind);
}

}  // namespace

// ---- versions

int qx_ParticleSystemTypeVersion::fixupCount(wire_Version* source, unsigned forcedGroups) {
    return wire_Version::fixupCount(source, forcedGroups) + (wire_Version_isPrimary(version()) ? 1 : 0);
}

int qx_ParticleSystemTypeVersion::serializeLength(wire_Version* source, unsigned forcedGroups) {
    int n = wire_Version::serializeLength(source, forcedGroups);
    auto* type = static_cast<qx_ParticleSystemType*>(getObject());
    if (type && wire_Version_isPrimary(version())) n += type->baseLength();
    return n;
}

bool qx_ParticleSystemTypeVersion::_serializeObject(wire_Version* source, char** cursor, char*** fixups,
                                                    wire_Version* second) {
    if (!wire_Version::_serializeObject(source, cursor, fixups, second)) return false;
    auto* type = static_cast<qx_ParticleSystemType*>(getObject());
    if (!type) return false;
    type->writeBase(cursor, fixups);
    return true;
}

int qx_ExpParticleSystemTypeVersion::serializeLength(wire_Version* source, unsigned forcedGroups) {
    int n = qx_ParticleSystemTypeVersion::serializeLength(source, forcedGroups);
    auto* type = static_cast<qx_ExpParticleSystemType*>(getObject());
    if (type && wire_Version_isPrimary(version())) n += type->concreteLength();
    return n;
}

bool qx_ExpParticleSystemTypeVersion::_serializeObject(wire_Version* source, char** cursor, char*** fixups,
                                                       wire_Version* second) {
    if (!qx_ParticleSystemTypeVersion::_serializeObject(source, cursor, fixups, second)) return false;
    static_cast<qx_ExpParticleSystemType*>(getObject())->writeConcrete(cursor);
    return true;
}

// ---- the base

qx_ParticleSystemType::qx_ParticleSystemType(const char* name, wire_Object* scene)
    : name_(name ? name : ""), scene_(scene) {}

qx_ParticleSystemType::qx_ParticleSystemType(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : wire_Object(cursor, end, fromSave, makeVersion) {
    if (isBound() && cursor && *cursor) baseRead_ = readBase(cursor, end);
}

qx_ParticleSystemType::~qx_ParticleSystemType() {
    for (qx_ParticleSystem* s : systems_) s->weakDeref();
    systems_.clear();
    restored_.clear();
}

bool qx_ParticleSystemType::readBase(const char** cursor, const char* end) {
    wire_Object* scene = nullptr;
    if (!readVarintString(cursor, end, name_) || !readObjectRef(cursor, end, scene)) return false;
    scene_ = u_WeakPtr<wire_Object>(scene);
    return true;
}

int qx_ParticleSystemType::baseLength() const { return varintStringSize(name_) + kObjectRefBytes; }

void qx_ParticleSystemType::writeBase(char** cursor, char*** fixups) const {
    writeVarintString(cursor, name_);
    writeObjectRef(cursor, fixups, scene_.isDead() ? nullptr : scene_.get());
}

wire_Object* qx_ParticleSystemType::scene() {
    if (scene_.isDead()) {
        scene_.reset();
        return nullptr;
    }
    return scene_.get();
}

qx_Scene* qx_ParticleSystemType::levelScene() { return dynamic_cast<qx_Scene*>(scene()); }

qx_ScenePS* qx_ParticleSystemType::collisionSystem() {
    qx_Scene* s = levelScene();
    return s ? s->collisionSystem() : nullptr;
}

void qx_ParticleSystemType::registerWithScene() {
    if (qx_Scene* s = levelScene()) s->registerParticleSystemType(this);
}

void qx_ParticleSystemType::constructObject() {
    registerWithScene();
    wire_Object::constructObject();
}

void qx_ParticleSystemType::destroy() {
    if (destroyed_) return;
    destroyed_ = true;
    for (qx_ParticleSystem* s : systems_) s->weakDeref();
    systems_.clear();
    // Unclaimed systems hold the type's memory: they go with it.
    restored_.clear();
    scene_.reset();
    wire_Object::destroy();
}

void qx_ParticleSystemType::finalize() {
    scene_.reset();
    wire_Object::finalize();
}

void qx_ParticleSystemType::pruneSystems() {
    size_t kept = 0;
    for (qx_ParticleSystem* s : systems_) {
        if (s->isDead())
            s->weakDeref();
        else
            systems_[kept++] = s;
    }
    systems_.resize(kept);
}

ParticleSystemRef qx_ParticleSystemType::createSystem(int32_t capacity, uint32_t creationFlags) {
    if (isDead() || destroyed_) return {};
    pruneSystems();
    ParticleSystemRef s = ParticleSystemRef::adopt(newSystem(capacity, creationFlags));
    if (s) {
        s->weakRef();
        systems_.push_back(s.get());
    }
    return s;
}

qx_ParticleSystem* qx_ParticleSystemType::findSystem(int32_t serial) const {
    if (auto it = restored_.find(serial); it != restored_.end()) return it->second.get();
    // A system already claimed, or made since the load, is found as well, so
    // that every holder of a reference finds it whatever the load order.
    for (qx_ParticleSystem* s : systems_)
        if (!s->isDead() && s->serial() == serial) return s;
    return nullptr;
}

void qx_ParticleSystemType::claimSystem(int32_t serial, ParticleSystemRef& system) {
    auto it = restored_.find(serial);
    if (it == restored_.end()) return;
    system = it->second;
    restored_.erase(it);
}

void qx_ParticleSystemType::saveSystems(SaveChunkWriter& out) {
    pruneSystems();
    writeChunkVarInt(out, int32_t(systems_.size()));
    for (qx_ParticleSystem* s : systems_) {
        char head[8];
        char* c = head;
        writeU32(&c, uint32_t(s->capacity()));
        writeU32(&c, s->creationFlags());
        out.write(head, 8);
        s->save(out);
    }
}

bool qx_ParticleSystemType::loadSystems(SaveChunkReader& in) {
    const int32_t count = readChunkVarInt(in);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t head[8];
        if (!in.read(head, 8)) {
            slog("^1%s: the saved particle systems end early", name_.c_str());
            return false;
        }
        const int32_t capacity = int32_t(getU32(head));
        const uint32_t creationFlags = getU32(head + 4);
        // Every slot has its chunk, so the rest of the file bounds the count.
        if (capacity < 0 || int64_t(capacity) > in.remaining() / qx_ParticleSystem::kSavedSlotBytes ||
            (creationFlags & ~(qx_ParticleSystem::kOrientations | qx_ParticleSystem::kEmissionPoses))) {
            slog("^1%s: a saved particle system of capacity %d and flags 0x%x is refused", name_.c_str(), capacity,
                 creationFlags);
            return false;
        }
        ParticleSystemRef s = createSystem(capacity, creationFlags);
        if (!s) return false;
        if (!s->load(in)) {
            slog("^1%s: a saved particle system does not read", name_.c_str());
            return false;
        }
        restored_[s->serial()] = s;
    }
    return true;
}

void qx_ParticleSystemType::saveParticleRef(const Particle* particle, SaveChunkWriter& out) {
    if (!particle || !particle->owner) {
        writeChunkVarInt(out, -1);
        return;
    }
    writeChunkVarInt(out, particle->owner->serial());
    writeChunkVarInt(out, particle->owner->particleIndex(particle));
}

Particle* qx_ParticleSystemType::loadParticleRef(SaveChunkReader& in) const {
    const int32_t serial = readChunkVarInt(in);
    if (serial < 0) return nullptr;
    const int32_t index = readChunkVarInt(in);
    qx_ParticleSystem* s = findSystem(serial);
    // A slot that died before the save has no owner to keep it for a
    // holder: such a reference loads as none, as its holder would drop it.
    Particle* p = s ? s->particleAt(index) : nullptr;
    return p && p->alive ? p : nullptr;
}

void qx_ParticleSystemType::postSave(wire_SavedGame* saver) {
    wire_Object::postSave(saver);
    if (!saver) return;
    SavedGameChunks out(saver);
    saveSystems(out);
}

bool qx_ParticleSystemType::postLoad(wire_SavedGame* loader, int phase) {
    if (!wire_Object::postLoad(loader, phase)) return false;
    if (phase != 1) return true;
    // A type the file holds as destroyed has no scene, as a destroyed type
    // has none: the scene keeps and counts only live types.
    if (wire_Object_isDestroyed_const(object()))
        scene_.reset();
    else
        registerWithScene();
    if (!loader) return false;
    SavedGameChunks in(loader);
    return loadSystems(in);
}

int qx_ParticleSystemType::_saveFixupCount() { return wire_Object::_saveFixupCount() + 1; }
int qx_ParticleSystemType::_saveSerializeLength() { return wire_Object::_saveSerializeLength() + baseLength(); }
bool qx_ParticleSystemType::_saveSerialize(char** cursor, char*** fixups) {
    if (!wire_Object::_saveSerialize(cursor, fixups)) return false;
    writeBase(cursor, fixups);
    return true;
}

// ---- the exponential kind

qx_ExpParticleSystemType::qx_ExpParticleSystemType(const char* name, wire_Object* scene, bool makeVersion)
    : qx_ParticleSystemType(name, scene) {
    if (!makeVersion || !isBound()) return;
    constructObject();
    constructReceivedVersion(this, new qx_ExpParticleSystemTypeVersion(this));
}

qx_ExpParticleSystemType::qx_ExpParticleSystemType(const char** cursor, const char* end, bool fromSave,
                                                   bool makeVersion)
    : qx_ParticleSystemType(cursor, end, fromSave, makeVersion) {
    if (!baseRead_ || !readConcrete(cursor, end)) return;
    if (fromSave) {
        // The saved derived floats and vary bits are read past: a type
        // derives them from its stored numbers on every machine alike.
        if (end - *cursor < 4 * kDerivedCount) return;
        *cursor += 4 * kDerivedCount;
        int32_t vary = 0;
        if (!readSignedVarint32(cursor, end, vary)) return;
    }
    if (!makeVersion) return;
    if (fromSave) {
        derive();
        constructSavedVersion(this, new qx_ExpParticleSystemTypeVersion(this, cursor, end));
    } else {
        constructObject();
        constructReceivedVersion(this, new qx_ExpParticleSystemTypeVersion(this, 0.0f, cursor, end));
    }
}

qx_ExpParticleSystemType::~qx_ExpParticleSystemType() { collideSound.set(nullptr); }

int qx_ExpParticleSystemType::getTypeId() { return kClassExpParticleSystemType; }

void qx_ExpParticleSystemType::constructObject() {
    qx_ParticleSystemType::constructObject();
    derive();
}

qx_ParticleSystem* qx_ExpParticleSystemType::newSystem(int32_t capacity, uint32_t creationFlags) {
    if (isDead() || destroyed_ || capacity < 0) return nullptr;
    return new qx_ParticleSystem(this, capacity, creationFlags);
}

void qx_ExpParticleSystemType::derive() {
    varyBits = 0;
    static constexpr double kScale[kDerivedCount] = {0.01, 0.01, 0.01, 0.01, 0.001, 0.001, 0.01, 0.01, 0.01};
    const auto stored = wholeNumbers(*this);
    for (int i = 0; i < kDerivedCount; ++i) derived[i] = float(double(*stored[size_t(i)]) * kScale[i]);
    // A pair differs also when either is not a number.
    auto differ = [](float a, float b) { return !(a == b); };
    if (differ(worldVelMin.x, worldVelMax.x)) varyBits |= kVaryWorldX;
    if (differ(worldVelMin.y, worldVelMax.y)) varyBits |= kVaryWorldY;
    if (differ(worldVelMin.z, worldVelMax.z)) varyBits |= kVaryWorldZ;
    if (differ(relVelMin.x, relVelMax.x)) varyBits |= kVaryRelativeX;
    if (differ(relVelMin.y, relVelMax.y)) varyBits |= kVaryRelativeY;
    if (differ(relVelMin.z, relVelMax.z)) varyBits |= kVaryRelativeZ;
    if (differ(derived[4], derived[5])) varyBits |= kVaryLife;
    if (differ(derived[7], derived[8])) varyBits |= kVaryOriginSpeed;
}

float qx_ExpParticleSystemType::draw(float min, float max) {
    const uint32_t v = uint32_t(random.next());
    const float f = std::bit_cast<float>((v >> 8) | 0x3F800000u);
    lastDraw = f;
    return (min - max) * (f - 1.0f) + max;
}

float qx_ExpParticleSystemType::drawRotH() { return draw(derived[0], derived[1]); }
float qx_ExpParticleSystemType::drawRotV() { return draw(derived[2], derived[3]); }
float qx_ExpParticleSystemType::drawDuration() {
    return (varyBits & kVaryLife) ? draw(derived[4], derived[5]) : derived[4];
}
float qx_ExpParticleSystemType::drawOriginSpeed() {
    return (varyBits & kVaryOriginSpeed) ? draw(derived[7], derived[8]) : derived[7];
}

void qx_ExpParticleSystemType::varyVector(vec3& out, const vec3& min, const vec3& max, uint32_t firstBit) {
    out.x = (varyBits & firstBit) ? draw(min.x, max.x) : min.x;
    out.y = (varyBits & (firstBit << 1)) ? draw(min.y, max.y) : min.y;
    out.z = (varyBits & (firstBit << 2)) ? draw(min.z, max.z) : min.z;
}

void qx_ExpParticleSystemType::drawWorldVelocity(vec3& out) { varyVector(out, worldVelMin, worldVelMax, kVaryWorldX); }
void qx_ExpParticleSystemType::drawRelativeVelocity(vec3& out) {
    varyVector(out, relVelMin, relVelMax, kVaryRelativeX);
}

void qx_ExpParticleSystemType::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    if (!name || !value) return;
    const bool text = kind == kGodString && value->text;
    const bool number = kind == kGodNumber;
    struct VectorKey {
        const char* key;
        vec3 qx_ExpParticleSystemType::*field;
        bool gravity;  // "g" copies the scene's gravity
    };
    static const VectorKey kVectors[] = {
        {"init_rel_vel_min", &qx_ExpParticleSystemType::relVelMin, false},
        {"init_rel_vel_max", &qx_ExpParticleSystemType::relVelMax, false},
        {"init_wld_vel_min", &qx_ExpParticleSystemType::worldVelMin, false},
        {"init_wld_vel_max", &qx_ExpParticleSystemType::worldVelMax, false},
        {"wld_acc", &qx_ExpParticleSystemType::worldAcceleration, true},
        {"rel_acc", &qx_ExpParticleSystemType::relativeAcceleration, true},
        {"rel_offset", &qx_ExpParticleSystemType::relativeOffset, false},
    };
    for (const VectorKey& k : kVectors) {
        if (std::strcmp(name, k.key) != 0) continue;
        if (text) {
            vec3& field = this->*k.field;
            const bool g = (value->text[0] == 'g' || value->text[0] == 'G') && value->text[1] == '\0';
            if (k.gravity && g) {
                // Without a scene there is no gravity to copy.
                if (qx_Scene* s = levelScene()) {
                    const float* g = s->gravity();
                    field.set(g[0], g[1], g[2]);
                }
            } else {
                Tools::parseIntVector(value->text, field);
            }
        }
        digest(name, value, kind);
        return;
    }
    struct RangeKey {
        const char* key;
        int32_t qx_ExpParticleSystemType::*low;
        int32_t qx_ExpParticleSystemType::*high;
        float scale;
    };
    static const RangeKey kRanges[] = {
        {"rot_h", &qx_ExpParticleSystemType::spinXMin, &qx_ExpParticleSystemType::spinXMax, 100.0f},
        {"rot_v", &qx_ExpParticleSystemType::spinZMin, &qx_ExpParticleSystemType::spinZMax, 100.0f},
        {"duration", &qx_ExpParticleSystemType::lifeMin, &qx_ExpParticleSystemType::lifeMax, 1000.0f},
        {"init_org_vel", &qx_ExpParticleSystemType::originSpeedMin, &qx_ExpParticleSystemType::originSpeedMax,
         100.0f},
    };
    for (const RangeKey& k : kRanges) {
        if (std::strcmp(name, k.key) != 0) continue;
        if (text) Tools::parseIntRange(this->*k.low, this->*k.high, k.scale, value->text);
        digest(name, value, kind);
        return;
    }
    static const struct {
        const char* key;
        uint8_t bit;
    } kFlags[] = {{"restart", kRestart}, {"clip_particle", kClipParticle}, {"clip_all", kClipAll},
                  {"lock_to_origin", kLockToOrigin}};
    for (const auto& k : kFlags) {
        if (std::strcmp(name, k.key) != 0) continue;
        if (number) flags = value->number != 0 ? uint8_t(flags | k.bit) : uint8_t(flags & ~k.bit);
        digest(name, value, kind);
        return;
    }
    if (std::strcmp(name, "org_acc") == 0) {
        if (number) {
            const double v = double(value->number) * 100.0;
            originAcceleration = v > -2147483648.0 && v < 2147483648.0 ? int32_t(v) : 0;
        }
    } else if (std::strcmp(name, "bounciness") == 0) {
        if (number) bounciness = value->number;
    } else if (std::strcmp(name, "collide_sound") == 0) {
        if (text) {
            qx_SoundSystemRef** system = qx_SoundSystem_getSystem();
            qx_SoundRef** sound = system && *system ? qx_SoundSystem_getSound_pchar(*system, value->text) : nullptr;
            collideSound.set(sound ? *sound : nullptr);
        }
    } else {
        return;  // unknown: neither kept nor digested
    }
    digest(name, value, kind);
}

int qx_ExpParticleSystemType::concreteLength() const {
    int n = packedVectorSize(relVelMin) + packedVectorSize(relVelMax) + packedVectorSize(worldVelMin) +
            packedVectorSize(worldVelMax) + packedVectorSize(worldAcceleration) +
            packedVectorSize(relativeAcceleration) + packedVectorSize(relativeOffset);
    n += 4 + soundRefSerializeLength(collideSound) + 1;
    for (int32_t* v : wholeNumbers(const_cast<qx_ExpParticleSystemType&>(*this))) n += signedVarint32Size(*v);
    return n;
}

void qx_ExpParticleSystemType::writeConcrete(char** cursor) const {
    for (const vec3* v : {&relVelMin, &relVelMax, &worldVelMin, &worldVelMax, &worldAcceleration,
                          &relativeAcceleration, &relativeOffset})
        putVector(cursor, *v);
    writeU32(cursor, std::bit_cast<uint32_t>(bounciness));
    soundRefSerialize(collideSound, cursor);
    *(*cursor)++ = char(flags);
    for (int32_t* v : wholeNumbers(const_cast<qx_ExpParticleSystemType&>(*this))) writeSignedVarint32(cursor, *v);
}

bool qx_ExpParticleSystemType::readConcrete(const char** cursor, const char* end) {
    for (vec3* v : {&relVelMin, &relVelMax, &worldVelMin, &worldVelMax, &worldAcceleration, &relativeAcceleration,
                    &relativeOffset})
        if (!takeVector(cursor, end, *v)) return false;
    uint32_t bits = 0;
    if (!readU32(cursor, end, bits)) return false;
    bounciness = std::bit_cast<float>(bits);
    if (!soundRefUnserialize(collideSound, cursor, end) || *cursor >= end) return false;
    flags = uint8_t(*(*cursor)++);
    for (int32_t* v : wholeNumbers(*this))
        if (!readSignedVarint32(cursor, end, *v)) return false;
    return true;
}

int qx_ExpParticleSystemType::_saveFixupCount() { return qx_ParticleSystemType::_saveFixupCount(); }

int qx_ExpParticleSystemType::_saveSerializeLength() {
    return qx_ParticleSystemType::_saveSerializeLength() + concreteLength() + 4 * kDerivedCount +
           signedVarint32Size(int32_t(varyBits));
}

bool qx_ExpParticleSystemType::_saveSerialize(char** cursor, char*** fixups) {
    if (!qx_ParticleSystemType::_saveSerialize(cursor, fixups)) return false;
    writeConcrete(cursor);
    for (float d : derived) writeU32(cursor, std::bit_cast<uint32_t>(d));
    writeSignedVarint32(cursor, int32_t(varyBits));
    return true;
}

qx_ParticleSystemType* createParticleSystemType(const char* kind, const char* name, wire_Object* scene) {
    if (!kind || std::strcmp(kind, "ExpParticleSystem") != 0) return nullptr;
    return new qx_ExpParticleSystemType(name, scene, true);
}

wire_Object* createExpParticleSystemTypeObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_ExpParticleSystemType>(cursor, end, fromSave);
}
