#include "tvx/models/model_type_record.h"

#include <cstring>

#include "tvx/framework/wire_bytes.h"
#include "tvx/models/model_type.h"
#include "vorn2/runtime.h"

namespace {

bool sameBox(const int32_t* a, const int32_t* b) { return std::memcmp(a, b, 6 * sizeof(int32_t)) == 0; }

}  // namespace

qx_ModelType* ModelTypeRecord::liveParent() {
    if (parent && parent.isDead()) parent.reset();
    return parent.get();
}

bool ModelTypeRecord::isOnChainOf(qx_ModelType* type) {
    for (qx_ModelType* t = type; t; t = t->record().liveParent())
        if (&t->record() == this) return true;
    return false;
}

void ModelTypeRecord::updateMask() {
    if (const qx_ModelType* p = liveParent()) {
        const ModelTypeRecord& of = p->record();
        mask |= kHasParent;
        if (flags != of.flags) mask |= kFlags;
        if (!sameBox(box, of.box)) mask |= kBox;
        for (int i = 0; i < kSoundCount; ++i)
            if (sounds[i].get() != of.sounds[i].get()) mask |= kFirstSound << i;
        if (filename != of.filename) mask |= kFilename;
        if (matMap != of.matMap) mask |= kMatMap;
        if (randomBounceSpin != of.randomBounceSpin) mask |= kRandomBounceSpin;
        if (randomBounce != of.randomBounce) mask |= kRandomBounce;
        return;
    }
    if (flags != kDefaultFlags) mask |= kFlags;
    if (!sameBox(box, kDefaultBox)) mask |= kBox;
    for (int i = 0; i < kSoundCount; ++i)
        if (sounds[i].get()) mask |= kFirstSound << i;
    if (filename != name) mask |= kFilename;
    if (!matMap.empty()) mask |= kMatMap;
    if (randomBounceSpin != 0) mask |= kRandomBounceSpin;
    if (randomBounce != 0) mask |= kRandomBounce;
}

int ModelTypeRecord::fixupCount() {
    updateMask();
    return (mask & kHasParent) ? 1 : 0;
}

int ModelTypeRecord::serializeLength() {
    updateMask();
    int n = signedVarint32Size(int32_t(mask));
    if (mask & kHasParent) n += kObjectRefBytes;
    if (mask & kFlags) n += varUintSize(flags);
    if (mask & kBox)
        for (int32_t v : box) n += signedVarint32Size(v);
    for (int i = 0; i < kSoundCount; ++i)
        if (mask & (kFirstSound << i)) n += soundRefSerializeLength(sounds[i]);
    n += varintStringSize(name);
    if (mask & kFilename) n += varintStringSize(filename);
    if (mask & kMatMap) n += varintStringSize(matMap);
    if (mask & kRandomBounce) n += 4;
    if (mask & kRandomBounceSpin) n += 4;
    return n;
}

void ModelTypeRecord::serialize(char** cursor, char*** fixups) {
    updateMask();
    writeSignedVarint32(cursor, int32_t(mask));
    if (mask & kHasParent) writeObjectRef(cursor, fixups, liveParent());
    if (mask & kFlags) writeVarUint(cursor, flags);
    if (mask & kBox)
        for (int32_t v : box) writeSignedVarint32(cursor, v);
    for (int i = 0; i < kSoundCount; ++i)
        if (mask & (kFirstSound << i)) soundRefSerialize(sounds[i], cursor);
    writeVarintString(cursor, name);
    if (mask & kFilename) writeVarintString(cursor, filename);
    if (mask & kMatMap) writeVarintString(cursor, matMap);
    if (mask & kRandomBounce) writeFloat(cursor, randomBounce);
    if (mask & kRandomBounceSpin) writeFloat(cursor, randomBounceSpin);
}

bool ModelTypeRecord::unserialize(const char** cursor, const char* end) {
    int32_t m = 0;
    if (!readSignedVarint32(cursor, end, m)) return false;
    mask = uint32_t(m);
    if (mask & kHasParent) {
        wire_Object* object = nullptr;
        if (!readObjectRef(cursor, end, object)) return false;
        auto* named = dynamic_cast<qx_ModelType*>(object);
        if (isOnChainOf(named)) {
            slog("^1A model type record names as its parent a type that is or descends from its own");
            return false;
        }
        parent = u_WeakPtr<qx_ModelType>(named);
    }
    const qx_ModelType* from = liveParent();
    if (mask & kFlags) {
        if (!readVarUint(cursor, end, flags)) return false;
    } else if (from) {
        flags = from->record().flags;
    }
    if (mask & kBox) {
        for (int32_t& v : box)
            if (!readSignedVarint32(cursor, end, v)) return false;
    } else if (from) {
        std::memcpy(box, from->record().box, sizeof box);
    }
    for (int i = 0; i < kSoundCount; ++i) {
        if (mask & (kFirstSound << i)) {
            if (!soundRefUnserialize(sounds[i], cursor, end)) return false;
        } else if (from) {
            sounds[i] = from->record().sounds[i];
        }
    }
    if (!readVarintString(cursor, end, name)) return false;
    if (mask & kFilename) {
        if (!readVarintString(cursor, end, filename)) return false;
    } else {
        filename = from ? from->record().filename : name;
    }
    if (mask & kMatMap) {
        if (!readVarintString(cursor, end, matMap)) return false;
    } else if (from) {
        matMap = from->record().matMap;
    }
    if (mask & kRandomBounce) {
        if (!readFloat(cursor, end, randomBounce)) return false;
    } else if (from) {
        randomBounce = from->record().randomBounce;
    }
    if (mask & kRandomBounceSpin) {
        if (!readFloat(cursor, end, randomBounceSpin)) return false;
    } else if (from) {
        randomBounceSpin = from->record().randomBounceSpin;
    }
    return true;
}
