#include "tvx/framework/sound_services.h"

#include "tvx/framework/saved_game.h"
#include "tvx/framework/wire_bytes.h"
#include "vorn2/refcount.h"

namespace {

qx_SoundSystemRef* theSystem() {
    qx_SoundSystemRef** cell = qx_SoundSystem_getSystem();
    return cell ? *cell : nullptr;
}

int indexOf(qx_SoundRef* sound) {
    qx_SoundSystemRef* system = theSystem();
    return sound && system ? qx_SoundSystem__index(system, sound) : 0;
}

}  // namespace

qx_SoundSystem::qx_SoundSystem() : system_(theSystem()) {}

void qx_SoundSystem::postSave(wire_SavedGame* saver) const {
    qx_SoundSystem_postSave(system_, saver ? saver->saved() : nullptr);
}
bool qx_SoundSystem::postLoad(wire_SavedGame* loader, int phase) const {
    return qx_SoundSystem_postLoad(system_, loader ? loader->saved() : nullptr, phase);
}
void qx_SoundSystem::writeSound(wire_SavedGame* saver, qx_SoundInstanceRef* instance) const {
    qx_SoundSystem_writeSound(system_, saver ? saver->saved() : nullptr, instance);
}
qx_SoundInstanceRef* qx_SoundSystem::readSound(wire_SavedGame* loader) const {
    qx_SoundInstanceRef** cell = qx_SoundSystem_readSound(system_, loader ? loader->saved() : nullptr);
    return cell ? *cell : nullptr;
}

void SoundRef::set(qx_SoundRef* sound) {
    if (sound) u_MTRefcount_weakRef(sound);
    if (sound_) u_MTRefcount_weakDeref(sound_);
    sound_ = sound;
}

int soundRefSerializeLength(const SoundRef& field) { return varUintSize(uint32_t(indexOf(field.get()))); }

void soundRefSerialize(const SoundRef& field, char** cursor) { writeVarUint(cursor, uint32_t(indexOf(field.get()))); }

bool soundRefUnserialize(SoundRef& field, const char** cursor, const char* end) {
    uint32_t index;
    if (!readVarUint(cursor, end, index)) return false;
    qx_SoundSystemRef* system = theSystem();
    qx_SoundRef** cell = index && system && index <= 0x7fffffff ? qx_SoundSystem__pointer(system, int(index)) : nullptr;
    field.set(cell ? *cell : nullptr);
    return true;
}

double soundRefDiff(const SoundRef& field, const SoundRef& other) {
    return field.get() == other.get() ? 0.0 : 99.9;
}
